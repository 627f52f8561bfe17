/*
 * Keeps a value inside a range, shows it as a thumb on a two-part track and turns drags into new
 * values. Positions and sizes are worked out from the bounds, the value and the images of the
 * current control state each time they are needed, so a setter only has to ask for a redraw. A
 * drag must begin near the thumb; moves and the final touch then pass through moveTo, which maps
 * the finger to a value. A flag remembers whether the drag changed anything, for sliders that
 * report only at the end.
 */
#include "kit/views/slider.h"

#include <algorithm>

#include "kit/graphics/canvas.h"
#include "kit/graphics/path.h"
#include "kit/views/gesture.h"

namespace kit {

namespace {
constexpr double kDefaultThumbSide = 28;
constexpr double kDefaultTrackHeight = 2;
}  // namespace

Slider::Slider(const Rect& frame) : Control(frame) {
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
}

void Slider::setValue(double value, bool) {
  value = std::clamp(value, min_, std::max(min_, max_));
  if (value == value_) return;
  value_ = value;
  setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
  min_ = v;
  // The bound just set wins and pushes the other along: a minimum of 5 on the range 0 to 1 gives 5
  // to 5, and the value becomes 5.
  if (max_ < min_) max_ = min_;
  value_ = std::clamp(value_, min_, max_);
  setNeedsDisplay();
}

void Slider::setMaximumValue(double v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  value_ = std::clamp(value_, min_, max_);
  setNeedsDisplay();
}

void Slider::setMinimumTrackImage(ImagePtr image, unsigned state) {
  minimumTrack_[state] = std::move(image);
  setNeedsDisplay();
}
void Slider::setMaximumTrackImage(ImagePtr image, unsigned state) {
  maximumTrack_[state] = std::move(image);
  setNeedsDisplay();
}
void Slider::setThumbImage(ImagePtr image, unsigned state) {
  thumb_[state] = std::move(image);
  setNeedsDisplay();
}

ImagePtr Slider::forState(const std::map<unsigned, ImagePtr>& images, unsigned state) {
  // A null image stored for a state counts as not set and falls through to the normal state's
  // image.
  if (auto it = images.find(state); it != images.end() && it->second) return it->second;
  if (auto it = images.find(ControlStateNormal); it != images.end()) return it->second;
  return nullptr;
}
ImagePtr Slider::minimumTrackImageForState(unsigned state) const { return forState(minimumTrack_, state); }
ImagePtr Slider::maximumTrackImageForState(unsigned state) const { return forState(maximumTrack_, state); }
ImagePtr Slider::thumbImageForState(unsigned state) const { return forState(thumb_, state); }

Size Slider::thumbSize() const {
  auto image = currentThumbImage();
  return image ? image->size() : Size{kDefaultThumbSide, kDefaultThumbSide};
}

double Slider::trackHeight() const {
  double h = 0;
  for (auto& image : {minimumTrackImageForState(state()), maximumTrackImageForState(state())})
    if (image) h = std::max(h, image->size().height);
  return h > 0 ? h : kDefaultTrackHeight;
}

Rect Slider::trackRect() const {
  Rect b = bounds();
  double h = trackHeight();
  return {b.x(), b.y() + (b.height() - h) / 2, b.width(), h};
}

Rect Slider::thumbRect() const {
  Rect b = bounds();
  Size t = thumbSize();
  double span = std::max(0.0, b.width() - t.width);
  // With 25 in a range of 0 to 100, bounds 128 wide and a thumb of 28, the span is 100 and the
  // thumb starts at 25. An empty range would divide by zero, so it puts the thumb at the left end.
  double fraction = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  return {b.x() + span * fraction, b.y() + (b.height() - t.height) / 2, t.width, t.height};
}

Size Slider::sizeThatFits(Size) const { return {bounds().width(), std::max(thumbSize().height, trackHeight())}; }

void Slider::drawRect(Canvas& canvas, const Rect&) {
  Rect track = trackRect();
  Rect thumb = thumbRect();
  // The two track parts meet under the middle of the thumb, which is drawn last and covers the
  // seam.
  double split = thumb.center().x;
  Rect left{track.x(), track.y(), std::max(0.0, split - track.x()), track.height()};
  Rect right{split, track.y(), std::max(0.0, track.maxX() - split), track.height()};
  auto minImage = minimumTrackImageForState(state());
  auto maxImage = maximumTrackImageForState(state());
  double alpha = isEnabled() ? 1 : 0.5;
  if (minImage) canvas.drawImage(*minImage, left, alpha);
  else canvas.fillPath(Path::roundedRect(left, track.height() / 2), tintColor().withAlphaComponent(alpha));
  if (maxImage) canvas.drawImage(*maxImage, right, alpha);
  else canvas.fillPath(Path::roundedRect(right, track.height() / 2), Color::white(0.72, alpha));
  if (auto image = currentThumbImage()) {
    canvas.drawImage(*image, thumb, alpha);
  } else {
    Path knob = Path::ovalInRect(thumb.insetBy(0.5, 0.5));
    canvas.fillPath(knob, Color::whiteColor());
    knob.setLineWidth(1);
    canvas.strokePath(knob, Color::white(0.8));
  }
}

void Slider::moveTo(const Touches& touches) {
  if (touches.empty()) return;
  Size t = thumbSize();
  double span = bounds().width() - t.width;
  if (span <= 0) return;
  // The inverse of thumbRect: the finger marks the thumb's centre. On a width of 128 with a thumb
  // of 28, x = 64 gives 50 / 100, the middle of the range.
  double x = touches.front()->locationInView(this).x - t.width / 2;
  double before = value_;
  setValue(min_ + std::clamp(x / span, 0.0, 1.0) * (max_ - min_));
  // setValue clamps, so dragging on past an end leaves the value as it was and sends nothing.
  if (value_ == before) return;
  changedWhileTracking_ = true;
  if (continuous_) sendActionsForControlEvents(ControlEventValueChanged);
}

void Slider::touchesBegan(const Touches& touches) {
  if (!isEnabled() || touches.empty()) return;
  // Only a touch on the thumb (with some room around it) takes it.
  if (!thumbRect().insetBy(-10, -10).contains(touches.front()->locationInView(this))) return;
  // Reset before tracking begins, so a change from an earlier drag cannot make this one send.
  changedWhileTracking_ = false;
  Control::touchesBegan(touches);
}

void Slider::touchesMoved(const Touches& touches) {
  if (!isTracking()) return;
  Control::touchesMoved(touches);
  moveTo(touches);
}

bool Slider::blocksGestureRecognizerOfAncestor(const GestureRecognizer& recognizer) const {
  // Pans are held back here, and the base class decides about other recognizers.
  return dynamic_cast<const PanGestureRecognizer*>(&recognizer) ||
         Control::blocksGestureRecognizerOfAncestor(recognizer);
}

void Slider::touchesEnded(const Touches& touches) {
  if (!isTracking()) return;
  // The lifting position counts too, so it is applied before the flag is read. A continuous slider
  // sends any last change from within moveTo; otherwise the single send comes after the base class
  // has handled the end.
  moveTo(touches);
  bool send = !continuous_ && changedWhileTracking_;
  Control::touchesEnded(touches);
  if (send) sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace kit
