/*
 * Runs a stack of screens under a navigation bar. A push, pop or replacement first joins the
 * pending root and ends any running transition, then changes children_ and calls transition(),
 * which updates the bars and either swaps the views at once or slides them. The closing steps of
 * an on-screen change wait in finish_, which finishRunningTransition() runs once, whether the
 * slide ended or a new change cut it short. So the stack is already the new one while the old
 * screen is still moving out.
 */
#include "kit/controllers/navigation_controller.h"

#include <algorithm>
#include <cmath>

#include "kit/controllers/tab_bar_controller.h"

namespace kit {

NavigationController::NavigationController() = default;
NavigationController::NavigationController(ViewControllerPtr root) : pendingRoot_(std::move(root)) {}

// The root given to the constructor joins the stack on first use (the
// controller is not shared yet while it is constructed).
void NavigationController::attachPendingRoot() {
  if (!pendingRoot_) return;
  // The pending root is cleared before it is added, because viewControllers() answers with it
  // alone as long as it is set and updateBar() must see the real children.
  auto root = std::move(pendingRoot_);
  pendingRoot_.reset();
  // A root that has gained a parent or a presenter in the meantime is dropped, and the stack stays
  // empty.
  if (root->parentViewController() || root->presentingViewController()) return;
  addChildViewController(root);
  root->didMoveToParentViewController(this);
  updateBar();
}

std::shared_ptr<TabBarItem> NavigationController::tabBarItem() {
  // Without an item of its own the controller shows that of its root, not of its top, so the tab
  // keeps its look as screens are pushed.
  if (!hasOwnTabBarItem()) {
    auto stack = viewControllers();
    if (!stack.empty()) return stack.front()->tabBarItem();
  }
  return ViewController::tabBarItem();
}

std::vector<ViewControllerPtr> NavigationController::viewControllers() const {
  if (pendingRoot_) return {pendingRoot_};
  return childViewControllers();
}

ViewControllerPtr NavigationController::topViewController() const {
  auto stack = viewControllers();
  return stack.empty() ? nullptr : stack.back();
}

ViewControllerPtr NavigationController::visibleViewController() const {
  // Follows the chain of presentations to its end: if this presents A and A presents B, the answer
  // is B.
  if (auto p = presentedViewController()) {
    while (p->presentedViewController()) p = p->presentedViewController();
    return p;
  }
  return topViewController();
}

const NavigationBarPtr& NavigationController::navigationBar() {
  if (!bar_) {
    bar_ = std::make_shared<NavigationBar>(
        Rect{0, statusBarSpace_, Screen::mainScreen()->bounds().width(), NavigationBar::kHeight});
    bar_->setDelegate(std::static_pointer_cast<NavigationBarDelegate>(sharedAs<NavigationController>()));
    updateBar();
  }
  return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
  barHidden_ = hidden;
  // A plain call makes the state a deliberate one. The swipe handler sets the flag again after its
  // own call, so contentScrolledUp() brings back only a bar that a swipe has hidden.
  hiddenBySwipe_ = false;
  if (bar_) bar_->setHidden(hidden);
  layoutContent();
}

void NavigationController::loadView() {
  auto v = std::make_shared<View>(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::whiteColor());
  setView(v);
  auto& bar = navigationBar();
  // The bar may have been made before the view, without the hidden state, so frame and visibility
  // are set here. Screen views are later inserted below it.
  bar->setFrame({0, statusBarSpace_, v->bounds().width(), NavigationBar::kHeight});
  bar->setHidden(barHidden_);
  v->addSubview(bar);
}

const std::shared_ptr<PanGestureRecognizer>& NavigationController::barHideOnSwipeGestureRecognizer() {
  if (!swipePan_) {
    // The controller keeps the recognizer, so its block holds the controller weakly to avoid a
    // cycle.
    std::weak_ptr<NavigationController> weak = sharedAs<NavigationController>();
    swipePan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
      auto self = weak.lock();
      if (!self || !self->hidesBarsOnSwipe_ || g.state() != GestureState::Changed) return;
      Point t = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr);
      // Short drags and mainly sideways ones are ignored. A drag of 10 across and 8 up does
      // nothing however low the threshold, since 8 is less than 10.
      if (std::abs(t.y) < 2 * PanGestureRecognizer::kHysteresis || std::abs(t.y) < std::abs(t.x)) return;
      bool hide = t.y < 0;
      if (hide == self->barHidden_) return;
      self->setNavigationBarHidden(hide, true);
      self->hiddenBySwipe_ = hide;
    });
    swipePan_->setCancelsTouchesInView(false);
  }
  return swipePan_;
}

