#pragma once
// JPEG output of an image (libjpeg), for uploads that send JPEG data, and
// JPEG input for pictures downloaded from elsewhere.
#include <functional>
#include <string>

#include "kit/graphics/image.h"

namespace kit {

// The image's pixels as JPEG bytes at a quality from 0 to 1; transparent
// pixels are laid over white. Empty when the image has no pixels.
std::string jpegData(const Image& image, double quality);
// JPEG bytes of a picture `fillRow` gives row by row (width grey values
// for 1 component, RGB triples for 3), with no buffer of the whole picture.
std::string jpegDataFromRows(int width, int height, int components, double quality,
                             const std::function<void(int y, unsigned char* row)>& fillRow);

// An image from JPEG bytes (greyscale, RGB or CMYK), opaque. Nothing for bytes
// that are not a whole JPEG picture, or a picture decoded wider or higher than
// kMaxJPEGSide pixels; a bad file never ends the process.
inline constexpr int kMaxJPEGSide = 8192;
ImagePtr imageWithJPEGData(const std::string& bytes, double scale = 1);
// The same decoded at eighths/8 of its pixel size (1 to 8, libjpeg's scaled
// decoding): the image keeps the picture's size in points at a smaller scale.
ImagePtr imageWithJPEGData(const std::string& bytes, double scale, int eighths);

}  // namespace kit
