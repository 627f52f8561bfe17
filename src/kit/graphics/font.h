#pragma once
// Fonts. Every face resolves to WenQuanYi Micro Hei through a private font
// map whose fontconfig set holds only that font, with hinting off, so text
// metrics and pixels are the same on every machine.
#include <ostream>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoContext PangoContext;

namespace kit {

class Font {
 public:
  static Font systemFontOfSize(double pointSize) { return Font(pointSize, false); }
  static Font boldSystemFontOfSize(double pointSize) { return Font(pointSize, true); }

  Font() : Font(17, false) {}

  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  Font fontWithSize(double pointSize) const { return Font(pointSize, bold_); }

  // Metrics in points.
  double ascender() const;
  double descender() const;  // negative, below the baseline
  double lineHeight() const;

  // A new description the caller frees (pango_font_description_free).
  PangoFontDescription* makeDescription() const;

  friend bool operator==(const Font&, const Font&) = default;

 private:
  Font(double size, bool bold) : size_(size), bold_(bold) {}
  double size_;
  bool bold_;
};

std::ostream& operator<<(std::ostream& os, const Font& f);

namespace fonts {
// The file every face comes from; empty if it cannot be found.
std::string fontFile();
// The shared pango context over the private font map (main thread).
PangoContext* context();
}  // namespace fonts

}  // namespace kit
