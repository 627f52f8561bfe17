/*
 * Paints the placeholder over the normal text drawing while the text is empty, using the view's
 * own font, alignment and insets.
 */
#include "kit/components/placeholder_text_view.h"

#include <algorithm>

#include "kit/graphics/text.h"

namespace kit {

void PlaceholderTextView::drawRect(Canvas& canvas, const Rect& rect) {
  TextView::drawRect(canvas, rect);
  if (!text().empty() || placeholder_.empty()) return;
  EdgeInsets inset = textContainerInset();
  // Kept at 1 or more, so a view narrower than its insets still gives a positive wrapping width.
  double lineWidth = std::max(1.0, bounds().width() - inset.left - inset.right - 2 * kLineFragmentPadding);
  TextStyle style;
  style.font = font();
  style.alignment = textAlignment();
  style.lineBreakMode = LineBreakMode::WordWrap;
  TextLayout layout(placeholder_, style, lineWidth);
  layout.draw(canvas, {inset.left + kLineFragmentPadding, inset.top}, placeholderColor_);
}

}  // namespace kit
