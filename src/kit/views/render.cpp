// Rendering a view tree through cairo: background, contents, the view's own
// drawing, sublayers, subviews, then the border; alpha as a group; corner
// radius and clipping as a clip path; shadows blurred from the alpha.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "kit/graphics/canvas.h"
#include "kit/graphics/screen_scale.h"
#include "kit/views/image_view.h"
#include "kit/views/window.h"

namespace kit {

namespace {

// Three box blurs in each direction approximate a gaussian.
void boxBlurAlpha(std::vector<float>& a, int w, int h, int radius) {
  if (radius <= 0) return;
  std::vector<float> tmp(a.size());
  auto pass = [&](std::vector<float>& src, std::vector<float>& dst, bool horizontal) {
    int outer = horizontal ? h : w, inner = horizontal ? w : h;
    float norm = 1.0f / (2 * radius + 1);
    for (int o = 0; o < outer; ++o) {
      auto at = [&](int i) -> float& { return horizontal ? src[o * w + i] : src[i * w + o]; };
      auto out = [&](int i) -> float& { return horizontal ? dst[o * w + i] : dst[i * w + o]; };
      float sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < inner) ? at(i) : 0;
      for (int i = 0; i < inner; ++i) {
        out(i) = sum * norm;
        int add = i + radius + 1, sub = i - radius;
        if (add < inner) sum += at(add);
        if (sub >= 0) sum -= at(sub);
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(a, tmp, true);
    pass(tmp, a, false);
  }
}

using Body = std::function<void(Canvas&)>;

// Draws `body` (which paints within `area`, in user space) with a shadow.
void withShadow(Canvas& canvas, const Layer& layer, const Rect& area, const Body& body) {
  cairo_t* cr = canvas.cairo();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  Color sc = layer.shadowColor();
  double alpha = layer.shadowOpacity() * sc.alpha();
  if (alpha <= 0 || m.xy != 0 || m.yx != 0) {
    body(canvas);
    return;
  }
  double sx = std::abs(m.xx), sy = std::abs(m.yy);
  double radius = layer.shadowRadius();
  double margin = radius * 2 + 1;
  Rect box = area.insetBy(-margin, -margin);
  int w = static_cast<int>(std::ceil(box.width() * sx)), h = static_cast<int>(std::ceil(box.height() * sy));
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
    body(canvas);
    return;
  }
  cairo_surface_t* content = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  {
    cairo_t* off = cairo_create(content);
    cairo_scale(off, sx, sy);
    cairo_translate(off, -box.x(), -box.y());
    Canvas offCanvas(off);
    body(offCanvas);
    cairo_destroy(off);
  }
  cairo_surface_flush(content);
  // The shadow: the content's alpha, blurred, in the shadow colour.
  std::vector<float> a(static_cast<size_t>(w) * h);
  const unsigned char* data = cairo_image_surface_get_data(content);
  int stride = cairo_image_surface_get_stride(content);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) a[y * w + x] = data[y * stride + x * 4 + 3] / 255.0f;
  boxBlurAlpha(a, w, h, static_cast<int>(std::lround(radius * sx / 2)));
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  unsigned char* md = cairo_image_surface_get_data(mask);
  int mstride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      md[y * mstride + x] = static_cast<unsigned char>(std::lround(std::clamp(a[y * w + x], 0.0f, 1.0f) * 255));
  cairo_surface_mark_dirty(mask);

