#pragma once
// Two image operations: a one-point image of a colour (a stretched button
// background) and the tall-screen variant of a named image.
#include <string>

#include "kit/graphics/color.h"
#include "kit/graphics/image.h"

namespace UIImageAddition {

// 1 x 1 point at the main screen's scale, not opaque, filled with the colour.
kit::ImagePtr imageWithColor(const kit::Color& color);
// On a screen 568 points high, "<name>-568h" when that PNG exists; else the
// image of the name.
kit::ImagePtr imageWithNamed(const std::string& name);

}  // namespace UIImageAddition
