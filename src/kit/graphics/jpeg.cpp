#include "kit/graphics/jpeg.h"

#include <cairo.h>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/graphics/exif.h"
#include "kit/graphics/image_size.h"
#include "kit/graphics/pixel_averager.h"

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
// libjpeg only warns when the bytes end early, or when a marker comes before
// the scan has filled the frame, and fills the rest in grey: such a stream
// is no picture.
void onDecodeMessage(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC)) onDecodeError(info);
}

// The bytes, then an end-of-image marker where they end: a stream that
// lacks only its own is whole, while one cut inside the frame meets the
// marker before the frame is filled. Reading past it is the early end.
struct EndedSource {
  jpeg_source_mgr manager{};
  bool endGiven = false;
};

constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

boolean giveEnd(j_decompress_ptr info) {
  auto* source = reinterpret_cast<EndedSource*>(info->src);
  if (source->endGiven) WARNMS(info, JWRN_JPEG_EOF);
  source->endGiven = true;
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void skipBytes(j_decompress_ptr info, long count) {
  while (count > 0) {
    if (static_cast<size_t>(count) <= info->src->bytes_in_buffer) {
      info->src->next_input_byte += count;
      info->src->bytes_in_buffer -= static_cast<size_t>(count);
      return;
    }
    count -= static_cast<long>(info->src->bytes_in_buffer);
    giveEnd(info);
  }
}

void noSourceStep(j_decompress_ptr) {}

// What a failed decode leaves behind, freed by its destructor: libjpeg's
// error jumps pass over every destructor of the frames in between.
struct JPEGDecode {
  jpeg_decompress_struct info{};
  DecodeErrors errors{};
  EndedSource source;
  bool created = false;
  cairo_surface_t* surface = nullptr;
  std::optional<PixelAverager> averager;
  ~JPEGDecode() {
    if (created) jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
  }
};

// libjpeg's own memory (a progressive picture keeps every coefficient) is
// bounded too: past it libjpeg fails instead of allocating.
constexpr long kMaxJPEGWorkBytes = static_cast<long>(kMaxImagePixels * 8);

// The orientation of the first Exif block libjpeg kept.
ImageOrientation orientationOf(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    const std::string_view app1(reinterpret_cast<const char*>(m->data), m->data_length);
    if (app1.substr(0, 6) == std::string_view("Exif\0\0", 6)) return exifOrientation(app1);
  }
  return 1;
}

// What libjpeg takes to decode at the chosen output size: every coefficient
// of a picture with several scans (a progressive one), and rows of the
// output's width for its buffers.
size_t libjpegWorkBytes(j_decompress_ptr info) {
  size_t bytes = size_t{2} << 20;
  if (jpeg_has_multiple_scans(info)) {
    for (int c = 0; c < info->num_components; ++c) {
      const jpeg_component_info& component = info->comp_info[c];
      const auto roundUp = [](size_t n, size_t m) { return m ? (n + m - 1) / m * m : n; };
      bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
               roundUp(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
    }
  }
  bytes += size_t{info->output_width} * info->out_color_components * 64;
  return std::min<size_t>(bytes, kMaxJPEGWorkBytes);
}

}  // namespace

ImagePtr imageWithJPEGData(const std::string& bytes, double scale) {
  return decodeJPEG(bytes, scale, [](uint32_t w, uint32_t h, bool swapped) {
    return swapped ? decodedPixelSize(h, w, {}) : decodedPixelSize(w, h, {});
  });
}

