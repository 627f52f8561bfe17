#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kit/graphics/exif.h"
#include "kit/graphics/image_decoder.h"
#include "kit/graphics/image_size.h"
#include "kit/graphics/pixel_averager.h"

namespace {

using kit::ImageFit;

// Each fit decoded to the pixels it is drawn at on each side, within the
// budget and the side limit: a shape unlike the box's must not be held far
// larger than drawn on one side.
TEST(PictureSize, EachFitIsDecodedToTheSizeItIsDrawn) {
  struct Case {
    const char* name;
    uint32_t width, height;
    kit::Size box;
    ImageFit fit;
    uint32_t decodedWidth, decodedHeight;
  } cases[] = {
      // Three times wider than the box: fit and cover differ by 3x.
      {"a wide picture fitted", 3000, 1000, {600, 600}, ImageFit::Inside, 600, 200},
      {"a wide picture covering", 3000, 1000, {600, 600}, ImageFit::Cover, 1800, 600},
      {"a tall picture fitted", 1000, 3000, {600, 600}, ImageFit::Inside, 200, 600},
      {"a panorama stretched", 12000, 1000, {640, 320}, ImageFit::Fill, 640, 320},
      {"a thread of pixels stretched", 1, 100000, {160, 160}, ImageFit::Fill, 1, 160},
      {"a stretched picture smaller than its box", 100, 50, {640, 320}, ImageFit::Fill, 100, 50},
      {"stretched past the side limit", 100000, 100, {20000, 50}, ImageFit::Fill, 8192, 8},
      {"shown nowhere yet", 8192, 4096, {}, ImageFit::Inside, 5792, 2896},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::ImageDecodeOptions options;
    options.maxPixels = c.box;
    options.fit = c.fit;
    const auto [w, h] = kit::decodedPixelSize(c.width, c.height, options);
    EXPECT_EQ(w, c.decodedWidth);
    EXPECT_EQ(h, c.decodedHeight);
    EXPECT_LE(uint64_t{w} * h, kit::kMaxImagePixels);
  }
}

// Every target pixel is the exact mean of the block of source pixels it
// covers, whether the blocks divide evenly or not, and whatever the turn.
TEST(PictureSize, TheBoxFilterAveragesExactlyTheRowsAndColumnsOfEachBlock) {
  struct Case {
    uint32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
  } cases[] = {{4, 6, 2, 3}, {7, 7, 3, 3}, {5, 9, 5, 2}, {9, 4, 2, 4}, {3, 3, 3, 3}, {1, 10, 1, 3}};
  // A value of its own in each channel for each row and column.
  const auto source = [](uint32_t x, uint32_t y) { return 0xFF000000u | (y * 20) << 16 | (x * 20) << 8 | (x + y); };
  for (const auto& c : cases) {
    for (kit::ImageOrientation orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << c.sourceWidth << " x " << c.sourceHeight << " to " << c.targetWidth << " x "
                                      << c.targetHeight << ", orientation " << int(orientation));
      const bool swapped = kit::swapsSides(orientation);
      const uint32_t shownWidth = swapped ? c.targetHeight : c.targetWidth;
      const uint32_t shownHeight = swapped ? c.targetWidth : c.targetHeight;
      std::vector<uint32_t> target(size_t{shownWidth} * shownHeight, 0);
      kit::PixelAverager averager(c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight,
                                  reinterpret_cast<unsigned char*>(target.data()), int(shownWidth * 4), orientation);
      std::vector<uint32_t> row(c.sourceWidth);
      for (uint32_t y = 0; y < c.sourceHeight; ++y) {
        EXPECT_FALSE(averager.complete());
        for (uint32_t x = 0; x < c.sourceWidth; ++x) row[x] = source(x, y);
        averager.addRow(row.data());
      }
      EXPECT_TRUE(averager.complete());
      for (uint32_t ty = 0; ty < c.targetHeight; ++ty) {
        for (uint32_t tx = 0; tx < c.targetWidth; ++tx) {
          const uint32_t x0 = tx * c.sourceWidth / c.targetWidth, x1 = (tx + 1) * c.sourceWidth / c.targetWidth;
          const uint32_t y0 = ty * c.sourceHeight / c.targetHeight, y1 = (ty + 1) * c.sourceHeight / c.targetHeight;
          uint32_t sums[3] = {}, area = (x1 - x0) * (y1 - y0);
          for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
              for (int k = 0; k < 3; ++k) sums[k] += (source(x, y) >> (16 - 8 * k)) & 0xFF;
          uint32_t want = 0xFF000000u;
          for (int k = 0; k < 3; ++k) want |= ((sums[k] + area / 2) / area) << (16 - 8 * k);
          uint32_t sx, sy;
          kit::orientedPosition(orientation, c.targetWidth, c.targetHeight, tx, ty, sx, sy);
          EXPECT_EQ(target[size_t{sy} * shownWidth + sx], want) << "target " << tx << ", " << ty;
        }
      }
    }
  }
}

