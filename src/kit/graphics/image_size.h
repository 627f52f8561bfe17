#pragma once
// How large a picture from outside is decoded: the pixel budget, the longest
// side, and the box it is shown in. Shared by the decoders of each format.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "kit/graphics/geometry.h"

namespace kit {

// Pixels the library may produce (64 MB of ARGB) and the longest side of a
// decoded picture: a longer one is scaled down to it.
inline constexpr uint64_t kMaxImagePixels = 16ull << 20;
inline constexpr uint32_t kMaxImageSide = 8192;

// How a picture meets the box it is shown in: whole inside it (aspect fit),
// covering it with its aspect kept (aspect fill), or stretched to it on each
// side (scale to fill).
enum class ImageFit { Inside, Cover, Fill };

struct ImageDecodeOptions {
  // Pixels per point of the decoded image's size: the image keeps the
  // picture's own size in points (pixels / scale) however few pixels it holds.
  double scale = 1;
  // The box the picture is shown in, in pixels (its view or page box at the
  // screen's scale); empty: only the budget and the side limit bound it.
  Size maxPixels;
  ImageFit fit = ImageFit::Inside;
  // A JPEG's embedded copy (the Exif thumbnail a camera keeps) will do in
  // place of its frame when it has the picture's shape and nearly the
  // pixels asked for: a thumbnail's grid asks for it.
  bool embeddedThumbnail = false;
  // Set once nobody wants the picture any more (its cell scrolled away,
  // its screen closed): the decode stops before its next row and answers
  // nothing. Never cleared.
  std::shared_ptr<const std::atomic<bool>> cancelled = nullptr;
};
// Whether `options` say the picture is no longer wanted.
inline bool decodeCancelled(const ImageDecodeOptions& options) {
  return options.cancelled && options.cancelled->load(std::memory_order_relaxed);
}

// The pixel size a picture of `width` x `height` pixels (as shown, turned
// upright) is decoded at for `options`: the size it is drawn at in the box,
// within the budget and the side limit, never larger, at least 1 x 1.
std::pair<uint32_t, uint32_t> decodedPixelSize(uint32_t width, uint32_t height, const ImageDecodeOptions& options);

}  // namespace kit
