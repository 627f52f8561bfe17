#pragma once
// JPEG output of an image (libjpeg), for uploads that send JPEG data, and
// JPEG input for pictures downloaded from elsewhere.
#include <string>

#include "kit/graphics/image.h"

namespace kit {

// The image's pixels as JPEG bytes at a quality from 0 to 1; transparent
// pixels are laid over white. Empty when the image has no pixels.
std::string jpegData(const Image& image, double quality);

// An image from JPEG bytes (greyscale, RGB or CMYK), opaque. Nothing for bytes
// that are not a whole JPEG picture, or a picture wider or higher than
// kMaxJPEGSide pixels; a bad file never ends the process.
inline constexpr int kMaxJPEGSide = 8192;
ImagePtr imageWithJPEGData(const std::string& bytes, double scale = 1);

}  // namespace kit
