#pragma once
// JPEG output of an image (libjpeg), for uploads that send JPEG data.
#include <string>

#include "kit/graphics/image.h"

namespace kit {

// The image's pixels as JPEG bytes at a quality from 0 to 1; transparent
// pixels are laid over white. Empty when the image has no pixels.
std::string jpegData(const Image& image, double quality);

}  // namespace kit
