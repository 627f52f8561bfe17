/*
 * Loads, draws, caches and writes bitmap images held in cairo surfaces. Files, PNG bytes and drawn
 * pictures all end in adopt(), which rejects failed surfaces and brings the rest to one pixel
 * format. Named lookups go through a process-wide registry holding the folder, the cache and the
 * missing-image handler behind one mutex. An Image owns one reference to its surface, and
 * resizable copies share the same pixels.
 */
#include "kit/graphics/image.h"

#include <cairo.h>

#include <cstring>
#include <map>
#include <mutex>

#include "kit/foundation/bundle.h"
#include "kit/foundation/shared.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/screen_scale.h"

namespace kit {

namespace {

// The mutex guards every other field and is not recursive: code holding it must not call
// imagesFolder() or another function that locks it.
struct Registry {
  std::mutex mutex;
  std::filesystem::path folder;
  // Kept apart from folder so that an empty path can be set on purpose.
  bool folderSet = false;
  std::map<std::string, std::shared_ptr<Image>> cache;
  Image::MissingImageHandler missing;
};

Registry& registry() {
  static Registry r;
  // Tests start with the bundle's folder, an empty cache and no handler.
  static std::once_flag once;
  std::call_once(once, [] {
    registerSharedReset([] {
      std::lock_guard lock(r.mutex);
      r.folderSet = false;
      r.folder.clear();
      r.cache.clear();
      r.missing = nullptr;
    });
  });
  return r;
}

std::filesystem::path defaultImagesFolder() { return Bundle::mainBundle()->resourcePath() / "images"; }

struct ReadState {
  const std::string* bytes;
  size_t offset;
};

// Copies the next length bytes for cairo. A request past the end fails without moving the offset,
// and cairo then returns a surface in an error state, which adopt() turns into nullptr.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* st = static_cast<ReadState*>(closure);
  if (st->offset + length > st->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, st->bytes->data() + st->offset, length);
  st->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writePngChunk(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Takes over the caller's reference on each return path: the surface is destroyed, replaced by a
// converted copy or handed to the new Image. Callers must not use it afterwards.
std::shared_ptr<Image> adopt(cairo_surface_t* s, double scale) {
  // Cairo reports a failed load or creation through the surface's status, not through a null
  // pointer.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Normalise to ARGB32 so pixel reads and drawing see one format.
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                       cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    s = argb;
  }
  return std::make_shared<Image>(s, scale);
}

// Candidate files for a name, best first, with their scales.
std::vector<std::pair<std::filesystem::path, double>> candidates(const std::string& name) {
  auto folder = Image::imagesFolder();
  std::vector<std::pair<std::filesystem::path, double>> out;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
    std::string stem = name.substr(0, name.size() - 4);
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) {
      out.push_back({folder / name, 2});
    } else {
      out.push_back({folder / (stem + "@2x.png"), 2});
      out.push_back({folder / name, 1});
    }
  } else {
    out.push_back({folder / (name + "@2x.png"), 2});
    out.push_back({folder / (name + ".png"), 1});
  }
  return out;
}

// candidates() joins the name to the folder as it stands, so imageExists and imageNamed ask this
// first.
bool safeName(const std::string& name) {
  // Names come from code; still, a name never leaves the images folder.
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != "..";
}

}  // namespace

Image::Image(cairo_surface_t* surface, double scale) : Image(surface, scale, scale) {}

// scale_ is declared before verticalScale_ and so is set first, which lets the second fall back on
// it: scales 2 and 0 give 2 and 2, while 0 and 0 give 1 and 1.
Image::Image(cairo_surface_t* surface, double scale, double verticalScale)
    : surface_(surface), scale_(scale > 0 ? scale : 1), verticalScale_(verticalScale > 0 ? verticalScale : scale_) {}

Image::~Image() { cairo_surface_destroy(surface_); }

void Image::setImagesFolder(std::filesystem::path folder) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.folder = std::move(folder);
  r.folderSet = true;
  // The cache is keyed by name alone, so entries from the old folder would answer for the new one.
  // Images already handed out live on through their shared pointers.
  r.cache.clear();
}

std::filesystem::path Image::imagesFolder() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.folderSet ? r.folder : defaultImagesFolder();
}

void Image::setMissingImageHandler(MissingImageHandler handler) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.missing = std::move(handler);
}

// Looks for a regular file without decoding it. The error code overload makes a failed lookup
// count as absent instead of throwing.
bool Image::imageExists(const std::string& name) {
  if (!safeName(name)) return false;
  std::error_code ec;
  for (auto& [path, scale] : candidates(name))
    if (std::filesystem::is_regular_file(path, ec)) return true;
  return false;
}

