#include "kit/graphics/image_decoder.h"

#include <algorithm>

#include "kit/graphics/jpeg.h"
#include "kit/runtime/thread_check.h"

namespace kit {

namespace {

uint32_t bigEndian16(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
}

uint32_t bigEndian32(std::string_view b, size_t at) { return (bigEndian16(b, at) << 16) | bigEndian16(b, at + 2); }

uint32_t littleEndian16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
}

// The frame size from the first start-of-frame marker; the markers before
// it are skipped by their lengths.
void readJPEGFrame(std::string_view b, ImageHeader& header) {
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return;
    const unsigned marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    const uint32_t length = bigEndian16(b, at + 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || at + 9 > b.size()) return;
      header.height = bigEndian16(b, at + 5);
      header.width = bigEndian16(b, at + 7);
      return;
    }
    if (marker == 0xD9 || marker == 0xDA || length < 2) return;  // the scan (or the end) before any frame
    at += 2 + length;
  }
}

// The smallest eighth at which the picture still covers the side it is
// shown at, within the budget; 0 when even an eighth is over it.
int jpegEighths(const ImageHeader& header, uint32_t shownSide) {
  int best = 0;
  for (int eighths = 1; eighths < 8; ++eighths) {
    const uint64_t w = (uint64_t{header.width} * eighths + 7) / 8, h = (uint64_t{header.height} * eighths + 7) / 8;
    if (w * h > kMaxImagePixels) break;
    best = eighths;
    if (std::max(w, h) >= shownSide) break;
  }
  return best;
}

}  // namespace

ImageHeader readImageHeader(std::string_view bytes) {
  ImageHeader header;
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) {
    header.format = ImageFormat::PNG;
    // The IHDR chunk comes first: length 13, its name, then width and height.
    if (bytes.size() >= 24 && bytes.compare(12, 4, "IHDR") == 0) {
      header.width = bigEndian32(bytes, 16);
      header.height = bigEndian32(bytes, 20);
    }
  } else if (startsWith(bytes, "\xFF\xD8\xFF")) {
    header.format = ImageFormat::JPEG;
    readJPEGFrame(bytes, header);
  } else if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) {
    header.format = ImageFormat::GIF;
    if (bytes.size() >= 10) {
      header.width = littleEndian16(bytes, 6);
      header.height = littleEndian16(bytes, 8);
    }
  }
  return header;
}

ImagePtr decodeImage(const std::string& bytes, const ImageDecodeOptions& options) {
  KS_ASSERT_OFF_MAIN_QUEUE();
  const ImageHeader header = readImageHeader(bytes);
  if (header.width == 0 || header.height == 0) return nullptr;
  const uint64_t pixels = uint64_t{header.width} * header.height;
  switch (header.format) {
    case ImageFormat::PNG:
      // cairo has no scaled PNG decoding: over the budget is refused.
      return pixels <= kMaxImagePixels ? Image::imageWithPNGData(bytes, options.scale) : nullptr;
    case ImageFormat::JPEG: {
      const int eighths = pixels <= kMaxImagePixels ? 8 : jpegEighths(header, options.shownSide);
      return eighths > 0 ? imageWithJPEGData(bytes, options.scale, eighths) : nullptr;
    }
    case ImageFormat::GIF:  // no GIF decoder in the program
    case ImageFormat::Unknown: break;
  }
  return nullptr;
}

}  // namespace kit
