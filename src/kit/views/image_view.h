#pragma once
// An image view: shows an image placed by its content mode.
#include <functional>

#include "kit/graphics/image.h"
#include "kit/views/view.h"

namespace kit {

class ImageView : public View {
 public:
  explicit ImageView(const Rect& frame = {});
  // A view the size of the image, at the origin.
  explicit ImageView(ImagePtr image);

  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  const ImagePtr& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ImagePtr image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
  }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
  }

  // Where the image is drawn within the bounds.
  Rect imageRect() const;

  // Told when the view's size changes (a picture decoded for the old size
  // may be too small now).
  void setResizeHandler(std::function<void(ImageView&)> handler) { resizeHandler_ = std::move(handler); }
  void setBounds(const Rect& bounds) override;

  Size sizeThatFits(Size size) const override;
  void drawRect(Canvas& canvas, const Rect& rect) override;
  bool clipsDrawingToBounds() const override { return false; }

 private:
  const ImagePtr& shown() const { return highlighted_ && highlightedImage_ ? highlightedImage_ : image_; }
  ImagePtr image_, highlightedImage_;
  bool highlighted_ = false;
  std::function<void(ImageView&)> resizeHandler_;
};

// The rectangle an image of `content` size takes in `bounds` under a mode.
Rect rectForContentMode(ContentMode mode, Size content, const Rect& bounds);

}  // namespace kit
