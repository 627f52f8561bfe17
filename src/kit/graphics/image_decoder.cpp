#include "kit/graphics/image_decoder.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "kit/graphics/exif.h"
#include "kit/graphics/jpeg.h"
#include "kit/graphics/pixel_averager.h"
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

// Visits the markers before the scan in order, each with its offset and
// length (its two length bytes and its payload), while `visit` answers true;
// markers without a length are passed over. Ends at the scan, the end of the
// bytes, or a byte that is no marker.
template <typename Visit>
void walkJPEGMarkers(std::string_view b, Visit visit) {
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
    if (!visit(marker, at, length)) return;
    if (marker == 0xD9 || marker == 0xDA || length < 2) return;  // the scan (or the end) before any frame
    at += 2 + length;
  }
}

// The frame size from the first start-of-frame marker.
void readJPEGFrame(std::string_view b, ImageHeader& header) {
  walkJPEGMarkers(b, [&](unsigned marker, size_t at, uint32_t length) {
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!frame) return true;
    if (length >= 7 && at + 9 <= b.size()) {
      header.height = bigEndian16(b, at + 5);
      header.width = bigEndian16(b, at + 7);
    }
    return false;
  });
}

// The payload of the first Exif APP1 segment, as far as the bytes go.
std::string_view jpegExifBlock(std::string_view b) {
  std::string_view block;
  walkJPEGMarkers(b, [&](unsigned marker, size_t at, uint32_t length) {
    if (marker != 0xE1 || length < 2) return true;
    const std::string_view payload = b.substr(at + 4, length - 2);
    if (payload.substr(0, 6) != std::string_view("Exif\0\0", 6)) return true;
    block = payload;
    return false;
  });
  return block;
}

std::atomic<size_t> framesDecoded{0}, copiesDecoded{0};

// What a failed PNG decode leaves behind, freed by its destructor: libpng's
// error jumps pass over every destructor of the frames in between.
struct PNGDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string_view bytes;
  size_t offset = 0;
  cairo_surface_t* surface = nullptr;
  std::optional<PixelAverager> averager;
  std::vector<unsigned char> rows;  // one row, or the whole of an interlaced picture
  std::vector<png_bytep> rowPointers;
  std::vector<uint32_t> argb;
  ~PNGDecode() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (surface) cairo_surface_destroy(surface);
  }
};

void readPNGBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* d = static_cast<PNGDecode*>(png_get_io_ptr(png));
  if (length > d->bytes.size() - d->offset) png_error(png, "the picture ends early");
  std::memcpy(data, d->bytes.data() + d->offset, length);
  d->offset += length;
}

void onPNGError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onPNGWarning(png_structp, png_const_charp) {}

// RGBA rows as premultiplied ARGB.
void premultiply(const unsigned char* in, uint32_t width, uint32_t* out) {
  for (uint32_t x = 0; x < width; ++x, in += 4) {
    const uint32_t a = in[3];
    const auto times = [a](uint32_t v) { return (v * a + 127) / 255; };
    out[x] = a << 24 | times(in[0]) << 16 | times(in[1]) << 8 | times(in[2]);
  }
}

// The orientation of an eXIf chunk libpng read before the pixels; one after
// them comes too late to turn them (and PNG places it before).
ImageOrientation orientationOf(png_structp png, png_infop info) {
  png_uint_32 length = 0;
  png_bytep exif = nullptr;
  if (!(png_get_eXIf_1(png, info, &length, &exif) & PNG_INFO_eXIf) || !exif) return 1;
  return tiffOrientation({reinterpret_cast<const char*>(exif), length});
}

