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

// Pictures of one colour, as large as a hostile server sends them, written
// row by row: a 10000 x 10000 PNG takes a few KB and no pixel buffer.
// White, or black when asked.
std::string largePNGBytes(int width, int height, bool black = false);
std::string largeJPEGBytes(int width, int height);

}  // namespace kstest
