// What a member sees, pictured inside the application shell: the real tab
// roots under the green bar and over the tab bar, the screens reached from
// them as a member reaches them, with the demo member of the local service
// signed in.
#include <gtest/gtest.h>

#include "app/KSProgram.h"
#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "day_to_day_test.h"
#include "kit/app/application.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/http_client.h"
#include "kit/views/table_view_cell.h"
#include "kit/views/window.h"
#include "shell/KSAppDelegate.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"
#include "ui/recording_url_opener.h"
#include "ui/ui_driver.h"

namespace {

class KSApplicationPicturesTest : public kstest::DayToDayTest {
 protected:
  void SetUp() override {
    DayToDayTest::SetUp();
    KSRegisterApplicationClasses();
    opener = kstest::RecordingURLOpener::install();
    ASSERT_NO_FATAL_FAILURE(launchDayToDay());
    ui = std::make_unique<kstest::UIDriver>(delegate->window());
    finish();
  }
  void TearDown() override {
    settle();
    ui.reset();
    DayToDayTest::TearDown();
  }

  // Lets the service's replies, their completions and the animations after them finish.
  void finish() {
    for (int i = 0; i < 4; ++i) {
      settle();
      fastForwardBy(1);
    }
    settle();
    ui->window().layoutIfNeeded();
  }
  void expectPicture(const std::string& name, int differingPixels = 0) {
    EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/app/golden/" + name + ".png", {16, differingPixels}))
        << name;
  }
  std::shared_ptr<kit::NavigationController> homeNav() {
    return std::dynamic_pointer_cast<kit::NavigationController>(delegate->tabBarController()->viewControllers().at(0));
  }

  std::shared_ptr<kstest::RecordingURLOpener> opener;
  std::unique_ptr<kstest::UIDriver> ui;
};

TEST_F(KSApplicationPicturesTest, TheFourTabs) {
  auto tabs = delegate->tabBarController();
  const char* names[] = {"tab_home", "tab_doctors", "tab_news", "tab_settings"};
  for (long i = 3; i >= 0; --i) {
    ASSERT_TRUE(ui->tap(tabs->tabBar()->buttonForItem(tabs->tabBar()->items()[i])));
    finish();
    ASSERT_EQ(tabs->selectedIndex(), i);
    expectPicture(names[i], 120);
  }
}

TEST_F(KSApplicationPicturesTest, TheCheckItemContainerFromTheHomesShortcut) {
  ASSERT_TRUE(ui->tapText("健康体检   "));  // the shortcut's title as the home sets it
  finish();
  ASSERT_EQ(homeNav()->topViewController()->className(), "KSCheckItemHomeViewController");
  // No Bluetooth here: the container says so first.
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  finish();
  expectPicture("check_item_container_menu", 120);
}

// The guides as a new member meets them: the home's over the home, the
// container's over the item menu that opens by itself.
TEST_F(KSApplicationPicturesTest, TheGuidesOfTheHomeAndTheCheckItemContainer) {
  auto guides = KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel();
  for (const char* name : {"KSHealthCheckHomeViewController", "KSCheckItemHomeViewController"})
    guides->changeValueAs(false, KSViewGuidePageControlModel::guideKeyForClass(name));
  auto tabs = delegate->tabBarController();
  ASSERT_TRUE(ui->tap(tabs->tabBar()->buttonForItem(tabs->tabBar()->items()[3])));
  finish();
  ASSERT_TRUE(ui->tap(tabs->tabBar()->buttonForItem(tabs->tabBar()->items()[0])));
  finish();
  expectPicture("guide_home", 120);
  ui->tapAt({160, 488});  // "我知道了"
  finish();
  ASSERT_TRUE(ui->tapText("健康体检   "));
  finish();
  ASSERT_TRUE(kstest::tapAlertButton("确定"));  // no Bluetooth here
  finish();
  expectPicture("guide_check_item_container", 120);
}

TEST_F(KSApplicationPicturesTest, TheReportsOfHealthManagement) {
  ASSERT_TRUE(ui->tapText("健康管理"));
  finish();
  auto home = homeNav()->topViewController();
  ASSERT_EQ(home->className(), "KSHealthManagementHomeViewController");
  auto tabs = std::dynamic_pointer_cast<kit::TabBarController>(home);
  const char* names[] = {"management_risk", "management_plan", "management_process", "management_effect"};
  for (long i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    if (i > 0) {
      ASSERT_TRUE(ui->tapText(i == 1 ? "干预计划" : i == 2 ? "干预过程" : "效果评估"));
      finish();
    }
    expectPicture(names[i], 200);
  }
}

TEST_F(KSApplicationPicturesTest, TheQuestionnairesFromTheDrawer) {
  auto drawer = delegate->drawerController();
  ASSERT_TRUE(drawer);
  drawer->openDrawerSide(kit::DrawerSide::Left, false, nullptr);
  // The drawer asks for the member's answers behind its progress box.
  auto menuView = delegate->leftSideVC()->view();
  for (int i = 0; i < 10 && !kit::ProgressHUD::allHUDsForView(menuView).empty(); ++i) finish();
  ASSERT_TRUE(kit::ProgressHUD::allHUDsForView(menuView).empty());
  ASSERT_TRUE(ui->tapText("完善资料"));
  finish();
  auto presented = delegate->tabBarController()->presentedViewController();
  ASSERT_TRUE(presented);
  expectPicture("questionnaire_personal", 200);
  // The screen's own titles across its top (the drawer behind it has the same words).
  for (const auto& [x, name] : {std::pair{160.0, "questionnaire_family"}, {267.0, "questionnaire_habits"}}) {
    SCOPED_TRACE(name);
    ui->tapAt({x, 84});
    finish();
    expectPicture(name, 200);
  }
}

// The drawer's guide frames its "完善资料"; the history's frames the chart's points.
TEST_F(KSApplicationPicturesTest, TheGuidesOfTheDrawerAndTheHistory) {
  auto guides = KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel();
  for (const char* name : {"KSLeftSideViewController", "KSReviewHomeCheckResultVC"})
    guides->changeValueAs(false, KSViewGuidePageControlModel::guideKeyForClass(name));
  auto drawer = delegate->drawerController();
  ASSERT_TRUE(drawer);
  drawer->openDrawerSide(kit::DrawerSide::Left, false, nullptr);
  auto menuView = delegate->leftSideVC()->view();
  for (int i = 0; i < 10 && !kit::ProgressHUD::allHUDsForView(menuView).empty(); ++i) finish();
  expectPicture("guide_drawer", 200);
  ui->tapAt({160, 500});  // the guide fades away
  finish();
  drawer->closeDrawerAnimated(false, nullptr);
  finish();
  kit::ViewPtr row = ui->findByText("血压");
  while (row && !std::dynamic_pointer_cast<kit::TableViewCell>(row)) row = row->superview();
  ASSERT_TRUE(ui->tap(row));
  finish();
  ASSERT_EQ(homeNav()->topViewController()->className(), "KSReviewHomeCheckResultVC");
  expectPicture("guide_history", 200);
}

}  // namespace
