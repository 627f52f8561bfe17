#pragma once
// Keeps one animation type per drawer side and answers the matching
// visual-state block for the side-drawer container. The application uses
// parallax for the personal-centre menu: it starts half a drawer width to
// the left, slides in at half the centre's speed and stretches when pulled
// past its width.
#include <memory>

#include "kit/components/drawer_controller.h"
#include "kit/foundation/object.h"
#include "kit/views/view.h"

class DrawerVisualStateManager : public kit::Object {
 public:
  // 0 and any value other than 1 to 4: overshoot only.
  enum AnimationType : long { kOvershoot = 0, kSlide = 1, kSlideAndScale = 2, kSwingingDoor = 3, kParallax = 4 };

  static std::shared_ptr<DrawerVisualStateManager> sharedManager();

  long leftDrawerAnimationType() const { return leftDrawerAnimationType_; }
  void setLeftDrawerAnimationType(long type) { leftDrawerAnimationType_ = type; }
  long rightDrawerAnimationType() const { return rightDrawerAnimationType_; }
  void setRightDrawerAnimationType(long type) { rightDrawerAnimationType_ = type; }

  // The block of the left side's type for side 1 (left), of the right
  // side's for any other side.
  kit::DrawerController::VisualStateBlock drawerVisualStateBlockForDrawerSide(kit::DrawerSide side) const;
  // The platform's status-bar view; there is none here.
  std::shared_ptr<kit::View> statusBarView() const { return nullptr; }

  // The transform each state gives the drawer of `side` at the visible
  // fraction `percentVisible`.
  static kit::AffineTransform parallaxTransform(const kit::DrawerController& drawer, kit::DrawerSide side,
                                                double percentVisible);
  static kit::AffineTransform overshootTransform(const kit::DrawerController& drawer, kit::DrawerSide side,
                                                 double percentVisible);

 private:
  long leftDrawerAnimationType_ = kParallax;
  long rightDrawerAnimationType_ = kParallax;
};
