#pragma once
// A multi-line text view that shows a placeholder in light grey while its
// text is empty, where the first line of text would stand.
#include <string>

#include "kit/graphics/color.h"
#include "kit/views/text_view.h"

namespace kit {

class PlaceholderTextView : public TextView {
 public:
  explicit PlaceholderTextView(const Rect& frame = {}) : TextView(frame) {}

  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
  }
  Color placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(const Color& c) {
    placeholderColor_ = c;
    setNeedsDisplay();
  }

  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  std::string placeholder_;
  Color placeholderColor_ = Color::white(0.7);
};

}  // namespace kit