ImagePtr decodeJPEG(std::string_view bytes, double scale, const DecodePlan& plan, DecodeMemory* memory,
                    ImageOrientation givenOrientation, const std::atomic<bool>* cancelled) {
  const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
  if (bytes.size() < 4) return nullptr;
  const auto d = std::make_unique<JPEGDecode>();
  jpeg_decompress_struct& info = d->info;
  info.err = jpeg_std_error(&d->errors.mgr);
  d->errors.mgr.error_exit = onDecodeError;
  d->errors.mgr.emit_message = onDecodeMessage;
  if (setjmp(d->errors.jump)) return nullptr;
  jpeg_create_decompress(&info);
  d->created = true;
  info.mem->max_memory_to_use = kMaxJPEGWorkBytes;
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_source_mgr& source = d->source.manager;
  source.init_source = noSourceStep;
  source.fill_input_buffer = giveEnd;
  source.skip_input_data = skipBytes;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = noSourceStep;
  source.next_input_byte = reinterpret_cast<const JOCTET*>(bytes.data());
  source.bytes_in_buffer = bytes.size();
  info.src = &source;
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0)
    return nullptr;
  const ImageOrientation orientation = givenOrientation != 0 ? givenOrientation : orientationOf(info);
  const bool swapped = swapsSides(orientation);
  const auto planned = plan(info.image_width, info.image_height, swapped);
  // The size asked for, as the frame is stored.
  uint32_t width = swapped ? planned.second : planned.first, height = swapped ? planned.first : planned.second;
  if (width == 0 || height == 0) return nullptr;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // The smallest eighth that still covers the size asked for; fewer while
  // what libjpeg would produce is over the budget.
  const auto covers = [&](unsigned eighths) {
    return (uint64_t{info.image_width} * eighths + 7) / 8 >= width &&
           (uint64_t{info.image_height} * eighths + 7) / 8 >= height;
  };
  unsigned eighths = 1;
  while (eighths < 8 && !covers(eighths)) ++eighths;
  for (;; --eighths) {
    if (eighths == 0) return nullptr;
    info.scale_num = eighths;
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    if (uint64_t{info.output_width} * info.output_height <= kMaxImagePixels) break;
  }
  width = std::min<uint32_t>(width, info.output_width);
  height = std::min<uint32_t>(height, info.output_height);
  const uint32_t w = info.output_width;
  // Set aside before any of it is taken; libjpeg fails rather than pass
  // its share.
  const size_t libjpegBytes = libjpegWorkBytes(&info);
  info.mem->max_memory_to_use = static_cast<long>(libjpegBytes);
  if (stopped()) return nullptr;
  if (memory)
    memory->reserve(libjpegBytes + size_t{width} * height * 4 +
                    size_t{w} * (info.output_components + sizeof(uint32_t)));
  const uint32_t shownWidth = swapped ? height : width, shownHeight = swapped ? width : height;
  d->surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(shownWidth), static_cast<int>(shownHeight));
  if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  jpeg_start_decompress(&info);
  d->averager.emplace(w, info.output_height, width, height, cairo_image_surface_get_data(d->surface),
                      cairo_image_surface_get_stride(d->surface), orientation);
  // From libjpeg's own pool, which jpeg_destroy_decompress frees.
  JSAMPROW row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                           static_cast<JDIMENSION>(w * info.output_components), 1)[0];
  auto* argb = static_cast<uint32_t*>(
      (*info.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, size_t{w} * sizeof(uint32_t)));
  while (info.output_scanline < info.output_height) {
    if (stopped()) return nullptr;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) return nullptr;
    for (uint32_t x = 0; x < w; ++x) {
      const unsigned char* in = &row[size_t{x} * info.output_components];
      unsigned r, g, b;
      if (cmyk) {
        // Adobe writes CMYK inverted: each stored value is already 255 - ink.
        const unsigned k = in[3];
        r = in[0] * k / 255, g = in[1] * k / 255, b = in[2] * k / 255;
      } else {
        r = in[0], g = in[1], b = in[2];
      }
      argb[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    d->averager->addRow(argb);
  }
  jpeg_finish_decompress(&info);
  if (!d->averager->complete()) return nullptr;
  cairo_surface_mark_dirty(d->surface);
  // A picture decoded smaller keeps its size in points, upright.
  const double shownSourceWidth = swapped ? info.image_height : info.image_width;
  const double shownSourceHeight = swapped ? info.image_width : info.image_height;
  cairo_surface_t* surface = std::exchange(d->surface, nullptr);
  return std::make_shared<Image>(surface, scale * shownWidth / shownSourceWidth,
                                 scale * shownHeight / shownSourceHeight);
}

}  // namespace kit
