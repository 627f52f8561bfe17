/*
 * Turns a small HTML-like markup into plain UTF-8 text with styled runs, links and aligned
 * paragraphs, then measures, draws and hit-tests that text through one Pango layout. Parsing
 * happens once per text, and every range it yields is a half-open span of byte offsets into the
 * parsed text, the same unit Pango indexes use. The layout is built on demand for a width and kept
 * until the text, the font or the asked width changes. Where paragraphs carry their own alignment,
 * Pango lays the text out to the left and the label moves each line itself, so drawing, link
 * frames and hit tests must all apply the same shifts.
 */
#include "kit/components/rich_text_label.h"

#include <pango/pangocairo.h>

#include <cctype>
#include <cmath>
#include <map>

#include "kit/foundation/text.h"
#include "kit/graphics/canvas.h"
#include "kit/views/gesture.h"

namespace kit {

namespace {

std::string lower(std::string s) {
  // The cast matters: a byte of a multi-byte character may be a negative char, and passing that to
  // tolower is undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts a known name, or six or eight hex digits with or without '#', the last two of eight
// being the alpha. "#FF8000" gives 255/255, 128/255 and 0, so about 1, 0.502 and 0 with alpha 1.
// Anything else gives nothing, and the caller then keeps the colour it inherited.
std::optional<Color> parseColor(const std::string& text) {
  std::string t = lower(text);
  static const std::map<std::string, Color> named{
      {"black", Color::blackColor()}, {"white", Color::whiteColor()},   {"red", Color::redColor()},
      {"green", Color::greenColor()}, {"blue", Color::blueColor()},     {"gray", Color::grayColor()},
      {"grey", Color::grayColor()},   {"orange", Color::orangeColor()}, {"yellow", Color::yellowColor()}};
  if (auto it = named.find(t); it != named.end()) return it->second;
  if (!t.empty() && t[0] == '#') t.erase(0, 1);
  if (t.size() != 6 && t.size() != 8) return std::nullopt;
  // Every digit is checked first because stoi throws on text that does not start with a number and
  // stops quietly in the middle of "1G".
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  auto byte = [&](size_t i) { return std::stoi(t.substr(i, 2), nullptr, 16) / 255.0; };
  return Color::rgba(byte(0), byte(2), byte(4), t.size() == 8 ? byte(6) : 1.0);
}

struct Tag {
  std::string name;
  bool closing = false;
  std::map<std::string, std::string> attributes;
};

// Reads "<name a=1 b='x' c=\"y\">" starting after '<', `end` being the next
// '>'; nothing when it is no tag. A '<' with no name after it is told apart
// before anything up to the '>' is copied: it costs its own bytes.
std::optional<Tag> readTag(const std::string& s, size_t& i, size_t end) {
  size_t first = i;
  while (first < end && std::isspace(static_cast<unsigned char>(s[first]))) ++first;
  if (first < end && s[first] == '/') ++first;
  if (first == end || std::isspace(static_cast<unsigned char>(s[first])) || s[first] == '/') return std::nullopt;
  std::string body = s.substr(i, end - i);
  // The caller's position moves past the '>' only once a name is known to follow; until then a
  // refused '<' leaves it untouched and can be kept as text.
  i = end + 1;
  Tag tag;
  size_t p = 0;
  auto skipBlank = [&] {
    while (p < body.size() && std::isspace(static_cast<unsigned char>(body[p]))) ++p;
  };
  skipBlank();
  if (p < body.size() && body[p] == '/') tag.closing = true, ++p;
  // A '/' ends the name as a blank does, so "<br/>" is read as "br"; the slash left over becomes a
  // key of its own and is dropped below.
  size_t start = p;
  while (p < body.size() && !std::isspace(static_cast<unsigned char>(body[p])) && body[p] != '/') ++p;
  tag.name = lower(body.substr(start, p - start));
  if (tag.name.empty()) return std::nullopt;
  while (p < body.size()) {
    skipBlank();
    start = p;
    while (p < body.size() && body[p] != '=' && !std::isspace(static_cast<unsigned char>(body[p]))) ++p;
    std::string key = lower(body.substr(start, p - start));
    skipBlank();
    std::string value;
    if (p < body.size() && body[p] == '=') {
      ++p;
      skipBlank();
      if (p < body.size() && (body[p] == '\'' || body[p] == '"')) {
        char quote = body[p++];
        size_t close = body.find(quote, p);
        // A quote never closed takes the rest of the tag. The position then lands one past the end
        // of the body, which the loops allow for by testing p < body.size() before they read.
        if (close == std::string::npos) close = body.size();
        value = body.substr(p, close - p);
        p = close + 1;
      } else {
        start = p;
        while (p < body.size() && !std::isspace(static_cast<unsigned char>(body[p]))) ++p;
        value = body.substr(start, p - start);
      }
    }
    // An attribute without '=' is kept with an empty value, and a repeated one keeps its last
    // value.
    if (!key.empty() && key != "/") tag.attributes[key] = value;
  }
  return tag;
}

// Expects s[i] to be '&' and moves i forward by at least one byte, so the parse loop cannot stall
// on it. What it decodes goes straight to the output and is not read again: "&amp;lt;" becomes the
// text "&lt;", not a '<'. An entity it does not know leaves the '&' as it stands and the rest
// follows as ordinary text.
void appendEntity(const std::string& s, size_t& i, std::string& out) {
  static const std::map<std::string, std::string> entities{{"&lt;", "<"},    {"&gt;", ">"},   {"&amp;", "&"},
                                                           {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", " "}};
  for (const auto& [name, text] : entities) {
    if (s.compare(i, name.size(), name) == 0) {
      out += text;
      i += name.size();
      return;
    }
  }
  // A character by number: "&#39;" or "&#x27;".
  if (i + 3 < s.size() && s[i + 1] == '#') {
    const bool hex = s[i + 2] == 'x' || s[i + 2] == 'X';
    size_t p = i + (hex ? 3 : 2), start = p;
    uint32_t code = 0;
    // At most seven digits are read, so the code stays within 32 bits even in hex (0xFFFFFFF). For
    // "&#x27;" it runs 2, then 2 * 16 + 7 = 39, the apostrophe.
    while (p < s.size() && p - start < 7 && std::isxdigit(static_cast<unsigned char>(s[p])) &&
           (hex || std::isdigit(static_cast<unsigned char>(s[p])))) {
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(s[p]))
                                                                ? s[p] - '0'
                                                                : std::tolower(s[p]) - 'a' + 10);
      ++p;
    }
    // Zero, surrogates and numbers past 0x10FFFF are no characters UTF-8 can carry here, and the
    // ';' is required; otherwise the '&' is kept literally.
    if (p > start && p < s.size() && s[p] == ';' && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      appendUtf8(out, code);
      i = p + 1;
      return;
    }
  }
  out += '&';
  ++i;
}

}  // namespace

// The counterpart of appendEntity: what it writes for these five characters is read back as the
// same characters. One pass over the input means an '&' it has just written is not escaped again.
std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Walks the markup once with a stack of styles, one per open tag above a plain bottom entry that
// is never popped. Text is appended as it comes, and whenever a tag is met the text since the last
// one becomes a run in the style on top. For "<b>x<i>y</b>z", x is bold, y bold and italic, and z
// plain, since closing b also closes the i inside it.
RichText RichText::parse(const std::string& markup) {
  RichText out;
  // The whole style in force inside one open tag, not just what that tag changes, so popping the
  // entry is enough to restore what was there before.
  struct Style {
    std::string tag;
    std::optional<double> size;
    std::optional<Color> color;
    bool bold = false, italic = false, underline = false;
    std::shared_ptr<const std::string> link;  // shared, not copied, by the tags inside a link
    size_t linkBegin = 0;
  };
  auto sameLink = [](const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
    return a == b || (a && b && *a == *b);
  };
  std::vector<Style> stack{Style{}};
  // How many tags of each name are open, and the paragraphs not yet ended:
  // a closing tag with nothing to close looks through neither.
  std::map<std::string, size_t, std::less<>> openTags;
  std::vector<size_t> openParagraphs;
  // The next '>' at or after a '<': where there is none, no tag follows.
  size_t nextClose = 0;
  size_t runBegin = 0;
  // Must run before the stack changes, because the pending text takes the style on top at that
  // moment. Empty stretches make no run.
  auto flush = [&] {
    if (out.text.size() > runBegin) {
      const Style& s = stack.back();
      out.runs.push_back({runBegin, out.text.size(), s.size, s.color, s.bold, s.italic, s.underline, s.link});
    }
    runBegin = out.text.size();
  };
  // Breaks the line only if there is text and it does not end in a newline already, so "</p><p>"
  // gives one break and a leading paragraph gives none.
  auto newParagraph = [&] {
    if (!out.text.empty() && out.text.back() != '\n') out.text += '\n';
  };
  // The top tag ends: a link ends with the tag that opened it (one with no
  // text is none), and one right after a link to the same address
  // continues it.
  auto endTop = [&] {
    const Style& s = stack.back();
    --openTags.find(s.tag)->second;
    // Tags inside a link inherit its address, so a tag whose parent has the same link leaves the
    // recording to that parent. In "<a href=x><b>t</b></a>" ending b records nothing and ending a
    // records the span 0 to 1.
    if (s.link && s.linkBegin < out.text.size() &&
        (stack.size() < 2 || !sameLink(stack[stack.size() - 2].link, s.link))) {
      // "<a href=x>ab</a><a href=x>cd</a>" becomes one link from 0 to 4 with the text "abcd", the
      // second starting exactly where the first ended.
      if (!out.links.empty() && out.links.back().end == s.linkBegin && out.links.back().url == *s.link) {
        out.links.back().end = out.text.size();
        out.links.back().text.append(out.text, s.linkBegin);
      } else {
        out.links.push_back({s.linkBegin, out.text.size(), *s.link, out.text.substr(s.linkBegin)});
      }
    }
    stack.pop_back();
  };
  // Closes the innermost open tag of that name and everything inside it.
  auto closeInnermost = [&](const std::string& name) {
    auto named = openTags.find(name);
    // The index goes from the top down to 1 and never reaches the bottom entry, so a style always
    // remains for the text that follows.
    for (size_t k = stack.size(); named != openTags.end() && named->second > 0 && k-- > 1;) {
      if (stack[k].tag != name) continue;
      while (stack.size() > k) endTop();
      return;
    }
  };
  size_t i = 0;
  while (i < markup.size()) {
    char c = markup[i];
    if (c == '&') {
      appendEntity(markup, i, out.text);
      continue;
    }
    if (c != '<') {
      out.text += c;
      ++i;
      continue;
    }
    size_t at = i + 1;
    // The search is repeated only once the known '>' lies behind, and npos stays for good. Many
    // '<' characters in a row therefore share one search instead of each scanning the rest of the
    // markup.
    if (nextClose != std::string::npos && nextClose < at) nextClose = markup.find('>', at);
    std::optional<Tag> tag;
    if (nextClose != std::string::npos) tag = readTag(markup, at, nextClose);
    // A '<' that opens no tag is text, as in "a < b".
    if (!tag) {
      out.text += c;
      ++i;
      continue;
    }
    i = at;
    flush();
    if (tag->name == "br") {
      out.text += '\n';
      flush();
      continue;
    }
    if (tag->closing) {
      closeInnermost(tag->name);
      if (tag->name == "p") {
        if (!openParagraphs.empty()) {
          // The end is taken before the line break is added, so the newline stays outside the
          // paragraph.
          out.paragraphs[openParagraphs.back()].end = out.text.size();
          openParagraphs.pop_back();
        }
        newParagraph();
      }
      // Skips the newline just added, which belongs to no run.
      runBegin = out.text.size();
      continue;
    }
    // Links do not nest: one opened inside another ends it, as browsers
    // read it, so the links' texts together are within the text.
    if (tag->name == "a") closeInnermost("a");
    // Starting from a copy is what makes nested tags add up. Tags with no meaning here are pushed
    // too: their text keeps the surrounding style and their closing tag finds its match.
    Style s = stack.back();
    s.tag = tag->name;
    if (tag->name == "font") {
      if (auto it = tag->attributes.find("size"); it != tag->attributes.end()) {
        char* end = nullptr;
        // strtod reads the leading number, so "12px" gives 12; a value with no number, zero or a
        // negative one leaves the inherited size.
        double v = std::strtod(it->second.c_str(), &end);
        if (end != it->second.c_str() && v > 0) s.size = v;
      }
      if (auto it = tag->attributes.find("color"); it != tag->attributes.end())
        if (auto color = parseColor(it->second)) s.color = color;
    } else if (tag->name == "b") {
      s.bold = true;
    } else if (tag->name == "i") {
      s.italic = true;
    } else if (tag->name == "u") {
      s.underline = true;
    } else if (tag->name == "a") {
      auto it = tag->attributes.find("href");
      s.link = std::make_shared<const std::string>(it != tag->attributes.end() ? it->second : std::string());
      s.linkBegin = out.text.size();
    } else if (tag->name == "p") {
      // The break comes first so that the paragraph begins at the first byte of its own line,
      // which is what lineShifts compares line starts with.
      newParagraph();
      if (auto it = tag->attributes.find("align"); it != tag->attributes.end()) {
        std::string value = it->second;
        for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const TextAlignment a = value == "center"  ? TextAlignment::Center
                                : value == "right" ? TextAlignment::Right
                                                   : TextAlignment::Left;
        // Only a paragraph with an align attribute is recorded; lines of others use the label's
        // own alignment. It is remembered by index because the vector may move its elements as it
        // grows, and npos marks an end not yet known.
        openParagraphs.push_back(out.paragraphs.size());
        out.paragraphs.push_back({out.text.size(), std::string::npos, a});
      }
    }
    ++openTags[s.tag];
    stack.push_back(std::move(s));
    runBegin = out.text.size();
  }
  // The last text must become a run while the style of a tag left open is still on the stack.
  flush();
  // Tags left open close at the end.
  while (stack.size() > 1) endTop();
  std::sort(out.links.begin(), out.links.end(), [](const Link& a, const Link& b) { return a.begin < b.begin; });
  for (auto& paragraph : out.paragraphs)
    if (paragraph.end == std::string::npos) paragraph.end = out.text.size();
  return out;
}

RichTextLabel::RichTextLabel(const Rect& frame) : View(frame) {
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
}

RichTextLabel::~RichTextLabel() {
  if (layout_) g_object_unref(layout_);
}

void RichTextLabel::setText(std::string markup) {
  markup_ = std::move(markup);
  rich_ = RichText::parse(markup_);
  invalidate();
}

void RichTextLabel::setFont(const Font& f) {
  font_ = f;
  invalidate();
}

// The layout is not dropped here: layoutFor compares widths, so a change of height or position
// reuses it.
void RichTextLabel::setFrame(const Rect& frame) {
  View::setFrame(frame);
  setNeedsDisplay();
}

// Needed after any change to what the layout is built from other than its width, which is the one
// input layoutFor checks by itself.
void RichTextLabel::invalidate() {
  if (layout_) g_object_unref(layout_);
  layout_ = nullptr;
  layoutWidth_ = -1;
  setNeedsDisplay();
}

// Returns a pointer the label still owns. It is good until the next invalidate() or a call with
// another width, which frees it, so don't hold it across a call such as sizeThatFits.
PangoLayout* RichTextLabel::layoutFor(double width) const {
  if (layout_ && layoutWidth_ == width) return layout_;
  if (layout_) g_object_unref(layout_);
  layout_ = pango_layout_new(fonts::context());
  layoutWidth_ = width;
  PangoFontDescription* desc = font_.makeDescription();
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout_, rich_.text.c_str(), static_cast<int>(rich_.text.size()));
  // With a width of zero or less nothing is wrapped and the text takes its natural width.
  if (width > 0) {
    pango_layout_set_width(layout_, static_cast<int>(std::floor(width * PANGO_SCALE)));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    // Once any paragraph has its own alignment, Pango must align everything left: lineShifts adds
    // the whole offset itself, and a centred layout would be moved twice.
    const TextAlignment whole = rich_.paragraphs.empty() ? alignment_ : TextAlignment::Left;
    pango_layout_set_alignment(layout_, whole == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                        : whole == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                        : PANGO_ALIGN_LEFT);
  }
  if (lineSpacing_ > 0) pango_layout_set_spacing(layout_, static_cast<int>(lineSpacing_ * PANGO_SCALE));
  PangoAttrList* attrs = pango_attr_list_new();
  // The run's byte offsets go in unconverted, as Pango counts attributes in bytes too. The list
  // takes ownership of the attribute, so it is not freed here.
  auto insert = [&](PangoAttribute* a, const RichText::Run& run) {
    a->start_index = static_cast<guint>(run.begin);
    a->end_index = static_cast<guint>(run.end);
    pango_attr_list_insert(attrs, a);
  };
  auto channel = [](double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); };
  for (const auto& run : rich_.runs) {
    // An absolute size is in device units; the plain size attribute would be taken as points and
    // scaled by the resolution.
    if (run.size) insert(pango_attr_size_new_absolute(static_cast<int>(*run.size * PANGO_SCALE)), run);
    const Color color = run.color ? *run.color : textColor_;
    insert(pango_attr_foreground_new(channel(color.red()), channel(color.green()), channel(color.blue())), run);
    if (color.alpha() < 1) insert(pango_attr_foreground_alpha_new(channel(color.alpha())), run);
    if (run.bold) insert(pango_attr_weight_new(PANGO_WEIGHT_BOLD), run);
    if (run.italic) insert(pango_attr_style_new(PANGO_STYLE_ITALIC), run);
    if (run.underline) insert(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run);
  }
  pango_layout_set_attributes(layout_, attrs);
  // The layout holds its own reference to the list, so ours is given up.
  pango_attr_list_unref(attrs);
  return layout_;
}

