/*
 * Adds a left-edge swipe that pops the screen, and makes recognisers deeper in the view tree give
 * way to it. viewDidLoad creates the recogniser, and viewDidAppear then walks the subviews and
 * applies the waiting rule to each recogniser found. The walk dereferences panGesture_, so this
 * class's viewDidLoad must have run before the screen appears.
 */
#include "core/KSEdgePanAbleViewController.h"

#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"

void KSEdgePanAbleViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  // The screen owns the recogniser, so a strong capture in its block would keep both alive for
  // good.
  std::weak_ptr<KSEdgePanAbleViewController> weak = weakAs<KSEdgePanAbleViewController>();
  panGesture_ = std::make_shared<kit::ScreenEdgePanGestureRecognizer>([weak](kit::GestureRecognizer& r) {
    if (auto self = weak.lock()) self->handleSwipeGesture(r);
  });
  panGesture_->setEdges(kit::RectEdgeLeft);
  panGesture_->setDelegate(weakAs<KSEdgePanAbleViewController>());
  view()->addGestureRecognizer(panGesture_);
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  navigationItem()->setBackBarButtonItem(kit::BarButtonItem::itemWithTitle("返回"));
}

void KSEdgePanAbleViewController::viewDidAppear(bool animated) {
  kit::ViewController::viewDidAppear(animated);
  // Subclasses add their views after this class's viewDidLoad.
  for (const auto& sub : view()->subviews()) orderRecognizers(sub);
}

void KSEdgePanAbleViewController::orderRecognizers(const kit::ViewPtr& view) {
  for (const auto& r : view->gestureRecognizers())
    if (gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(*panGesture_, *r))
      r->requireGestureRecognizerToFail(panGesture_);
  for (const auto& sub : view->subviews()) orderRecognizers(sub);
}

bool KSEdgePanAbleViewController::gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(
    kit::GestureRecognizer& recognizer, kit::GestureRecognizer& other) const {
  if (&recognizer != panGesture_.get()) return false;
  auto panView = recognizer.view();
  auto otherView = other.view();
  // Recognisers on the pan's own view are left out; only those on views below it have to wait.
  return panView && otherView && otherView.get() != panView.get() && otherView->isDescendantOfView(panView.get());
}

void KSEdgePanAbleViewController::handleSwipeGesture(kit::GestureRecognizer& recognizer) {
  // The action comes at every state change of one swipe; pop once.
  if (recognizer.state() != kit::GestureState::Began) return;
  // Outside a navigation controller the swipe has no effect.
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
