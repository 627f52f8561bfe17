#include "kit/graphics/jpeg.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kit {

std::string jpegData(const Image& image, double quality) {
  cairo_surface_t* surface = image.surface();
  if (!surface) return {};
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (w <= 0 || h <= 0 || !data) return {};

  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  while (info.next_scanline < info.image_height) {
    const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(info.next_scanline) * stride);
    for (int x = 0; x < w; ++x) {
      // Premultiplied ARGB over white.
      const uint32_t p = px[x];
      const unsigned a = p >> 24;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = (p >> (16 - 8 * c)) & 0xFF;
        row[static_cast<size_t>(x) * 3 + c] = static_cast<unsigned char>(std::min(255u, v + (255 - a)));
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), outSize);
  std::free(out);
  return bytes;
}

}  // namespace kit
