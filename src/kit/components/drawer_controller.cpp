/*
 * Slides a centre container sideways over two drawers that lie beneath it. The container's x is
 * the state shared by everything here: positive uncovers the left drawer, negative the right.
 * Timed slides (slideTo) and drags (panned) both move it through setCenterOffset, which also puts
 * the drawer views in and out and runs the visual state. The side that counts as open changes in
 * finishSlide, when a slide reaches its end, so during a drag or slide it still names the side
 * that was settled before.
 */
#include "kit/components/drawer_controller.h"

#include <algorithm>
#include <cmath>

#include "kit/runtime/timer.h"
#include "kit/views/animation.h"
#include "kit/views/window.h"

namespace kit {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
constexpr double kSettleVelocity = 200;  // points per second that decide a release by direction

}  // namespace

DrawerController::DrawerController(std::shared_ptr<ViewController> center, std::shared_ptr<ViewController> leftDrawer,
                                   std::shared_ptr<ViewController> rightDrawer)
    : center_(std::move(center)), left_(std::move(leftDrawer)), right_(std::move(rightDrawer)) {}

DrawerController::~DrawerController() {
  // The timer's callback holds the controller weakly and would do nothing afterwards, but the
  // repeating timer itself has to be stopped.
  if (slideTimer_) slideTimer_->invalidate();
}

std::shared_ptr<ViewController> DrawerController::sideDrawerViewControllerForSide(DrawerSide side) const {
  if (side == DrawerSide::Left) return left_;
  if (side == DrawerSide::Right) return right_;
  return nullptr;
}

// With no side open the lookup gives null and the centre is the front. It goes by the settled
// side, so a drawer half dragged out does not count yet.
std::shared_ptr<ViewController> DrawerController::frontChildViewController() const {
  if (auto drawer = sideDrawerViewControllerForSide(openSide_)) return drawer;
  return center_;
}

// True means that a close was started, not that it is done: the side stays open until the slide
// ends, so a second call meanwhile restarts the slide from where it stands.
bool DrawerController::closeFrontChild() {
  if (openSide_ == DrawerSide::None) return false;
  closeDrawerAnimated(true);
  return true;
}

// A negative width counts as 0. If this drawer is open, the centre jumps to the new width without
// a slide.
void DrawerController::setMaximumLeftDrawerWidth(double width) {
  maximumLeft_ = std::max(0.0, width);
  if (openSide_ == DrawerSide::Left) setCenterOffset(maximumLeft_);
}

void DrawerController::setMaximumRightDrawerWidth(double width) {
  maximumRight_ = std::max(0.0, width);
  if (openSide_ == DrawerSide::Right) setCenterOffset(-maximumRight_);
}

// The offset is read from the container's frame rather than kept separately, and is 0 until the
// view is loaded.
double DrawerController::centerOffset() const { return centerContainer_ ? centerContainer_->frame().origin.x : 0; }

double DrawerController::visibleLeftDrawerWidth() const { return std::max(0.0, centerOffset()); }

double DrawerController::visibleRightDrawerWidth() const { return std::max(0.0, -centerOffset()); }

void DrawerController::setShowsShadow(bool shows) {
  showsShadow_ = shows;
  if (centerContainer_) centerContainer_->layer()->setShadowOpacity(shows ? 0.8 : 0);
}

