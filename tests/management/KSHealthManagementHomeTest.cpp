/*
 * Drives the health management home like a member would, by taps on its tab bar and title, and
 * checks the title, the selected button, the view in front and the requests the test server
 * received. Most tests call openHome first and then tapTab. Where a state in mid-animation
 * matters, a test taps through ui instead and moves the clock itself with fastForwardBy before
 * looking. The last tests cover a home set up by a notification before it is shown, and the
 * release of the home with its tabs.
 */
#include <gtest/gtest.h>

#include "home_test.h"
#include "kit/views/animation.h"
#include "management/KSInterventionMethodViewController.h"
#include "management/KSInterventionPlanViewController.h"
#include "management/KSRiskEvaluationMenuViewController.h"

namespace {

using kstest::FakeReply;

class KSHealthManagementHomeTest : public kstest::HomeTest {};

TEST_F(KSHealthManagementHomeTest, TheClassRegistryMakesTheHome) {
  auto made = kit::ClassRegistry::shared().make("KSHealthManagementHomeViewController");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSHealthManagementHomeViewController>(made));
}

TEST_F(KSHealthManagementHomeTest, TheHomeOpensOnTheRiskTabAndSwitchesByItsButtons) {
  openHome();
  EXPECT_EQ(title(), "风险评估");
  EXPECT_EQ(selectedButtons(), std::vector<long>{0});
  EXPECT_FALSE(home->navTitleView()->isUserInteractionEnabled());
  EXPECT_TRUE(home->navTitleView()->indicatorView()->isHidden());
  EXPECT_EQ(home->view()->subviews().back(), home->riskEvaluationVC()->view());
  // The bar lies along the bottom, full width.
  const kit::Rect bar = home->tabBarView()->frame();
  EXPECT_EQ(bar.height(), KSHealthManagementHomeViewController::kTabBarHeight);
  EXPECT_EQ(bar.maxY(), home->view()->bounds().height());
  EXPECT_EQ(bar.width(), home->view()->bounds().width());
  EXPECT_TRUE(server->requestsTo(pathOf(Api::MethodDays)).empty());  // nothing before its tab

  tapTab(2);
  EXPECT_EQ(title(), "干预过程");
  EXPECT_EQ(selectedButtons(), std::vector<long>{2});
  // A tab's data is fetched when the tab is first shown, so the count goes from none to one here.
  EXPECT_EQ(server->requestsTo(pathOf(Api::MethodDays)).size(), 1u);
  EXPECT_EQ(home->view()->subviews().back(), home->interventionMethodVC()->view());

  // The selected tab's button adds no transition.
  ui->tap(home->tabBarButtons()[2]);
  EXPECT_FALSE(home->view()->layer()->animationForKey("Change"));
  ui->tap(home->tabBarButtons()[3]);
  // Read straight after the tap, before the clock moves, because the transition lasts just 0.15 s.
  auto change = std::dynamic_pointer_cast<kit::Transition>(home->view()->layer()->animationForKey("Change"));
  ASSERT_TRUE(change);
  EXPECT_DOUBLE_EQ(change->duration(), 0.15);
  settle();
  fastForwardBy(1);
  EXPECT_EQ(title(), "效果评估");
  EXPECT_EQ(selectedButtons(), std::vector<long>{3});
}

TEST_F(KSHealthManagementHomeTest, ThePlanTabShowsTheCurrentWeekOnceAndMakesTheTitleASwitch) {
  openHome();
  tapTab(1);
  EXPECT_EQ(title(), "干预计划");
  EXPECT_TRUE(home->navTitleView()->isUserInteractionEnabled());
  EXPECT_FALSE(home->navTitleView()->indicatorView()->isHidden());
  EXPECT_EQ(server->requestsTo(pathOf(Api::CurrentWeekPlan)).size(), 1u);
  // Wait for the page's own script request before leaving the tab, so that the switch away does
  // not race the page load.
  waitFor([&] { return server->requestsTo(kPlanScriptPath).size() == 1; });
  settle();
  waitForPageScripts();

  tapTab(0);
  EXPECT_FALSE(home->navTitleView()->isUserInteractionEnabled());
  tapTab(1);
  // Still one request in total: coming back to the tab must not load the week again.
  EXPECT_EQ(server->requestsTo(pathOf(Api::CurrentWeekPlan)).size(), 1u);
}

