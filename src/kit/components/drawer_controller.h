#pragma once
// The side-drawer container: a centre screen in front and a screen on the
// left (and optionally the right) behind it. Opening slides the centre
// aside by the drawer's width; a pan follows the finger and settles open or
// closed, a tap on the centre closes. Which gestures may open and close is
// set by masks, and a custom test may decide whether a touch may open. A
// visual-state block hears the visible fraction of the drawer being drawn
// (0 closed, 1 open, above 1 pulled past its width) at every step. A drawer
// screen is in the window only while it shows, so it appears and disappears
// with the drawer.
#include <functional>
#include <memory>

#include "kit/controllers/view_controller.h"
#include "kit/views/gesture.h"

namespace kit {

class Timer;

enum class DrawerSide { None = 0, Left = 1, Right = 2 };

enum OpenDrawerGestureMode : unsigned {
  OpenDrawerGestureModeNone = 0,
  OpenDrawerGestureModePanningNavigationBar = 1u << 1,
  OpenDrawerGestureModePanningCenterView = 1u << 2,
  OpenDrawerGestureModeBezelPanningCenterView = 1u << 3,
  OpenDrawerGestureModeCustom = 1u << 4,
  OpenDrawerGestureModeAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
};

enum CloseDrawerGestureMode : unsigned {
  CloseDrawerGestureModeNone = 0,
  CloseDrawerGestureModePanningNavigationBar = 1u << 1,
  CloseDrawerGestureModePanningCenterView = 1u << 2,
  CloseDrawerGestureModeBezelPanningCenterView = 1u << 3,
  CloseDrawerGestureModeTapNavigationBar = 1u << 4,
  CloseDrawerGestureModeTapCenterView = 1u << 5,
  CloseDrawerGestureModePanningDrawerView = 1u << 6,
  CloseDrawerGestureModeCustom = 1u << 7,
  CloseDrawerGestureModeAll = 0xFEu,
};

class DrawerController : public ViewController, public GestureRecognizerDelegate {
 public:
  using VisualStateBlock = std::function<void(DrawerController& drawer, DrawerSide side, double percentVisible)>;
  using GestureShouldRecognizeTouchBlock =
      std::function<bool(DrawerController& drawer, GestureRecognizer& gesture, const Touch& touch)>;
  using Completion = std::function<void(bool finished)>;

  static constexpr double kDefaultMaximumDrawerWidth = 280;
  static constexpr double kBezelRange = 20;           // points from the edge a bezel pan starts in
  static constexpr double kNavigationBarHeight = 64;  // the centre's bar area, status bar included
  static constexpr double kAnimationVelocity = 840;   // points per second of the open and close slides

  DrawerController(std::shared_ptr<ViewController> center, std::shared_ptr<ViewController> leftDrawer,
                   std::shared_ptr<ViewController> rightDrawer = nullptr);
  ~DrawerController() override;

  const std::shared_ptr<ViewController>& centerViewController() const { return center_; }
  const std::shared_ptr<ViewController>& leftDrawerViewController() const { return left_; }
  const std::shared_ptr<ViewController>& rightDrawerViewController() const { return right_; }
  std::shared_ptr<ViewController> sideDrawerViewControllerForSide(DrawerSide side) const;
  // The open side's drawer, or the centre while none is open.
  std::shared_ptr<ViewController> frontChildViewController() const override;
  // Escape with a drawer open closes it, as a tap on the centre does.
  bool closeFrontChild() override;

  double maximumLeftDrawerWidth() const { return maximumLeft_; }
  void setMaximumLeftDrawerWidth(double width);
  double maximumRightDrawerWidth() const { return maximumRight_; }
  void setMaximumRightDrawerWidth(double width);
  // How much of each drawer the centre uncovers now.
  double visibleLeftDrawerWidth() const;
  double visibleRightDrawerWidth() const;
  bool showsShadow() const { return showsShadow_; }
  void setShowsShadow(bool shows);

  unsigned openDrawerGestureModeMask() const { return openMask_; }
  void setOpenDrawerGestureModeMask(unsigned mask) { openMask_ = mask; }
  unsigned closeDrawerGestureModeMask() const { return closeMask_; }
  void setCloseDrawerGestureModeMask(unsigned mask) { closeMask_ = mask; }
  void setGestureShouldRecognizeTouchBlock(GestureShouldRecognizeTouchBlock block) { customTest_ = std::move(block); }
  void setDrawerVisualStateBlock(VisualStateBlock block) { visualState_ = std::move(block); }

  // The side that is open (or opening under a finger), None when closed.
  DrawerSide openSide() const { return openSide_; }
  void openDrawerSide(DrawerSide side, bool animated, Completion completion = {});
  void closeDrawerAnimated(bool animated, Completion completion = {});
  void toggleDrawerSide(DrawerSide side, bool animated, Completion completion = {});

  // Ready-made visual states: the drawer slides in with the centre; it
  // slides in growing from 90 %; it swings in from its outer edge like a
  // door (as a horizontal squeeze: views have no depth here). Each stretches
  // the drawer when it is pulled past its width.
  static VisualStateBlock slideVisualStateBlock();
  static VisualStateBlock slideAndScaleVisualStateBlock();
  static VisualStateBlock swingingDoorVisualStateBlock();

  const std::shared_ptr<PanGestureRecognizer>& panGesture() const { return pan_; }
  const std::shared_ptr<TapGestureRecognizer>& tapGesture() const { return tap_; }

  void loadView() override;
  bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) override;

 private:
  // Places the centre `offset` points to the right (negative: left), shows
  // the drawer it uncovers and tells the visual-state block.
  void setCenterOffset(double offset);
  double centerOffset() const;
  void slideTo(double offset, bool animated, Completion completion);
  void finishSlide(bool finished);
  void showDrawerView(DrawerSide side);
  void hideDrawerViews(DrawerSide keep);
  void panned(PanGestureRecognizer& pan);
  void tapped();
  bool touchInNavigationBar(const Touch& touch) const;
  bool touchInCenter(const Touch& touch) const;

  std::shared_ptr<ViewController> center_, left_, right_;
  std::shared_ptr<View> centerContainer_;
  double maximumLeft_ = kDefaultMaximumDrawerWidth, maximumRight_ = kDefaultMaximumDrawerWidth;
  bool showsShadow_ = true;
  unsigned openMask_ = OpenDrawerGestureModeNone;
  unsigned closeMask_ = CloseDrawerGestureModeNone;
  GestureShouldRecognizeTouchBlock customTest_;
  VisualStateBlock visualState_;
  DrawerSide openSide_ = DrawerSide::None;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<TapGestureRecognizer> tap_;
  double panStartOffset_ = 0;
  bool panAllowed_ = false;
  // The running slide.
  std::shared_ptr<Timer> slideTimer_;
  double slideFrom_ = 0, slideTo_ = 0, slideStart_ = 0, slideDuration_ = 0;
  Completion slideCompletion_;
};

}  // namespace kit
