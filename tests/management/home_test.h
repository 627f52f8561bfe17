#pragma once
// The health-management home in a window against the fake server: a signed-in
// member with no reminders, a day list, the current week's page, two year
// plans and the page script on the static web host.
#include <memory>
#include <string>

#include "core/KSAppConfiguration.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/web/web_view.h"
#include "management/KSHealthManagementHomeViewController.h"
#include "management/KSInterventionPlanReviewVC.h"
#include "management/KSManagementClasses.h"
#include "management_test.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace kstest {

class HomeTest : public ManagementTest {
 protected:
  void SetUp() override {
    ManagementTest::SetUp();
    KSRegisterManagementClasses();
    ui = std::make_unique<UIDriver>();
    KSAppConfiguration::setStaticWebHost(server->baseURL());
    KSInterventionPlanPageLoader::setScriptTimeLimit(2);
    server->setReply(pathOf(Api::Reminders), remind::noRecord());
    server->setReply(pathOf(Api::MethodDays),
                     data(kit::Value::array({day("2015-03-05", false), day("2015-03-06", true)})));
    server->setReply(pathOf(Api::CurrentWeekPlan),
                     data({{"weekPlan", page("<h3>第11周干预计划</h3><p>每天步行30分钟，晚饭少盐。</p>")}}));
    server->setReply(pathOf(Api::PlanList), data(plans()));
    server->setReply(kPlanScriptPath,
                     FakeReply::text("document.body.style.backgroundColor = '#eef6e8';", "application/javascript"));
  }
  void TearDown() override {
    settle();
    kit::setRootViewController(ui->windowPtr(), nullptr);
    home.reset();
    nav.reset();
    ui.reset();
    ManagementTest::TearDown();
  }

  // A plan page as the service writes it, sized for the phone.
  static std::string page(const std::string& body) {
    return "<html><head><meta name=\"viewport\" content=\"width=device-width\"></head><body>" + body + "</body></html>";
  }
  static kit::Value plans() {
    return kit::Value::array({{{"yearPlanId", 11},
                               {"year", 2015},
                               {"appWeekPlans", kit::Value::array({{{"weekPlanId", 101}, {"week", 1}},
                                                                   {{"weekPlanId", 102}, {"week", 2}},
                                                                   {{"weekPlanId", 103}, {"week", 3}},
                                                                   {{"weekPlanId", 104}, {"week", 4}},
                                                                   {{"weekPlanId", 105}, {"week", 5}},
                                                                   {{"weekPlanId", 111}, {"week", 11}}})}},
                              {{"yearPlanId", 12}, {"year", 2014}}});
  }

  // Pushes a new home on a navigation controller (the health-check home's way).
  void openHome(std::shared_ptr<KSHealthManagementHomeViewController> made = nullptr) {
    root = std::make_shared<kit::ViewController>();
    root->setTitle("健康检测");
    nav = std::make_shared<kit::NavigationController>(root);
    kit::setRootViewController(ui->windowPtr(), nav);
    home = made ? made : std::make_shared<KSHealthManagementHomeViewController>();
    home->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(home, false);
    settle();
    fastForwardBy(1);
  }
  void tapTab(long index) {
    ui->tap(home->tabBarButtons().at(static_cast<size_t>(index)));
    settle();
    fastForwardBy(1);
    settle();
  }
  // Page scripts run in the script worker; their changes then reach the page.
  void waitForPageScripts() {
    waitFor([] { return kit::WebView::runningScriptCount() == 0; });
    settle();
  }
  std::string title() { return home->navTitleView()->titleLabel()->text(); }
  std::vector<long> selectedButtons() {
    std::vector<long> out;
    for (const auto& b : home->tabBarButtons())
      if (b->isSelected()) out.push_back(b->tag());
    return out;
  }

  std::unique_ptr<UIDriver> ui;
  kit::ViewControllerPtr root;
  std::shared_ptr<kit::NavigationController> nav;
  std::shared_ptr<KSHealthManagementHomeViewController> home;
};

}  // namespace kstest
