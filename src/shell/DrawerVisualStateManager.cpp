/*
 * Turns the animation type stored for a drawer side into a block that moves that drawer as its
 * visible fraction p changes. Three types return the drawer controller's own blocks; the others
 * compute a transform here and apply it through applyToDrawer. The type is read when the block is
 * asked for, so setting another one later does not alter a block already handed out.
 */
#include "shell/DrawerVisualStateManager.h"

#include <algorithm>

#include "kit/foundation/shared.h"

namespace {

using kit::AffineTransform;
using kit::DrawerController;
using kit::DrawerSide;

void applyToDrawer(DrawerController& drawer, DrawerSide side, const AffineTransform& transform) {
  auto controller = drawer.sideDrawerViewControllerForSide(side);
  // The view is asked for only once it is loaded, so moving a drawer does not make it load early.
  if (controller && controller->isViewLoaded()) controller->view()->setTransform(transform);
}

// A scale by (p, 1), then a translation by x in the scaled space.
AffineTransform stretched(double p, double x) { return AffineTransform::makeScale(p, 1).translated(x, 0); }

}  // namespace

std::shared_ptr<DrawerVisualStateManager> DrawerVisualStateManager::sharedManager() {
  return kit::SharedInstance<DrawerVisualStateManager>::get();
}

AffineTransform DrawerVisualStateManager::parallaxTransform(const DrawerController& drawer, DrawerSide side, double p) {
  if (side == DrawerSide::Left) {
    const double d = std::max(drawer.maximumLeftDrawerWidth(), drawer.visibleLeftDrawerWidth());
    // With d at 280 the shift runs from -140 at p 0 through -70 at 0.5 to 0 at 1, where the
    // stretch below takes over without a jump: scale 1, shift 0.
    if (p <= 1) return AffineTransform::makeTranslation(-d / 2 + d * p / 2, 0);
    return stretched(p, drawer.maximumLeftDrawerWidth() * (p - 1) / 2);
  }
  if (side == DrawerSide::Right) {
    const double d = std::max(drawer.maximumRightDrawerWidth(), drawer.visibleRightDrawerWidth());
    if (p <= 1) return AffineTransform::makeTranslation(d / 2 - d * p / 2, 0);
    return stretched(p, -drawer.maximumRightDrawerWidth() * (p - 1) / 2);
  }
  return AffineTransform::identity();
}

AffineTransform DrawerVisualStateManager::overshootTransform(const DrawerController& drawer, DrawerSide side,
                                                             double p) {
  // None is ruled out first because the choices below would treat it as the right side.
  if (p <= 1 || side == DrawerSide::None) return AffineTransform::identity();
  const double w = side == DrawerSide::Left ? drawer.maximumLeftDrawerWidth() : drawer.maximumRightDrawerWidth();
  return stretched(p, (side == DrawerSide::Left ? 1 : -1) * w * (p - 1) / 2);
}

DrawerController::VisualStateBlock DrawerVisualStateManager::drawerVisualStateBlockForDrawerSide(
    DrawerSide side) const {
  const long type = side == DrawerSide::Left ? leftDrawerAnimationType_ : rightDrawerAnimationType_;
  switch (type) {
    case kSlide: return DrawerController::slideVisualStateBlock();
    case kSlideAndScale: return DrawerController::slideAndScaleVisualStateBlock();
    case kSwingingDoor: return DrawerController::swingingDoorVisualStateBlock();
    case kParallax:
      return [](DrawerController& drawer, DrawerSide s, double p) {
        applyToDrawer(drawer, s, parallaxTransform(drawer, s, p));
      };
    default:
      return [](DrawerController& drawer, DrawerSide s, double p) {
        applyToDrawer(drawer, s, overshootTransform(drawer, s, p));
      };
  }
}
