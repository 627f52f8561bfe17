// links: kit_graphics
// Pictures from outside, from any bytes: the first byte picks the box the
// picture is shown in and whether a JPEG's embedded copy will do, the rest
// is the picture. What decodes is within the
// budget, the side limit and the box (turned, for a JPEG whose Exif
// orientation swaps its sides), and only a format of the list that has a
// decoder decodes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "kit/graphics/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kit::ImageDecodeOptions options;
  switch (data[0] % 5) {
    case 0: break;  // shown nowhere yet: the budget alone
    case 1: options.maxPixels = {120, 120}, options.fit = kit::ImageFit::Cover; break;
    case 2: options.maxPixels = {640, 1136}; break;
    case 3: options.maxPixels = {640, 90}, options.fit = kit::ImageFit::Fill; break;
    default: options.maxPixels = {1, 1}, options.fit = kit::ImageFit::Cover; break;
  }
  options.embeddedThumbnail = data[0] / 5 % 2 == 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const kit::ImageHeader header = kit::readImageHeader(bytes);
  kit::ImagePtr image;
  // Pictures are decoded off the main thread, which is this one.
  std::thread([&] { image = kit::decodeImage(bytes, options); }).join();
  if (!image) return 0;
  if (!kit::isDecodedFormat(header.format)) std::abort();
  const auto [width, height] = kit::decodedPixelSize(header.width, header.height, options);
  const auto [turnedWidth, turnedHeight] = kit::decodedPixelSize(header.height, header.width, options);
  const uint32_t w = uint32_t(image->pixelWidth()), h = uint32_t(image->pixelHeight());
  if (w < 1 || h < 1) std::abort();
  if ((w > width || h > height) && (header.format != kit::ImageFormat::JPEG || w > turnedWidth || h > turnedHeight))
    std::abort();
  if (uint64_t(w) * uint64_t(h) > kit::kMaxImagePixels || std::max(w, h) > kit::kMaxImageSide) std::abort();
  return 0;
}