void NavigationController::contentScrolledUp() {
  if (hiddenBySwipe_) setNavigationBarHidden(false, true);
}

bool NavigationController::goBack() {
  // A push or pop on its way ends first: the back button is the one of the
  // screen it brings.
  finishRunningTransition();
  if (!bar_ || !bar_->isBackButtonShown()) return false;
  navigationBarBackTapped(*bar_);
  return true;
}

void NavigationController::setHidesBarsOnSwipe(bool hides) {
  hidesBarsOnSwipe_ = hides;
  auto& pan = barHideOnSwipeGestureRecognizer();
  // Asking for the view loads it if need be; the recognizer is attached only when it is not there
  // yet.
  auto v = view();
  bool attached = pan->view() == v;
  if (hides && !attached) v->addGestureRecognizer(pan);
  else if (!hides && attached) v->removeGestureRecognizer(pan);
  if (!hides && hiddenBySwipe_) {
    hiddenBySwipe_ = false;
    setNavigationBarHidden(false, false);
  }
}

Rect NavigationController::frameForContent(const ViewController& controller) const {
  Rect b = view_ ? view_->bounds() : Screen::mainScreen()->bounds();
  // A screen lies under the bar only if it extends to the top edge and the bar is translucent. In
  // a 568 high view with a status space of 20, one under the bar gets top 0 and height 568,
  // another gets top 64 and height 504. A hidden bar takes no room.
  bool underBar = (controller.edgesForExtendedLayout() & RectEdgeTop) && (!bar_ || bar_->isTranslucent());
  double top = !barHidden_ && !underBar ? statusBarSpace_ + NavigationBar::kHeight : 0;
  return {0, top, b.width(), b.height() - top};
}

void NavigationController::setStatusBarSpace(double space) {
  statusBarSpace_ = space;
  if (bar_) {
    Rect f = bar_->frame();
    bar_->setFrame({f.x(), space, f.width(), f.height()});
  }
  layoutContent();
}

void NavigationController::layoutContent() {
  auto top = topViewController();
  // During a transition the slide owns the frames, and setting one here would disturb it. A top
  // view that is not loaded is left so.
  if (!view_ || !top || !top->isViewLoaded() || isTransitioning()) return;
  auto v = top->viewIfLoaded();
  if (v->superview() == view_) v->setFrame(frameForContent(*top));
}

void NavigationController::updateBar() {
  if (!bar_) return;
  std::vector<NavigationItemPtr> items;
  for (auto& vc : viewControllers()) items.push_back(vc->navigationItem());
  bar_->setItems(std::move(items));
}

void NavigationController::updateBottomBar() {
  auto tabs = tabBarController();
  if (!tabs) return;
  bool hide = false;
  // One such screen anywhere in the stack is enough, so the tab bar stays hidden for screens
  // pushed above it and returns when it is popped.
  for (auto& vc : viewControllers()) hide = hide || vc->hidesBottomBarWhenPushed();
  tabs->setTabBarHiddenFor(*this, hide);
}

std::vector<ViewControllerPtr> NavigationController::childViewControllersForAppearance() const {
  auto top = topViewController();
  // Only the top screen is on show, so it alone is told of appearance changes, and only once its
  // view is inside this one.
  if (top && top->isViewLoaded() && view_ && top->viewIfLoaded()->isDescendantOfView(view_.get())) return {top};
  return {};
}

void NavigationController::viewWillAppear(bool animated) {
  attachPendingRoot();
  auto top = topViewController();
  if (top && view_) {
    auto v = top->view();
    // transition() leaves out a view that is not loaded while this controller is off screen; it is
    // put in here, before the screen appears.
    if (v->superview() != view_) {
      v->setFrame(frameForContent(*top));
      v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
      view_->insertSubviewBelow(v, bar_);
    }
  }
  updateBottomBar();
  if (top)
    if (auto d = delegate_.lock()) d->navigationControllerWillShowViewController(*this, *top, animated);
}

void NavigationController::viewDidAppear(bool animated) {
  if (auto top = topViewController())
    if (auto d = delegate_.lock()) d->navigationControllerDidShowViewController(*this, *top, animated);
}

void NavigationController::navigationBarBackTapped(NavigationBar&) { popViewControllerAnimated(true); }

