/*
 * Walks a TIFF directory to get two things out of a picture's metadata: the orientation value and
 * the embedded thumbnail. The Exif entry points first strip the six-byte prefix, then TIFF::open()
 * settles the byte order that the later reads depend on. Input that does not parse gives
 * orientation 1 or an empty view, not an error.
 */
#include "kit/graphics/exif.h"

namespace kit {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr uint16_t kLongType = 4;
constexpr uint16_t kThumbnailOffsetTag = 0x0201;  // JPEGInterchangeFormat
constexpr uint16_t kThumbnailLengthTag = 0x0202;  // JPEGInterchangeFormatLength
// The length is given because the two NULs would otherwise end the string after four characters.
constexpr std::string_view kExif("Exif\0\0", 6);

// Reads of the TIFF structure in its own byte order; every read is checked
// against the end, so a block that lies about its offsets reads nothing.
struct TIFF {
  std::string_view bytes;
  bool bigEndian;
  // Subtracts instead of adding, so a huge count cannot wrap past the test: in 20 bytes, has(18,
  // 4) fails because 4 > 2. u16 and u32 do no test of their own and need this first.
  bool has(uint64_t at, uint64_t count) const { return at <= bytes.size() && count <= bytes.size() - at; }
  uint16_t u16(size_t at) const {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<uint16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  uint32_t u32(size_t at) const {
    const uint32_t first = u16(at), second = u16(at + 2);
    return bigEndian ? (first << 16 | second) : (second << 16 | first);
  }
  // The byte order read and the first directory's offset; 0 when the
  // header is no TIFF header.
  uint32_t open() {
    if (!has(0, 8)) return 0;
    const std::string_view order = bytes.substr(0, 2);
    if (order != "II" && order != "MM") return 0;
    bigEndian = order == "MM";
    if (u16(2) != 42) return 0;
    const uint32_t directory = u32(4);
    return directory >= 8 && has(directory, 2) ? directory : 0;
  }
};

}  // namespace

ImageOrientation exifOrientation(std::string_view app1) {
  if (app1.substr(0, kExif.size()) != kExif) return 1;
  return tiffOrientation(app1.substr(kExif.size()));
}

ImageOrientation tiffOrientation(std::string_view bytes) {
  TIFF tiff{bytes, false};
  const uint32_t directory = tiff.open();
  if (directory == 0) return 1;
  const uint16_t entries = tiff.u16(directory);
  for (uint32_t i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow a 2-byte count: with the directory at 8, entry 1 starts at 22.
    const uint64_t entry = uint64_t{directory} + 2 + uint64_t{i} * 12;
    if (!tiff.has(entry, 12)) return 1;
    if (tiff.u16(entry) != kOrientationTag) continue;
    if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1) return 1;
    // A SHORT fills the first two bytes of the four-byte value field in either byte order, so u32
    // would misread it.
    const uint16_t value = tiff.u16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<ImageOrientation>(value) : 1;
  }
  return 1;
}

std::string_view exifThumbnail(std::string_view app1) {
  if (app1.substr(0, kExif.size()) != kExif) return {};
  TIFF tiff{app1.substr(kExif.size()), false};
  const uint32_t first = tiff.open();
  if (first == 0) return {};
  // The second directory follows the first's entries' count and entries.
  const uint64_t link = uint64_t{first} + 2 + uint64_t{tiff.u16(first)} * 12;
  if (!tiff.has(link, 4)) return {};
  const uint32_t second = tiff.u32(link);
  // A zero link means no second directory; a link back to the first would take the main picture's
  // entries for the thumbnail's.
  if (second < 8 || second == first || !tiff.has(second, 2)) return {};
  uint64_t offset = 0, length = 0;
  const uint16_t entries = tiff.u16(second);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = uint64_t{second} + 2 + uint64_t{i} * 12;
    if (!tiff.has(entry, 12)) return {};
    const uint16_t tag = tiff.u16(entry), type = tiff.u16(entry + 2);
    if ((tag != kThumbnailOffsetTag && tag != kThumbnailLengthTag) || tiff.u32(entry + 4) != 1) continue;
    if (type != kLongType && type != kShortType) continue;
    const uint32_t value = type == kLongType ? tiff.u32(entry + 8) : tiff.u16(entry + 8);
    (tag == kThumbnailOffsetTag ? offset : length) = value;
  }
  // Offsets count from the TIFF header, not from the start of app1. An entry that was absent or
  // skipped left its 0, which fails here.
  if (offset < 8 || length == 0 || !tiff.has(offset, length)) return {};
  return tiff.bytes.substr(offset, length);
}

}  // namespace kit