void DrawerController::loadView() {
  ViewController::loadView();
  auto root = view();
  centerContainer_ = std::make_shared<View>(root->bounds());
  centerContainer_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  centerContainer_->layer()->setShadowOpacity(showsShadow_ ? 0.8 : 0);
  root->addSubview(centerContainer_);
  // The drawers become children here, but their views are not asked for until showDrawerView first
  // uncovers them.
  for (const auto& drawer : {left_, right_})
    if (drawer) addChildViewController(drawer);
  if (center_) {
    addChildViewController(center_);
    auto centerView = center_->view();
    centerView->setFrame(centerContainer_->bounds());
    centerView->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    centerContainer_->addSubview(centerView);
    center_->didMoveToParentViewController(this);
  }
  std::weak_ptr<DrawerController> weak = weakAs<DrawerController>();
  pan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
    if (auto self = weak.lock()) self->panned(static_cast<PanGestureRecognizer&>(g));
  });
  // Both recognizers ask gestureRecognizerShouldReceiveTouch before taking a touch. The pan sits
  // on the root, so that it can also start on an open drawer; the tap sits on the centre
  // container.
  pan_->setDelegate(weakAs<GestureRecognizerDelegate>());
  root->addGestureRecognizer(pan_);
  tap_ = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->tapped();
  });
  tap_->setDelegate(weakAs<GestureRecognizerDelegate>());
  centerContainer_->addGestureRecognizer(tap_);
}

// Places the drawer against its own edge at its full width, however little of it is uncovered: in
// bounds 320 wide, a right drawer of 280 starts at x = 40.
void DrawerController::showDrawerView(DrawerSide side) {
  auto drawer = sideDrawerViewControllerForSide(side);
  if (!drawer) return;
  auto drawerView = drawer->view();
  const Rect bounds = view()->bounds();
  const double width = side == DrawerSide::Left ? maximumLeft_ : maximumRight_;
  // The visual state may have moved the drawer; only its place is set here.
  const AffineTransform transform = drawerView->transform();
  // The frame is set under the identity transform, because a frame read through a scale or shift
  // would give the wrong bounds and centre; the visual state's transform is then put back.
  drawerView->setTransform(AffineTransform::identity());
  drawerView->setFrame({side == DrawerSide::Left ? 0 : bounds.width() - width, 0, width, bounds.height()});
  drawerView->setTransform(transform);
  // This runs on every step of a drag, so the view is inserted, and its controller told, just when
  // it is not already in place.
  if (drawerView->superview() != view()) {
    view()->insertSubviewBelow(drawerView, centerContainer_);
    drawer->didMoveToParentViewController(this);
  }
}

// Passing None keeps neither side. The check for a loaded view avoids loading a drawer merely to
// remove it.
void DrawerController::hideDrawerViews(DrawerSide keep) {
  for (DrawerSide side : {DrawerSide::Left, DrawerSide::Right}) {
    auto drawer = sideDrawerViewControllerForSide(side);
    if (side == keep || !drawer || !drawer->isViewLoaded()) continue;
    if (drawer->view()->superview()) drawer->view()->removeFromSuperview();
  }
}

void DrawerController::setCenterOffset(double offset) {
  if (!isViewLoaded()) loadViewIfNeeded();
  const DrawerSide side = offset > 0 ? DrawerSide::Left : offset < 0 ? DrawerSide::Right : DrawerSide::None;
  // Read before the frame moves: on a return to 0 this is the sole record of which drawer was
  // showing.
  const DrawerSide before = centerOffset() > 0   ? DrawerSide::Left
                            : centerOffset() < 0 ? DrawerSide::Right
                                                 : DrawerSide::None;
  Rect frame = centerContainer_->frame();
  frame.origin.x = offset;
  centerContainer_->setFrame(frame);
  if (side != DrawerSide::None) {
    hideDrawerViews(side);
    showDrawerView(side);
  }
  // On closing, the drawer that was showing gets one last call with 0, before its view is removed
  // below. With a width of 280, an offset of 140 gives 0.5, and a drag past the width to 300 gives
  // about 1.07, so visual states must accept values over 1.
  const DrawerSide drawn = side != DrawerSide::None ? side : before;
  if (drawn != DrawerSide::None && visualState_) {
    const double width = drawn == DrawerSide::Left ? maximumLeft_ : maximumRight_;
    visualState_(*this, drawn, width > 0 ? std::fabs(offset) / width : 0);
  }
  if (side == DrawerSide::None) hideDrawerViews(DrawerSide::None);
}

