#pragma once
// A label: text in one font and colour, aligned, on one or more lines,
// optionally shrunk to fit its width, with an optional shadow.
#include <memory>
#include <optional>
#include <string>

#include "kit/graphics/font.h"
#include "kit/graphics/text.h"
#include "kit/views/view.h"

namespace kit {

class Label : public View {
 public:
  explicit Label(const Rect& frame = {});
  ~Label() override;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  Font font() const { return font_; }
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
  }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) {
    alignment_ = a;
    invalidate();
  }
  // 0: as many lines as needed; 1 by default.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int n) {
    numberOfLines_ = std::max(0, n);
    invalidate();
  }
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode m) {
    lineBreakMode_ = m;
    invalidate();
  }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a) {
    adjustsFontSize_ = a;
    invalidate();
  }
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double f) {
    minimumScaleFactor_ = std::clamp(f, 0.0, 1.0);
    invalidate();
  }
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double s) {
    minimumFontSize_ = std::max(0.0, s);
    invalidate();
  }
  std::optional<Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> c) { highlightedTextColor_ = c; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool isUnderlined() const { return underline_; }
  void setUnderlined(bool u) {
    underline_ = u;
    invalidate();
  }

  // The font size the text is drawn at (smaller when shrunk to fit).
  double effectiveFontSize() const;
  // Lines the text shows at the current width.
  int displayedLineCount() const;

  Size sizeThatFits(Size size) const override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  void invalidate();
  TextStyle styleAt(double fontSize) const;
  const TextLayout& layoutFor(const Rect& b) const;

  std::string text_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Left;
  int numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
  bool adjustsFontSize_ = false;
  double minimumScaleFactor_ = 0;
  double minimumFontSize_ = 0;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  bool highlighted_ = false;
  std::optional<Color> highlightedTextColor_;
  bool enabled_ = true;
  bool underline_ = false;

  // The last layout, reused while text, style and size stay the same.
  mutable std::unique_ptr<TextLayout> cached_;
  mutable Size cachedFor_{-1, -1};
};

}  // namespace kit