Size RichTextLabel::optimumSize() const { return sizeThatFits(bounds().size); }

Size RichTextLabel::sizeThatFits(Size size) const {
  // Pango gives an empty layout the height of one line, while a label without text should take no
  // room.
  if (rich_.text.empty()) return {0, 0};
  PangoRectangle logical;
  pango_layout_get_extents(layoutFor(size.width), nullptr, &logical);
  // Rounds up to whole units so the text fits: 20481 Pango units are about 20.001 and become 21,
  // while 20480 are exactly 20 and stay 20. The small subtraction keeps a rounding error from
  // adding a unit.
  return {std::ceil(logical.width / double(PANGO_SCALE) - 1e-6),
          std::ceil(logical.height / double(PANGO_SCALE) - 1e-6)};
}

// Joins the boxes of the link's characters on the line where it begins; for a link that wraps, the
// parts on later lines are left out. An index past the last link gives nothing.
std::optional<Rect> RichTextLabel::frameOfLink(size_t index) const {
  if (index >= rich_.links.size()) return std::nullopt;
  const auto& link = rich_.links[index];
  PangoLayout* layout = layoutFor(bounds().size.width);
  std::optional<Rect> out;
  for (size_t b = link.begin; b < link.end;) {
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, static_cast<int>(b), &pos);
    Rect r{pos.x / double(PANGO_SCALE) + shiftOfLineWithIndex(layout, static_cast<int>(b)), pos.y / double(PANGO_SCALE),
           std::abs(pos.width) / double(PANGO_SCALE), pos.height / double(PANGO_SCALE)};
    if (!out) out = r;
    else if (std::abs(r.origin.y - out->origin.y) < 0.5) out = out->unionWith(r);
    // The lead byte tells the character's length, so b stays on character starts: 0xE2, for
    // example, steps three bytes.
    unsigned char lead = static_cast<unsigned char>(rich_.text[b]);
    b += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return out;
}

