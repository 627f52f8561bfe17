#pragma once
// JPEG output of an image (libjpeg), for uploads that send JPEG data, and
// JPEG input for pictures downloaded from elsewhere.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "kit/graphics/decode_memory.h"
#include "kit/graphics/exif.h"
#include "kit/graphics/image.h"

namespace kit {

// The image's pixels as JPEG bytes at a quality from 0 to 1; transparent
// pixels are laid over white. Empty when the image has no pixels.
std::string jpegData(const Image& image, double quality);
// JPEG bytes of a picture `fillRow` gives row by row (width grey values
// for 1 component, RGB triples for 3), with no buffer of the whole picture.
std::string jpegDataFromRows(int width, int height, int components, double quality,
                             const std::function<void(int y, unsigned char* row)>& fillRow);

// An image from JPEG bytes (greyscale, RGB or CMYK), opaque and upright,
// decoded on the calling thread: for the program's own bytes. Nothing for bytes that are
// not a whole JPEG picture; a picture over the budget or the side limit of
// image_size.h is decoded scaled down; a bad file never ends the process.
ImagePtr imageWithJPEGData(const std::string& bytes, double scale = 1);

// libjpeg's reading of a JPEG, for decodeImage: `plan` is told the frame's
// size as libjpeg reads it and whether the picture's Exif orientation
// swaps its sides, before any pixel memory, and answers the pixel size to
// decode to as shown, turned upright (0 x 0: nothing). The frame is decoded
// at the smallest DCT scale that covers that size with libjpeg's output
// within the budget, then averaged down to it and turned upright. The work
// memory is set aside in `memory` (if given) before it is taken. The image
// keeps the upright picture's size in points at `scale`. A stream that
// ends, or meets a marker, before the frame is filled gives nothing; one
// that only lacks its end-of-image marker is whole. A nonzero `orientation`
// is used in place of the stream's own (an embedded copy is turned as the
// picture that holds it says). A decode whose `cancelled` is set stops
// before its next row and gives nothing.
using DecodePlan = std::function<std::pair<uint32_t, uint32_t>(uint32_t width, uint32_t height, bool swapped)>;
ImagePtr decodeJPEG(std::string_view bytes, double scale, const DecodePlan& plan, DecodeMemory* memory = nullptr,
                    ImageOrientation orientation = 0, const std::atomic<bool>* cancelled = nullptr);

}  // namespace kit
