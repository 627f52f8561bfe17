/*
 * Draws and lays out a one-line editable field and runs its editing session, on top of text,
 * selection and marking kept by TextInput. becomeFirstResponder opens a session and
 * resignFirstResponder closes it; editing_ is true in between and decides which side views show
 * and how long text is drawn. Typed edits ask the delegate through shouldChangeText and report
 * through textDidChangeByEditing, while setText skips both. Layout and drawing share the rect
 * methods, so text, side views and clear button agree on their places. A field must be owned by a
 * shared_ptr before it is edited or shows its clear button, because those paths call
 * shared_from_this.
 */
#include "kit/views/text_field.h"

#include <cmath>

#include "kit/foundation/notification_center.h"
#include "kit/foundation/text.h"
#include "kit/graphics/canvas.h"
#include "kit/views/button.h"
#include "kit/views/gesture.h"

namespace kit {

namespace {

// The cross in clearButtonImage uses fixed points from 6 to 13, which leaves 6 on both sides of
// 19; a new size needs new points.
constexpr double kClearButtonSize = 19;
constexpr double kRoundedPadding = 7;

ImagePtr clearButtonImage() {
  // The static is drawn on first use and then shared by every field's clear button.
  static ImagePtr image = Image::imageWithSize({kClearButtonSize, kClearButtonSize}, false, 2, [](Canvas& c) {
    c.fillPath(Path::ovalInRect({0, 0, kClearButtonSize, kClearButtonSize}), Color::white(0.7));
    Path cross;
    cross.moveTo({6, 6});
    cross.lineTo({13, 13});
    cross.moveTo({13, 6});
    cross.lineTo({6, 13});
    cross.setLineWidth(1.5);
    c.strokePath(cross, Color::whiteColor());
  });
  return image;
}

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
  // Outside the rounded style drawRect may leave much of the bounds unpainted, so what lies behind
  // the field has to show through.
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
  if (auto tint = textInputAppearance().tintColor) setTintColor(tint);
}

void TextField::didMoveToSuperview() {
  Control::didMoveToSuperview();
  // This hook runs on later moves too; the check keeps a second recognizer from being added.
  if (menuPress_) return;
  // A long press offers the edit menu (when the field allows any action).
  menuPress_ = std::make_shared<LongPressGestureRecognizer>([](GestureRecognizer& gr) {
    if (gr.state() != GestureState::Began) return;
    // The field is taken from the recognizer and not captured, since the field owns the recognizer
    // and a strong capture would keep both alive for good.
    auto field = std::dynamic_pointer_cast<TextField>(gr.view());
    if (!field) return;
    // becomeFirstResponder also returns true when the field is already being edited, so the menu
    // opens then too; a refusal by the delegate or a disabled field means no menu.
    if (field->becomeFirstResponder()) field->showEditMenu();
  });
  menuPress_->setCancelsTouchesInView(false);
  addGestureRecognizer(menuPress_);
}

TextField::~TextField() = default;

void TextField::setText(std::string text) {
  replaceAllText(std::move(text));
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle s) {
  borderStyle_ = s;
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
  // Only the old view is detached here. The new one joins the field in layoutSubviews, and only
  // when leftViewMode_ shows it; the mode starts as Never.
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> v) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  setNeedsLayout();
}

bool TextField::shows(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    case TextFieldViewMode::Always: return true;
  }
  return false;
}

Rect TextField::leftViewRectForBounds(const Rect& b) const {
  if (!leftView_) return {};
  Size s = leftView_->frame().size;
  // The view keeps its own size and is centred vertically: one 20 high in bounds 40 high starting
  // at 0 gets y = 20 - 10 = 10.
  return {b.x(), b.midY() - s.height / 2, s.width, s.height};
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
  if (!rightView_) return {};
  Size s = rightView_->frame().size;
  return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
  // The button sits left of a visible right view. With bounds 200 wide, a border and a right view
  // 30 wide, the right edge is 200 - 5 - 30 = 165 and x is 146.
  double right = b.maxX() - (borderStyle_ == TextBorderStyle::None ? 0 : 5);
  if (rightView_ && shows(rightViewMode_)) right -= rightView_->frame().width();
  return {right - kClearButtonSize, b.midY() - kClearButtonSize / 2, kClearButtonSize, kClearButtonSize};
}

// Padding and side views do not add up; the larger inset wins on each side. In a 200 wide rounded
// field with a clear button and no side views, left is 7, the button starts at 176, and right is
// min(193, 172) = 172, giving a width of 165. The width never drops below 0, even when the side
// views overlap.
Rect TextField::textRectForBounds(const Rect& b) const {
  double left = b.x(), right = b.maxX();
  if (borderStyle_ != TextBorderStyle::None) left += kRoundedPadding, right -= kRoundedPadding;
  if (leftView_ && shows(leftViewMode_)) left = std::max(left, b.x() + leftView_->frame().width());
  if (rightView_ && shows(rightViewMode_)) right = std::min(right, b.maxX() - rightView_->frame().width());
  if (clearButtonMode_ != TextFieldViewMode::Never && hasText() && shows(clearButtonMode_))
    right = std::min(right, clearButtonRectForBounds(b).x() - 4);
  return {left, b.y(), std::max(0.0, right - left), b.height()};
}