// Gives the index of the link under a point in the label's coordinates. With aligned paragraphs it
// asks Pango twice, since the shift to undo depends on the line, and the line is known only from
// the height.
std::optional<size_t> RichTextLabel::linkAtPoint(Point p) const {
  if (rich_.links.empty()) return std::nullopt;
  int index = 0, trailing = 0;
  PangoLayout* layout = layoutFor(bounds().size.width);
  if (!rich_.paragraphs.empty()) {
    // The line under the point first, then the point within its moved line.
    pango_layout_xy_to_index(layout, 0, static_cast<int>(p.y * PANGO_SCALE), &index, &trailing);
    // Takes the point back to the unshifted layout. A point left of a moved line gets a negative
    // x, which the test below refuses.
    p.x -= shiftOfLineWithIndex(layout, index);
  }
  if (!pango_layout_xy_to_index(layout, static_cast<int>(p.x * PANGO_SCALE), static_cast<int>(p.y * PANGO_SCALE),
                                &index, &trailing))
    return std::nullopt;
  for (size_t i = 0; i < rich_.links.size(); ++i)
    if (static_cast<size_t>(index) >= rich_.links[i].begin && static_cast<size_t>(index) < rich_.links[i].end) return i;
  return std::nullopt;
}

void RichTextLabel::drawRect(Canvas& canvas, const Rect&) {
  if (rich_.text.empty()) return;
  cairo_t* cr = canvas.cairo();
  cairo_save(cr);
  canvas.setSourceColor(textColor_);
  PangoLayout* layout = layoutFor(bounds().size.width);
  if (rich_.paragraphs.empty()) {
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
  } else {
    const std::vector<double> shifts = lineShifts(layout, bounds().size.width);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    size_t line = 0;
    do {
      // A single line is drawn from its baseline, whereas a whole layout is drawn from its top
      // left corner, hence the different starting points of the two branches.
      cairo_move_to(cr, line < shifts.size() ? shifts[line] : 0,
                    pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE));
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
      ++line;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }
  cairo_restore(cr);
}

