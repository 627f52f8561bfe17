// The health management against the local service: the demo member's plan
// days in the process calendar, a method marked done on the service and
// followed into its measurement screen, and the current week's plan page with
// the service's page script.
#include <gtest/gtest.h>

#include "kit/controllers/navigation_controller.h"
#include "kit/net/http_client.h"
#include "management/KSHealthManagementHomeViewController.h"
#include "management/KSInterventionMethodTableViewCell.h"
#include "management/KSInterventionMethodViewController.h"
#include "management/KSInterventionPlanViewController.h"
#include "management/KSManagementClasses.h"
#include "service/service_test.h"
#include "ui/ui_driver.h"

namespace {

// Signs the demo member in and puts the management home on a navigation stack above a blank root
// controller. Tests can then tell from topViewController() which screen a tap has pushed.
class KSManagementEndToEndTest : public kstest::ServiceTest {
 protected:
  // An ASSERT that fails here keeps the test body from running, but TearDown still runs. The
  // resets there must therefore accept members that were not yet created.
  void SetUp() override {
    ServiceTest::SetUp();
    KSRegisterManagementClasses();
    ASSERT_FALSE(signInAsDemo());
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
    nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
    kit::setRootViewController(window, nav);
    ui = std::make_unique<kstest::UIDriver>(window);
    home = std::make_shared<KSHealthManagementHomeViewController>();
    nav->pushViewController(home, false);
    settle();
  }
  // Settles first, so that work still pending finds the screens alive. The home, driver,
  // navigation controller and window are then released before the base fixture ends.
  void TearDown() override {
    settle();
    home.reset();
    ui.reset();
    nav.reset();
    window.reset();
    ServiceTest::TearDown();
  }
  // The second settle() handles whatever the advanced second has started. An index outside the tab
  // bar throws through at(), and so does a negative one, because the cast makes it very large.
  void tapTab(long index) {
    ui->tap(home->tabBarButtons().at(static_cast<size_t>(index)));
    settle();
    ui->advance(1);
    settle();
  }

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<kit::NavigationController> nav;
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<KSHealthManagementHomeViewController> home;
};

TEST_F(KSManagementEndToEndTest, ADataMethodOfTodayIsMarkedDoneOnTheServiceAndOpensItsScreen) {
  tapTab(2);
  auto process = home->interventionMethodVC();
  ASSERT_TRUE(process->methodModel()->allMethodModels);
  ASSERT_FALSE(process->methodModel()->allMethodModels->empty());
  // Today (a Sunday) is a plan day: blood pressure and weight among its methods.
  ASSERT_TRUE(process->modelSelectedInCalendar());
  auto table = process->mainTableView();
  std::optional<kit::IndexPath> row;
  const auto& groups = *process->modelSelectedInCalendar()->methodDetailModels;
  // Section g + 1 stands for group g, so a match at g = 1, m = 2 becomes row 2 of section 2. A
  // group without a method list is skipped, and the outer loop ends after the first group with a
  // match.
  for (size_t g = 0; g < groups.size() && !row; ++g)
    for (size_t m = 0; groups[g]->allDetailMethods && m < groups[g]->allDetailMethods->size(); ++m)
      if ((*groups[g]->allDetailMethods)[m]->mainTitle == "测量血压")
        row = kit::IndexPath::indexPathForRow(static_cast<long>(m), static_cast<long>(g + 1));
  ASSERT_TRUE(row);
  // The row may lie below the visible part, where the table has no cell to give. Scrolling without
  // animation and laying out at once makes the look-up below possible.
  table->scrollToRowAtIndexPath(*row, kit::TableViewScrollPosition::Middle, false);
  table->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<KSInterventionMethodTableViewCell>(table->cellForRowAtIndexPath(*row));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->mainTitleLabel()->text(), "测量血压");
  ui->tap(cell);
  settle();
  ui->advance(1);
  EXPECT_EQ(nav->topViewController()->className(), "KSBloodPressureCheckViewController");
  // The query has no condition, so exactly one row also means that the tap marked nothing else as
  // done.
  auto done = storedRows("SELECT execute_date FROM methods_done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["execute_date"], "2015-03-08");
}

TEST_F(KSManagementEndToEndTest, ThePlanTabShowsTheServicesCurrentWeek) {
  tapTab(1);
  auto week = home->interventionPlanVC()->weekReviewVC();
  // The plan arrives asynchronously, so each try settles before it looks. The model and its
  // optional text are checked before the text is read.
  ASSERT_TRUE(waitFor([&] {
    settle();
    return week->weekPlanModel() && week->weekPlanModel()->weekPlanHTMLText &&
           !week->weekPlanModel()->weekPlanHTMLText->empty();
  }));
  waitFor([] { return kit::HttpClient::shared()->activeCount() == 0; });
  settle();
  // Reads the text out of the loaded document. The model's HTML alone would not show that the web
  // view has taken the page.
  EXPECT_FALSE(
      week->weekPlanDisplayWebView()->stringByEvaluatingJavaScriptFromString("document.body.textContent").empty());
}

}  // namespace
