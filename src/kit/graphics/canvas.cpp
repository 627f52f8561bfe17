/*
 * Turns fills, strokes, images, text and layers given in points into cairo calls on one context.
 * That context carries state from call to call (transform, clip, path, source, fill rule, dash),
 * so the drawing code starts a new path and sets its own source before painting, and puts back a
 * fill rule or dash that a later call would inherit. Images pass through one slice routine, whole
 * or as a grid of nine, while text is laid out first and then draws itself back onto the canvas.
 */
#include "kit/graphics/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kit {

// The scale goes in as the first transform, so at scale 2 a length of 10 points covers 20 pixels.
// `scale_` keeps this starting value; later calls to scaleBy or concat don't change it.
Canvas::Canvas(cairo_surface_t* surface, double scale) : cr_(cairo_create(surface)), scale_(scale) {
  cairo_scale(cr_, scale, scale);
}

// Takes a reference of its own, which the destructor drops, so the caller's stays valid. The scale
// is the device length of the horizontal unit vector: under a quarter turn at scale 2, (1, 0)
// becomes (0, 2) and still gives 2.
Canvas::Canvas(cairo_t* cr) : cr_(cairo_reference(cr)) {
  double sx = 1, sy = 0;
  cairo_user_to_device_distance(cr_, &sx, &sy);
  scale_ = std::hypot(sx, sy);
}

Canvas::~Canvas() { cairo_destroy(cr_); }

void Canvas::save() { cairo_save(cr_); }
void Canvas::restore() { cairo_restore(cr_); }
void Canvas::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void Canvas::scaleBy(double sx, double sy) { cairo_scale(cr_, sx, sy); }

// Points pass through `t` first and then through the transform already in place.
void Canvas::concat(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_, &m);
}

// cairo intersects the new clip with the old one, so clips only shrink; a wider one comes back
// through restore. A path left over from earlier would otherwise join the rectangle.
void Canvas::clipToRect(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  cairo_clip(cr_);
}

// The inside of the path is decided by the context's fill rule, which fillPath always leaves at
// winding.
void Canvas::clipToPath(const Path& p) {
  cairo_new_path(cr_);
  p.addTo(cr_);
  cairo_clip(cr_);
}

void Canvas::setSourceColor(const Color& c) {
  if (c.space() == Color::Space::Pattern && c.patternImage()) {
    const Image& img = *c.patternImage();
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(img.surface());
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    // A pattern's matrix maps user space to pattern space, so it multiplies: at image scale 2,
    // point 10 samples pixel 20. Tiles are anchored at the origin of the current coordinates, not
    // at the corner of the shape being filled.
    cairo_matrix_init_scale(&m, img.scale(), img.verticalScale());
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(cr_, pat);
    // The context holds its own reference to the pattern by now.
    cairo_pattern_destroy(pat);
    return;
  }
  cairo_set_source_rgba(cr_, c.red(), c.green(), c.blue(), c.alpha());
}

void Canvas::fillRect(const Rect& r, const Color& c) {
  if (c.isClear()) return;
  setSourceColor(c);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  cairo_fill(cr_);
}

// The line is centred on the rectangle's edge, so a width of 1 reaches half a point outside it.
void Canvas::strokeRect(const Rect& r, const Color& c, double lineWidth) {
  setSourceColor(c);
  cairo_new_path(cr_);
  cairo_set_dash(cr_, nullptr, 0, 0);
  cairo_set_line_width(cr_, lineWidth);
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  cairo_stroke(cr_);
}

// The bounding box of the clip, which may be larger than a clip that isn't rectangular; all zeros
// when the clip is empty.
Rect Canvas::clipExtents() const {
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  return {x0, y0, x1 - x0, y1 - y0};
}