std::vector<double> RichTextLabel::lineShifts(PangoLayout* layout, double width) const {
  std::vector<double> shifts;
  if (rich_.paragraphs.empty()) return shifts;
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    const auto start = static_cast<size_t>(line->start_index);
    TextAlignment alignment = alignment_;
    for (const auto& paragraph : rich_.paragraphs)
      if (start >= paragraph.begin && start < std::max(paragraph.end, paragraph.begin + 1))
        alignment = paragraph.alignment;
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    const double used = logical.width / double(PANGO_SCALE);
    double x = 0;
    if (width > 0 && alignment == TextAlignment::Center) x = (width - used) / 2;
    if (width > 0 && alignment == TextAlignment::Right) x = width - used;
    shifts.push_back(x);
  }
  return shifts;
}

double RichTextLabel::shiftOfLineWithIndex(PangoLayout* layout, int index) const {
  if (rich_.paragraphs.empty()) return 0;
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout, index, false, &line, &x);
  // Uses the width the cached layout was built for, so the layout passed in must be the one
  // layoutFor returned last.
  const std::vector<double> shifts = lineShifts(layout, layoutWidth_);
  return line >= 0 && static_cast<size_t>(line) < shifts.size() ? shifts[line] : 0;
}

// A touch that starts on a link is kept by the label; any other goes to the base view. The end and
// cancel handlers decide by the same pressedLink_, so the base view sees a touch either from start
// to finish or not at all.
void RichTextLabel::touchesBegan(const Touches& touches) {
  pressedLink_.reset();
  if (!touches.empty()) pressedLink_ = linkAtPoint(touches.front()->locationInView(this));
  if (!pressedLink_) View::touchesBegan(touches);
}

