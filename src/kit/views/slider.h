#pragma once
// A slider: a value between a minimum and a maximum, shown by a thumb on a
// track. Dragging the thumb changes the value and sends value-changed (on
// every move when continuous, else when the finger lifts). The track left of
// the thumb shows the minimum-track image, the rest the maximum-track image;
// each image and the thumb's may be given per state.
#include <map>

#include "kit/graphics/image.h"
#include "kit/views/control.h"

namespace kit {

class Slider : public Control {
 public:
  explicit Slider(const Rect& frame = {});

  double value() const { return value_; }
  // Clamped to the range; sends nothing.
  void setValue(double value, bool animated = false);
  double minimumValue() const { return min_; }
  void setMinimumValue(double v);
  double maximumValue() const { return max_; }
  void setMaximumValue(double v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }

  void setMinimumTrackImage(ImagePtr image, unsigned state = ControlStateNormal);
  void setMaximumTrackImage(ImagePtr image, unsigned state = ControlStateNormal);
  void setThumbImage(ImagePtr image, unsigned state = ControlStateNormal);
  // The image set for the state, else the normal state's (nullptr when none).
  ImagePtr minimumTrackImageForState(unsigned state) const;
  ImagePtr maximumTrackImageForState(unsigned state) const;
  ImagePtr thumbImageForState(unsigned state) const;
  ImagePtr currentThumbImage() const { return thumbImageForState(state()); }

  // Where the thumb and the track lie in the bounds.
  Rect trackRect() const;
  Rect thumbRect() const;

  // The width stays; the height is the thumb's (or the track's when taller).
  Size sizeThatFits(Size size) const override;
  void drawRect(Canvas& canvas, const Rect& rect) override;
  void touchesBegan(const Touches& touches) override;
  void touchesMoved(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  // A drag on the slider moves its thumb, never an enclosing scroll view.
  bool blocksGestureRecognizerOfAncestor(const GestureRecognizer& recognizer) const override;

 private:
  static ImagePtr forState(const std::map<unsigned, ImagePtr>& images, unsigned state);
  Size thumbSize() const;
  double trackHeight() const;
  void moveTo(const Touches& touches);

  double value_ = 0, min_ = 0, max_ = 1;
  bool continuous_ = true;
  bool changedWhileTracking_ = false;
  std::map<unsigned, ImagePtr> minimumTrack_, maximumTrack_, thumb_;
};

using SliderPtr = std::shared_ptr<Slider>;

}  // namespace kit
