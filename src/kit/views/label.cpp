/*
 * Lays out and draws a label's text, shrinking the font first when asked to. Drawing and line
 * counting share one cached layout, built by layoutFor at the size effectiveFontSize picks;
 * sizeThatFits measures separately at the full font size. The cache is keyed by size alone, so a
 * change of text or layout style must go through invalidate.
 */
#include "kit/views/label.h"

#include <cmath>

#include "kit/graphics/canvas.h"

namespace kit {

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setBackgroundColor(Color::clearColor());
  setOpaque(false);
}

Label::~Label() = default;

void Label::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  invalidate();
}

void Label::setFont(const Font& f) {
  font_ = f;
  invalidate();
}

void Label::invalidate() {
  cached_.reset();
  setNeedsDisplay();
}

TextStyle Label::styleAt(double fontSize) const {
  TextStyle s;
  s.font = font_.fontWithSize(fontSize);
  s.color = textColor_;
  s.alignment = alignment_;
  s.lineBreakMode = lineBreakMode_;
  s.numberOfLines = numberOfLines_;
  s.underline = underline_;
  return s;
}

// On one line the size scales by the width ratio: 17 point text 200 wide in a 100 wide label gives
// 8.5, or 12.75 when the minimum scale factor is 0.75. A positive scale factor takes precedence
// over minimumFontSize_.
double Label::effectiveFontSize() const {
  double size = font_.pointSize();
  double width = bounds().width();
  if (!adjustsFontSize_ || text_.empty() || width <= 0) return size;
  double minSize = minimumScaleFactor_ > 0 ? size * minimumScaleFactor_ : minimumFontSize_;
  if (numberOfLines_ != 1) {
    // Several lines: the largest size (in half points) whose wrapped lines
    // fit the height and the line limit, no smaller than the minimum.
    const double height = bounds().height();
    if (height <= 0) return size;
    auto fits = [&](double at) {
      TextStyle s = styleAt(at);
      s.lineBreakMode = LineBreakMode::WordWrap;
      // The line limit is lifted here so that lineCount reports the full wrapped count, which is
      // then compared with numberOfLines_.
      s.numberOfLines = 0;
      TextLayout layout(text_, s, width);
      return layout.size().height <= height + 0.01 && (numberOfLines_ == 0 || layout.lineCount() <= numberOfLines_);
    };
    // From 17 with a minimum of 15.3 this tries 17, 16.5, 16 and 15.5, then settles on 15.3 even
    // if the text still does not fit.
    double at = size;
    while (at > minSize && !fits(at)) at = std::max(minSize, at - 0.5);
    return at;
  }
  TextStyle s = styleAt(size);
  s.lineBreakMode = LineBreakMode::Clip;
  double natural = TextLayout(text_, s, 0).size().width;
  if (natural <= width) return size;
  return std::max(minSize, size * width / natural);
}

// The returned reference lasts until the next invalidate or a call with another size, either of
// which replaces the layout.
const TextLayout& Label::layoutFor(const Rect& b) const {
  if (!cached_ || cachedFor_ != b.size) {
    TextStyle s = styleAt(effectiveFontSize());
    // One line that does not truncate is clipped at the edge, not wrapped.
    bool oneLine = numberOfLines_ == 1;
    bool truncating = lineBreakMode_ == LineBreakMode::TruncateTail || lineBreakMode_ == LineBreakMode::TruncateHead ||
                      lineBreakMode_ == LineBreakMode::TruncateMiddle;
    double width = (oneLine && !truncating) ? 0 : b.width();
    cached_ = std::make_unique<TextLayout>(text_, s, width, oneLine ? 0 : b.height());
    cachedFor_ = b.size;
  }
  return *cached_;
}

int Label::displayedLineCount() const {
  if (text_.empty()) return 0;
  return layoutFor(bounds()).lineCount();
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return {0, 0};
  TextStyle s = styleAt(font_.pointSize());
  double width = numberOfLines_ == 1 ? 0 : (size.width > 0 ? size.width : 0);
  TextLayout layout(text_, s, width);
  Size t = layout.size();
  // The small subtraction absorbs rounding noise: 20.0000001 stays 20, while 20.3 becomes 21.
  return {std::ceil(t.width - 1e-6), std::ceil(t.height - 1e-6)};
}

void Label::drawRect(Canvas& canvas, const Rect& b) {
  if (text_.empty()) return;
  const TextLayout& layout = layoutFor(b);
  Size t = layout.size();
  bool oneLine = numberOfLines_ == 1;
  // Text sits vertically centred; an unwrapped line aligns itself.
  double x = b.x();
  // A layout made with width 0 has no edges to align to, so the offset is added here: 40 wide text
  // in a 100 wide label moves by 30 when centred and 60 when right-aligned. Wider text keeps the
  // left edge.
  if (oneLine && t.width < b.width()) {
    bool truncating = lineBreakMode_ == LineBreakMode::TruncateTail || lineBreakMode_ == LineBreakMode::TruncateHead ||
                      lineBreakMode_ == LineBreakMode::TruncateMiddle;
    if (!truncating) {
      if (alignment_ == TextAlignment::Center) x += (b.width() - t.width) / 2;
      else if (alignment_ == TextAlignment::Right) x += b.width() - t.width;
    }
  }
  // Text taller than the label gets a negative offset and overflows equally above and below.
  double y = b.y() + (b.height() - t.height) / 2;
  Color color = textColor_;
  if (highlighted_ && highlightedTextColor_) color = *highlightedTextColor_;
  if (!enabled_) color = color.withAlphaComponent(color.alpha() * 0.44);
  if (shadowColor_ && !shadowColor_->isClear())
    layout.draw(canvas, {x + shadowOffset_.width, y + shadowOffset_.height}, *shadowColor_);
  layout.draw(canvas, {x, y}, color);
}

}  // namespace kit
