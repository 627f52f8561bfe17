#include "kit/graphics/jpeg.h"

#include <cairo.h>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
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
  return jpegDataFromRows(w, h, 3, quality, [&](int y, unsigned char* row) {
    const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      // Premultiplied ARGB over white.
      const uint32_t p = px[x];
      const unsigned a = p >> 24;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = (p >> (16 - 8 * c)) & 0xFF;
        row[static_cast<size_t>(x) * 3 + c] = static_cast<unsigned char>(std::min(255u, v + (255 - a)));
      }
    }
  });
}

std::string jpegDataFromRows(int width, int height, int components, double quality,
                             const std::function<void(int y, unsigned char* row)>& fillRow) {
  if (width <= 0 || height <= 0 || (components != 1 && components != 3)) return {};
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * components);
  while (info.next_scanline < info.image_height) {
    fillRow(static_cast<int>(info.next_scanline), row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), outSize);
  std::free(out);
  return bytes;
}

namespace {

// libjpeg's default error handler ends the process; ours jumps back instead.
struct DecodeErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void onDecodeError(j_common_ptr info) { std::longjmp(reinterpret_cast<DecodeErrors*>(info->err)->jump, 1); }
// libjpeg only warns when the bytes end early and fills the rest in grey: a
// cut picture is no picture.
void onDecodeMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) onDecodeError(info);
}

}  // namespace

ImagePtr imageWithJPEGData(const std::string& bytes, double scale) { return imageWithJPEGData(bytes, scale, 8); }

ImagePtr imageWithJPEGData(const std::string& bytes, double scale, int eighths) {
  if (bytes.size() < 4 || eighths < 1 || eighths > 8) return nullptr;
  jpeg_decompress_struct info{};
  DecodeErrors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = onDecodeError;
  errors.mgr.emit_message = onDecodeMessage;
  // Set before the jump point: what the jump may leave behind is freed after it.
  cairo_surface_t* volatile surface = nullptr;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  info.scale_num = static_cast<unsigned>(eighths);
  info.scale_denom = 8;
  jpeg_calc_output_dimensions(&info);
  if (info.output_width > kMaxJPEGSide || info.output_height > kMaxJPEGSide) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  jpeg_start_decompress(&info);
  const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  // A picture decoded smaller keeps its size in points.
  const double pointScale = scale * w / static_cast<double>(info.image_width);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    jpeg_destroy_decompress(&info);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // From libjpeg's own pool, which jpeg_destroy_decompress frees: an error
  // jumps past every destructor of this frame.
  JSAMPROW row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                           static_cast<JDIMENSION>(w * info.output_components), 1)[0];
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    auto* px = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const unsigned char* in = &row[static_cast<size_t>(x) * info.output_components];
      unsigned r, g, b;
      if (cmyk) {
        // Adobe writes CMYK inverted: each stored value is already 255 - ink.
        const unsigned k = in[3];
        r = in[0] * k / 255, g = in[1] * k / 255, b = in[2] * k / 255;
      } else {
        r = in[0], g = in[1], b = in[2];
      }
      px[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  cairo_surface_mark_dirty(surface);
  return std::make_shared<Image>(surface, pointScale);
}

}  // namespace kit
