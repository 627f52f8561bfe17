#pragma once
// Drawing over cairo, in points: the context a view's drawRect receives and
// the bitmap context of Image::imageWithSize.
#include <memory>
#include <string>

#include "kit/graphics/color.h"
#include "kit/graphics/geometry.h"
#include "kit/graphics/image.h"
#include "kit/graphics/path.h"
#include "kit/graphics/text.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class Canvas {
 public:
  // Draws on an image surface of `scale` pixels per point.
  Canvas(cairo_surface_t* surface, double scale);
  // Wraps a context that already carries its scale.
  explicit Canvas(cairo_t* cr);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cairo() const { return cr_; }
  double scale() const { return scale_; }

  void save();
  void restore();
  void translate(double dx, double dy);
  void scaleBy(double sx, double sy);
  void concat(const AffineTransform& t);

  void clipToRect(const Rect& r);
  void clipToPath(const Path& p);

  void setSourceColor(const Color& c);
  void fillRect(const Rect& r, const Color& c);
  void strokeRect(const Rect& r, const Color& c, double lineWidth = 1);
  void fillPath(const Path& p, const Color& c, bool evenOdd = false);
  void strokePath(const Path& p, const Color& c);
  // The area the clip leaves, in the current coordinates.
  Rect clipExtents() const;
  void clear(const Color& c = Color::clearColor());

  // Draws the image scaled into the rectangle; a resizable image keeps its
  // caps and stretches (or tiles) the rest.
  void drawImage(const Image& image, const Rect& r, double alpha = 1);
  void drawImageAt(const Image& image, Point p, double alpha = 1) { drawImage(image, Rect(p, image.size()), alpha); }
  // Draws text wrapped in the rectangle's width, from its top.
  void drawText(const std::string& text, const Rect& r, const TextStyle& style);

  // Everything drawn until the matching end is composited with the alpha.
  void beginTransparencyLayer(double alpha);
  void endTransparencyLayer();

 private:
  cairo_t* cr_;
  double scale_;
  std::vector<double> layerAlphas_;
};

}  // namespace kit