void NavigationController::finishRunningTransition() {
  if (finish_) {
    // The steps are taken out and cleared before they run, so a callback that pushes or pops finds
    // no transition to finish twice. The new token makes the slide's own completion block do
    // nothing more when it comes later.
    auto f = std::move(finish_);
    finish_ = nullptr;
    ++token_;
    f();
  }
  ViewController::finishRunningTransition();
}

bool NavigationController::pushViewController(ViewControllerPtr controller, bool animated) {
  attachPendingRoot();
  // This comes before the checks below: a screen being popped keeps its parent until its
  // transition ends, and would otherwise be refused if pushed straight back.
  finishRunningTransition();
  if (!controller || controller.get() == this || controller->parentViewController() ||
      controller->presentingViewController())
    return false;
  auto from = topViewController();
  addChildViewController(controller);
  transition(from, controller, true, animated, {}, true);
  return true;
}

ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated) {
  attachPendingRoot();
  finishRunningTransition();
  auto stack = viewControllers();
  if (stack.size() < 2) return nullptr;
  auto popped = popToViewController(stack[stack.size() - 2], animated);
  return popped.empty() ? nullptr : popped.front();
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewControllerAnimated(bool animated) {
  attachPendingRoot();
  auto stack = viewControllers();
  if (stack.empty()) return {};
  return popToViewController(stack.front(), animated);
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewControllerPtr& target,
                                                                         bool animated) {
  attachPendingRoot();
  finishRunningTransition();
  auto stack = viewControllers();
  auto it = std::find(stack.begin(), stack.end(), target);
  // A target that is not in the stack, or is already on top, changes nothing. With A, B, C, D and
  // target B, the popped are C and D in that order.
  if (it == stack.end() || it + 1 == stack.end()) return {};
  std::vector<ViewControllerPtr> popped(it + 1, stack.end());
  auto from = stack.back();
  for (auto& vc : popped) vc->willMoveToParentViewController(nullptr);
  // The popped leave the stack now (the bar shows the new top); they leave
  // their parent when the transition ends.
  for (auto& vc : popped) std::erase(children_, vc);
  transition(from, target, false, animated, popped, false);
  return popped;
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated) {
  attachPendingRoot();
  finishRunningTransition();
  auto next = acceptableChildren(controllers);
  auto old = viewControllers();
  auto from = old.empty() ? nullptr : old.back();
  auto to = next.empty() ? nullptr : next.back();
  std::vector<ViewControllerPtr> removed, added;
  // From A, B, C to A, D the removed are B and C and the added is D; D is new to the stack, so it
  // comes in as a push. From A, B, C to A the move is a pop.
  for (auto& vc : old)
    if (std::find(next.begin(), next.end(), vc) == next.end()) removed.push_back(vc);
  for (auto& vc : next)
    if (std::find(old.begin(), old.end(), vc) == old.end()) added.push_back(vc);
  for (auto& vc : removed) vc->willMoveToParentViewController(nullptr);
  for (auto& vc : removed) std::erase(children_, vc);
  for (auto& vc : added) {
    vc->willMoveToParentViewController(this);
    vc->parent_ = sharedAs<ViewController>();
  }
  children_ = next;
  bool push = to && std::find(old.begin(), old.end(), to) == old.end();
  // With the same screen on top no view has to move, so the others are told of their new place at
  // once.
  if (from == to) {
    updateBar();
    updateBottomBar();
    for (auto& vc : removed) {
      vc->parent_.reset();
      vc->didMoveToParentViewController(nullptr);
    }
    for (auto& vc : added) vc->didMoveToParentViewController(this);
    return;
  }
  transition(from, to, push, animated, removed, false);
  // While a slide is running, the new top is told only at its end, by the wrapper put around
  // finish_ below. The other added screens show no view and are told now.
  for (auto& vc : added)
    if (vc != to || !finish_) vc->didMoveToParentViewController(this);
  if (to && finish_ && std::find(added.begin(), added.end(), to) != added.end()) {
    auto f = std::move(finish_);
    finish_ = [f, to, weak = weakAs<NavigationController>()] {
      f();
      if (auto self = weak.lock()) to->didMoveToParentViewController(self.get());
    };
  }
}

void NavigationController::transition(ViewControllerPtr from, ViewControllerPtr to, bool push, bool animated,
                                      std::vector<ViewControllerPtr> popped, bool pushedNew) {
  updateBar();
  updateBottomBar();
  auto self = sharedAs<NavigationController>();
  std::weak_ptr<NavigationController> weak = self;
  // The running transition's steps are kept by this controller: they hold it
  // weakly, or a transition cut off (by the end of the run) would keep the
  // controller and its whole stack alive.
  auto leave = [weak, popped, to, pushedNew] {
    auto self = weak.lock();
    if (!self) return;
    for (auto& vc : popped) {
      auto& stack = self->children_;
      if (std::find(stack.begin(), stack.end(), vc) != stack.end()) continue;  // pushed back meanwhile
      vc->parent_.reset();
      vc->didMoveToParentViewController(nullptr);
    }
    if (pushedNew && to) to->didMoveToParentViewController(self.get());
  };
  // Until this controller has fully appeared nothing is animated, and the screens get no managed
  // transition from here.
  bool onScreen = view_ && view_->window() && appearanceState() == AppearanceState::Appeared;
  if (!onScreen) {
    if (view_) {
      if (from && from->isViewLoaded() && from->viewIfLoaded()->superview() == view_)
        from->viewIfLoaded()->removeFromSuperview();
      // A view not loaded yet is not loaded for a controller that is off screen; viewWillAppear()
      // does that when it is needed.
      if (to && (to->isViewLoaded() || appearanceState() != AppearanceState::Disappeared)) {
        auto v = to->view();
        v->setFrame(frameForContent(*to));
        v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        view_->insertSubviewBelow(v, bar_);
      }
    }
    leave();
    return;
  }
  ViewPtr toView = to ? to->view() : nullptr;
  auto delegate = delegate_.lock();
  if (to && delegate) delegate->navigationControllerWillShowViewController(*this, *to, animated);
  if (from) from->beginManagedTransition(false, animated);
  if (to) {
    to->beginManagedTransition(true, animated);
    toView->setFrame(frameForContent(*to));
    toView->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    ViewPtr fromView = from ? from->viewIfLoaded() : nullptr;
    if (fromView && fromView->superview() == view_) {
      // A pushed screen slides in over the old one; on a pop the old one slides off and uncovers
      // the screen beneath.
      if (push) view_->insertSubviewAbove(toView, fromView);
      else view_->insertSubviewBelow(toView, fromView);
    } else {
      view_->insertSubviewBelow(toView, bar_);
    }
  }
  // The appearance calls begun above are ended here before leave() cuts the parent links. The old
  // view is removed only if it still sits in this controller's view.
  finish_ = [weak, from, to, animated, leave] {
    auto self = weak.lock();
    if (from && from != to && from->isViewLoaded() && self && from->viewIfLoaded()->superview() == self->view_)
      from->viewIfLoaded()->removeFromSuperview();
    if (from) from->endManagedTransition();
    if (to) to->endManagedTransition();
    leave();
    if (self && to)
      if (auto d = self->delegate_.lock()) d->navigationControllerDidShowViewController(*self, *to, animated);
  };
  // With nothing to slide, the closing steps run now by the same route, which also leaves finish_
  // empty for the caller.
  if (!animated || !to || !from) {
    finishRunningTransition();
    return;
  }
  // The new screen slides in from the right on a push (out to the right on
  // a pop) while the other moves a third of the width.
  ViewPtr fromView = from->viewIfLoaded();
  Rect toFrame = toView->frame();
  Rect fromFrame = fromView ? fromView->frame() : Rect{};
  double w = view_->bounds().width();
  // With w at 320, a push starts the new view at x 320 and moves the old one to about -107; a pop
  // starts the new one at -107 and moves the old one to 320. The start is set unanimated, so that
  // only the slide itself is seen.
  View::performWithoutAnimation([&] { toView->setFrame(toFrame.offsetBy(push ? w : -w / 3, 0)); });
  // Ending a transition raises token_. If it was 5 here and a second push cuts this slide short,
  // it becomes 6, and this slide's late completion cannot end the second one.
  uint64_t token = token_;
  View::animateWithDuration(
      kPushDuration, 0, AnimationOptions{AnimationCurve::EaseInOut, false},
      [&] {
        toView->setFrame(toFrame);
        if (fromView) fromView->setFrame(fromFrame.offsetBy(push ? -w / 3 : w, 0));
      },
      // The old screen's view holds this block through its animation: held
      // strongly here, a transition cut off would keep the view for good.
      [weak, token, weakFrom = std::weak_ptr<View>(fromView), fromFrame](bool) {
        // The slide leaves the old view shifted, so its frame is put back for its next showing,
        // even when the token no longer matches.
        if (auto fromView = weakFrom.lock()) View::performWithoutAnimation([&] { fromView->setFrame(fromFrame); });
        if (auto self = weak.lock(); self && self->token_ == token) self->finishRunningTransition();
      });
}

}  // namespace kit