// The Exif block of a camera's JPEG in either byte order; anything that
// is not a whole orientation entry is upright.
TEST(PictureSize, TheExifOrientationIsReadFromEitherByteOrderAndNothingElse) {
  const auto block = [](bool bigEndian, uint16_t type, uint32_t count, uint16_t value, uint32_t directory = 8) {
    std::string b("Exif\0\0", 6);
    const auto u16 = [&](uint16_t v) {
      b += bigEndian ? char(v >> 8) : char(v & 0xFF);
      b += bigEndian ? char(v & 0xFF) : char(v >> 8);
    };
    const auto u32 = [&](uint32_t v) {
      u16(uint16_t(bigEndian ? v >> 16 : v));
      u16(uint16_t(bigEndian ? v : v >> 16));
    };
    b += bigEndian ? "MM" : "II";
    u16(42);
    u32(directory);
    u16(2);
    u16(0x010F), u16(2), u32(4), u32(0);  // the camera's make, skipped
    u16(0x0112), u16(type), u32(count), u16(value), u16(0);
    u32(0);
    return b;
  };
  struct Case {
    const char* name;
    std::string app1;
    int orientation;
  } cases[] = {
      {"little-endian 6", block(false, 3, 1, 6), 6},
      {"big-endian 8", block(true, 3, 1, 8), 8},
      {"big-endian 3", block(true, 3, 1, 3), 3},
      {"a value past 8", block(true, 3, 1, 9), 1},
      {"no orientation at all", block(true, 3, 1, 0), 1},
      {"a long instead of a short", block(false, 4, 1, 6), 1},
      {"two values", block(false, 3, 2, 6), 1},
      {"a directory past the end", block(false, 3, 1, 6, 4000), 1},
      {"cut inside the entry", block(false, 3, 1, 6).substr(0, 30), 1},
      {"not Exif", "XMP\0" + block(false, 3, 1, 6).substr(4), 1},
      {"empty", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kit::exifOrientation(c.app1), c.orientation);
  }
}

// The embedded copy is what the second directory points at, and nothing
// when any offset or count it takes lies outside the block.
TEST(PictureSize, TheEmbeddedCopyIsReadOnlyFromInsideTheBlock) {
  const std::string copy = "\xFF\xD8 a copy \xFF\xD9";
  // Little-endian: a first directory of one entry, linked to a second of
  // the copy's offset and length; the copy after it.
  const auto block = [&](uint32_t link, uint32_t offset, uint32_t length, size_t keep = std::string::npos) {
    std::string b("Exif\0\0II\x2A\0\x08\0\0\0", 14);
    const auto u16 = [&](uint16_t v) { b += char(v & 0xFF), b += char(v >> 8); };
    const auto u32 = [&](uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); };
    u16(1), u16(0x0112), u16(3), u32(1), u32(6), u32(link);
    u16(2), u16(0x0201), u16(4), u32(1), u32(offset), u16(0x0202), u16(4), u32(1), u32(length), u32(0);
    b += copy;
    return b.substr(0, keep);
  };
  const uint32_t copyAt = 26 + 2 + 24 + 4;
  const auto length = static_cast<uint32_t>(copy.size());
  struct Case {
    const char* name;
    std::string app1;
    std::string copy;
  } cases[] = {
      {"whole", block(26, copyAt, length), copy},
      {"no second directory", block(0, copyAt, length), ""},
      {"the second directory past the end", block(4000, copyAt, length), ""},
      {"the second directory is the first", block(8, copyAt, length), ""},
      {"the copy past the end", block(26, copyAt + 1, length), ""},
      {"a length past the end", block(26, copyAt, 0xFFFFFFF0u), ""},
      {"an offset far past the end", block(26, 0xFFFFFFF0u, length), ""},
      {"no length", block(26, copyAt, 0), ""},
      {"cut inside the copy", block(26, copyAt, length, 6 + copyAt + length - 1), ""},
      {"not Exif", "XMP\0" + block(26, copyAt, length).substr(4), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kit::exifThumbnail(c.app1), c.copy);
  }
}

// The one list of formats: each format is in it once, its signature tells
// it, and a format that decodes is named by its file extensions.
TEST(PictureSize, EveryFormatIsOneEntryOfTheList) {
  std::set<kit::ImageFormat> listed;
  for (const auto& info : kit::kImageFormats) {
    SCOPED_TRACE(std::string(info.name));
    EXPECT_TRUE(listed.insert(info.format).second);
    EXPECT_NE(info.format, kit::ImageFormat::Unknown);
    EXPECT_EQ(kit::imageFormatInfo(info.format), &info);
    EXPECT_EQ(kit::isDecodedFormat(info.format), info.decoded);
    ASSERT_FALSE(info.signatures[0].empty());
    for (std::string_view signature : info.signatures) {
      if (signature.empty()) continue;
      EXPECT_EQ(kit::readImageHeader(std::string(signature) + "rest").format, info.format);
    }
    ASSERT_FALSE(info.extensions[0].empty());
    for (std::string_view extension : info.extensions) {
      if (extension.empty()) continue;
      std::string upper = "PICTURE" + std::string(extension);
      for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(kit::imageFormatForFileName("picture" + std::string(extension)), info.format);
      EXPECT_EQ(kit::imageFormatForFileName(upper), info.format);
    }
  }
  // Every value of the enumeration but Unknown.
  EXPECT_EQ(listed.size(), size_t(kit::ImageFormat::GIF));
  EXPECT_EQ(kit::imageFormatInfo(kit::ImageFormat::Unknown), nullptr);
  EXPECT_EQ(kit::imageFormatForFileName("notes.txt"), kit::ImageFormat::Unknown);
  EXPECT_EQ(kit::imageFormatForFileName("png"), kit::ImageFormat::Unknown);
}

}  // namespace