// libpng's reading: the size is the IHDR libpng itself read, told to `plan`
// before any pixel memory; rows are averaged down as they are read and
// turned upright as the eXIf chunk says.
ImagePtr decodePNG(std::string_view bytes, double scale, const DecodePlan& plan, DecodeMemory& memory,
                   const std::atomic<bool>* cancelled) {
  const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
  const auto d = std::make_unique<PNGDecode>();
  d->bytes = bytes;
  d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPNGError, onPNGWarning);
  if (!d->png) return nullptr;
  d->info = png_create_info_struct(d->png);
  if (!d->info) return nullptr;
  if (setjmp(png_jmpbuf(d->png))) return nullptr;
  png_set_read_fn(d->png, d.get(), readPNGBytes);
  // Our budget bounds the sides, not libpng's default of a million pixels.
  png_set_user_limits(d->png, kMaxImagePixels, kMaxImagePixels);
  png_read_info(d->png, d->info);
  const uint32_t sourceWidth = png_get_image_width(d->png, d->info);
  const uint32_t sourceHeight = png_get_image_height(d->png, d->info);
  if (uint64_t{sourceWidth} * sourceHeight > kMaxImagePixels) return nullptr;
  const ImageOrientation orientation = orientationOf(d->png, d->info);
  const bool swapped = swapsSides(orientation);
  const auto planned = plan(sourceWidth, sourceHeight, swapped);
  // The size asked for, as the pixels are stored.
  const uint32_t width = swapped ? planned.second : planned.first;
  const uint32_t height = swapped ? planned.first : planned.second;
  if (width == 0 || height == 0 || width > sourceWidth || height > sourceHeight) return nullptr;
  // Every kind of PNG read as 8-bit RGBA.
  png_set_expand(d->png);
  png_set_strip_16(d->png);
  png_set_gray_to_rgb(d->png);
  png_set_filler(d->png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(d->png);
  png_read_update_info(d->png, d->info);
  if (png_get_rowbytes(d->png, d->info) != size_t{sourceWidth} * 4) return nullptr;
  const size_t rowBytes = size_t{sourceWidth} * 4;
  if (stopped()) return nullptr;
  // The decoded pixels, our rows (all of an interlaced picture) and libpng's
  // own two, set aside before any is taken.
  memory.reserve(size_t{width} * height * 4 + rowBytes * (passes > 1 ? sourceHeight + 1 : 2) + rowBytes * 2 +
                 (size_t{1} << 20));
  const uint32_t shownWidth = swapped ? height : width, shownHeight = swapped ? width : height;
  d->surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(shownWidth), static_cast<int>(shownHeight));
  if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  d->averager.emplace(sourceWidth, sourceHeight, width, height, cairo_image_surface_get_data(d->surface),
                      cairo_image_surface_get_stride(d->surface), orientation);
  d->argb.resize(sourceWidth);
  if (passes > 1) {
    // An interlaced picture is whole only after its last pass.
    d->rows.resize(rowBytes * sourceHeight);
    d->rowPointers.resize(sourceHeight);
    for (uint32_t y = 0; y < sourceHeight; ++y) d->rowPointers[y] = d->rows.data() + y * rowBytes;
    png_read_image(d->png, d->rowPointers.data());
    for (uint32_t y = 0; y < sourceHeight; ++y) {
      if (stopped()) return nullptr;
      premultiply(d->rowPointers[y], sourceWidth, d->argb.data());
      d->averager->addRow(d->argb.data());
    }
  } else {
    d->rows.resize(rowBytes);
    for (uint32_t y = 0; y < sourceHeight; ++y) {
      if (stopped()) return nullptr;
      png_read_row(d->png, d->rows.data(), nullptr);
      premultiply(d->rows.data(), sourceWidth, d->argb.data());
      d->averager->addRow(d->argb.data());
    }
  }
  if (!d->averager->complete()) return nullptr;
  cairo_surface_mark_dirty(d->surface);
  // A picture decoded smaller keeps its size in points, upright.
  const double shownSourceWidth = swapped ? sourceHeight : sourceWidth;
  const double shownSourceHeight = swapped ? sourceWidth : sourceHeight;
  return std::make_shared<Image>(std::exchange(d->surface, nullptr), scale * shownWidth / shownSourceWidth,
                                 scale * shownHeight / shownSourceHeight);
}

}  // namespace

const ImageFormatInfo* imageFormatInfo(ImageFormat format) {
  for (const auto& info : kImageFormats)
    if (info.format == format) return &info;
  return nullptr;
}

bool isDecodedFormat(ImageFormat format) {
  const ImageFormatInfo* info = imageFormatInfo(format);
  return info && info->decoded;
}

ImageFormat imageFormatForFileName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return ImageFormat::Unknown;
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& info : kImageFormats)
    for (std::string_view known : info.extensions)
      if (!known.empty() && known == extension) return info.format;
  return ImageFormat::Unknown;
}

ImageHeader readImageHeader(std::string_view bytes) {
  ImageHeader header;
  for (const auto& info : kImageFormats)
    for (std::string_view signature : info.signatures)
      if (!signature.empty() && startsWith(bytes, signature)) header.format = info.format;
  switch (header.format) {
    case ImageFormat::PNG:
      // The IHDR chunk comes first: length 13, its name, then width and height.
      if (bytes.size() >= 24 && bytes.compare(12, 4, "IHDR") == 0) {
        header.width = bigEndian32(bytes, 16);
        header.height = bigEndian32(bytes, 20);
      }
      break;
    case ImageFormat::JPEG: readJPEGFrame(bytes, header); break;
    case ImageFormat::GIF:
      if (bytes.size() >= 10) {
        header.width = littleEndian16(bytes, 6);
        header.height = littleEndian16(bytes, 8);
      }
      break;
    case ImageFormat::Unknown: break;
  }
  return header;
}

