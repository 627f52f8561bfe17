/*
 * Gives litehtml what it asks for while it lays out and paints a page: fonts, text widths,
 * pictures, style sheets, and the drawing itself through pango and cairo. References pass through
 * resolve(), and whatever is read from disk also through bundlePath(), which keeps it under
 * fileRoot_. Remote pictures are asked for once through a callback and handed in later by
 * imageLoaded(), so a layout or paint made before then goes without them. Measuring and drawing
 * share one cached face per size and style, which keeps widths and glyphs in agreement. Clips
 * carry no drawing context of their own, so they work only between beginDrawing() and
 * endDrawing().
 */
#include "kit/web/render/html_container.h"

#include <cairo.h>
#include <litehtml/url.h>
#include <pango/pangocairo.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "kit/foundation/url.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/font.h"
#include "kit/graphics/text.h"

namespace kit {

namespace {

// One face of the one font at one pixel size: its pango description, a
// layout reused for measuring, its metrics and the widths measured so far.
// Faces live for the process; pages use a handful of sizes.
struct Face {
  PangoFontDescription* desc = nullptr;
  // Holds whatever text was set last: text_width() and draw_text() both set their own before using
  // it.
  PangoLayout* layout = nullptr;
  // Whole pixels, since litehtml's font metrics are integers; xHeight is the inked height of an
  // "x".
  int ascent = 0, descent = 0, xHeight = 0;
  double baseline = 0;  // of the layout, in pixels from its top
  // Keyed by the text as litehtml passes it, not by its drawable form, so a hit skips that
  // conversion too.
  std::unordered_map<std::string, int> widths;
};

// Builds a face on first request and returns the same one afterwards. The reference stays good
// because each face has its own allocation that the map never drops. The map and the shared
// layouts have no lock, so fonts must be used from one thread at a time.
Face& faceFor(int size, bool bold, bool italic) {
  static std::map<std::tuple<int, bool, bool>, std::unique_ptr<Face>> faces;
  auto key = std::make_tuple(size, bold, italic);
  auto& slot = faces[key];
  if (slot) return *slot;
  slot = std::make_unique<Face>();
  Face& f = *slot;
  f.desc = (bold ? Font::boldSystemFontOfSize(size) : Font::systemFontOfSize(size)).makeDescription();
  if (italic) pango_font_description_set_style(f.desc, PANGO_STYLE_ITALIC);
  PangoContext* ctx = fonts::context();
  PangoFontMetrics* m = pango_context_get_metrics(ctx, f.desc, pango_context_get_language(ctx));
  f.ascent = static_cast<int>(std::lround(pango_font_metrics_get_ascent(m) / double(PANGO_SCALE)));
  f.descent = static_cast<int>(std::lround(pango_font_metrics_get_descent(m) / double(PANGO_SCALE)));
  pango_font_metrics_unref(m);
  f.layout = pango_layout_new(ctx);
  pango_layout_set_font_description(f.layout, f.desc);
  // One laid out "x" serves twice: its ink gives the x-height and its line gives the baseline.
  pango_layout_set_text(f.layout, "x", 1);
  PangoRectangle ink;
  pango_layout_get_pixel_extents(f.layout, &ink, nullptr);
  // A font that draws nothing for "x" gets half the size instead, so size 16 gives 8.
  f.xHeight = ink.height > 0 ? ink.height : size / 2;
  f.baseline = pango_layout_get_baseline(f.layout) / double(PANGO_SCALE);
  return f;
}

// litehtml's channels run from 0 to 255, cairo's from 0 to 1.
void setColor(cairo_t* cr, const litehtml::web_color& c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// A rectangle with its four corner radii (each an ellipse quarter).
void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, const litehtml::border_radiuses& r) {
  // Appends a quarter ellipse as a unit arc under a scaled matrix. The points are fixed when they
  // are added, so restoring the matrix leaves the path alone. cairo joins the arc to the current
  // point with a straight line, which draws the side leading up to the corner.
  auto corner = [&](double cx, double cy, double rx, double ry, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr);
  };
  // Half the side is the most a radius may take, so two corners on one side never overlap: 30 on a
  // side of 40 becomes 20. Negative radii, which draw_borders() can produce for its inner shape,
  // become 0.
  auto clampR = [&](double v, double limit) { return std::max(0.0, std::min(v, limit / 2)); };
  double tlx = clampR(r.top_left_x, w), tly = clampR(r.top_left_y, h);
  double trx = clampR(r.top_right_x, w), try_ = clampR(r.top_right_y, h);
  double brx = clampR(r.bottom_right_x, w), bry = clampR(r.bottom_right_y, h);
  double blx = clampR(r.bottom_left_x, w), bly = clampR(r.bottom_left_y, h);
  // Without a new sub-path the first arc would be joined by a line to the end of whatever shape is
  // already in the path, as when draw_borders() adds its inner shape.
  cairo_new_sub_path(cr);
  // The outline runs clockwise from the top right. A corner with either radius at 0 is drawn
  // square, because scaling by 0 would put the cairo context into an error state.
  if (trx > 0 && try_ > 0) corner(x + w - trx, y + try_, trx, try_, -M_PI / 2);
  else cairo_move_to(cr, x + w, y);
  if (brx > 0 && bry > 0) corner(x + w - brx, y + h - bry, brx, bry, 0);
  else cairo_line_to(cr, x + w, y + h);
  if (blx > 0 && bly > 0) corner(x + blx, y + h - bly, blx, bly, M_PI / 2);
  else cairo_line_to(cr, x, y + h);
  if (tlx > 0 && tly > 0) corner(x + tlx, y + tly, tlx, tly, M_PI);
  else cairo_line_to(cr, x, y);
  cairo_close_path(cr);
}

bool sameColor(const litehtml::web_color& a, const litehtml::web_color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Looks at the horizontal radii only; roundedRectPath() still squares a corner whose vertical
// radius is 0.
bool hasRadius(const litehtml::border_radiuses& r) {
  return r.top_left_x > 0 || r.top_right_x > 0 || r.bottom_left_x > 0 || r.bottom_right_x > 0;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// What a font handle stands for. The face belongs to the cache in faceFor() and may be shared by
// several handles, so deleting a font drops only this entry.
struct HtmlContainer::FontEntry {
  Face* face;
  int size;
  unsigned decoration;
};

HtmlContainer::HtmlContainer(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

// Defined here, where FontEntry is complete, because destroying the font table destroys its
// entries.
HtmlContainer::~HtmlContainer() = default;

// Makes a reference absolute, or returns "" when it cannot: an empty reference, no base at all, or
// a base without a scheme. A reference with its own scheme ignores the base.
std::string HtmlContainer::resolve(const std::string& src, const std::string& base) const {
  if (src.empty()) return {};
  litehtml::url ref(src);
  if (ref.has_scheme()) return ref.string();
  // A base passed in, such as a style sheet's own URL, goes before the page's.
  const std::string& b = base.empty() ? base_ : base;
  if (b.empty()) return {};
  litehtml::url baseUrl(b);
  if (!baseUrl.has_scheme()) return {};
  return litehtml::resolve(baseUrl, ref).string();
}

// Turns an absolute file URL into a path, or "" unless it names a regular file under fileRoot_.
// Images, linked sheets and imported sheets all come through here before anything is read.
std::string HtmlContainer::bundlePath(const std::string& resolved) const {
  // Without a root no local file is readable at all.
  if (fileRoot_.empty()) return {};
  litehtml::url u(resolved);
  std::string scheme = u.scheme();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
  if (scheme != "file" || (u.has_authority() && u.authority() != "localhost")) return {};
  // Decoded before the path is normalised, so an escaped ".." is resolved like a plain one.
  auto decoded = percentDecode(u.path());
  if (!decoded || decoded->empty()) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  // Both paths have symbolic links and ".." resolved, so the comparison is between real locations
  // and a link pointing out of the root counts as outside.
  fs::path root = fs::weakly_canonical(fileRoot_, ec);
  if (ec) return {};
  fs::path p = fs::weakly_canonical(fs::path(*decoded), ec);
  if (ec) return {};
  auto rel = p.lexically_relative(root);
  // Compared by path component, not by text. With root /app/web, /app/web/img/a.png gives
  // img/a.png and passes, while /app/website/a.css gives ../website/a.css and is refused although
  // the strings share a prefix.
  if (rel.empty() || *rel.begin() == "..") return {};
  // Weak canonicalisation accepts paths that do not exist, so a missing file is caught here, as is
  // a directory or the root itself.
  if (!fs::is_regular_file(p, ec)) return {};
  return p.string();
}

// Returns the picture if it is at hand, and otherwise starts getting it. In images_, no entry
// means never asked for; a null entry means still on its way or not to be had.
ImagePtr HtmlContainer::imageFor(const std::string& src, const std::string& base) {
  std::string resolved = resolve(src, base);
  if (resolved.empty()) return nullptr;
  // A null entry is returned as well, so repeated layouts and paints do not ask again.
  if (auto it = images_.find(resolved); it != images_.end()) return it->second;
  ImagePtr image;
  std::string scheme = litehtml::url(resolved).scheme();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
  if (scheme == "file") {
    if (auto path = bundlePath(resolved); !path.empty()) image = Image::imageWithContentsOfFile(path, 1);
  } else if ((scheme == "http" || scheme == "https") && callbacks_.fetchImage) {
    // The entry must exist before the callback runs: imageLoaded() ignores URLs it does not find,
    // and the callback could answer at once.
    images_[resolved] = nullptr;
    ++pending_;
    // Unlike pending_, this does not fall as answers arrive; only forgetImages() resets it.
    ++requested_;
    callbacks_.fetchImage(resolved);
    return nullptr;
  }
  // Failures are kept too: a missing file, or a scheme that is not handled, is not tried again on
  // every paint.
  images_[resolved] = image;
  return image;
}

// Takes the answer to a fetch, null if it failed; `url` must be the resolved form that fetchImage
// was given. An answer for a URL no longer known, as after forgetImages(), is dropped.
void HtmlContainer::imageLoaded(const std::string& url, ImagePtr image) {
  auto it = images_.find(url);
  if (it == images_.end()) return;
  // A later answer may replace a picture but not erase it, and it does not touch the pending
  // count, which the first one already lowered.
  if (it->second) {
    if (image) it->second = std::move(image);
    return;
  }
  it->second = std::move(image);
  if (pending_ > 0) --pending_;
}

// Only looks, where imageFor() would start a fetch. Null means unknown, pending or failed alike.
ImagePtr HtmlContainer::loadedImage(const std::string& url) const {
  auto it = images_.find(url);
  return it == images_.end() ? nullptr : it->second;
}

void HtmlContainer::forgetImages() {
  images_.clear();
  pending_ = requested_ = 0;
}

// The family name is ignored: every page gets the one system font, bold from weight 600 up, so 500
// is still regular.
litehtml::uint_ptr HtmlContainer::create_font(const litehtml::tchar_t*, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
  // Keeps a page's sizes within what pango can set and bounds how many faces the process-wide
  // cache can collect.
  size = std::clamp(size, 1, 512);
  Face& face = faceFor(size, weight >= 600, italic == litehtml::fontStyleItalic);
  if (fm) {
    fm->ascent = face.ascent;
    fm->descent = face.descent;
    fm->height = face.ascent + face.descent;
    fm->x_height = face.xHeight;
    // Decorated text needs its spaces drawn, or the line would break between words.
    fm->draw_spaces = decoration != litehtml::font_decoration_none;
  }
  // Handles count upwards and are not reused after delete_font().
  litehtml::uint_ptr handle = nextFont_++;
  fonts_[handle] = std::make_unique<FontEntry>(FontEntry{&face, size, decoration});
  return handle;
}

void HtmlContainer::delete_font(litehtml::uint_ptr hFont) { fonts_.erase(hFont); }

// Measures through the face's cache; an unknown handle or null text is 0 wide.
int HtmlContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  auto it = fonts_.find(hFont);
  if (it == fonts_.end() || !text) return 0;
  Face& face = *it->second->face;
  std::string key(text);
  if (auto w = face.widths.find(key); w != face.widths.end()) return w->second;
  // The same conversion as in draw_text(), so the width measured is that of the text drawn.
  const std::string shown = drawableText(key);
  pango_layout_set_text(face.layout, shown.c_str(), static_cast<int>(shown.size()));
  PangoRectangle logical;
  pango_layout_get_extents(face.layout, nullptr, &logical);
  int width = static_cast<int>(std::lround(logical.width / double(PANGO_SCALE)));
  // Faces are never freed, so the cache is emptied once it passes 50000 texts instead of growing
  // with every page.
  if (face.widths.size() > 50000) face.widths.clear();
  face.widths.emplace(std::move(key), width);
  return width;
}

void HtmlContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position& pos) {
  auto it = fonts_.find(hFont);
  if (it == fonts_.end() || !text || !*text) return;
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  const FontEntry& font = *it->second;
  Face& face = *font.face;
  const std::string shown = drawableText(text);
  pango_layout_set_text(face.layout, shown.c_str(), static_cast<int>(shown.size()));
  double baseline = pos.y + face.ascent;
  cairo_save(cr);
  setColor(cr, color);
  // pango places a layout by its top, so it is moved to bring its baseline onto the line litehtml
  // expects. With pos.y 100, ascent 15 and a layout baseline of 14.5, the baseline is 115 and the
  // layout starts at 100.5.
  cairo_move_to(cr, pos.x, baseline - face.baseline);
  pango_cairo_show_layout(cr, face.layout);
  if (font.decoration != litehtml::font_decoration_none) {
    // A sixteenth of the size but at least a pixel: size 32 gives 2, size 12 gives 1.
    double thickness = std::max(1.0, font.size / 16.0);
    cairo_set_line_width(cr, thickness);
    auto line = [&](double y) {
      cairo_move_to(cr, pos.x, y);
      cairo_line_to(cr, pos.x + pos.width, y);
      cairo_stroke(cr);
    };
    // The decorations are bit flags, so one text can carry several lines.
    if (font.decoration & litehtml::font_decoration_underline) line(baseline + std::max(1.0, face.descent / 2.0));
    if (font.decoration & litehtml::font_decoration_linethrough) line(baseline - face.xHeight / 2.0);
    // Moved down by half its thickness, so the stroke stays inside the text's box.
    if (font.decoration & litehtml::font_decoration_overline) line(pos.y + thickness / 2);
  }
  cairo_restore(cr);
}

// Points and CSS pixels are the same unit here; a CSS point is 4/3 pixel.
int HtmlContainer::pt_to_px(int pt) const { return static_cast<int>(std::lround(pt * 4.0 / 3.0)); }

int HtmlContainer::get_default_font_size() const { return 16; }

// Only a name to hand to litehtml; create_font() does not look at it.
const litehtml::tchar_t* HtmlContainer::get_default_font_name() const { return "WenQuanYi Micro Hei"; }

void HtmlContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  const litehtml::position& p = marker.pos;
  if (!marker.image.empty()) {
    // Until the picture arrives, or if it never does, the marker falls through to the plain shape
    // below.
    if (auto image = imageFor(marker.image, marker.baseurl ? marker.baseurl : "")) {
      Canvas canvas(cr);
      canvas.drawImage(*image, Rect(p.x, p.y, p.width, p.height));
      return;
    }
  }
  cairo_save(cr);
  setColor(cr, marker.color);
  double cx = p.x + p.width / 2.0, cy = p.y + p.height / 2.0, r = std::min(p.width, p.height) / 2.0;
  switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
      cairo_set_line_width(cr, 1);
      // The radius is reduced by half the line width so the ring stays within the marker's box: a
      // box of 8 gives a radius of 3.5.
      cairo_arc(cr, cx, cy, std::max(0.5, r - 0.5), 0, 2 * M_PI);
      cairo_stroke(cr);
      break;
    case litehtml::list_style_type_square:
      cairo_rectangle(cr, p.x, p.y, p.width, p.height);
      cairo_fill(cr);
      break;
    // Discs, and any other type that reaches this point.
    default:
      cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
  }
  cairo_restore(cr);
}