  cairo_save(cr);
  cairo_translate(cr, box.x(), box.y());
  cairo_scale(cr, 1 / sx, 1 / sy);
  Size off = layer.shadowOffset();
  cairo_set_source_rgba(cr, sc.red(), sc.green(), sc.blue(), alpha);
  cairo_mask_surface(cr, mask, off.width * sx, off.height * sy);
  cairo_set_source_surface(cr, content, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
  cairo_surface_destroy(content);
}

void renderLayer(Canvas& canvas, Layer& layer);

// What every layer draws in its bounds `b`: background, contents, own
// drawing and children (clipped when it masks), then the border on top.
void layerBody(Canvas& canvas, Layer& layer, const Rect& b, const Body& own, const Body& children) {
  double r = layer.cornerRadius();
  Path outline = r > 0 ? Path::roundedRect(b, r) : Path::rect(b);
  Color bg = layer.backgroundColor();
  if (!bg.isClear()) canvas.fillPath(outline, bg);
  canvas.save();
  if (layer.masksToBounds()) canvas.clipToPath(outline);
  if (layer.contents()) {
    canvas.save();
    if (r > 0) canvas.clipToPath(outline);
    canvas.drawImage(*layer.contents(), b);
    canvas.restore();
  }
  if (own) own(canvas);
  // Sublayers placed above a subview draw among the subviews (children).
  for (auto& sub : std::vector<std::shared_ptr<Layer>>(layer.sublayers()))
    if (!children || !sub->aboveSubview()) renderLayer(canvas, *sub);
  if (children) children(canvas);
  canvas.restore();
  double bw = layer.borderWidth();
  if (bw > 0 && !layer.borderColor().isClear()) {
    Path border = r > 0 ? Path::roundedRect(b.insetBy(bw / 2, bw / 2), std::max(0.0, r - bw / 2))
                        : Path::rect(b.insetBy(bw / 2, bw / 2));
    border.setLineWidth(bw);
    canvas.strokePath(border, layer.borderColor());
  }
}

// Clips to the device pixels that `area` touches, so a group is no larger
// than what it holds; a clip on whole pixels changes no pixel inside it.
void clipToPixelsOf(Canvas& canvas, const Rect& area) {
  cairo_t* cr = canvas.cairo();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0) return;
  double x0 = area.minX(), y0 = area.minY(), x1 = area.maxX(), y1 = area.maxY();
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  const double left = std::floor(std::min(x0, x1)), top = std::floor(std::min(y0, y1));
  cairo_rectangle(cr, left, top, std::ceil(std::max(x0, x1)) - left, std::ceil(std::max(y0, y1)) - top);
  cairo_clip(cr);
  cairo_set_matrix(cr, &m);
}

// `area`, when known, holds everything the body paints.
void composite(Canvas& canvas, Layer& layer, double alpha, const Rect& b, const Body& body,
               const std::optional<Rect>& area = std::nullopt) {
  bool group = alpha < 1;
  if (group) {
    canvas.save();
    if (area) clipToPixelsOf(canvas, *area);
    canvas.beginTransparencyLayer(alpha);
  }
  if (layer.shadowOpacity() > 0 && !layer.masksToBounds()) withShadow(canvas, layer, b, body);
  else body(canvas);
  if (group) {
    canvas.endTransparencyLayer();
    canvas.restore();
  }
}

void renderLayer(Canvas& canvas, Layer& layer) {
  if (layer.isHidden() || layer.opacity() <= 0) return;
  Rect f = layer.frame();
  Rect b({0, 0}, f.size);
  canvas.save();
  canvas.translate(f.x(), f.y());
  AffineTransform t = layer.transform();
  if (!t.isIdentity()) {
    canvas.translate(b.width() / 2, b.height() / 2);
    canvas.concat(t);
    canvas.translate(-b.width() / 2, -b.height() / 2);
  }
  composite(canvas, layer, layer.opacity() * layer.transitionProgress(), b, [&](Canvas& c) {
    layerBody(
        c, layer, b, [&](Canvas& cc) { layer.drawInContext(cc); }, nullptr);
  });
  canvas.restore();
}

void renderContent(Canvas& canvas, View& view, const Rect& b);

// Where a view of bounds `b` paints, in its bounds coordinates, when that
// is known: its bounds when it masks to them; else, with no shadow, no
// sublayer and no shown subview, its bounds and what its drawing reaches.
std::optional<Rect> paintedArea(View& view, const Rect& b) {
  const Layer& layer = *view.layer();
  if (layer.masksToBounds()) return b;
  if (!layer.sublayers().empty() || layer.shadowOpacity() > 0) return std::nullopt;
  for (const auto& sub : view.subviews())
    if (!sub->isHidden()) return std::nullopt;
  if (view.clipsDrawingToBounds()) return b;
  // An image view draws its image where its content mode puts it.
  if (auto image = dynamic_cast<const ImageView*>(&view)) return b.unionWith(image->imageRect());
  return std::nullopt;
}

void renderSubview(Canvas& canvas, View& view) {
  if (view.isHidden() || view.presentationAlpha() <= 0) return;
  Rect b = view.presentationBounds();
  Point c = view.presentationCenter();
  // Long scrolled contents hold many small views out of sight: skip those
  // that cannot reach the area still drawn.
  if (view.transform().isIdentity()) {
    if (auto area = paintedArea(view, b)) {
      double x0, y0, x1, y1;
      cairo_clip_extents(canvas.cairo(), &x0, &y0, &x1, &y1);
      Rect shown(area->x() - b.x() + c.x - b.width() / 2, area->y() - b.y() + c.y - b.height() / 2, area->width(),
                 area->height());
      if (!shown.intersects({x0, y0, x1 - x0, y1 - y0})) return;
    }
  }
  canvas.save();
  canvas.translate(c.x, c.y);
  if (!view.transform().isIdentity()) canvas.concat(view.transform());
  canvas.translate(-b.width() / 2 - b.x(), -b.height() / 2 - b.y());
  renderContent(canvas, view, b);
  canvas.restore();
}

void renderContent(Canvas& canvas, View& view, const Rect& b) {
  Layer& layer = *view.layer();
  const double alpha = view.presentationAlpha() * layer.transitionProgress();
  composite(
      canvas, layer, alpha, b,
      [&](Canvas& c) {
        layerBody(
            c, layer, b,
            [&](Canvas& cc) {
              // A view draws into a backing store of its bounds.
              cc.save();
              if (view.clipsDrawingToBounds()) cc.clipToRect(b);
              view.drawRect(cc, b);
              cc.restore();
            },
            [&](Canvas& cc) {
              auto subs = view.subviews();
              auto layers = layer.sublayers();
              auto renderAbove = [&](const View* anchor) {
                for (auto& l : layers) {
                  auto above = l->aboveSubview();
                  if (!above) continue;
                  bool gone = above->superview().get() != &view;
                  if (anchor ? above.get() == anchor : gone) renderLayer(cc, *l);
                }
              };
              // Those whose subview has left draw under every subview.
              renderAbove(nullptr);
              for (auto& sub : subs) {
                renderSubview(cc, *sub);
                renderAbove(sub.get());
              }
            });
      },
      alpha < 1 ? paintedArea(view, b) : std::nullopt);
}

}  // namespace

void drawViewHierarchy(Canvas& canvas, View& view) {
  if (view.isHidden() && !dynamic_cast<Window*>(&view)) return;
  Rect b = view.presentationBounds();
  canvas.save();
  canvas.translate(-b.x(), -b.y());
  renderContent(canvas, view, b);
  canvas.restore();
}

ImagePtr snapshotView(View& view, double scale) {
  view.layoutIfNeeded();
  if (scale <= 0) scale = mainScreenScale();
  return Image::imageWithSize(view.bounds().size, false, scale, [&](Canvas& c) { drawViewHierarchy(c, view); });
}

}  // namespace kit
