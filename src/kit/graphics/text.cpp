/*
 * Lays out text with Pango and paints it through cairo. The constructor works in a fixed order:
 * font, text and width, then a count of the natural lines, then the line and height limits, and
 * last the size that shows. Drawing reuses that layout and clips off lines past the limit, while
 * the measuring functions build a layout just for its numbers.
 */
#include "kit/graphics/text.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "kit/graphics/canvas.h"

namespace kit {

namespace {

bool truncates(LineBreakMode m) {
  return m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateTail || m == LineBreakMode::TruncateMiddle;
}

PangoEllipsizeMode ellipsizeFor(LineBreakMode m) {
  switch (m) {
    case LineBreakMode::TruncateHead: return PANGO_ELLIPSIZE_START;
    case LineBreakMode::TruncateMiddle: return PANGO_ELLIPSIZE_MIDDLE;
    case LineBreakMode::TruncateTail: return PANGO_ELLIPSIZE_END;
    default: return PANGO_ELLIPSIZE_NONE;
  }
}

}  // namespace

// The one font every render uses maps the degree signs to blank glyphs; they
// are drawn as their compatibility forms, a degree sign and the letter. Both
// forms take three bytes, so byte offsets into the text stay the same.
std::string drawableText(const std::string& text) {
  static const std::pair<std::string_view, std::string_view> kForms[] = {{"\u2103", "\u00b0C"}, {"\u2109", "\u00b0F"}};
  std::string out = text;
  for (const auto& [sign, form] : kForms) {
    for (size_t at = out.find(sign); at != std::string::npos; at = out.find(sign, at + form.size()))
      out.replace(at, sign.size(), form);
  }
  return out;
}

// Byte offsets, not character counts, at which a new line may start: two Chinese characters of
// three bytes each give 3. The start and end of the text are left out. Empty text, invalid UTF-8
// or a length that doesn't fit Pango's int gives an empty list.
std::vector<size_t> lineBreakOffsets(std::string_view text) {
  std::vector<size_t> offsets;
  if (text.empty() || text.size() > size_t(INT32_MAX)) return offsets;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return offsets;
  const glong chars = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  // The rules pango wraps every text layout by.
  std::vector<PangoLogAttr> attrs(static_cast<size_t>(chars) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_from_string("zh-cn"), attrs.data(),
                      static_cast<int>(attrs.size()));
  const char* p = text.data();
  for (glong i = 0; i < chars; ++i, p = g_utf8_next_char(p))
    if (i > 0 && attrs[static_cast<size_t>(i)].is_line_break) offsets.push_back(static_cast<size_t>(p - text.data()));
  return offsets;
}

TextLayout::TextLayout(const std::string& text, const TextStyle& style, double width, double maxHeight)
    : style_(style), width_(width) {
  layout_ = pango_layout_new(fonts::context());
  PangoFontDescription* desc = style.font.makeDescription();
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);
  const std::string shown = drawableText(text);
  pango_layout_set_text(layout_, shown.c_str(), static_cast<int>(shown.size()));
  if (shown.find('\t') != std::string::npos) {
    // Tab stops every 28 points, as the platform sets them, not pango's eight spaces.
    PangoTabArray* tabs = pango_tab_array_new(1, TRUE);
    // One stop is enough: Pango repeats the last gap, so the stops fall at 28, 56, 84 and so on.
    pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, 28);
    pango_layout_set_tabs(layout_, tabs);
    pango_tab_array_free(tabs);
  }
  if (style.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout_, attrs);
    pango_attr_list_unref(attrs);
  }
  // Without a positive width, only line breaks in the text itself start new lines.
  bool wraps = width > 0;
  if (wraps) {
    pango_layout_set_width(layout_, static_cast<int>(std::floor(width * PANGO_SCALE)));
    pango_layout_set_wrap(layout_,
                          style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  }
  switch (style.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout_, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Justified: pango_layout_set_justify(layout_, TRUE); break;
    default: pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT); break;
  }
  // Counted after the width and wrapping are set but before any ellipsis, which would lower the
  // count; `truncated_` below compares against it.
  naturalLines_ = pango_layout_get_line_count(layout_);

  // Lines that may show: the line limit and the height limit.
  int maxLines = style.numberOfLines > 0 ? style.numberOfLines : naturalLines_;
  if (maxHeight > 0 && naturalLines_ > 0) {
    double lineH = style.font.lineHeight();
    // A height of 50 with lines of 20 fits 2. The 0.01 keeps a height that is a hair short from
    // losing a line, and one line is allowed however small the height.
    int fit = std::max(1, static_cast<int>(std::floor((maxHeight + 0.01) / lineH)));
    maxLines = std::min(maxLines, fit);
  }
  if (truncates(style.lineBreakMode) && wraps) {
    pango_layout_set_ellipsize(layout_, ellipsizeFor(style.lineBreakMode));
    // Pango takes a negative height as a number of lines for each paragraph, so text with several
    // paragraphs can still have more than maxLines. The count is therefore limited again below.
    pango_layout_set_height(layout_, -maxLines);
  } else if (truncates(style.lineBreakMode) && maxLines == 1) {
    // One line of unlimited width never needs an ellipsis.
  }
  lines_ = std::min(pango_layout_get_line_count(layout_), maxLines);
  truncated_ = lines_ < naturalLines_ || pango_layout_is_ellipsized(layout_);

  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  double w = logical.width / double(PANGO_SCALE);
  double h = logical.height / double(PANGO_SCALE);
  if (lines_ < pango_layout_get_line_count(layout_)) {
    // Height of the first lines_ lines only; the rest are cut off.
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    int y1 = 0;
    double maxW = 0;
    // Ends with y1 at the bottom of the last line that shows and maxW at the widest of those
    // lines.
    for (int i = 0; i < lines_; ++i) {
      PangoRectangle lr;
      pango_layout_iter_get_line_extents(it, nullptr, &lr);
      y1 = lr.y + lr.height;
      maxW = std::max(maxW, lr.width / double(PANGO_SCALE));
      if (!pango_layout_iter_next_line(it)) break;
    }
    pango_layout_iter_free(it);
    h = y1 / double(PANGO_SCALE);
    w = maxW;
    clipHeight_ = h;
  }
  // Pango gives even empty text the height of a line; with a zero size, `draw` returns at once.
  if (text.empty()) h = 0, w = 0;
  size_ = {w, h};
}

