#pragma once
// Bitmap images: PNG resources by name, pictures drawn in a bitmap context,
// stretchable images with cap insets, PNG output. Pixels are cairo ARGB32
// (premultiplied); the size is in points (pixels / scale).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/graphics/color.h"
#include "kit/graphics/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class Canvas;

class Image final : public Object {
 public:
  enum class ResizingMode { Tile, Stretch };

  // The resource "<name>" from the images folder: "<name>@2x.png" (scale 2)
  // is preferred over "<name>.png" (scale 1); a name ending in ".png" is
  // taken as written. Loaded images are cached. Missing: nullptr, and the
  // missing-image handler (tests make it a failure) is told the name.
  static std::shared_ptr<Image> imageNamed(const std::string& name);
  // Whether imageNamed would find a PNG for the name (the handler is not told).
  static bool imageExists(const std::string& name);
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& path, double scale = 1);
  static std::shared_ptr<Image> imageWithPNGData(const std::string& bytes, double scale = 1);
  // A picture drawn in a bitmap context of `size` points at `scale`
  // (0: the main screen's scale). Not opaque: starts transparent.
  static std::shared_ptr<Image> imageWithSize(Size size, bool opaque, double scale,
                                              const std::function<void(Canvas&)>& draw);

  // The bundle's resources/images unless set (tests reset it).
  static void setImagesFolder(std::filesystem::path folder);
  static std::filesystem::path imagesFolder();
  using MissingImageHandler = std::function<void(const std::string& name)>;
  static void setMissingImageHandler(MissingImageHandler handler);

  ~Image() override;
  Image(cairo_surface_t* surface, double scale);  // takes ownership
  // Pixels per point that differ by side: a picture decoded to fill a box
  // of another aspect keeps its own size in points.
  Image(cairo_surface_t* surface, double scale, double verticalScale);

  Size size() const;
  // Pixels per point across; verticalScale() down, the same unless made apart.
  double scale() const { return scale_; }
  double verticalScale() const { return verticalScale_; }
  int pixelWidth() const;
  int pixelHeight() const;
  const std::string& name() const { return name_; }

  // A copy whose drawing stretches (or tiles) the middle and keeps the caps.
  std::shared_ptr<Image> resizableImageWithCapInsets(EdgeInsets insets,
                                                     ResizingMode mode = ResizingMode::Stretch) const;
  // The older form: right cap = width - left - 1, bottom cap = height - top - 1.
  std::shared_ptr<Image> stretchableImageWithLeftCapWidth(double leftCapWidth, double topCapHeight) const;
  EdgeInsets capInsets() const { return capInsets_; }
  ResizingMode resizingMode() const { return resizingMode_; }
  bool isResizable() const { return resizable_; }

  OptError writePNG(const std::filesystem::path& path) const;
  std::string pngData() const;
  // Unpremultiplied colour of one pixel (pixel coordinates); clear outside.
  Color pixelAt(int x, int y) const;

  cairo_surface_t* surface() const { return surface_; }

 private:
  cairo_surface_t* surface_;
  double scale_, verticalScale_;
  std::string name_;
  EdgeInsets capInsets_;
  ResizingMode resizingMode_ = ResizingMode::Stretch;
  bool resizable_ = false;
};

using ImagePtr = std::shared_ptr<Image>;

}  // namespace kit
