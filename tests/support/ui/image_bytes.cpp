/*
 * Makes PNG and JPEG bytes in memory for tests of decoding, size limits and orientation. The plain
 * pictures are drawn on a canvas, while the large ones come from repeated rows, so no full bitmap
 * is needed. The turned ones share TurnedRows, which stores a four-colour picture rotated, and
 * orientationTIFF, which says how to turn it back. A decoder that obeys the orientation gives an
 * image that showsUpright accepts, since both sides take their colours from quadrantColour.
 */
#include "image_bytes.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "kit/graphics/canvas.h"
#include "kit/graphics/exif.h"
#include "kit/graphics/image.h"
#include "kit/graphics/jpeg.h"

namespace kstest {

namespace {

kit::ImagePtr picture(kit::Size size, const kit::Color& color) {
  return kit::Image::imageWithSize(size, true, 1, [&](kit::Canvas& c) {
    c.fillRect({0, 0, size.width, size.height}, color);
    // A dark block covers the middle half: in 40 x 20 it starts at (10, 5) and measures 20 x 10.
    c.fillRect({size.width / 4, size.height / 4, size.width / 2, size.height / 2}, kit::Color::white(0.2));
  });
}

void appendBigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers the four-letter name as well.
void appendChunk(std::string& out, const char* name, const std::string& data) {
  appendBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(name, 4) + data;
  out += typed;
  appendBigEndian(out, static_cast<uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

// Rows are fed to zlib one at a time, so memory holds one row and the compressed output even for
// huge sizes. The width and height needn't be multiples of eight.
std::string largePNGBytes(int width, int height, bool black) {
  std::string header;
  appendBigEndian(header, static_cast<uint32_t>(width));
  appendBigEndian(header, static_cast<uint32_t>(height));
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit grey, no interlace
  std::string compressed;
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  // One bit per pixel, rounded up to whole bytes, plus the filter byte: a width of 10 takes 2 + 1
  // = 3 bytes.
  std::vector<unsigned char> row(static_cast<size_t>(width + 7) / 8 + 1, black ? 0x00 : 0xFF);
  // The fill set this byte too, and 0xFF isn't a valid filter type.
  row[0] = 0;  // no filter
  std::vector<unsigned char> out(1 << 16);
  // The loop makes one pass more than there are rows; the last has no input and finishes the
  // stream.
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // A full output buffer may mean that more is pending, so deflate runs again until it leaves
    // room.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", compressed);
  appendChunk(png, "IEND", {});
  return png;
}

std::string largeJPEGBytes(int width, int height) {
  return kit::jpegDataFromRows(width, height, 1, 0.5,
                               [&](int, unsigned char* grey) { std::fill(grey, grey + width, 0x80); });
}

std::string progressiveJPEGBytes(int width, int height) {
  jpeg_compress_struct info{};
  // libjpeg's standard handler ends the process on a fatal error, so a bad size here wouldn't show
  // as an ordinary test failure.
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // libjpeg allocates the buffer, and the caller must free it once the bytes are copied.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 50, TRUE);
  // This comes after the defaults, which would otherwise reset the scan script.
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, 0x80);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // The buffer pointer and size are final only after this call, so they are read below it.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), outSize);
  std::free(out);
  return bytes;
}

namespace {

// The upright picture's colour at (x, y) of `width` x `height`.
std::array<unsigned char, 3> quadrantColour(int x, int y, int width, int height) {
  // With an odd size the middle belongs to the right or bottom: in a width of 5, x = 2 is already
  // right.
  const bool right = x >= width / 2, bottom = y >= height / 2;
  if (!bottom) return right ? std::array<unsigned char, 3>{0, 255, 0} : std::array<unsigned char, 3>{255, 0, 0};
  return right ? std::array<unsigned char, 3>{255, 255, 255} : std::array<unsigned char, 3>{0, 0, 255};
}

// The stored pixels of the quadrant picture turned as `orientation` says,
// with their size: a row at a time, RGB triples.
struct TurnedRows {
  kit::ImageOrientation orientation;
  int width, height;  // as shown
  // A picture shown as 40 x 20 is stored as 20 x 40 when the orientation swaps its sides.
  int storedWidth() const { return kit::swapsSides(orientation) ? height : width; }
  int storedHeight() const { return kit::swapsSides(orientation) ? width : height; }
  // Goes over the stored pixels and asks where each one is shown, so no stored pixel is left
  // without a colour.
  void fill(int y, unsigned char* row) const {
    for (int x = 0; x < storedWidth(); ++x) {
      uint32_t shownX, shownY;
      kit::orientedPosition(orientation, storedWidth(), storedHeight(), x, y, shownX, shownY);
      const auto c = quadrantColour(int(shownX), int(shownY), width, height);
      std::copy(c.begin(), c.end(), row + x * 3);
    }
  }
};

// Big-endian TIFF with one entry: the orientation.
std::string orientationTIFF(int orientation) {
  // The explicit length keeps the zero bytes inside the literal. With the orientation byte and six
  // zeros the result is 26 bytes, and the last four are the link to a next directory.
  std::string tiff("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19);
  tiff += char(orientation);
  tiff += std::string(6, '\0');
  return tiff;
}

}  // namespace

std::string turnedJPEGBytes(int width, int height, int orientation) {
  const TurnedRows turned{static_cast<kit::ImageOrientation>(orientation), width, height};
  const std::string jpeg = kit::jpegDataFromRows(turned.storedWidth(), turned.storedHeight(), 3, 0.95,
                                                 [&](int y, unsigned char* row) { turned.fill(y, row); });
  const std::string payload = std::string("Exif\0\0", 6) + orientationTIFF(orientation);
  // The segment's length includes its own two bytes: 6 + 26 of payload gives 34. The segment goes
  // right after the JPEG's two-byte start marker.
  std::string app1("\xFF\xE1", 2);
  app1 += char((payload.size() + 2) >> 8);
  app1 += char((payload.size() + 2) & 0xFF);
  return jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2);
}

std::string withEmbeddedCopy(const std::string& jpeg, int orientation, const std::string& copy) {
  // The first directory links to a second, whose two entries point at the
  // copy just after them.
  std::string tiff = orientationTIFF(orientation);
  // Taken before the empty link is cut off. Writing the new link restores the size, so the second
  // directory begins exactly here, at 26.
  const uint32_t second = static_cast<uint32_t>(tiff.size());
  tiff.resize(tiff.size() - 4);
  appendBigEndian(tiff, second);
  tiff += std::string("\0\x02", 2);
  tiff += std::string("\x02\x01\0\x04\0\0\0\x01", 8);
  // Skips the entry count, two 12-byte entries and the closing link: 26 + 2 + 24 + 4 = 56, where
  // the copy is appended.
  appendBigEndian(tiff, second + 2 + 2 * 12 + 4);
  tiff += std::string("\x02\x02\0\x04\0\0\0\x01", 8);
  appendBigEndian(tiff, static_cast<uint32_t>(copy.size()));
  appendBigEndian(tiff, 0);
  tiff += copy;
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::string app1("\xFF\xE1", 2);
  // Two bytes hold the length, so payload plus 2 must not exceed 65535. With 62 bytes before it,
  // the copy can have at most 65471.
  app1 += char((payload.size() + 2) >> 8);
  app1 += char((payload.size() + 2) & 0xFF);
  return jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2);
}

std::string cameraJPEGBytes(int width, int height, int orientation, int copyWidth, int copyHeight, size_t copyCut) {
  const auto stored = [orientation](int w, int h) {
    const TurnedRows turned{static_cast<kit::ImageOrientation>(orientation), w, h};
    return kit::jpegDataFromRows(turned.storedWidth(), turned.storedHeight(), 3, 0.9,
                                 [&](int y, unsigned char* row) { turned.fill(y, row); });
  };
  std::string copy = stored(copyWidth, copyHeight);
  // The cut takes bytes off the end to make a broken copy; a cut larger than the copy leaves it
  // empty. The directory then gives the shortened length.
  copy.resize(copy.size() - std::min(copyCut, copy.size()));
  return withEmbeddedCopy(stored(width, height), orientation, copy);
}

std::string turnedPNGBytes(int width, int height, int orientation) {
  const TurnedRows turned{static_cast<kit::ImageOrientation>(orientation), width, height};
  const int storedWidth = turned.storedWidth(), storedHeight = turned.storedHeight();
  std::string header;
  appendBigEndian(header, static_cast<uint32_t>(storedWidth));
  appendBigEndian(header, static_cast<uint32_t>(storedHeight));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  // Three bytes per pixel plus the filter byte: a stored width of 3 takes 10. The zero fill sets
  // the filter bytes, and the pixels start one byte later.
  const size_t rowBytes = size_t(storedWidth) * 3 + 1;
  std::vector<unsigned char> rows(rowBytes * size_t(storedHeight), 0);  // each row unfiltered
  for (int y = 0; y < storedHeight; ++y) turned.fill(y, &rows[rowBytes * size_t(y) + 1]);
  std::vector<unsigned char> compressed(compressBound(static_cast<uLong>(rows.size())));
  // Holds the room available going in and the length written coming out, which is why the chunk
  // uses it rather than the vector's size.
  uLongf compressedSize = static_cast<uLongf>(compressed.size());
  compress(compressed.data(), &compressedSize, rows.data(), static_cast<uLong>(rows.size()));
  std::string png("\x89PNG\r\n\x1a\n", 8);
  appendChunk(png, "IHDR", header);
  appendChunk(png, "eXIf", orientationTIFF(orientation));
  appendChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(compressed.data()), compressedSize));
  appendChunk(png, "IEND", {});
  return png;
}

testing::AssertionResult showsUpright(const kit::Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  // The centres of the quadrants are sampled, well away from the edges where JPEG blurs colours:
  // for 40 x 20 these are (10, 5), (30, 5), (10, 15) and (30, 15).
  for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
    const int x = int(w * fx), y = int(h * fy);
    const auto want = quadrantColour(x, y, w, h);
    const kit::Color got = image.pixelAt(x, y);
    const double channels[] = {got.red(), got.green(), got.blue()};
    for (int c = 0; c < 3; ++c)
      if (std::abs(channels[c] * 255 - want[c]) > 40)
        return testing::AssertionFailure() << "at " << x << ", " << y << " of " << w << " x " << h << " channel " << c
                                           << " is " << channels[c] * 255 << ", upright " << int(want[c]);
  }
  return testing::AssertionSuccess();
}

std::string pngBytes(kit::Size size, const kit::Color& color) { return picture(size, color)->pngData(); }
std::string jpegBytes(kit::Size size, const kit::Color& color) { return kit::jpegData(*picture(size, color), 0.9); }

}  // namespace kstest
