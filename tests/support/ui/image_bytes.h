#pragma once
// Picture bytes as a server sends them, for the remote-image loader.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "kit/graphics/color.h"
#include "kit/graphics/geometry.h"
#include "kit/graphics/image.h"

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
// A colour JPEG of one grey, progressive (every coefficient is kept while
// it is decoded), written row by row.
std::string progressiveJPEGBytes(int width, int height);

// A camera's JPEG: the picture of `width` x `height` as shown upright (four
// quadrants, red, green / blue, white) stored turned and mirrored as Exif
// `orientation` (1 to 8) says, the orientation in an APP1 segment.
std::string turnedJPEGBytes(int width, int height, int orientation);
// The same with the small copy a camera keeps in its Exif block: the same
// picture at `copyWidth` x `copyHeight` as shown, stored turned alike, its
// last `copyCut` bytes cut off (a broken copy).
std::string cameraJPEGBytes(int width, int height, int orientation, int copyWidth, int copyHeight, size_t copyCut = 0);
// A JPEG given an Exif block (as its first segment) with `orientation` and
// `copy` as its embedded copy; the block must stay under 64 KB.
std::string withEmbeddedCopy(const std::string& jpeg, int orientation, const std::string& copy);
// The same picture as an 8-bit RGB PNG, the orientation in an eXIf chunk
// before the pixels.
std::string turnedPNGBytes(int width, int height, int orientation);
// Whether an image shows that picture upright, and how it does not.
testing::AssertionResult showsUpright(const kit::Image& image);

}  // namespace kstest