void Canvas::fillPath(const Path& p, const Color& c, bool evenOdd) {
  if (c.isClear()) return;
  setSourceColor(c);
  cairo_new_path(cr_);
  p.addTo(cr_);
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void Canvas::strokePath(const Path& p, const Color& c) {
  if (c.isClear() || p.lineWidth() <= 0) return;
  setSourceColor(c);
  cairo_new_path(cr_);
  p.addTo(cr_);
  p.applyStrokeAttributes(cr_);
  cairo_stroke(cr_);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

void Canvas::clear(const Color& c) {
  cairo_save(cr_);
  // The source operator replaces pixels, alpha included; with the default one, painting a clear
  // colour would change nothing. The restore below brings back the operator and the source.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  setSourceColor(c);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

namespace {

// Draws the part `src` (points of the image) into `dst`.
void drawPart(cairo_t* cr, const Image& img, const Rect& src, const Rect& dst, double alpha, bool tile) {
  // Caps of zero width or height make empty slices, which end here, before the divisions by the
  // destination's size.
  if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0) return;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
  cairo_clip(cr);
  const double s = img.scale(), vs = img.verticalScale();
  // Sample only the part, so stretching never bleeds in its neighbours.
  bool whole = src.x() == 0 && src.y() == 0 && src.size == img.size();
  // Both branches yield one reference to give back, so the destroy below suits either; the pattern
  // keeps its own.
  cairo_surface_t* part = whole ? cairo_surface_reference(img.surface())
                                : cairo_surface_create_for_rectangle(img.surface(), src.x() * s, src.y() * vs,
                                                                     src.width() * s, src.height() * vs);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(part);
  cairo_surface_destroy(part);
  cairo_matrix_t m;
  if (tile) {
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_matrix_init_scale(&m, s, vs);
    // The translation applies before the scale, so the first tile starts at the destination's
    // corner.
    cairo_matrix_translate(&m, -dst.x(), -dst.y());
  } else {
    // For 10 points of source over 40 of destination at image scale 2, the factor is 0.25 * 2 =
    // 0.5, and 40 points span the part's 20 pixels.
    double sx = src.width() / dst.width(), sy = src.height() / dst.height();
    // user point (x, y) -> part pixel ((x - dst.x) * sx * s, ...)
    cairo_matrix_init_scale(&m, s * sx, vs * sy);
    cairo_matrix_translate(&m, -dst.x(), -dst.y());
    // Sampling just past the part repeats its edge pixels instead of fading into transparency.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  }
  cairo_pattern_set_matrix(pat, &m);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD);
  cairo_set_source(cr, pat);
  cairo_paint_with_alpha(cr, alpha);
  cairo_pattern_destroy(pat);
  cairo_restore(cr);
}

// Moves the inner slice edges onto whole device pixels. Two slices that meet
// inside a pixel each cover it only partly, so the background shows through
// as a light seam at fractional scales (a window fitted to the desktop).
void snapInnerEdges(cairo_t* cr, double xd[4], double yd[4]) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0) return;  // turned or sheared: no pixel grid to meet
  // Only the inner edges move; the outer ones stay where the caller put them. At scale 1.5 an edge
  // at 5 points lies at pixel 7.5, rounds to 8 and returns as 5.33 points.
  for (int i = 1; i <= 2; ++i) {
    double x = xd[i], y = yd[i];
    cairo_user_to_device(cr, &x, &y);
    x = std::round(x);
    y = std::round(y);
    cairo_device_to_user(cr, &x, &y);
    xd[i] = std::clamp(x, xd[0], xd[3]);
    yd[i] = std::clamp(y, yd[0], yd[3]);
  }
  // Keeps the edges in order, so the middle slice may become empty but never negative.
  xd[2] = std::max(xd[1], xd[2]);
  yd[2] = std::max(yd[1], yd[2]);
}

}  // namespace

void Canvas::drawImage(const Image& image, const Rect& r, double alpha) {
  Size is = image.size();
  if (!image.isResizable()) {
    drawPart(cr_, image, Rect({0, 0}, is), r, alpha, false);
    return;
  }
  EdgeInsets c = image.capInsets();
  bool tile = image.resizingMode() == Image::ResizingMode::Tile;
  double xs[4] = {0, c.left, is.width - c.right, is.width};
  double ys[4] = {0, c.top, is.height - c.bottom, is.height};
  // Caps shrink proportionally when the destination is smaller than them.
  double fx = std::min(1.0, r.width() / std::max(1e-9, c.left + c.right));
  // With caps of 10 and 10 in a height of 15 the factor is 0.75: each cap takes 7.5 and the middle
  // nothing. The tiny floor avoids dividing by zero when there are no caps.
  double fy = std::min(1.0, r.height() / std::max(1e-9, c.top + c.bottom));
  double xd[4] = {r.x(), r.x() + c.left * fx, r.maxX() - c.right * fx, r.maxX()};
  double yd[4] = {r.y(), r.y() + c.top * fy, r.maxY() - c.bottom * fy, r.maxY()};
  snapInnerEdges(cr_, xd, yd);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      Rect src(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
      Rect dst(xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]);
      // Corners are never tiled; in tile mode the four sides and the centre are.
      drawPart(cr_, image, src, dst, alpha, tile && (i == 1 || j == 1));
    }
  }
}

void Canvas::drawText(const std::string& text, const Rect& r, const TextStyle& style) {
  TextLayout layout(text, style, r.width(), r.height());
  layout.draw(*this, r.origin);
}

// Layers nest, with one alpha kept per cairo group. Pushing a group also saves the context's
// state, so each save made inside a layer needs its restore before the layer ends.
void Canvas::beginTransparencyLayer(double alpha) {
  cairo_push_group(cr_);
  layerAlphas_.push_back(alpha);
}

// The group is painted as one picture, so shapes overlapping inside it don't show through each
// other. An end without a begin does nothing.
void Canvas::endTransparencyLayer() {
  if (layerAlphas_.empty()) return;
  double a = layerAlphas_.back();
  layerAlphas_.pop_back();
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, a);
}

}  // namespace kit