TEST_F(KSHealthManagementHomeTest, TheIndicatorFadesInOnThePlanTab) {
  openHome();
  auto indicator = home->navTitleView()->indicatorView();
  EXPECT_DOUBLE_EQ(indicator->alpha(), 0);
  ui->tap(home->tabBarButtons()[1]);
  EXPECT_FALSE(indicator->isHidden());
  fastForwardBy(0.1);
  // At 0.1 s the fade is under way, and at 0.3 s it must be complete.
  EXPECT_GT(indicator->presentationAlpha(), 0);
  EXPECT_LT(indicator->presentationAlpha(), 1);
  fastForwardBy(0.2);
  EXPECT_DOUBLE_EQ(indicator->presentationAlpha(), 1);
  settle();
  // On the green bar the indicator reads as the white title beside it does.
  auto picture = ui->render();
  kit::Point centre = indicator->convertPointToView({6, 3}, nullptr);
  // The picture has two pixels to a point, so a centre at x = 170.5 is read at pixel 341.
  kit::Color shown = picture->pixelAt(static_cast<int>(centre.x * 2), static_cast<int>(centre.y * 2));
  // Red and blue tell white from the green bar; a high green value would fit both.
  EXPECT_GT(shown.red(), 0.95);
  EXPECT_GT(shown.blue(), 0.95);
}

TEST_F(KSHealthManagementHomeTest, TitleTapsTurnTheIndicatorAndIgnoreASecondTapWhileItTurns) {
  openHome();
  tapTab(1);
  auto title = home->navTitleView();
  std::vector<bool> told;
  auto forward = title->didTappedOnTitleView;
  // Records the call and passes it on, so the home still reacts. The old handler is captured by
  // value because this assignment overwrites it.
  title->didTappedOnTitleView = [&, forward](bool open) {
    told.push_back(open);
    forward(open);
  };
  ui->tap(title);
  EXPECT_TRUE(title->isOpening());
  EXPECT_TRUE(title->isAnimating());
  fastForwardBy(0.1);
  ui->tap(title);  // within 0.3 s
  EXPECT_EQ(told, std::vector<bool>{true});
  settle();
  fastForwardBy(1);
  EXPECT_FALSE(title->isAnimating());
  ui->tap(title);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(title->isOpening());
  fastForwardBy(1);
  // Turning back at rest changes nothing and taps still work.
  title->resetIndicatorRotation();
  // A reset with nothing to turn must not leave the animating flag set, or the next tap would be
  // ignored.
  EXPECT_FALSE(title->isAnimating());
  ui->tap(title);
  EXPECT_EQ(told.size(), 3u);
  settle();
}

TEST_F(KSHealthManagementHomeTest, TheNotificationEntryEndsOnTheProcessTabWithOnlyItsButton) {
  auto made = std::make_shared<KSHealthManagementHomeViewController>();
  made->changeChildViewToIndex(2);
  const kit::Date notified = kit::Calendar().date(2015, 3, 20);
  made->apnsIntercentionMenthodOnDate(notified, "P-1");
  openHome(made);
  EXPECT_EQ(title(), "干预过程");
  EXPECT_EQ(selectedButtons(), std::vector<long>{2});
  EXPECT_EQ(home->view()->subviews().back(), home->interventionMethodVC()->view());
  EXPECT_EQ(home->currentChildIndex(), 2);
  EXPECT_EQ(home->interventionMethodVC()->apnsProcessId(), "P-1");
}

TEST_F(KSHealthManagementHomeTest, APoppedHomeAndItsTabsGoAway) {
  openHome();
  tapTab(1);
  ui->tap(home->navTitleView());
  settle();
  fastForwardBy(1);
  // Weak pointers notice a leak: lock() succeeds as long as anything still owns the object. The
  // fixture's own pointer has to be reset too.
  std::weak_ptr<KSHealthManagementHomeViewController> weakHome = home;
  std::weak_ptr<KSInterventionPlanViewController> weakPlan = home->interventionPlanVC();
  nav->popViewControllerAnimated(false);
  home.reset();
  settle();
  fastForwardBy(1);
  EXPECT_FALSE(weakHome.lock());
  EXPECT_FALSE(weakPlan.lock());
}

}  // namespace