// Called for its effect: the picture is read or its fetch started, ready for layout and painting.
void HtmlContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
  if (src) (void)imageFor(src, baseurl ? baseurl : "");
}

// Answers 0 x 0 while the picture is not there, so the page must be laid out again once it
// arrives. The size is the image's own, not its pixel count.
void HtmlContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) {
  sz.width = sz.height = 0;
  if (!src) return;
  if (auto image = imageFor(src, baseurl ? baseurl : "")) {
    sz.width = static_cast<int>(std::lround(image->size().width));
    sz.height = static_cast<int>(std::lround(image->size().height));
  }
}

// Paints the colour first and the picture over it, both inside one clip; a picture not loaded yet
// leaves just the colour.
void HtmlContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  cairo_save(cr);
  if (bg.is_root) {
    // The root's background is the canvas's: it fills the whole page.
    double w = std::max<double>(canvasSize_.width, bg.border_box.x + bg.border_box.width);
    double h = std::max<double>(canvasSize_.height, bg.border_box.y + bg.border_box.height);
    cairo_rectangle(cr, 0, 0, w, h);
  } else if (hasRadius(bg.border_radius)) {
    roundedRectPath(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height, bg.border_radius);
  } else {
    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
  }
  cairo_clip(cr);
  if (bg.color.alpha > 0) {
    setColor(cr, bg.color);
    cairo_paint(cr);
  }
  if (!bg.image.empty() && bg.image_size.width > 0 && bg.image_size.height > 0) {
    if (auto image = imageFor(bg.image, bg.baseurl)) {
      double tw = bg.image_size.width, th = bg.image_size.height;
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image->surface());
      cairo_matrix_t m;
      // A pattern matrix maps from the page to the image, hence the inverted ratio. For an image
      // 200 pixels wide shown 100 wide at position_x 10, page x 60 becomes (60 - 10) * 2 = pixel
      // 100.
      cairo_matrix_init_scale(&m, image->pixelWidth() / tw, image->pixelHeight() / th);
      cairo_matrix_translate(&m, -bg.position_x, -bg.position_y);
      cairo_pattern_set_matrix(pattern, &m);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
      const litehtml::position& box = bg.clip_box;
      double x = box.x, y = box.y, w = box.width, h = box.height;
      switch (bg.repeat) {
        case litehtml::background_repeat_repeat: cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT); break;
        case litehtml::background_repeat_repeat_x:
          cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
          // The pattern itself repeats both ways; narrowing the filled area to one tile's height
          // leaves a single row.
          y = bg.position_y, h = th;
          break;
        case litehtml::background_repeat_repeat_y:
          cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
          x = bg.position_x, w = tw;
          break;
        case litehtml::background_repeat_no_repeat: x = bg.position_x, y = bg.position_y, w = tw, h = th; break;
      }
      cairo_rectangle(cr, x, y, w, h);
      cairo_set_source(cr, pattern);
      cairo_fill(cr);
      // The context holds its own reference to the pattern, so this gives up only ours.
      cairo_pattern_destroy(pattern);
    }
  }
  cairo_restore(cr);
}

