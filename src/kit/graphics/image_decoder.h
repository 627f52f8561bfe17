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
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kit/graphics/decode_memory.h"
#include "kit/graphics/image.h"
#include "kit/graphics/image_size.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"

namespace kit {

enum class ImageFormat { Unknown, PNG, JPEG, GIF };

// Every picture format the program knows, in one list: the sniffing, the
// decoder chosen, the extensions a picture folder lists and the fuzz check
// all take it from here. A format added to the enumeration without an entry,
// a header reader or a decoder is pointed at by the compiler (switches over
// the enumeration) and the graphics tests.
struct ImageFormatInfo {
  ImageFormat format;
  std::string_view name;
  std::array<std::string_view, 2> signatures;  // first bytes; an empty one is unused
  std::array<std::string_view, 2> extensions;  // lower case, with the dot
  bool decoded;                                // the program has a decoder for it
};
inline constexpr ImageFormatInfo kImageFormats[] = {
    {ImageFormat::PNG, "PNG", {"\x89PNG\r\n\x1a\n"}, {".png"}, true},
    {ImageFormat::JPEG, "JPEG", {"\xFF\xD8\xFF"}, {".jpg", ".jpeg"}, true},
    {ImageFormat::GIF, "GIF", {"GIF87a", "GIF89a"}, {".gif"}, false},
};
// The entry of a format; nullptr for Unknown.
const ImageFormatInfo* imageFormatInfo(ImageFormat format);
// Whether decodeImage decodes the format.
bool isDecodedFormat(ImageFormat format);
// The format a file name's extension names (any case); Unknown for others.
ImageFormat imageFormatForFileName(std::string_view name);

struct ImageHeader {
  ImageFormat format = ImageFormat::Unknown;
  uint32_t width = 0, height = 0;  // pixels; 0 when the header does not say
};

// The format told by the signature and the size from the PNG IHDR, the
// JPEG SOF or the GIF logical screen, as stored (the picture's Exif
// orientation may turn it when decoded).
ImageHeader readImageHeader(std::string_view bytes);

// Decodes on the calling thread, which must not be the main one (checked in
// Debug builds), upright as the Exif orientation of a JPEG (its APP1
// segment) or a PNG (its eXIf chunk before the pixels) says, within the one
// budget of all decodes at once (decode_memory.h): a decode waits for its
// share. Nothing for what is not a whole picture of a decoded format within
// the budget, nor once options.cancelled is set (checked row by row).
ImagePtr decodeImage(std::string_view bytes, const ImageDecodeOptions& options = {});
// The same for a picture shown whole inside `maxPixels`.
ImagePtr decodeImage(std::string_view bytes, Size maxPixels, double scale = 1);

// A JPEG's embedded Exif copy decoded for `options` as decodeImage would
// use it (upright by the picture's orientation, the picture's size in
// points), whatever options.embeddedThumbnail says; nothing when it has
// none of the picture's shape and nearly the pixels asked for. `bytes` may
// be the file's first part only: the Exif block and the frame's header
// come before the pixels.
ImagePtr decodeEmbeddedThumbnail(std::string_view bytes, const ImageDecodeOptions& options);

// Pictures decoded from their own frames, and from embedded copies, since
// the program started: what tests and benchmarks count.
struct DecodeCounts {
  size_t frames = 0;
  size_t embedded = 0;
};
DecodeCounts decodeCounts();

// Runs `decode` (reading and decoding pictures) on the pool, then `done`
// with its answer on the main queue. Hosts that settle the main loop (a
// headless picture, tests) wait for it, even when the answer is dropped.
// It counts as a decode under way until then (DecodeMemory::Decoding).
template <typename T>
void decodeInBackground(std::function<T()> decode, std::function<void(T)> done) {
  RunLoop::main().beginAwaited();
  std::shared_ptr<DecodeMemory::Decoding> awaited(new DecodeMemory::Decoding, [](DecodeMemory::Decoding* decoding) {
    delete decoding;
    RunLoop::main().endAwaited();
  });
  ThreadPool::global().execute([decode = std::move(decode), done = std::move(done), awaited]() mutable {
    RunLoop::main().post([answer = decode(), done = std::move(done), awaited = std::move(awaited)]() mutable {
      done(std::move(answer));
    });
  });
}

}  // namespace kit
