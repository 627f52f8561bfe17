/*
 * Covers the app's frame: the delegate with its tab bar, going back by an edge swipe, and the
 * shared data helper. The first test installs the delegate and reaches it again through its
 * interface; the second needs no delegate and puts a navigation controller of its own in the
 * window. Touches are sent to the window itself, with the clock moved between them, so the gesture
 * recognisers see a swipe that takes time.
 */
#include <gtest/gtest.h>

#include "core/KSDataHelper.h"
#include "core/KSEdgePanAbleViewController.h"
#include "core/KSViewGuidePageControlModel.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/views/window.h"
#include "shell/KSAppDelegate.h"
#include "shell/KSMainNavigationViewController.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/alert_driver.h"
#include "ui/window_test.h"

namespace {

class KSAppDelegateTest : public kstest::WindowTest {
 protected:
  // Starts 2 points from the edge and makes ten moves of 15 points, 16 ms apart, ending at 2 + 15
  // * 10 = 152, where the finger is lifted. The second that follows lets a pop finish before the
  // stack is counted.
  void swipeFromLeftEdge() {
    window->touchDown({2, 300});
    for (int i = 1; i <= 10; ++i) {
      fastForwardBy(0.016);
      window->touchMove({2.0 + 15 * i, 300});
    }
    window->touchUp({152, 300});
    fastForwardBy(1);
  }
};

TEST_F(KSAppDelegateTest, TheAccessPointKeepsOneTabBarOfFourTabs) {
  auto delegate = KSAppDelegate::install();
  EXPECT_EQ(KSAppDelegateInterface::sharedDelegate(), delegate);
  auto tabs = KSAppDelegateInterface::sharedDelegate()->tabBarController();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(delegate->tabBarController(), tabs);
  ASSERT_EQ(tabs->viewControllers().size(), 4u);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  std::vector<std::string> titles;
  for (const auto& vc : tabs->viewControllers()) {
    auto nav = std::dynamic_pointer_cast<KSMainNavigationViewController>(vc);
    ASSERT_TRUE(nav);
    // The cast picks the delegate's navigation part: a base class pointer may hold a different
    // address from the whole object, so the two are compared as the same type.
    EXPECT_EQ(nav->delegate().get(), static_cast<kit::NavigationControllerDelegate*>(delegate.get()));
    titles.push_back(nav->tabBarItem()->title());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"健康体检", "健康医生", "健康资讯", "设置"}));
  EXPECT_EQ(tabs->view()->backgroundColor(), UIViewViewDraw::commonBackGroundColor());
}

// Adds nothing but a title to its base, so the edge pan and the back item seen in the test do not
// come from this class. The base viewDidLoad has to be called for its own setup to run.
struct Pushed : KSEdgePanAbleViewController {
  void viewDidLoad() override {
    KSEdgePanAbleViewController::viewDidLoad();
    setTitle("下一屏");
  }
};

TEST_F(KSAppDelegateTest, TheEdgeSwipeGoesBackAndTheBackItemReadsReturn) {
  auto root = std::make_shared<Pushed>();
  auto nav = std::make_shared<KSMainNavigationViewController>(root);
  kit::setRootViewController(window, nav);
  runUntilIdle();
  EXPECT_EQ(root->edgesForExtendedLayout(), kit::RectEdgeNone);
  ASSERT_TRUE(root->navigationItem()->backBarButtonItem());
  EXPECT_EQ(root->navigationItem()->backBarButtonItem()->title(), "返回");
  EXPECT_FALSE(root->navigationItem()->backBarButtonItem()->hasAction());
  ASSERT_TRUE(root->panGesture());
  EXPECT_EQ(root->panGesture()->edges(), kit::RectEdgeLeft);

  auto next = std::make_shared<Pushed>();
  nav->pushViewController(next, false);
  runUntilIdle();
  // Two screens must be on the stack first, or a count of one after the swipe would prove nothing.
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  swipeFromLeftEdge();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // On the root the swipe does nothing.
  swipeFromLeftEdge();
  // The root has nothing beneath it to go back to, so a second swipe must leave it in place.
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(KSAppDelegateTest, TheDataUtilitiesKeepOneGuideModelAndShowTipsAlerts) {
  auto helper = KSDataHelper::sharedInstance();
  auto model = helper->guideControlModel();
  ASSERT_TRUE(model);
  // A second call must give the same object, not an equal copy, as guide marks set through one
  // caller have to be seen by the others.
  EXPECT_EQ(helper->guideControlModel(), model);
  KSDataHelper::tipsAlertWithTitle("提交出错", "网络不可用", "确定");
  EXPECT_EQ(kstest::alertTitle(), "提交出错");
  EXPECT_EQ(kstest::alertMessage(), "网络不可用");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  // The button's tap also closes the alert, so none stays open after the test.
  EXPECT_EQ(kstest::openAlertCount(), 0u);
}

}  // namespace