ImagePtr decodeImage(std::string_view bytes, Size maxPixels, double scale) {
  ImageDecodeOptions options;
  options.scale = scale;
  options.maxPixels = maxPixels;
  return decodeImage(bytes, options);
}

ImagePtr decodeImage(std::string_view bytes, const ImageDecodeOptions& options) {
  KS_ASSERT_OFF_MAIN_QUEUE();
  // The quick look tells the format; the library that decodes reads the
  // size, and a stream the two read differently is no picture.
  const ImageHeader header = readImageHeader(bytes);
  // Nothing of a picture no longer wanted is decoded.
  if (header.width == 0 || header.height == 0 || decodeCancelled(options)) return nullptr;
  const DecodePlan plan = [&](uint32_t width, uint32_t height, bool swapped) -> std::pair<uint32_t, uint32_t> {
    if (width != header.width || height != header.height) return {0, 0};
    return swapped ? decodedPixelSize(height, width, options) : decodedPixelSize(width, height, options);
  };
  if (options.embeddedThumbnail && header.format == ImageFormat::JPEG)
    if (ImagePtr copy = decodeEmbeddedThumbnail(bytes, options)) return copy;
  DecodeMemory memory;
  ++framesDecoded;
  const std::atomic<bool>* cancelled = options.cancelled.get();
  switch (header.format) {
    case ImageFormat::PNG: return decodePNG(bytes, options.scale, plan, memory, cancelled);
    case ImageFormat::JPEG: return decodeJPEG(bytes, options.scale, plan, &memory, 0, cancelled);
    case ImageFormat::GIF:  // no GIF decoder in the program
    case ImageFormat::Unknown: break;
  }
  return nullptr;
}

ImagePtr decodeEmbeddedThumbnail(std::string_view bytes, const ImageDecodeOptions& options) {
  KS_ASSERT_OFF_MAIN_QUEUE();
  const ImageHeader picture = readImageHeader(bytes);
  if (picture.format != ImageFormat::JPEG || picture.width == 0 || picture.height == 0) return nullptr;
  const std::string_view block = jpegExifBlock(bytes);
  const std::string_view copy = exifThumbnail(block);
  const ImageHeader small = readImageHeader(copy);
  if (small.format != ImageFormat::JPEG || small.width == 0 || small.height == 0) return nullptr;
  // The picture's shape to within a pixel or so: a copy padded out to
  // another shape would show its bars.
  if (std::abs(double(small.width) * picture.height - double(small.height) * picture.width) >
      1.5 * std::max(picture.width, picture.height))
    return nullptr;
  const ImageOrientation orientation = exifOrientation(block);
  const bool swapped = swapsSides(orientation);
  const uint32_t shownWidth = swapped ? picture.height : picture.width;
  const uint32_t shownHeight = swapped ? picture.width : picture.height;
  const uint32_t smallWidth = swapped ? small.height : small.width;
  const uint32_t smallHeight = swapped ? small.width : small.height;
  const auto [wantedWidth, wantedHeight] = decodedPixelSize(shownWidth, shownHeight, options);
  // Nearly the pixels asked for: a little short is not seen at a
  // thumbnail's size (a camera's 160 x 120 for a cell of 200 x 150).
  if (uint64_t{smallWidth} * 4 < uint64_t{wantedWidth} * 3 || uint64_t{smallHeight} * 4 < uint64_t{wantedHeight} * 3)
    return nullptr;
  const double shrink = std::min({1.0, double(smallWidth) / wantedWidth, double(smallHeight) / wantedHeight});
  const auto side = [&](uint32_t wanted, uint32_t most) {
    return std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(wanted * shrink)), 1, most);
  };
  const uint32_t width = side(wantedWidth, smallWidth), height = side(wantedHeight, smallHeight);
  DecodeMemory memory;
  const ImagePtr decoded = decodeJPEG(
      copy, options.scale,
      [&](uint32_t w, uint32_t h, bool) -> std::pair<uint32_t, uint32_t> {
        if (w != small.width || h != small.height) return {0, 0};
        return {width, height};
      },
      &memory, orientation);
  if (!decoded || !decoded->surface()) return nullptr;
  ++copiesDecoded;
  // The picture's own size in points, as its frame decoded this small has.
  return std::make_shared<Image>(cairo_surface_reference(decoded->surface()),
                                 options.scale * decoded->pixelWidth() / shownWidth,
                                 options.scale * decoded->pixelHeight() / shownHeight);
}

DecodeCounts decodeCounts() { return {framesDecoded.load(), copiesDecoded.load()}; }

}  // namespace kit
