#pragma once
// Text layout and measuring over pango, in the one font of the system.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/graphics/color.h"
#include "kit/graphics/font.h"
#include "kit/graphics/geometry.h"

typedef struct _PangoLayout PangoLayout;

namespace kit {

class Canvas;

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextStyle {
  Font font = Font::systemFontOfSize(17);
  Color color = Color::blackColor();
  TextAlignment alignment = TextAlignment::Left;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
  int numberOfLines = 0;  // 0: as many as needed
  bool underline = false;
};

// One laid-out text: wrapped to a width (<= 0: one line per paragraph, no
// wrapping) and cut to a number of lines and a height (<= 0: no limit).
class TextLayout {
 public:
  TextLayout(const std::string& text, const TextStyle& style, double width, double maxHeight = 0);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Size of the shown lines (width of the widest, height of all).
  Size size() const { return size_; }
  int lineCount() const { return lines_; }
  // Lines the text would take at this width without a line limit.
  int naturalLineCount() const { return naturalLines_; }
  bool isTruncated() const { return truncated_; }
  // Draws with its top-left at `origin`; alignment is within the width.
  void draw(Canvas& canvas, Point origin, const Color& color) const;
  void draw(Canvas& canvas, Point origin) const { draw(canvas, origin, style_.color); }

 private:
  PangoLayout* layout_;
  TextStyle style_;
  double width_;
  Size size_;
  int lines_ = 0;
  int naturalLines_ = 0;
  bool truncated_ = false;
  double clipHeight_ = 0;
};

// The text as the one font can draw it: characters the font shows blank
// (the degree signs) become their compatibility forms of the same byte
// length, so byte offsets into the text stay valid. Whatever lays out text
// in the system's font goes through this.
std::string drawableText(const std::string& text);

// Where a line may break in a text (byte offsets of the characters a new
// line may start with), by the rule text views wrap by: Unicode line
// breaking, which keeps closing punctuation such as "。" and "，" with the
// character before it and opening punctuation with the one after.
std::vector<size_t> lineBreakOffsets(std::string_view text);

// The size a text needs within `constraint` (a zero or negative side means
// no limit), rounded up to whole points as the platform's measuring does.
Size sizeWithFont(const std::string& text, const Font& font, Size constraint = {},
                  LineBreakMode mode = LineBreakMode::WordWrap, int numberOfLines = 0);
// The number of lines a text takes at a width.
int numberOfLinesForText(const std::string& text, const Font& font, double width);

}  // namespace kit
