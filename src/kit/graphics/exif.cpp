#include "kit/graphics/exif.h"

namespace kit {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

// Reads of the TIFF structure in its own byte order; every read is checked
// against the end, so a block that lies about its offsets reads nothing.
struct TIFF {
  std::string_view bytes;
  bool bigEndian;
  bool has(uint64_t at, uint64_t count) const { return at <= bytes.size() && count <= bytes.size() - at; }
  uint16_t u16(size_t at) const {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<uint16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  uint32_t u32(size_t at) const {
    const uint32_t first = u16(at), second = u16(at + 2);
    return bigEndian ? (first << 16 | second) : (second << 16 | first);
  }
};

}  // namespace

ImageOrientation exifOrientation(std::string_view app1) {
  constexpr std::string_view kExif("Exif\0\0", 6);
  if (app1.substr(0, kExif.size()) != kExif) return 1;
  return tiffOrientation(app1.substr(kExif.size()));
}

ImageOrientation tiffOrientation(std::string_view bytes) {
  TIFF tiff{bytes, false};
  if (!tiff.has(0, 8)) return 1;
  const std::string_view order = tiff.bytes.substr(0, 2);
  if (order != "II" && order != "MM") return 1;
  tiff.bigEndian = order == "MM";
  if (tiff.u16(2) != 42) return 1;
  const uint32_t directory = tiff.u32(4);
  if (directory < 8 || !tiff.has(directory, 2)) return 1;
  const uint16_t entries = tiff.u16(directory);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = uint64_t{directory} + 2 + uint64_t{i} * 12;
    if (!tiff.has(entry, 12)) return 1;
    if (tiff.u16(entry) != kOrientationTag) continue;
    if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1) return 1;
    const uint16_t value = tiff.u16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<ImageOrientation>(value) : 1;
  }
  return 1;
}

}  // namespace kit
