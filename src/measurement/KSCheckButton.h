#pragma once
// The round start button of the check screens: a title button that says
// what a press will do, a status dot whose colour tells whether an
// instrument is connected, and a ring around it that sweeps while a reading
// is expected and closes when it has come. The button only draws and
// animates; its owner sets titles, picks the dot colour and drives the ring.
#include <memory>

#include "kit/graphics/color.h"
#include "kit/views/button.h"
#include "kit/views/layer.h"
#include "kit/views/view.h"

class KSCheckButton : public kit::View {
 public:
  // Keys of the ring animations.
  static constexpr const char* kSweepKey = "AnimationGroup";
  static constexpr const char* kStrokeKey = "StrokeAnimationnnn";
  static constexpr const char* kClosingKey = "strokenend";
  // The sweep fills this much of the ring, then keeps turning.
  static constexpr double kSweepExtent = 0.9;
  static constexpr double kTurnSeconds = 2.0;
  static constexpr double kClosingSeconds = 0.3;
  // The share of the width kept free of the title on either side.
  static constexpr double kTitleInsetShare = 0.18;

  // Builds the three parts from the frame's size.
  static std::shared_ptr<KSCheckButton> initWithFrame(const kit::Rect& frame);
  explicit KSCheckButton(const kit::Rect& frame);

  // The title button; owners add their action and set its title.
  const std::shared_ptr<kit::Button>& innerButton() { return checkButton(); }
  // 0 start, 1 collecting, 2 submit: stored only.
  long buttonState() const { return buttonState_; }
  void setButtonState(long state) { buttonState_ = state; }
  const std::shared_ptr<kit::Button>& checkButton();
  const kit::ShapeLayerPtr& circleLayer();
  const kit::ShapeLayerPtr& dotCircleLayer();

  // Shows the ring, fills it to nine tenths over `duration` and then turns
  // it once every 2 s until removed; replaces a running sweep.
  void startAnimationWithSupposedDuration(double duration);
  // Shows the ring and draws it from empty to `strokeEnd` over `duration`.
  void strokeAnimationWithDuration(double duration, double strokeEnd);
  // Ends the sweep and closes the ring from where it stands within 0.3 s.
  void speedUpRemainingAnimation();
  // Hides the ring and removes its animations.
  void invalidateAllAnimations();
  // Recolours the dot (a darker tone) on a later turn of the main queue;
  // callable from any thread.
  void changeStateColorAs(const kit::Color& color);

 private:
  void setUp();
  // The ring starts again from empty, unturned.
  void resetTurn();

  long buttonState_ = 0;
  std::shared_ptr<kit::Button> checkButton_;
  kit::ShapeLayerPtr circleLayer_;
  kit::ShapeLayerPtr dotCircleLayer_;
};