void DrawerController::openDrawerSide(DrawerSide side, bool animated, Completion completion) {
  // Without a drawer on that side nothing moves, and the completion hears false at once.
  if (side == DrawerSide::None || !sideDrawerViewControllerForSide(side)) {
    if (completion) completion(false);
    return;
  }
  slideTo(side == DrawerSide::Left ? maximumLeft_ : -maximumRight_, animated, std::move(completion));
}

void DrawerController::closeDrawerAnimated(bool animated, Completion completion) {
  slideTo(0, animated, std::move(completion));
}

// An open drawer is closed whichever side is asked for; toggling the right one while the left is
// open does not switch over.
void DrawerController::toggleDrawerSide(DrawerSide side, bool animated, Completion completion) {
  if (openSide_ == DrawerSide::None) openDrawerSide(side, animated, std::move(completion));
  else closeDrawerAnimated(animated, std::move(completion));
}

void DrawerController::slideTo(double offset, bool animated, Completion completion) {
  loadViewIfNeeded();
  // An interrupted slide must end before the new completion is stored, since finishSlide calls
  // whatever is stored: the old caller hears false, and the new one is kept for its own slide.
  if (slideTimer_) finishSlide(false);
  slideCompletion_ = std::move(completion);
  slideFrom_ = centerOffset();
  slideTo_ = offset;
  // The duration follows the distance left, so a drawer already half out takes half the time. It
  // is 0 when the centre is already there, and the completion then runs before this returns.
  slideDuration_ = animated ? std::fabs(slideTo_ - slideFrom_) / kAnimationVelocity : 0;
  if (slideDuration_ <= 0) {
    setCenterOffset(slideTo_);
    finishSlide(true);
    return;
  }
  slideStart_ = currentMediaTime();
  std::weak_ptr<DrawerController> weak = weakAs<DrawerController>();
  slideTimer_ = Timer::scheduledTimer(kFrameInterval, true, [weak](Timer&) {
    auto self = weak.lock();
    if (!self) return;
    // Progress comes from the clock, not from counting ticks, so a late tick catches up. Halfway
    // through the time (t = 0.5) the centre has covered 0.75 of the way. The locked pointer keeps
    // the controller alive through the completion.
    const double t = std::min(1.0, (currentMediaTime() - self->slideStart_) / self->slideDuration_);
    const double eased = 1 - (1 - t) * (1 - t);  // ease out
    self->setCenterOffset(self->slideFrom_ + (self->slideTo_ - self->slideFrom_) * eased);
    if (t >= 1) self->finishSlide(true);
  });
}

// With false the slide just stops: the centre stays where it is and the open side is unchanged, so
// whoever interrupts must bring it to rest later. With true the target is set exactly and the open
// side follows its sign.
void DrawerController::finishSlide(bool finished) {
  if (slideTimer_) {
    slideTimer_->invalidate();
    slideTimer_.reset();
  }
  if (finished) {
    setCenterOffset(slideTo_);
    openSide_ = slideTo_ > 0 ? DrawerSide::Left : slideTo_ < 0 ? DrawerSide::Right : DrawerSide::None;
    // While a drawer is open the centre only answers the closing gestures.
    if (center_ && center_->isViewLoaded()) center_->view()->setUserInteractionEnabled(openSide_ == DrawerSide::None);
  }
  // The completion is taken out before it is called, because it may start another slide that
  // stores its own. A moved-from function has no guaranteed state, hence the explicit null.
  if (auto completion = std::move(slideCompletion_)) {
    slideCompletion_ = nullptr;
    completion(finished);
  }
}

// Measured in the container's own coordinates, so the test follows the centre as it moves: with an
// offset of 280, a touch at x = 100 in the root is at -180 here, outside.
bool DrawerController::touchInCenter(const Touch& touch) const {
  return centerContainer_->pointInside(touch.locationInView(centerContainer_.get()));
}