void RichTextLabel::touchesEnded(const Touches& touches) {
  auto pressed = pressedLink_;
  pressedLink_.reset();
  if (!pressed) {
    View::touchesEnded(touches);
    return;
  }
  // The link is chosen only if the finger lifts on the one it pressed. This test also shows that
  // the index is within the current links, even if the text changed during the touch.
  if (touches.empty() || linkAtPoint(touches.front()->locationInView(this)) != pressed) return;
  // Copied because the delegate may set new text during the call, which replaces the links.
  const std::string url = rich_.links[*pressed].url;
  if (auto d = delegate_.lock()) d->richTextLabelDidSelectLinkWithURL(*this, url);
}

void RichTextLabel::touchesCancelled(const Touches& touches) {
  if (!pressedLink_) View::touchesCancelled(touches);
  pressedLink_.reset();
}

// Holds back an ancestor's single tap over the whole label, not only over its links, as soon as it
// has one. Double taps and other gestures pass.
bool RichTextLabel::blocksGestureRecognizerOfAncestor(const GestureRecognizer& recognizer) const {
  auto* tap = dynamic_cast<const TapGestureRecognizer*>(&recognizer);
  return !rich_.links.empty() && tap && tap->numberOfTapsRequired() == 1;
}

}  // namespace kit
