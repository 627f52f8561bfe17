// Switch, segmented control, page control and activity indicator.
#include <cmath>
#include <numbers>

#include "kit/foundation/shared.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/text.h"
#include "kit/runtime/timer.h"
#include "kit/views/activity_indicator.h"
#include "kit/views/page_control.h"
#include "kit/views/segmented_control.h"
#include "kit/views/switch.h"

namespace kit {

namespace {
// Only the first touch counts, and an empty set is outside, so a true result also means that
// touches.front() may be used.
bool touchInside(const View& v, const Touches& touches) {
  return !touches.empty() && v.bounds().contains(touches.front()->locationInView(&v));
}
}  // namespace

// --- Switch --------------------------------------------------------------------

Switch::Appearance& Switch::appearance() { return *SharedInstance<Appearance>::get(); }

// Of the frame only the origin is used, as the size is fixed at 51 by 31. The tint is copied here,
// so a later change to the appearance reaches new switches but not this one.
Switch::Switch(const Rect& frame) : Control({frame.origin, {51, 31}}), onTint_(appearance().onTintColor) {
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
}

void Switch::setOn(bool on, bool) {
  on_ = on;
  setNeedsDisplay();
}

void Switch::touchesEnded(const Touches& touches) {
  // Both answers are taken before the base class handles the end of the touch, because the test
  // below needs the state as it was while the finger was down.
  bool was = isTracking();
  bool inside = touchInside(*this, touches);
  Control::touchesEnded(touches);
  if (!was || !inside) return;
  // The state flips before the actions go out, so a handler that reads isOn() gets the new value.
  setOn(!on_);
  sendActionsForControlEvents(ControlEventValueChanged);
}

void Switch::drawRect(Canvas& canvas, const Rect& b) {
  Rect track{b.x(), b.y(), 51, 31};
  Color on = onTint_.value_or(Color::rgba(0.3, 0.85, 0.39));
  Path outline = Path::roundedRect(track.insetBy(0.5, 0.5), 15);
  if (on_) canvas.fillPath(outline, on);
  else {
    canvas.fillPath(outline, Color::whiteColor());
    outline.setLineWidth(1);
    canvas.strokePath(outline, Color::white(0.9));
  }
  // The knob is 29 wide and keeps one point of track around it: with the track at 0 it spans 1 to
  // 30 when off and 21 to 50 when on.
  double x = on_ ? track.maxX() - 30 : track.x() + 1;
  canvas.fillPath(Path::ovalInRect({x, track.y() + 1, 29, 29}), Color::whiteColor());
  Path knob = Path::ovalInRect({x + 0.25, track.y() + 1.25, 28.5, 28.5});
  knob.setLineWidth(0.5);
  canvas.strokePath(knob, Color::white(0.8));
  // A half-transparent white layer over the finished drawing fades the track and the knob
  // together.
  if (!isEnabled()) canvas.fillPath(outline, Color::white(1, 0.5));
}

// --- Segmented control -----------------------------------------------------------

SegmentedControl::SegmentedControl(std::vector<std::string> items)
    : Control(Rect{0, 0, 0, 29}), titles_(std::move(items)), enabled_(titles_.size(), true) {
  // enabled_ takes its size from titles_, since items has been moved from by then. This relies on
  // titles_ being declared before enabled_ in the class.
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
  // The width is fitted to the titles once. Later inserts and title changes leave the frame alone,
  // and the segments share whatever width it has.
  setFrame({0, 0, sizeThatFits({}).width, 29});
}

void SegmentedControl::insertSegmentWithTitle(std::string title, size_t index) {
  // An index past the end appends.
  index = std::min(index, titles_.size());
  titles_.insert(titles_.begin() + static_cast<long>(index), std::move(title));
  enabled_.insert(enabled_.begin() + static_cast<long>(index), true);
  // The selection stays on the same title: with segment 1 selected, an insert at 0 or 1 makes it
  // 2, and an insert at 2 leaves it. kNoSegment is below every index, so it never shifts.
  if (selected_ >= static_cast<long>(index)) ++selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
  titles_.clear();
  enabled_.clear();
  selected_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::setTitle(std::string title, size_t index) {
  if (index >= titles_.size()) return;
  titles_[index] = std::move(title);
  setNeedsDisplay();
}

std::string SegmentedControl::titleForSegmentAtIndex(size_t index) const {
  return index < titles_.size() ? titles_[index] : std::string();
}

void SegmentedControl::setEnabled(bool enabled, size_t segment) {
  if (segment < enabled_.size()) enabled_[segment] = enabled;
  setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(size_t segment) const {
  return segment < enabled_.size() && enabled_[segment];
}

// Selecting from code sends no action, and unlike a touch it may also select a disabled segment.
void SegmentedControl::setSelectedSegmentIndex(long index) {
  if (index != kNoSegment && (index < 0 || index >= static_cast<long>(titles_.size()))) return;
  selected_ = index;
  setNeedsDisplay();
}

long SegmentedControl::segmentAtPoint(Point p) const {
  if (titles_.empty() || !bounds().contains(p)) return kNoSegment;
  double w = bounds().width() / static_cast<double>(titles_.size());
  // With three segments on a width of 300, x = 250 gives 250 / 100, so segment 2. The clamp keeps
  // a rounding error at the right edge from giving an index one past the last.
  return std::clamp(static_cast<long>((p.x - bounds().x()) / w), 0L, static_cast<long>(titles_.size()) - 1);
}

Size SegmentedControl::sizeThatFits(Size) const {
  double widest = 0;
  // All segments are as wide as the widest title needs: titles 30 and 50 wide give (50 + 20) * 2 =
  // 140.
  for (auto& t : titles_) widest = std::max(widest, sizeWithFont(t, font_).width);
  return {titles_.empty() ? 0 : (widest + 20) * static_cast<double>(titles_.size()), 29};
}

void SegmentedControl::touchesEnded(const Touches& touches) {
  bool was = isTracking();
  long segment = touches.empty() ? kNoSegment : segmentAtPoint(touches.front()->locationInView(this));
  Control::touchesEnded(touches);
  // kNoSegment has to be ruled out before the cast, which would turn -1 into a huge index.
  if (!was || segment == kNoSegment || !isEnabledForSegmentAtIndex(static_cast<size_t>(segment))) return;
  // Touching the selected segment again changes nothing and sends nothing. A momentary control
  // still reports it.
  if (segment == selected_ && !momentary_) return;
  selected_ = segment;
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEventValueChanged);
  // Let go only after the send, so that a handler called during it can still read which segment
  // was touched.
  if (momentary_) selected_ = kNoSegment;
}

SegmentedControl::Appearance& SegmentedControl::appearance() { return *SharedInstance<Appearance>::get(); }

void SegmentedControl::drawRect(Canvas& canvas, const Rect& b) {
  if (titles_.empty()) return;
  Color tint = tintColor();
  const Appearance& look = appearance();
  // Images are used only when both are set; with just one of them the control falls back to the
  // tinted look.
  const bool images = look.normalBackgroundImage && look.selectedBackgroundImage;
  Path outline = Path::roundedRect(b.insetBy(0.5, 0.5), 4);
  outline.setLineWidth(1);
  double w = b.width() / static_cast<double>(titles_.size());
  for (size_t i = 0; i < titles_.size(); ++i) {
    Rect seg{b.x() + w * static_cast<double>(i), b.y(), w, b.height()};
    bool on = static_cast<long>(i) == selected_;
    if (images) {
      canvas.drawImage(on ? *look.selectedBackgroundImage : *look.normalBackgroundImage, seg);
    } else if (on) {
      canvas.save();
      // The clip keeps the square fill of the first or last segment inside the rounded corners,
      // and save and restore confine it to this one fill.
      canvas.clipToPath(Path::roundedRect(b.insetBy(0.5, 0.5), 4));
      canvas.fillRect(seg, tint);
      canvas.restore();
    }
    // The divider is one point wide and centred on the boundary with the previous segment, so the
    // first segment has none.
    if (i > 0 && !images) canvas.fillRect({seg.x() - 0.5, b.y(), 1, b.height()}, tint);
    TextStyle s;
    s.font = font_;
    s.alignment = TextAlignment::Center;
    s.numberOfLines = 1;
    s.lineBreakMode = LineBreakMode::TruncateTail;
    // Four points stay free on each side of the title, which is why it is drawn from seg.x() + 4.
    TextLayout layout(titles_[i], s, w - 8);
    Color c = on ? Color::whiteColor() : tint;
    if (!isEnabled() || !enabled_[i]) c = c.withAlphaComponent(0.4);
    layout.draw(canvas, {seg.x() + 4, seg.midY() - layout.size().height / 2}, c);
  }
  // Stroked after the loop, so the selected segment's fill does not cover the border.
  if (!images) canvas.strokePath(outline, tint);
}

// --- Page control ----------------------------------------------------------------

PageControl::PageControl(const Rect& frame) : Control(frame) {
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
}

void PageControl::setNumberOfPages(long n) {
  pages_ = std::max(0L, n);
  // Fewer pages pull the current one back: page 4 of 5 becomes page 2 when 3 are left. The inner
  // max keeps the upper bound at 0 for no pages, as std::clamp needs bounds in order.
  current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

void PageControl::setCurrentPage(long page) {
  current_ = std::clamp(page, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

void PageControl::touchesEnded(const Touches& touches) {
  bool was = isTracking();
  bool inside = touchInside(*this, touches);
  Control::touchesEnded(touches);
  if (!was || !inside || pages_ < 2) return;
  double x = touches.front()->locationInView(this).x;
  Rect b = bounds();
  double dotsWidth = sizeForNumberOfPages(pages_).width;
  // The centre of the current dot, by the same measures as drawRect: dots start 16 apart, and 3.5
  // is half of a dot's 7.
  double currentX = b.midX() - dotsWidth / 2 + 16.0 * static_cast<double>(current_) + 3.5;
  // A touch steps one page towards its side of the current dot, however far away it lands. At
  // either end the step is dropped and nothing is sent.
  long next = x < currentX ? current_ - 1 : current_ + 1;
  if (next < 0 || next >= pages_) return;
  current_ = next;
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEventValueChanged);
}

void PageControl::drawRect(Canvas& canvas, const Rect& b) {
  if (pages_ == 0 || (hidesForSinglePage_ && pages_ == 1)) return;
  double width = sizeForNumberOfPages(pages_).width;
  double x = b.midX() - width / 2;
  for (long i = 0; i < pages_; ++i) {
    Color c = i == current_ ? currentTint_.value_or(Color::whiteColor()) : tint_.value_or(Color::white(1, 0.2));
    canvas.fillPath(Path::ovalInRect({x + 16.0 * static_cast<double>(i), b.midY() - 3.5, 7, 7}), c);
  }
}

// --- Activity indicator ----------------------------------------------------------

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : View(Rect{}), style_(style) {
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
  setUserInteractionEnabled(false);
  sizeToFit();
  // A new indicator is hidden whatever hidesWhenStopped_ says, until startAnimating shows it.
  setHidden(true);
}

ActivityIndicatorView::ActivityIndicatorView(const Rect& frame) : ActivityIndicatorView() { setFrame(frame); }

ActivityIndicatorView::~ActivityIndicatorView() {
  // The timer holds only a weak pointer, so the view can be destroyed while it spins; the timer
  // has to be stopped here.
  if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s) {
  style_ = s;
  setNeedsDisplay();
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // Takes effect at once on a stopped indicator: false shows it standing still. A spinning one
  // stays visible until it stops.
  if (!animating_) setHidden(h);
}

void ActivityIndicatorView::startAnimating() {
  // A second start would replace timer_ while the first timer was still scheduled, and the spokes
  // would turn twice as fast.
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  // shared_from_this needs the view to be owned by a shared_ptr already, so this cannot run from a
  // constructor. The weak pointer keeps the timer from holding the view alive.
  std::weak_ptr<ActivityIndicatorView> weak = std::static_pointer_cast<ActivityIndicatorView>(shared_from_this());
  // Twelve steps a second, as the spokes turn.
  timer_ = Timer::scheduledTimer(1.0 / 12, true, [weak](Timer& t) {
    auto self = weak.lock();
    if (!self) return t.invalidate();
    self->phase_ = (self->phase_ + 1) % 12;
    self->setNeedsDisplay();
  });
}

void ActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::drawRect(Canvas& canvas, const Rect& b) {
  Color c = color_.value_or(style_ == ActivityIndicatorViewStyle::Gray ? Color::grayColor() : Color::whiteColor());
  double r = std::min(b.width(), b.height()) / 2;
  Point center = b.center();
  for (int i = 0; i < 12; ++i) {
    // Spoke 0 points straight up and the others follow clockwise, as y grows downwards: spoke 3
    // has angle 0 and points right.
    double angle = 2 * std::numbers::pi * i / 12 - std::numbers::pi / 2;
    // How many steps ago the spoke was the leading one; adding 12 keeps the remainder from going
    // negative. In phase 2, spoke 5 has age 9 and an opacity of 1 - 9 / 14, about 0.36, while
    // spoke 2 has age 0 and is full.
    int age = (phase_ - i + 12) % 12;
    Path spoke;
    spoke.moveTo({center.x + std::cos(angle) * r * 0.5, center.y + std::sin(angle) * r * 0.5});
    spoke.lineTo({center.x + std::cos(angle) * r * 0.95, center.y + std::sin(angle) * r * 0.95});
    spoke.setLineWidth(r * 0.18);
    spoke.setLineCap(LineCap::Round);
    canvas.strokePath(spoke, c.withAlphaComponent(c.alpha() * (1 - age / 14.0)));
  }
}

}  // namespace kit