// This tests the top band of the centre, whether or not a navigation bar is shown there.
bool DrawerController::touchInNavigationBar(const Touch& touch) const {
  const Point p = touch.locationInView(centerContainer_.get());
  return centerContainer_->pointInside(p) && p.y <= kNavigationBarHeight;
}

// The opening modes apply while no side is settled open, the closing modes otherwise, and any one
// enabled mode that matches is enough. The custom test runs first for either recognizer, even when
// its mode is off, but its answer counts only with that mode on.
bool DrawerController::gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
  const bool custom = customTest_ && customTest_(*this, recognizer, touch);
  if (&recognizer == pan_.get()) {
    const Point p = touch.locationInView(centerContainer_.get());
    const double width = centerContainer_->bounds().width();
    const bool bezel = centerContainer_->pointInside(p) && (p.x <= kBezelRange || p.x >= width - kBezelRange);
    if (openSide_ == DrawerSide::None) {
      return ((openMask_ & OpenDrawerGestureModeCustom) && custom) ||
             ((openMask_ & OpenDrawerGestureModePanningCenterView) && touchInCenter(touch)) ||
             ((openMask_ & OpenDrawerGestureModePanningNavigationBar) && touchInNavigationBar(touch)) ||
             ((openMask_ & OpenDrawerGestureModeBezelPanningCenterView) && bezel);
    }
    return ((closeMask_ & CloseDrawerGestureModeCustom) && custom) ||
           ((closeMask_ & CloseDrawerGestureModePanningCenterView) && touchInCenter(touch)) ||
           ((closeMask_ & CloseDrawerGestureModePanningNavigationBar) && touchInNavigationBar(touch)) ||
           ((closeMask_ & CloseDrawerGestureModeBezelPanningCenterView) && bezel) ||
           ((closeMask_ & CloseDrawerGestureModePanningDrawerView) && !touchInCenter(touch));
  }
  if (&recognizer == tap_.get()) {
    // With the drawers closed, taps are left to the centre's content.
    if (openSide_ == DrawerSide::None) return false;
    return ((closeMask_ & CloseDrawerGestureModeCustom) && custom) ||
           ((closeMask_ & CloseDrawerGestureModeTapCenterView) && touchInCenter(touch)) ||
           ((closeMask_ & CloseDrawerGestureModeTapNavigationBar) && touchInNavigationBar(touch));
  }
  return true;
}

void DrawerController::panned(PanGestureRecognizer& pan) {
  switch (pan.state()) {
    case GestureState::Began:
      // A finger can catch a moving drawer: the slide stops, its completion hears false, and the
      // drag goes on from the present offset.
      if (slideTimer_) finishSlide(false);
      panStartOffset_ = centerOffset();
      break;
    case GestureState::Changed: {
      double offset = panStartOffset_ + pan.translationInView(view().get()).x;
      // Only the side that is open, or a side that exists, can be uncovered.
      if (offset > 0 && (!left_ || openSide_ == DrawerSide::Right)) offset = 0;
      // An open left drawer can be dragged shut but not on through to the right one in the same
      // drag; the offset stops at 0.
      if (offset < 0 && (!right_ || openSide_ == DrawerSide::Left)) offset = 0;
      // Past the drawer's width the centre follows at half the finger's pace.
      if (offset > maximumLeft_) offset = maximumLeft_ + (offset - maximumLeft_) / 2;
      // For a width of 280, a drag to -320 is shown at -300: the 40 points beyond the width are
      // halved.
      if (offset < -maximumRight_) offset = -maximumRight_ + (offset + maximumRight_) / 2;
      setCenterOffset(offset);
      break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
      // A fast release goes by direction, a slow one by position. For a left drawer of 280, -250
      // points per second closes it even when fully out, while 50 opens it from 150 but not from
      // 140, which is exactly half. Opening also brings an overstretched drawer back to its width.
      const double offset = centerOffset();
      const double velocity = pan.velocityInView(view().get()).x;
      if (offset > 0) {
        const bool open =
            velocity > kSettleVelocity || (std::fabs(velocity) <= kSettleVelocity && offset > maximumLeft_ / 2);
        open ? openDrawerSide(DrawerSide::Left, true) : closeDrawerAnimated(true);
      } else if (offset < 0) {
        const bool open =
            velocity < -kSettleVelocity || (std::fabs(velocity) <= kSettleVelocity && -offset > maximumRight_ / 2);
        open ? openDrawerSide(DrawerSide::Right, true) : closeDrawerAnimated(true);
      } else {
        // The centre is already at 0, but the slide is still needed: finishSlide is what marks the
        // drawers closed and lets the centre take touches again.
        closeDrawerAnimated(false);
      }
      break;
    }
    default: break;
  }
}

