/*
 * Draws a single-colour image and looks up named images, choosing the name by the main screen's
 * height.
 */
#include "kit/graphics/canvas.h"
#include "kit/views/window.h"
#include "ui/UIImage+Addition.h"

namespace UIImageAddition {

kit::ImagePtr imageWithColor(const kit::Color& color) {
  return kit::Image::imageWithSize({1, 1}, false, kit::Screen::mainScreen()->scale(), [&](kit::Canvas& c) {
    c.fillRect({0, 0, 1, 1}, color);
  });
}

kit::ImagePtr imageWithNamed(const std::string& name) {
  if (kit::Screen::mainScreen()->bounds().height() == 568) {
    // For "bg" this tries "bg-568h"; a missing tall image falls through to "bg".
    std::string tall = name + "-568h";
    if (kit::Image::imageExists(tall)) return kit::Image::imageNamed(tall);
  }
  return kit::Image::imageNamed(name);
}

}  // namespace UIImageAddition
