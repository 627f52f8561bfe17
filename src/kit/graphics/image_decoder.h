#pragma once
// Pictures from outside the program (a server, the picture cache on disk,
// the member's picture folder) are decoded here, and only off the main
// thread. The size is read by the library that decodes the picture (libpng,
// libjpeg) before any pixel memory is taken, and must agree with the quick
// look of readImageHeader. A picture is decoded no larger than the box it is
// shown in: a JPEG scaled by libjpeg's DCT scaling, then every picture
// averaged down on the calling thread. Over the pixel budget, a GIF (the
// program has no GIF decoder), a cut, lying or unreadable picture gives
// nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kit/graphics/image.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"

namespace kit {

enum class ImageFormat { Unknown, PNG, JPEG, GIF };

struct ImageHeader {
  ImageFormat format = ImageFormat::Unknown;
  uint32_t width = 0, height = 0;  // pixels; 0 when the header does not say
};

// The format told by the signature and the size from the PNG IHDR, the
// JPEG SOF or the GIF logical screen.
ImageHeader readImageHeader(std::string_view bytes);

// Pixels the library may produce (64 MB of ARGB) and the longest side of a
// decoded picture: a longer one is scaled down to it.
inline constexpr uint64_t kMaxImagePixels = 16ull << 20;
inline constexpr uint32_t kMaxImageSide = 8192;

// How a picture meets the box it is shown in: whole inside it (aspect fit),
// or covering it (aspect fill, stretched).
enum class ImageFit { Inside, Cover };

struct ImageDecodeOptions {
  // Pixels per point of the decoded image's size: the image keeps the
  // picture's own size in points (pixels / scale) however few pixels it holds.
  double scale = 1;
  // The box the picture is shown in, in pixels (its view or page box at the
  // screen's scale); empty: only the budget and the side limit bound it.
  Size maxPixels;
  ImageFit fit = ImageFit::Inside;
};

// Decodes on the calling thread, which must not be the main one (checked in
// Debug builds). Nothing for what is not a whole PNG or JPEG picture within
// the budget.
ImagePtr decodeImage(std::string_view bytes, const ImageDecodeOptions& options = {});
// The same for a picture shown whole inside `maxPixels`.
ImagePtr decodeImage(std::string_view bytes, Size maxPixels, double scale = 1);

// The pixel size a picture of `width` x `height` pixels is decoded at for
// `options`: within the box, the budget and the side limit, at least 1 x 1.
std::pair<uint32_t, uint32_t> decodedPixelSize(uint32_t width, uint32_t height, const ImageDecodeOptions& options);

// Runs `decode` (reading and decoding pictures) on the pool, then `done`
// with its answer on the main queue. Hosts that settle the main loop (a
// headless picture, tests) wait for it, even when the answer is dropped.
template <typename T>
void decodeInBackground(std::function<T()> decode, std::function<void(T)> done) {
  RunLoop::main().beginAwaited();
  std::shared_ptr<void> awaited(nullptr, [](void*) { RunLoop::main().endAwaited(); });
  ThreadPool::global().execute([decode = std::move(decode), done = std::move(done), awaited]() mutable {
    RunLoop::main().post([answer = decode(), done = std::move(done), awaited = std::move(awaited)]() mutable {
      done(std::move(answer));
    });
  });
}

}  // namespace kit