// A solid, rounded border that is the same on all sides is filled as one frame; any other is drawn
// side by side with straight edges, whatever its radii.
void HtmlContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& pos,
                                 bool) {
  auto* cr = reinterpret_cast<cairo_t*>(hdc);
  auto visible = [](const litehtml::border& side) {
    return side.width > 0 && side.style != litehtml::border_style_none && side.style != litehtml::border_style_hidden &&
           side.color.alpha > 0;
  };
  double x = pos.x, y = pos.y, w = pos.width, h = pos.height;
  cairo_save(cr);
  bool uniform = b.left.width == b.top.width && b.top.width == b.right.width && b.right.width == b.bottom.width &&
                 b.left.style == b.top.style && b.top.style == b.right.style && b.right.style == b.bottom.style &&
                 sameColor(b.left.color, b.top.color) && sameColor(b.top.color, b.right.color) &&
                 sameColor(b.right.color, b.bottom.color);
  if (uniform && visible(b.top) && hasRadius(b.radius) && b.top.style == litehtml::border_style_solid) {
    // A rounded frame: the outer shape less the inner one.
    double bw = b.top.width;
    roundedRectPath(cr, x, y, w, h, b.radius);
    // The inner curve is tighter by the border's width: radius 10 with width 3 leaves 7. Where the
    // width exceeds the radius, roundedRectPath() squares the inner corner.
    litehtml::border_radiuses inner = b.radius;
    inner.top_left_x -= bw, inner.top_left_y -= bw, inner.top_right_x -= bw, inner.top_right_y -= bw;
    inner.bottom_left_x -= bw, inner.bottom_left_y -= bw, inner.bottom_right_x -= bw, inner.bottom_right_y -= bw;
    roundedRectPath(cr, x + bw, y + bw, w - 2 * bw, h - 2 * bw, inner);
    // Both outlines run the same way round, so the default winding rule would fill the middle as
    // well.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    setColor(cr, b.top.color);
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  // Each side as a trapezoid meeting its neighbours on the diagonals.
  struct Side {
    const litehtml::border& border;
    // Four x, y pairs: the two outer corners, then the two inner ones in the order that closes the
    // shape without crossing.
    double pts[8];
    // The line along the middle of the side, stroked for dotted and dashed borders.
    double lineX0, lineY0, lineX1, lineY1;
  };
  double l = b.left.width, t = b.top.width, r = b.right.width, bo = b.bottom.width;
  // For a 100 x 50 box at 0, 0 with sides 4 wide and a top of 2, the top is (0,0), (100,0),
  // (96,2), (4,2). Its slanted ends are the edges of the left and right sides, so differing
  // colours meet without overlapping.
  Side sides[] = {
      {b.top, {x, y, x + w, y, x + w - r, y + t, x + l, y + t}, x, y + t / 2, x + w, y + t / 2},
      {b.right,
       {x + w, y, x + w, y + h, x + w - r, y + h - bo, x + w - r, y + t},
       x + w - r / 2,
       y,
       x + w - r / 2,
       y + h},
      {b.bottom,
       {x, y + h, x + w, y + h, x + w - r, y + h - bo, x + l, y + h - bo},
       x,
       y + h - bo / 2,
       x + w,
       y + h - bo / 2},
      {b.left, {x, y, x, y + h, x + l, y + h - bo, x + l, y + t}, x + l / 2, y, x + l / 2, y + h},
  };
  for (const Side& s : sides) {
    if (!visible(s.border)) continue;
    setColor(cr, s.border.color);
    if (s.border.style == litehtml::border_style_dotted || s.border.style == litehtml::border_style_dashed) {
      // A single dash length serves for both strokes and gaps: at width 2, dotted is 2 on and 2
      // off, dashed 6 on and 6 off.
      double dash = s.border.style == litehtml::border_style_dotted ? s.border.width : s.border.width * 3;
      cairo_set_dash(cr, &dash, 1, 0);
      cairo_set_line_width(cr, s.border.width);
      cairo_move_to(cr, s.lineX0, s.lineY0);
      cairo_line_to(cr, s.lineX1, s.lineY1);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
      continue;
    }
    // Every other visible style is filled as if it were solid.
    cairo_move_to(cr, s.pts[0], s.pts[1]);
    cairo_line_to(cr, s.pts[2], s.pts[3]);
    cairo_line_to(cr, s.pts[4], s.pts[5]);
    cairo_line_to(cr, s.pts[6], s.pts[7]);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void HtmlContainer::set_caption(const litehtml::tchar_t* caption) { caption_ = caption ? caption : ""; }

// A relative base is joined to the one already set; one that cannot be resolved leaves it
// unchanged.
void HtmlContainer::set_base_url(const litehtml::tchar_t* base_url) {
  if (!base_url) return;
  std::string resolved = resolve(base_url);
  if (!resolved.empty()) base_ = resolved;
}

void HtmlContainer::link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) {
  // Style sheets of the bundle only: a page from the network is shown with
  // its own inline styles and the default sheet.
  const char* rel = el->get_attr("rel");
  const char* href = el->get_attr("href");
  if (!rel || !href || litehtml::t_strcasecmp(rel, "stylesheet") != 0) return;
  std::string resolved = resolve(href);
  std::string path = bundlePath(resolved);
  if (path.empty()) return;
  std::string text = readFile(path);
  const char* media = el->get_attr("media");
  // The sheet's own URL goes along as the base for references inside it.
  doc->add_stylesheet(text.c_str(), resolved.c_str(), media);
}

// The link is passed on as the page wrote it, not resolved.
void HtmlContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
  if (url && callbacks_.anchorClicked) callbacks_.anchorClicked(url);
}

void HtmlContainer::set_cursor(const litehtml::tchar_t*) {}

void HtmlContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  if (tt == litehtml::text_transform_none || text.empty()) return;
  // Case is changed by ICU on Unicode text, so letters outside ASCII change too and the length may
  // differ: "ß" becomes "SS" in upper case.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  if (tt == litehtml::text_transform_uppercase) u.toUpper();
  else if (tt == litehtml::text_transform_lowercase) u.toLower();
  else if (tt == litehtml::text_transform_capitalize) u.replace(0, 1, icu::UnicodeString(u, 0, 1).toUpper());
  text.clear();
  u.toUTF8String(text);
}

