/*
 * Shows and edits word-wrapped, scrolling text: the text, selection and marked range live in the
 * TextInput base, while ScrollView supplies scrolling. Changes to the text, font, inset or view
 * size lead to updateContentSize, which measures the displayed text and sets the scrollable
 * height. Measuring and drawing build their layouts from the same style and line width, so both
 * wrap alike. Edits pass shouldChangeText before they happen and textDidChangeByEditing
 * afterwards; focus changes ask the delegate first, then tell it and the notification center.
 */
#include "kit/views/text_view.h"

#include <cmath>

#include "kit/foundation/notification_center.h"
#include "kit/graphics/canvas.h"

namespace kit {

TextView::TextView(const Rect& frame) : ScrollView(frame) {
  setBackgroundColor(Color::whiteColor());
  if (auto tint = textInputAppearance().tintColor) setTintColor(tint);
  setAlwaysBounceVertical(false);
}

TextView::~TextView() = default;

void TextView::setText(std::string text) {
  replaceAllText(std::move(text));
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setFont(const Font& f) {
  font_ = f;
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setEditable(bool e) {
  editable_ = e;
  // The delegate may refuse to end editing and leave the view focused; shouldChangeText still
  // rejects edits then.
  if (!e && isFirstResponder()) resignFirstResponder();
}

void TextView::setTextContainerInset(EdgeInsets e) {
  containerInset_ = e;
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
  delegate_ = d;
  // The base gets the same object as its scroll delegate, so one delegate receives both text and
  // scroll callbacks.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

TextStyle TextView::style() const {
  TextStyle s;
  s.font = font_;
  s.color = textColor_;
  s.alignment = alignment_;
  s.lineBreakMode = LineBreakMode::WordWrap;
  return s;
}

Size TextView::textSize(double width) const {
  // With the default inset, a width of 320 leaves 320 - 0 - 0 - 2 * 5 = 310 for each line. The
  // floor of 1 keeps the layout width positive in very narrow views.
  double lineWidth = std::max(1.0, width - containerInset_.left - containerInset_.right - 2 * kLineFragmentPadding);
  std::string shown = displayText();
  // An empty text, or one ending in a line break, still has a line for the caret.
  if (shown.empty() || shown.back() == '\n') shown += " ";
  return TextLayout(shown, style(), lineWidth).size();
}

// As wide as the widest line needs (no wider than asked), as high as all lines.
Size TextView::sizeThatFits(Size size) const {
  double width = size.width > 0 ? size.width : bounds().width();
  Size text = textSize(width);
  // Rounds up to whole units, but the 1e-6 stops floating-point noise from adding one: 28.0000001
  // stays 28, while 28.3 becomes 29.
  double h = std::ceil(text.height - 1e-6) + containerInset_.top + containerInset_.bottom;
  double w = std::ceil(text.width - 1e-6) + containerInset_.left + containerInset_.right + 2 * kLineFragmentPadding;
  return {std::min(width, w), h};
}

void TextView::updateContentSize() {
  double width = bounds().width();
  // Without a width there is nothing to wrap to; layoutSubviews measures again after a resize.
  if (width <= 0) return;
  setContentSize({width, sizeThatFits({width, 0}).height});
}

void TextView::layoutSubviews() { updateContentSize(); }

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // Keeps the view alive while delegate and observers run, as they may release it.
  auto self = shared_from_this();
  if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  if (!ScrollView::becomeFirstResponder()) return false;
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
  NotificationCenter::defaultCenter()->postNotificationName(TextViewTextDidBeginEditingNotification, self);
  inputBecameFirstResponder();
  return true;
}

bool TextView::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto self = shared_from_this();
  if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
  if (!ScrollView::resignFirstResponder()) return false;
  // Commits composing text before the delegate hears that editing ended, so it sees the final
  // text.
  unmarkText();
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
  NotificationCenter::defaultCenter()->postNotificationName(TextViewTextDidEndEditingNotification, self);
  inputResignedFirstResponder();
  return true;
}

void TextView::touchesBegan(const Touches&) {}

void TextView::touchesEnded(const Touches& touches) {
  // Focus is taken on release, and only if the first touch lifts inside the view.
  if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

bool TextView::shouldChangeText(Range range, const std::string& replacement) {
  // A read-only view takes no edits, whoever sends them.
  if (!editable_) return false;
  auto d = delegate();
  return !d || d->textViewShouldChangeTextInRange(*this, range, replacement);
}

void TextView::textDidChangeByEditing() {
  auto self = shared_from_this();
  updateContentSize();
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidChange(*this);
  NotificationCenter::defaultCenter()->postNotificationName(TextViewTextDidChangeNotification, self);
}

void TextView::selectionDidChange() {
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

void TextView::drawRect(Canvas& canvas, const Rect&) {
  std::string shown = displayText();
  if (shown.empty()) return;
  // Drawn in content coordinates: the bounds' origin is the scroll offset.
  double width = bounds().width();
  // Must stay equal to the line width in textSize, or lines would break elsewhere than the
  // measured height assumes.
  double lineWidth = std::max(1.0, width - containerInset_.left - containerInset_.right - 2 * kLineFragmentPadding);
  TextLayout layout(shown, style(), lineWidth);
  layout.draw(canvas, {containerInset_.left + kLineFragmentPadding, containerInset_.top}, textColor_);
}

}  // namespace kit
