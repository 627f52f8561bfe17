#include "kit/graphics/image_size.h"

#include <algorithm>
#include <cmath>

namespace kit {

std::pair<uint32_t, uint32_t> decodedPixelSize(uint32_t width, uint32_t height, const ImageDecodeOptions& options) {
  if (width == 0 || height == 0) return {0, 0};
  double across = 1, down = 1;
  const Size box = options.maxPixels;
  if (box.width > 0 && box.height > 0) {
    const double x = box.width / width, y = box.height / height;
    switch (options.fit) {
      case ImageFit::Inside: across = down = std::min(x, y); break;
      case ImageFit::Cover: across = down = std::max(x, y); break;
      case ImageFit::Fill: across = x, down = y; break;
    }
  }
  const double limit = std::min({1.0, double{kMaxImageSide} / std::max(width, height),
                                 std::sqrt(double(kMaxImagePixels) / (double(width) * height))});
  // Rounded down, so the budget holds (the small step only absorbs the
  // error of a factor that is a box's side over the picture's).
  const auto side = [limit](uint32_t pixels, double factor) {
    factor = std::min(factor, limit);
    return std::clamp<uint32_t>(static_cast<uint32_t>(std::floor(pixels * factor + 1e-6)), 1, pixels);
  };
  return {side(width, across), side(height, down)};
}

}  // namespace kit