void TextField::layoutSubviews() {
  Rect b = bounds();
  if (leftView_) {
    if (shows(leftViewMode_)) {
      // The superview check avoids adding the view again on each layout pass.
      if (leftView_->superview().get() != this) addSubview(leftView_);
      leftView_->setFrame(leftViewRectForBounds(b));
    } else {
      leftView_->removeFromSuperview();
    }
  }
  if (rightView_) {
    if (shows(rightViewMode_)) {
      if (rightView_->superview().get() != this) addSubview(rightView_);
      rightView_->setFrame(rightViewRectForBounds(b));
    } else {
      rightView_->removeFromSuperview();
    }
  }
  // Visibility depends on the text as well as the mode, which is why text changes must request
  // layout.
  bool clear = clearButtonMode_ != TextFieldViewMode::Never && hasText() && shows(clearButtonMode_);
  if (clear && !clearButton_) {
    clearButton_ = std::make_shared<Button>();
    clearButton_->setImage(clearButtonImage());
    // The field owns the button and the button owns this action, so a strong capture would form a
    // cycle.
    std::weak_ptr<TextField> weak = std::static_pointer_cast<TextField>(shared_from_this());
    clearButton_->addAction(
        [weak](Control&) {
          if (auto self = weak.lock()) self->clearText();
        },
        ControlEventTouchUpInside);
  }
  if (clearButton_) {
    if (clear) {
      if (clearButton_->superview().get() != this) addSubview(clearButton_);
      clearButton_->setFrame(clearButtonRectForBounds(b));
    } else {
      clearButton_->removeFromSuperview();
    }
  }
}

void TextField::clearText() {
  auto d = delegate();
  if (d && !d->textFieldShouldClear(*this)) return;
  if (!isFirstResponder()) becomeFirstResponder();
  // Read after becoming first responder: if clearsOnBeginEditing_ has just emptied the text, that
  // change was already reported and is not reported twice.
  bool had = hasText();
  replaceAllText("");
  if (had) textDidChangeByEditing();
}

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // Keeps the field alive through the callbacks below, which may drop the last outside reference.
  auto self = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!Control::becomeFirstResponder()) return false;
  // Set before any callback that follows, so the delegate and the actions see isEditing() as true.
  // With clearsOnBeginEditing_ the change is reported before the begin event, without asking
  // shouldChangeText.
  editing_ = true;
  if (clearsOnBeginEditing_ && hasText()) {
    replaceAllText("");
    textDidChangeByEditing();
  }
  setNeedsLayout();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidBegin);
  NotificationCenter::defaultCenter()->postNotificationName(TextFieldTextDidBeginEditingNotification, self);
  inputBecameFirstResponder();
  return true;
}

bool TextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto self = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  if (!Control::resignFirstResponder()) return false;
  // Unmarking may report a text change, so it runs while editing_ is still true and ahead of the
  // end events.
  unmarkText();
  editing_ = false;
  setNeedsLayout();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
  NotificationCenter::defaultCenter()->postNotificationName(TextFieldTextDidEndEditingNotification, self);
  inputResignedFirstResponder();
  return true;
}

void TextField::touchesEnded(const Touches& touches) {
  // Read first, because the base class may end tracking while it handles the touch. Only a touch
  // lifted inside the bounds starts editing.
  bool wasTracking = isTracking();
  Control::touchesEnded(touches);
  if (wasTracking && !touches.empty() && bounds().contains(touches.front()->locationInView(this)))
    becomeFirstResponder();
}

void TextField::insertText(const std::string& text) {
  // Only a lone line break counts as the return key; longer text that contains one is inserted as
  // it is.
  if (text != "\n") return TextInput::insertText(text);
  if (!isReturnKeyEnabled()) return;
  auto self = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
  // Nothing is inserted and the field stays first responder unless an action resigns it.
  sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

bool TextField::shouldChangeText(Range range, const std::string& replacement) {
  auto d = delegate();
  return !d || d->textFieldShouldChangeCharactersInRange(*this, range, replacement);
}

void TextField::textDidChangeByEditing() {
  // Holds the field while actions and observers run. The layout request lets the clear button
  // appear or go as the text becomes non-empty or empty.
  auto self = shared_from_this();
  setNeedsLayout();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEventEditingChanged);
  NotificationCenter::defaultCenter()->postNotificationName(TextFieldTextDidChangeNotification, self);
}