// Cuts text into words and spaces, also splitting where a line may break without a space, as in
// Chinese. "ab 中文" with breaks at bytes 3 and 6 gives "ab", a space, "中" and "文".
void HtmlContainer::split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                               const std::function<void(const litehtml::tchar_t*)>& on_space) {
  std::string_view in(text);
  const std::vector<size_t> breaks = lineBreakOffsets(in);
  auto nextBreak = breaks.begin();
  std::string word;
  auto flush = [&] {
    // A break next to a space finds nothing collected, so no empty word is reported.
    if (word.empty()) return;
    on_word(word.c_str());
    word.clear();
  };
  // Going byte by byte is enough: in UTF-8 the bytes of a longer character never equal an ASCII
  // space.
  for (size_t i = 0; i < in.size(); ++i) {
    while (nextBreak != breaks.end() && *nextBreak < i) ++nextBreak;
    // An offset names the first byte of the next word, so the word is ended before that byte is
    // added.
    if (nextBreak != breaks.end() && *nextBreak == i) flush();
    char c = in[i];
    // Each white-space character is a space of its own, as litehtml splits them.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      flush();
      const char space[2] = {c, 0};
      on_space(space);
      continue;
    }
    word += c;
  }
  flush();
}

void HtmlContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
  // Cleared first, so an import that is refused or not found adds nothing.
  text.clear();
  std::string resolved = resolve(url, baseurl);
  std::string path = bundlePath(resolved);
  if (path.empty()) return;
  text = readFile(path);
  // Changed only once a file is found, so that references inside the imported sheet resolve
  // against that sheet.
  baseurl = resolved;
}

void HtmlContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool, bool) {
  // litehtml passes no context with a clip, so the one from beginDrawing() is used; outside a
  // drawing, as during layout, there is nothing to clip.
  if (!drawing_) return;
  // Each clip has its own saved state, so nested clips intersect and del_clip() takes off just the
  // last.
  cairo_save(drawing_);
  ++clipDepth_;
  if (hasRadius(radius)) roundedRectPath(drawing_, pos.x, pos.y, pos.width, pos.height, radius);
  else cairo_rectangle(drawing_, pos.x, pos.y, pos.width, pos.height);
  cairo_clip(drawing_);
}

void HtmlContainer::del_clip() {
  // At depth 0 a restore would undo a state saved by the caller, not by set_clip().
  if (!drawing_ || clipDepth_ == 0) return;
  --clipDepth_;
  cairo_restore(drawing_);
}

// The context is borrowed and must stay valid until endDrawing().
void HtmlContainer::beginDrawing(cairo_t* cr) {
  drawing_ = cr;
  clipDepth_ = 0;
}

// Takes off clips still open, so the caller gets its context back with saves and restores
// balanced.
void HtmlContainer::endDrawing() {
  while (drawing_ && clipDepth_ > 0) del_clip();
  drawing_ = nullptr;
}

void HtmlContainer::get_client_rect(litehtml::position& client) const {
  // Fractions are cut off, not rounded: a viewport 375.5 wide counts as 375.
  client = litehtml::position(0, 0, static_cast<int>(viewport_.width), static_cast<int>(viewport_.height));
}

std::shared_ptr<litehtml::element> HtmlContainer::create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                                 const std::shared_ptr<litehtml::document>&) {
  // Null leaves litehtml to create its own element for the tag.
  return nullptr;
}

void HtmlContainer::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  // The device is reported as large as the viewport, so width and device-width queries agree.
  media.width = media.device_width = static_cast<int>(viewport_.width);
  media.height = media.device_height = static_cast<int>(viewport_.height);
  media.color = 8;
  media.color_index = 0;
  media.monochrome = 0;
  media.resolution = 192;
}

void HtmlContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  // The same for every page, whatever language it declares.
  language = "zh";
  culture = "zh-CN";
}

}  // namespace kit
