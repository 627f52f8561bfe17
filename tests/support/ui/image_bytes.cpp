#include "image_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "kit/graphics/canvas.h"
#include "kit/graphics/image.h"
#include "kit/graphics/jpeg.h"

namespace kstest {

namespace {

kit::ImagePtr picture(kit::Size size, const kit::Color& color) {
  return kit::Image::imageWithSize(size, true, 1, [&](kit::Canvas& c) {
    c.fillRect({0, 0, size.width, size.height}, color);
    c.fillRect({size.width / 4, size.height / 4, size.width / 2, size.height / 2}, kit::Color::white(0.2));
  });
}

void appendBigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void appendChunk(std::string& out, const char* name, const std::string& data) {
  appendBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(name, 4) + data;
  out += typed;
  appendBigEndian(out, static_cast<uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string largePNGBytes(int width, int height, bool black) {
  std::string header;
  appendBigEndian(header, static_cast<uint32_t>(width));
  appendBigEndian(header, static_cast<uint32_t>(height));
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit grey, no interlace
  std::string compressed;
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<unsigned char> row(static_cast<size_t>(width + 7) / 8 + 1, black ? 0x00 : 0xFF);
  row[0] = 0;  // no filter
  std::vector<unsigned char> out(1 << 16);
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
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

std::string pngBytes(kit::Size size, const kit::Color& color) { return picture(size, color)->pngData(); }
std::string jpegBytes(kit::Size size, const kit::Color& color) { return kit::jpegData(*picture(size, color), 0.9); }

}  // namespace kstest
