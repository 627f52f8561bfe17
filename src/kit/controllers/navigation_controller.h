#pragma once
// A stack of screens under a navigation bar: push and pop, animated or not,
// with the delegate told before and after each new screen shows.
#include <memory>
#include <vector>

#include "kit/controllers/navigation_bar.h"
#include "kit/controllers/view_controller.h"

namespace kit {

class NavigationController;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool animated) {
    (void)animated;
  }
  virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool animated) {
    (void)animated;
  }
};

class NavigationController : public ViewController, public NavigationBarDelegate {
 public:
  static constexpr double kStatusBarHeight = 20;

  NavigationController();
  explicit NavigationController(ViewControllerPtr root);

  std::vector<ViewControllerPtr> viewControllers() const;
  // Replaces the stack; the new top shows like a push (or a pop when it was
  // in the old stack). Controllers placed elsewhere are left out.
  void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated = false);
  ViewControllerPtr topViewController() const;
  // The top controller, or what it presents.
  ViewControllerPtr visibleViewController() const;

  // Refused (false) for a controller already in a stack or a container.
  bool pushViewController(ViewControllerPtr controller, bool animated);
  // The root is never popped: nullptr then.
  ViewControllerPtr popViewControllerAnimated(bool animated);
  std::vector<ViewControllerPtr> popToRootViewControllerAnimated(bool animated);
  std::vector<ViewControllerPtr> popToViewController(const ViewControllerPtr& controller, bool animated);

  ViewControllerPtr frontChildViewController() const override { return topViewController(); }

  // The root's item unless this controller was given its own.
  std::shared_ptr<TabBarItem> tabBarItem() override;

  const NavigationBarPtr& navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  // While on, a swipe up over the screen hides the bar and a swipe down
  // shows it again; the swipe still reaches the views under the finger.
  // Turning it off shows a bar that a swipe hid.
  bool hidesBarsOnSwipe() const { return hidesBarsOnSwipe_; }
  void setHidesBarsOnSwipe(bool hides);
  const std::shared_ptr<PanGestureRecognizer>& barHideOnSwipeGestureRecognizer();
  // The member scrolled up (by wheel or keys, which have no downward swipe):
  // a bar a swipe hid comes back.
  void contentScrolledUp();
  // What the bar's back button does, while the bar has one (also when a
  // swipe hid the bar), after a running push or pop has ended; false when
  // there is nothing to go back to.
  bool goBack();
  // Room above the bar for the status bar: kStatusBarHeight for a screen
  // that starts at the top, 0 for one shown lower down (a bottom sheet).
  double statusBarSpace() const { return statusBarSpace_; }
  void setStatusBarSpace(double space);

  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }

  // Whether a push or pop animation is running.
  bool isTransitioning() const { return static_cast<bool>(finish_); }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void navigationBarBackTapped(NavigationBar& bar) override;

  // Where the top controller's view goes.
  Rect frameForContent(const ViewController& controller) const;

 protected:
  std::vector<ViewControllerPtr> childViewControllersForAppearance() const override;
  void finishRunningTransition() override;

 private:
  void attachPendingRoot();
  void updateBar();
  void updateBottomBar();
  void layoutContent();
  // Moves from `from` to `to` on screen; `popped` leave the stack at the end.
  void transition(ViewControllerPtr from, ViewControllerPtr to, bool push, bool animated,
                  std::vector<ViewControllerPtr> popped, bool pushedNew);

  ViewControllerPtr pendingRoot_;
  NavigationBarPtr bar_;
  double statusBarSpace_ = kStatusBarHeight;
  bool barHidden_ = false;
  bool hidesBarsOnSwipe_ = false;
  bool hiddenBySwipe_ = false;
  std::shared_ptr<PanGestureRecognizer> swipePan_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  std::function<void()> finish_;
  uint64_t token_ = 0;
};

using NavigationControllerPtr = std::shared_ptr<NavigationController>;

}  // namespace kit
