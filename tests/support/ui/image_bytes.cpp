#include "image_bytes.h"

#include "kit/graphics/canvas.h"
#include "kit/graphics/image.h"
#include "kit/graphics/jpeg.h"

namespace kstest {

namespace {

kit::ImagePtr picture(kit::Size size, const kit::Color& color) {
  return kit::Image::imageWithSize(size, true, 1, [&](kit::Canvas& c) {
    c.fillRect({0, 0, size.width, size.height}, color);
    c.fillRect({size.width / 4, size.height / 4, size.width / 2, size.height / 2}, kit::Color::white(0.2));
  });
}

}  // namespace

std::string pngBytes(kit::Size size, const kit::Color& color) { return picture(size, color)->pngData(); }
std::string jpegBytes(kit::Size size, const kit::Color& color) { return kit::jpegData(*picture(size, color), 0.9); }

}  // namespace kstest