TextLayout::~TextLayout() { g_object_unref(layout_); }

void TextLayout::draw(Canvas& canvas, Point origin, const Color& color) const {
  if (size_.height <= 0) return;
  // Text wholly outside the clip (a label scrolled away) is not shaped onto
  // the surface at all.
  PangoRectangle ink;
  pango_layout_get_extents(layout_, &ink, nullptr);
  // Ink can reach outside the logical box, so the test uses the ink extents, grown by 1 on each
  // side.
  const Rect inked = Rect(origin.x + double(ink.x) / PANGO_SCALE, origin.y + double(ink.y) / PANGO_SCALE,
                          double(ink.width) / PANGO_SCALE, double(ink.height) / PANGO_SCALE)
                         .insetBy(-1, -1);
  if (!inked.intersects(canvas.clipExtents())) return;
  cairo_t* cr = canvas.cairo();
  cairo_save(cr);
  if (clipHeight_ > 0) {
    // Centred or right-aligned text is placed within the layout width, not the measured one, so
    // the clip must span the former. The extra unit on each side spares glyphs that lean out.
    double w = width_ > 0 ? width_ : size_.width;
    cairo_rectangle(cr, origin.x - 1, origin.y, w + 2, clipHeight_);
    cairo_clip(cr);
  }
  canvas.setSourceColor(color);
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout_);
  cairo_restore(cr);
}

Size sizeWithFont(const std::string& text, const Font& font, Size constraint, LineBreakMode mode, int numberOfLines) {
  TextStyle style;
  style.font = font;
  style.lineBreakMode = mode;
  style.numberOfLines = numberOfLines;
  TextLayout layout(text, style, constraint.width, constraint.height);
  Size s = layout.size();
  // Rounds up to whole units, but takes off a tiny amount first so that an error in the last
  // digits doesn't add one: 20.0000001 gives 20, and 20.2 gives 21.
  return {std::ceil(s.width - 1e-6), std::ceil(s.height - 1e-6)};
}

// The count before any line or height limit, with the default style apart from the font.
int numberOfLinesForText(const std::string& text, const Font& font, double width) {
  TextStyle style;
  style.font = font;
  TextLayout layout(text, style, width);
  return layout.naturalLineCount();
}

}  // namespace kit