double TextField::drawnFontSize(const Rect& textRect) const {
  double size = font_.pointSize();
  // The placeholder shrinks as the text would.
  const std::string shown = hasText() ? displayText() : placeholder_;
  if (!adjustsFontSize_ || shown.empty() || textRect.width() <= 0) return size;
  TextStyle s;
  s.font = font_;
  s.lineBreakMode = LineBreakMode::Clip;
  double natural = TextLayout(shown, s, 0).size().width;
  if (natural <= textRect.width()) return size;
  // First guess by proportion: at 17 points, text 200 wide in a rect 100 wide gives 8.5, raised to
  // minimumFontSize_ if that is larger. The loop then takes off at most 20 half-point steps and
  // stops at the minimum, where text may still be too wide.
  double fitted = std::max(minimumFontSize_, size * textRect.width() / natural);
  // Widths do not scale exactly with the size: step down until the text fits
  // rather than losing its end to truncation.
  for (int step = 0; step < 20 && fitted > minimumFontSize_; ++step) {
    s.font = font_.fontWithSize(fitted);
    if (TextLayout(shown, s, 0).size().width <= textRect.width()) break;
    fitted = std::max(minimumFontSize_, fitted - 0.5);
  }
  return fitted;
}

void TextField::drawRect(Canvas& canvas, const Rect& b) {
  // Without a disabled image, a disabled field falls back to the normal one. The rounded style
  // draws neither.
  ImagePtr bg = (!isEnabled() && disabledBackground_) ? disabledBackground_ : background_;
  switch (borderStyle_) {
    case TextBorderStyle::RoundedRect: {
      // A white face inside the rounded border.
      Path outline = Path::roundedRect(b.insetBy(0.25, 0.25), 5);
      canvas.fillPath(outline, Color::whiteColor());
      outline.setLineWidth(0.5);
      canvas.strokePath(outline, Color::white(0.75));
      break;
    }
    case TextBorderStyle::Line:
    case TextBorderStyle::Bezel:
      if (bg) canvas.drawImage(*bg, b);
      canvas.strokeRect(b.insetBy(0.5, 0.5), Color::white(borderStyle_ == TextBorderStyle::Line ? 0 : 0.5), 1);
      break;
    case TextBorderStyle::None:
      if (bg) canvas.drawImage(*bg, b);
      break;
  }
  Rect tr = textRectForBounds(b);
  bool placeholder = !hasText();
  std::string shown = placeholder ? placeholder_ : displayText();
  if (shown.empty() || tr.isEmpty()) return;
  TextStyle style;
  style.font = font_.fontWithSize(drawnFontSize(tr));
  style.lineBreakMode = editing_ ? LineBreakMode::Clip : LineBreakMode::TruncateTail;
  style.numberOfLines = 1;
  // While editing, the line is laid out at its natural width so that it can slide; otherwise it is
  // cut to the rect with a truncated tail.
  TextLayout layout(shown, style, editing_ ? 0 : tr.width());
  Size ts = layout.size();
  double x = tr.x();
  // Alignment matters only when there is room to spare. Edited text 140 wide in a rect 100 wide
  // starts 40 left of the rect, and the clip below hides that part.
  if (ts.width < tr.width()) {
    if (alignment_ == TextAlignment::Center) x += (tr.width() - ts.width) / 2;
    else if (alignment_ == TextAlignment::Right) x += tr.width() - ts.width;
  } else if (editing_) {
    x = tr.maxX() - ts.width;  // the caret end stays in sight
  }
  double y;
  switch (contentVerticalAlignment()) {
    case ContentVerticalAlignment::Top: y = tr.y(); break;
    case ContentVerticalAlignment::Bottom: y = tr.maxY() - ts.height; break;
    default: y = tr.midY() - ts.height / 2; break;
  }
  // A field that is not enabled only refuses editing: its text keeps its
  // colour, as the screens that show values in such fields expect.
  Color color = placeholder ? Color::white(0.7) : textColor_;
  canvas.save();
  canvas.clipToRect(tr);
  layout.draw(canvas, {x, y}, color);
  canvas.restore();
}

Size TextField::sizeThatFits(Size) const {
  TextStyle s;
  s.font = font_;
  std::string shown = hasText() ? displayText() : placeholder_;
  // The proposed size is ignored. A space stands in for empty text so that there is a line to
  // measure; only its width is used, as the height comes from the font.
  Size t = TextLayout(shown.empty() ? " " : shown, s, 0).size();
  double pad = borderStyle_ == TextBorderStyle::None ? 0 : 2 * kRoundedPadding;
  // Text 80.2 wide in a bordered field gives 81 + 14 = 95, before visible side views are added.
  double w = std::ceil(t.width) + pad,
         h = std::ceil(font_.lineHeight()) + (borderStyle_ == TextBorderStyle::RoundedRect ? 12 : 0);
  if (leftView_ && shows(leftViewMode_)) w += leftView_->frame().width();
  if (rightView_ && shows(rightViewMode_)) w += rightView_->frame().width();
  return {w, h};
}

}  // namespace kit