void DrawerController::tapped() { closeDrawerAnimated(true); }

namespace {

// Past its width a drawer is stretched, its inner edge following the centre.
AffineTransform overshoot(double width, DrawerSide side, double p) {
  // The shift is half the added width, towards the centre: a drawer of 280 at p = 1.1 gains 28, so
  // x is 14 on the left and -14 on the right.
  const double x = (side == DrawerSide::Left ? 1 : -1) * width * (p - 1) / 2;
  return AffineTransform::makeScale(p, 1).translated(x, 0);
}

// Turns a transform for the range 0 to 1 into a visual state for either side; beyond 1 the stretch
// takes over. The sign mirrors the movement for the right drawer. The controller comes in as an
// argument, so a stored block does not keep it alive.
DrawerController::VisualStateBlock readyMade(
    std::function<AffineTransform(double width, double sign, double p)> shown) {
  return [shown = std::move(shown)](DrawerController& drawer, DrawerSide side, double p) {
    auto controller = drawer.sideDrawerViewControllerForSide(side);
    if (!controller || !controller->isViewLoaded()) return;
    const double width = side == DrawerSide::Left ? drawer.maximumLeftDrawerWidth() : drawer.maximumRightDrawerWidth();
    const double sign = side == DrawerSide::Left ? 1 : -1;
    controller->view()->setTransform(p > 1 ? overshoot(width, side, p) : shown(width, sign, p));
  };
}

}  // namespace

DrawerController::VisualStateBlock DrawerController::slideVisualStateBlock() {
  return readyMade([](double width, double sign, double p) {
    // The drawer moves along with the centre: at width 280 and p = 0.5 the left one is shifted by
    // -140, the right one by 140.
    return AffineTransform::makeTranslation(sign * (-width + width * p), 0);
  });
}

DrawerController::VisualStateBlock DrawerController::slideAndScaleVisualStateBlock() {
  return readyMade([](double width, double sign, double p) {
    // The drawer grows from 0.9 to full size and moves at half the centre's pace: at width 280 and
    // p = 0.5 the scale is 0.95 and the left drawer's shift -70.
    const double scale = 0.9 + 0.1 * p;
    return AffineTransform::makeScale(scale, scale)
        .concat(AffineTransform::makeTranslation(sign * (-width + width * p) / 2, 0));
  });
}

DrawerController::VisualStateBlock DrawerController::swingingDoorVisualStateBlock() {
  return readyMade([](double width, double sign, double p) {
    // The floor of 0.01 keeps the scale off 0, which would make a transform that cannot be
    // inverted. At width 280 and p = 0.5 the left drawer is 140 wide and shifted by -70, so it
    // spans 0 to 140 and its inner edge meets the centre.
    const double squeeze = std::max(p, 0.01);
    // Scaled about its middle, the drawer keeps its outer edge in place.
    return AffineTransform::makeScale(squeeze, 1)
        .concat(AffineTransform::makeTranslation(-sign * width / 2 * (1 - squeeze), 0));
  });
}

}  // namespace kit