// Checks the cache, loads with the lock released, then locks again to store. Two threads may
// therefore load the same name at once, and the later one's image stays in the cache. Failures are
// not cached, so each failed call searches again and tells the handler again.
std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (auto it = r.cache.find(name); it != r.cache.end()) return it->second;
  }
  std::shared_ptr<Image> image;
  if (safeName(name)) {
    std::error_code ec;
    for (auto& [path, scale] : candidates(name)) {
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      image = imageWithContentsOfFile(path, scale);
      // A file that exists but does not decode lets the next candidate have its turn.
      if (image) break;
    }
  }
  MissingImageHandler missing;
  {
    std::lock_guard lock(r.mutex);
    if (image) {
      image->name_ = name;
      r.cache[name] = image;
    } else {
      missing = r.missing;
    }
  }
  // Called on a copy after the lock is released, so the handler may itself use the image functions
  // without deadlock.
  if (!image && missing) missing(name);
  return image;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path, double scale) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  return adopt(s, scale);
}

std::shared_ptr<Image> Image::imageWithPNGData(const std::string& bytes, double scale) {
  ReadState st{&bytes, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &st);
  return adopt(s, scale);
}

std::shared_ptr<Image> Image::imageWithSize(Size size, bool opaque, double scale,
                                            const std::function<void(Canvas&)>& draw) {
  if (scale <= 0) scale = mainScreenScale();
  // Part pixels round up, less a hair for floating-point noise: 10.25 points at scale 2 make 21
  // pixels, but a product of 20.0000000001 stays 20. Negative sizes become 0. size() reports the
  // rounded result, here 10.5 points.
  int w = std::max(0, static_cast<int>(std::ceil(size.width * scale - 1e-9)));
  int h = std::max(0, static_cast<int>(std::ceil(size.height * scale - 1e-9)));
  cairo_surface_t* s = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
  if (opaque) {
    // An opaque context starts black, as the platform's does.
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  {
    // The block ends the canvas before the surface is flushed and adopted; for an opaque picture
    // adopt() converts to ARGB32 and gives up this surface.
    Canvas canvas(s, scale);
    if (draw) draw(canvas);
  }
  cairo_surface_flush(s);
  return adopt(s, scale);
}

Size Image::size() const { return {pixelWidth() / scale_, pixelHeight() / verticalScale_}; }
int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

std::shared_ptr<Image> Image::resizableImageWithCapInsets(EdgeInsets insets, ResizingMode mode) const {
  // The constructor takes ownership of a reference, so the copy needs one of its own. The
  // original, which may be the cached image, keeps its settings.
  auto copy = std::make_shared<Image>(cairo_surface_reference(surface_), scale_, verticalScale_);
  copy->name_ = name_;
  copy->capInsets_ = insets;
  copy->resizingMode_ = mode;
  copy->resizable_ = true;
  return copy;
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth(double left, double top) const {
  Size s = size();
  EdgeInsets e;
  e.left = left;
  e.top = top;
  // Leaves a middle of one point: width 21 with a left cap of 10 gives a right cap of 10. A left
  // cap of 0 means no caps across, so the whole width stretches. Too wide a left cap gives 0, not
  // a negative inset.
  e.right = left > 0 ? std::max(0.0, s.width - left - 1) : 0;
  e.bottom = top > 0 ? std::max(0.0, s.height - top - 1) : 0;
  return resizableImageWithCapInsets(e);
}

OptError Image::writePNG(const std::filesystem::path& path) const {
  cairo_status_t st = cairo_surface_write_to_png(surface_, path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) return Error::make("kit.graphics", st, "PNG not written", cairo_status_to_string(st));
  return std::nullopt;
}

std::string Image::pngData() const {
  std::string out;
  cairo_surface_write_to_png_stream(surface_, writePngChunk, &out);
  return out;
}

Color Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clearColor();
  // Cairo may hold back drawing; flushing brings the memory up to date before it is read directly.
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  uint32_t px;
  // ARGB32 is a 32-bit word in the machine's own byte order, so the shifts below hold on any
  // platform. Rows are stride bytes apart, which can be more than width * 4.
  std::memcpy(&px, data + y * stride + x * 4, 4);
  double a = ((px >> 24) & 0xff) / 255.0;
  // Stops here because the division below would be by zero.
  if (a == 0) return Color::rgba(0, 0, 0, 0);
  double r = ((px >> 16) & 0xff) / 255.0, g = ((px >> 8) & 0xff) / 255.0, b = (px & 0xff) / 255.0;
  // Undoes the premultiplication: 0x80400000 has alpha 128/255 and stored red 64/255, which gives
  // red 0.5.
  return Color::rgba(r / a, g / a, b / a, a);
}

}  // namespace kit
