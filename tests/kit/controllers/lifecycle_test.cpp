/*
 * Drives view controllers through root changes, pushes, pops, modal presentations, tabs and child
 * containment, and checks the order of the lifecycle calls. Screens made by the fixture write into
 * one shared log, and take() returns and empties it, so a comparison covers just the calls since
 * the last take(). An animated change splits the log in two: the "will" calls come at once, the
 * "did" calls once the clock has passed the animation. The navigation and tab bar controllers
 * write nothing themselves; only the screens inside them show up. The last tests look at the
 * navigation bar instead of the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/views/window.h"
#include "ui/window_test.h"

namespace {

using kit::ViewController;
using Log = std::vector<std::string>;

// Writes every lifecycle call as "name:call" into a shared log.
class Screen : public ViewController {
 public:
  // The name is also the title, so the delegate's events and the navigation bar's label can be
  // checked against the same string.
  Screen(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) { setTitle(name_); }
  void viewDidLoad() override { add("load"); }
  void viewWillAppear(bool) override { add("willAppear"); }
  void viewDidAppear(bool) override { add("didAppear"); }
  void viewWillDisappear(bool) override { add("willDisappear"); }
  void viewDidDisappear(bool) override { add("didDisappear"); }
  // A null parent means removal and is logged under its own name, "willMoveToNone".
  void willMoveToParentViewController(ViewController* p) override { add(p ? "willMoveTo" : "willMoveToNone"); }
  void didMoveToParentViewController(ViewController* p) override { add(p ? "didMoveTo" : "didMoveToNone"); }

 private:
  void add(const std::string& what) { log_->push_back(name_ + ":" + what); }
  std::string name_;
  std::shared_ptr<Log> log_;
};

class ControllerLifecycleTest : public kstest::WindowTest {
 protected:
  std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, log); }
  // The log since the last call.
  Log take() {
    // The vector is copied and emptied in place: the screens hold the same shared object, so a new
    // one would not get their entries.
    Log out = *log;
    log->clear();
    return out;
  }
  std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(ControllerLifecycleTest, RootAppearsWhenItJoinsTheWindowAndLoadsOnce) {
  auto a = screen("A");
  EXPECT_FALSE(a->isViewLoaded());
  kit::setRootViewController(window, a);
  EXPECT_EQ(take(), (Log{"A:load", "A:willAppear", "A:didAppear"}));
  EXPECT_EQ(kit::rootViewController(*window), a);
  EXPECT_EQ(a->view()->frame(), window->bounds());
  EXPECT_TRUE(take().empty());
  // A new root takes the old one's place.
  auto b = screen("B");
  kit::setRootViewController(window, b);
  // The old root has gone completely before the new root's view is even loaded.
  EXPECT_EQ(take(), (Log{"A:willDisappear", "A:didDisappear", "B:load", "B:willAppear", "B:didAppear"}));
}

TEST_F(ControllerLifecycleTest, PushAndPopAnimatedRunInThePlatformOrder) {
  auto root = screen("Root");
  auto nav = std::make_shared<kit::NavigationController>(root);
  kit::setRootViewController(window, nav);
  EXPECT_EQ(take(), (Log{"Root:willMoveTo", "Root:didMoveTo", "Root:load", "Root:willAppear", "Root:didAppear"}));

  auto next = screen("Next");
  ASSERT_TRUE(nav->pushViewController(next, true));
  // The old screen is told first that it will leave, then the new one that it will appear; the
  // "did" calls, Next:didMoveTo among them, wait for the animation.
  EXPECT_EQ(take(), (Log{"Next:willMoveTo", "Next:load", "Root:willDisappear", "Next:willAppear"}));
  EXPECT_EQ(nav->topViewController(), next);
  fastForwardBy(kit::ViewController::kPushDuration + 0.05);
  EXPECT_EQ(take(), (Log{"Root:didDisappear", "Next:didAppear", "Next:didMoveTo"}));
  EXPECT_EQ(next->navigationController(), nav);
  EXPECT_EQ(root->viewIfLoaded()->superview(), nullptr);

  auto popped = nav->popViewControllerAnimated(true);
  EXPECT_EQ(popped, next);
  EXPECT_EQ(take(), (Log{"Next:willMoveToNone", "Next:willDisappear", "Root:willAppear"}));
  fastForwardBy(kit::ViewController::kPushDuration + 0.05);
  // The popped screen lets go of its parent last, after both screens have finished moving.
  EXPECT_EQ(take(), (Log{"Next:didDisappear", "Root:didAppear", "Next:didMoveToNone"}));
  EXPECT_EQ(next->parentViewController(), nullptr);
  EXPECT_EQ(nav->viewControllers(), (std::vector<kit::ViewControllerPtr>{root}));

  // The root is never popped.
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);
  EXPECT_TRUE(take().empty());
}

TEST_F(ControllerLifecycleTest, APushDuringAPushFinishesTheFirstAndPushingTwiceIsRefused) {
  auto root = screen("Root");
  auto nav = std::make_shared<kit::NavigationController>(root);
  kit::setRootViewController(window, nav);
  take();
  auto b = screen("B"), c = screen("C");
  nav->pushViewController(b, true);
  nav->pushViewController(c, true);
  fastForwardBy(1);
  // This local hides the fixture's `log` for the rest of the test; take() still empties the shared
  // one.
  Log log = take();
  // B appeared and left again, in order, before C showed.
  auto at = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
  // at() gives the index of the first match, or log.size() for an entry that is not there.
  EXPECT_LT(at("B:didAppear"), at("B:willDisappear"));
  EXPECT_LT(at("B:willDisappear"), at("C:willAppear"));
  EXPECT_LT(at("C:willAppear"), at("C:didAppear"));
  EXPECT_EQ(nav->viewControllers().size(), 3u);
  // B is already in the stack below C, so the push is refused and the count stays 3.
  EXPECT_FALSE(nav->pushViewController(b, false));
  EXPECT_EQ(nav->viewControllers().size(), 3u);

  auto popped = nav->popToRootViewControllerAnimated(false);
  // The popped screens come back in stack order, lowest first, without the root that stays.
  EXPECT_EQ(popped, (std::vector<kit::ViewControllerPtr>{b, c}));
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(ControllerLifecycleTest, DelegateHearsWillAndDidShow) {
  struct Delegate : kit::NavigationControllerDelegate {
    Log events;
    void navigationControllerWillShowViewController(kit::NavigationController&, ViewController& vc, bool) override {
      events.push_back("will:" + vc.title());
    }
    void navigationControllerDidShowViewController(kit::NavigationController&, ViewController& vc, bool) override {
      events.push_back("did:" + vc.title());
    }
  };
  auto delegate = std::make_shared<Delegate>();
  auto nav = std::make_shared<kit::NavigationController>(screen("Root"));
  nav->setDelegate(delegate);
  kit::setRootViewController(window, nav);
  nav->pushViewController(screen("Next"), true);
  // The root counts as shown without a push; the animated push has only announced Next so far.
  EXPECT_EQ(delegate->events, (Log{"will:Root", "did:Root", "will:Next"}));
  fastForwardBy(1);
  EXPECT_EQ(delegate->events, (Log{"will:Root", "did:Root", "will:Next", "did:Next"}));
}

TEST_F(ControllerLifecycleTest, ModalPresentAndDismissFromInsideThePresentedStack) {
  auto home = screen("Home");
  kit::setRootViewController(window, home);
  take();
  auto login = screen("Login");
  auto loginNav = std::make_shared<kit::NavigationController>(login);
  int presented = 0;
  ASSERT_TRUE(home->presentViewController(loginNav, true, [&] { ++presented; }));
  // Unlike a push, a presentation tells the incoming screen first: Login:willAppear comes before
  // Home:willDisappear.
  EXPECT_EQ(take(),
            (Log{"Login:willMoveTo", "Login:didMoveTo", "Login:load", "Login:willAppear", "Home:willDisappear"}));
  EXPECT_EQ(presented, 0);
  fastForwardBy(kit::ViewController::kPresentDuration + 0.05);
  EXPECT_EQ(take(), (Log{"Login:didAppear", "Home:didDisappear"}));
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(home->presentedViewController(), loginNav);
  // Login was not presented itself; the answer comes from the navigation controller around it.
  EXPECT_EQ(login->presentingViewController(), home);

  // A second presentation while one is up is refused.
  EXPECT_FALSE(home->presentViewController(screen("Other"), false));

  // The registration screen pushed inside, then presented over it.
  auto reg = screen("Register");
  loginNav->pushViewController(reg, false);
  auto terms = screen("Terms");
  ASSERT_TRUE(reg->presentViewController(terms, false));
  // The registration screen asked, but the presentation belongs to the container around it.
  EXPECT_EQ(loginNav->presentedViewController(), terms);
  take();

  // Dismissing from home closes everything presented above it; the
  // completion runs after the closing animation.
  int dismissed = 0;
  ASSERT_TRUE(home->dismissViewControllerAnimated(true, [&] { ++dismissed; }));
  // Register has no entry: Terms already covered it, so only the topmost screen leaves and Home
  // comes back.
  EXPECT_EQ(take(), (Log{"Terms:willDisappear", "Home:willAppear"}));
  EXPECT_EQ(dismissed, 0);
  fastForwardBy(kit::ViewController::kPresentDuration + 0.05);
  EXPECT_EQ(take(), (Log{"Terms:didDisappear", "Home:didAppear"}));
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(home->presentedViewController(), nullptr);
  EXPECT_EQ(loginNav->presentingViewController(), nullptr);
  EXPECT_EQ(terms->presentingViewController(), nullptr);
  EXPECT_EQ(window->subviews(), (std::vector<kit::ViewPtr>{home->view()}));

  // A screen deep inside a presented stack that presents nothing closes the
  // whole stack.
  ASSERT_TRUE(home->presentViewController(loginNav, false));
  // The dismissed stack has kept its screens, so Register is on top again and is the one that
  // leaves below.
  take();
  ASSERT_TRUE(reg->dismissViewControllerAnimated(true, [&] { ++dismissed; }));
  fastForwardBy(kit::ViewController::kPresentDuration + 0.05);
  EXPECT_EQ(take(), (Log{"Register:willDisappear", "Home:willAppear", "Register:didDisappear", "Home:didAppear"}));
  EXPECT_EQ(dismissed, 2);
  EXPECT_EQ(home->presentedViewController(), nullptr);
  // Nothing left to dismiss.
  EXPECT_FALSE(home->dismissViewControllerAnimated(false));
  EXPECT_FALSE(reg->dismissViewControllerAnimated(false));
}

TEST_F(ControllerLifecycleTest, PresentingFromAChildPresentsFromTheOutermostController) {
  auto root = screen("Root");
  auto nav = std::make_shared<kit::NavigationController>(root);
  kit::setRootViewController(window, nav);
  take();
  auto sheet = screen("Sheet");
  ASSERT_TRUE(root->presentViewController(sheet, false));
  // Without animation the order is that of the animated case, with all the calls made before any
  // clock step.
  EXPECT_EQ(take(),
            (Log{"Sheet:load", "Sheet:willAppear", "Root:willDisappear", "Sheet:didAppear", "Root:didDisappear"}));
  // Root sits inside nav, so nav is recorded as the presenter, although Root made the call.
  EXPECT_EQ(sheet->presentingViewController(), nav);
  // The presented controller dismisses itself.
  ASSERT_TRUE(sheet->dismissViewControllerAnimated(false));
  EXPECT_EQ(take(), (Log{"Sheet:willDisappear", "Root:willAppear", "Sheet:didDisappear", "Root:didAppear"}));
}

TEST_F(ControllerLifecycleTest, TabSwitchMovesAppearanceAndBadgesShow) {
  auto a = screen("A"), b = screen("B");
  auto tabs = std::make_shared<kit::TabBarController>();
  tabs->setViewControllers(
      {std::make_shared<kit::NavigationController>(a), std::make_shared<kit::NavigationController>(b)});
  kit::setRootViewController(window, tabs);
  Log first = take();
  EXPECT_EQ(std::count(first.begin(), first.end(), "A:didAppear"), 1);
  // The second tab's screen is not loaded until its tab is selected.
  EXPECT_EQ(std::count(first.begin(), first.end(), "B:load"), 0);
  EXPECT_EQ(tabs->selectedIndex(), 0);

  ASSERT_TRUE(tabs->setSelectedIndex(1));
  // B joins its navigation controller only now, on the first visit to its tab. The old screen's
  // didDisappear falls between B's two appearance calls.
  EXPECT_EQ(take(), (Log{"A:willDisappear", "B:willMoveTo", "B:didMoveTo", "B:load", "B:willAppear", "A:didDisappear",
                         "B:didAppear"}));
  // With two tabs, index 5 is out of range: the call is refused and the selection stays at 1.
  EXPECT_FALSE(tabs->setSelectedIndex(5));
  EXPECT_EQ(tabs->selectedIndex(), 1);

  // A delegate may refuse a tapped tab.
  struct Refuse : kit::TabBarControllerDelegate {
    bool tabBarControllerShouldSelectViewController(kit::TabBarController&, ViewController&) override { return false; }
  };
  auto refuse = std::make_shared<Refuse>();
  tabs->setDelegate(refuse);
  tabs->tabTapped(0);
  EXPECT_EQ(tabs->selectedIndex(), 1);
  // The refusing delegate has to go, or it would turn down the real tap as well.
  tabs->setDelegate({});
  // A real tap on the first tab's button.
  auto button = tabs->tabBar()->buttonForItem(tabs->tabBar()->items()[0]);
  ASSERT_NE(button, nullptr);
  kit::Point p = button->convertPointToWindow({10, 10});
  window->tapAt(p);
  EXPECT_EQ(tabs->selectedIndex(), 0);

  // The badge is set on the screen inside the tab and read from the bar, so it has to get past the
  // navigation controller between them. One space is a value of its own, not the same as no badge.
  a->tabBarItem()->setBadgeValue(" ");
  EXPECT_EQ(tabs->tabBar()->items()[0]->badgeValue(), std::optional<std::string>(" "));
}

TEST_F(ControllerLifecycleTest, PushedScreenThatHidesTheBottomBarHidesTheTabBarUntilPopped) {
  auto root = screen("Root");
  auto nav = std::make_shared<kit::NavigationController>(root);
  auto tabs = std::make_shared<kit::TabBarController>();
  tabs->setViewControllers({nav});
  kit::setRootViewController(window, tabs);
  EXPECT_FALSE(tabs->isTabBarHidden());
  // The tab's view ends above the bar; once the bar is hidden below, it takes the full 568.
  EXPECT_EQ(nav->view()->frame().height(), 568 - kit::TabBar::kHeight);
  auto detail = screen("Detail");
  detail->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(detail, true);
  fastForwardBy(1);
  EXPECT_TRUE(tabs->isTabBarHidden());
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  EXPECT_EQ(nav->view()->frame().height(), 568);
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(tabs->isTabBarHidden());
}

TEST_F(ControllerLifecycleTest, ChildContainmentFollowsTheParentsView) {
  auto parent = screen("Parent");
  kit::setRootViewController(window, parent);
  take();
  auto child = screen("Child");
  // addChildViewController makes the willMoveTo call itself, but didMoveTo is left to the caller
  // once the view is in place. Leaving it out would drop the last entry of the log.
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());
  child->didMoveToParentViewController(parent.get());
  EXPECT_EQ(take(), (Log{"Child:willMoveTo", "Child:load", "Child:willAppear", "Child:didAppear", "Child:didMoveTo"}));

  // The parent's own appearance reaches the child, parent first.
  auto cover = screen("Cover");
  parent->presentViewController(cover, false);
  EXPECT_EQ(take(), (Log{"Cover:load", "Cover:willAppear", "Parent:willDisappear", "Child:willDisappear",
                         "Cover:didAppear", "Parent:didDisappear", "Child:didDisappear"}));
  cover->dismissViewControllerAnimated(false);
  EXPECT_EQ(take(), (Log{"Cover:willDisappear", "Parent:willAppear", "Child:willAppear", "Cover:didDisappear",
                         "Parent:didAppear", "Child:didAppear"}));

  // Removal mirrors adding: the caller announces it with null, then takes the view out, which
  // makes the child disappear, and removeFromParentViewController makes the last call,
  // didMoveToNone.
  child->willMoveToParentViewController(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
  EXPECT_EQ(take(), (Log{"Child:willMoveToNone", "Child:willDisappear", "Child:didDisappear", "Child:didMoveToNone"}));
  EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST_F(ControllerLifecycleTest, NavigationBarShowsTitleItemsAndBackButtonThatPops) {
  auto root = screen("首页");
  auto nav = std::make_shared<kit::NavigationController>(root);
  kit::setRootViewController(window, nav);
  auto bar = nav->navigationBar();
  EXPECT_EQ(bar->titleLabel()->text(), "首页");
  EXPECT_FALSE(bar->isBackButtonShown());

  auto detail = screen("详情");
  int saved = 0;
  detail->navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Save, [&](kit::BarButtonItem&) { ++saved; }));
  // The back title comes from the screen below, Root, and not from the one that shows the button.
  root->navigationItem()->setBackBarButtonItem(kit::BarButtonItem::itemWithTitle("返回"));
  nav->pushViewController(detail, false);
  EXPECT_EQ(bar->titleLabel()->text(), "详情");
  ASSERT_TRUE(bar->isBackButtonShown());
  EXPECT_EQ(bar->backButtonTitle(), "返回");
  // The bar and then its button are laid out, so that the frames read below are current.
  bar->layoutIfNeeded();
  bar->backButton()->layoutIfNeeded();
  auto backTitle = bar->backButton()->titleLabel();
  EXPECT_GE(backTitle->frame().width(), backTitle->sizeThatFits({}).width);  // shown whole, after the chevron
  EXPECT_GE(backTitle->frame().x(), 14);
  ASSERT_EQ(bar->rightViews().size(), 1u);
  // {5, 5} is in the button's own coordinates; the tap needs window coordinates.
  window->tapAt(bar->rightViews()[0]->convertPointToWindow({5, 5}));
  EXPECT_EQ(saved, 1);
  // Setting the title later shows it at once.
  detail->setTitle("新标题");
  EXPECT_EQ(bar->titleLabel()->text(), "新标题");

  window->tapAt(bar->backButton()->convertPointToWindow({10, 10}));
  fastForwardBy(1);
  EXPECT_EQ(nav->topViewController(), root);
  EXPECT_EQ(bar->titleLabel()->text(), "首页");
  EXPECT_FALSE(bar->isBackButtonShown());
}

// A bar tinted white draws the back title white like its chevron, whatever
// tint the button had before it joined the bar.
TEST_F(ControllerLifecycleTest, TheBackTitleIsDrawnInTheBarsTint) {
  auto nav = std::make_shared<kit::NavigationController>(screen("首页"));
  auto bar = nav->navigationBar();
  // With red and blue at 0 this colour passes neither pixel test below, so the bar itself is not
  // counted.
  bar->setBarTintColor(kit::Color::rgba(0, 0.5, 0, 1));
  bar->setTintColor(kit::Color::whiteColor());
  kit::setRootViewController(window, nav);
  nav->pushViewController(screen("详情"), false);
  ASSERT_TRUE(bar->isBackButtonShown());
  window->layoutIfNeeded();
  // Rendered with two pixels to a point, which is why the title's rectangle is doubled in the
  // loops.
  auto image = window->renderImage(2);
  const kit::Rect title =
      bar->backButton()->titleLabel()->convertRectToView(bar->backButton()->titleLabel()->bounds(), nullptr);
  int white = 0, blue = 0;
  for (int y = static_cast<int>(title.y() * 2); y < static_cast<int>(title.maxY() * 2); ++y)
    for (int x = static_cast<int>(title.x() * 2); x < static_cast<int>(title.maxX() * 2); ++x) {
      const kit::Color c = image->pixelAt(x, y);
      // Edge pixels blend with the bar and may miss 0.9, so the check asks for a number of white
      // pixels, not for a share of the rectangle.
      if (c.red() > 0.9 && c.green() > 0.9 && c.blue() > 0.9) ++white;
      // White has equal blue and green and so does not count here; a blue left over from another
      // tint does.
      if (c.blue() > c.green() + 0.2) ++blue;
    }
  EXPECT_GT(white, 20);
  EXPECT_EQ(blue, 0);
}

}  // namespace
