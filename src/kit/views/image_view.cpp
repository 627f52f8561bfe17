/*
 * Places an image within a view's bounds and draws it there. drawRect() takes the highlighted
 * image when highlighting is on and one is set, otherwise the plain one, and imageRect() turns its
 * size and the content mode into a rectangle. Changing the image only asks for a redraw; the frame
 * stays as it was.
 */
#include "kit/views/image_view.h"

#include <algorithm>

#include "kit/graphics/canvas.h"

namespace kit {

Rect rectForContentMode(ContentMode mode, Size c, const Rect& b) {
  double x = b.x(), y = b.y();
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // An empty image has no aspect ratio, and the divisions below would be by zero.
      if (c.width <= 0 || c.height <= 0) return b;
      double sx = b.width() / c.width, sy = b.height() / c.height;
      // An image of 100 by 50 in 200 by 200 has ratios 2 and 4. Fit takes 2 and gives 200 by 100;
      // fill takes 4 and gives 400 by 200, overhanging by 100 on the left and right.
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      double w = c.width * s, h = c.height * s;
      return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    }
    // From here on the image keeps its own size, so a larger one overhangs the bounds.
    case ContentMode::Center: return {b.midX() - c.width / 2, b.midY() - c.height / 2, c.width, c.height};
    case ContentMode::Top: return {b.midX() - c.width / 2, y, c.width, c.height};
    case ContentMode::Bottom: return {b.midX() - c.width / 2, b.maxY() - c.height, c.width, c.height};
    case ContentMode::Left: return {x, b.midY() - c.height / 2, c.width, c.height};
    case ContentMode::Right: return {b.maxX() - c.width, b.midY() - c.height / 2, c.width, c.height};
    case ContentMode::TopLeft: return {x, y, c.width, c.height};
    case ContentMode::TopRight: return {b.maxX() - c.width, y, c.width, c.height};
    case ContentMode::BottomLeft: return {x, b.maxY() - c.height, c.width, c.height};
    case ContentMode::BottomRight: return {b.maxX() - c.width, b.maxY() - c.height, c.width, c.height};
  }
  return b;
}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(ImagePtr image) : ImageView(image ? Rect({0, 0}, image->size()) : Rect()) {
  image_ = std::move(image);
}

void ImageView::setImage(ImagePtr image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setBounds(const Rect& bounds) {
  // Frame changes and autoresizing come through here too.
  const Size before = this->bounds().size;
  View::setBounds(bounds);
  // Compared after the base class has stored the bounds, so the handler sees the new size. A mere
  // move does not call it.
  if (resizeHandler_ && this->bounds().size != before) resizeHandler_(*this);
}

Rect ImageView::imageRect() const {
  const ImagePtr& img = shown();
  if (!img) return {};
  // A resizable image always fills the view.
  if (img->isResizable()) return bounds();
  return rectForContentMode(contentMode(), img->size(), bounds());
}

// Measures the plain image even while highlighted, so highlighting does not change the fitted
// size.
Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

void ImageView::drawRect(Canvas& canvas, const Rect&) {
  const ImagePtr& img = shown();
  if (!img) return;
  canvas.drawImage(*img, imageRect());
}

}  // namespace kit
