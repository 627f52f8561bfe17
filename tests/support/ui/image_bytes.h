#pragma once
// Picture bytes as a server sends them, for the remote-image loader.
#include <string>

#include "kit/graphics/color.h"
#include "kit/graphics/geometry.h"

namespace kstest {

// A picture of `size` pixels in one colour, with a darker square in the
// middle so scaling shows.
std::string pngBytes(kit::Size size, const kit::Color& color);
std::string jpegBytes(kit::Size size, const kit::Color& color);

}  // namespace kstest
