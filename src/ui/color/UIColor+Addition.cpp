/*
 * Parses hexadecimal colour texts, makes random colours and derives lighter or darker shades.
 * There are two parsers: colorWithHexText is strict about length and throws, while
 * colorWithHexString scans leading digits and returns nothing when there are none. Random colours
 * draw from a replaceable source of 32-bit numbers, and both shade functions share one scaling
 * helper.
 */
#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>

#include "ui/color/UIColor+Addition.h"

namespace UIColorAddition {

namespace {

// A function-local static is built on first use, so the source can be set during static
// initialisation too.
std::function<uint32_t()>& randomSource() {
  static std::function<uint32_t()> source;
  return source;
}

uint32_t random32() {
  // A source that was set takes precedence; setting an empty function brings back the random
  // device.
  if (randomSource()) return randomSource()();
  static std::random_device device;
  return device();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void setRandomSource(std::function<uint32_t()> source) { randomSource() = std::move(source); }

double colorComponentFrom(const std::string& text, size_t start, size_t length) {
  // substr throws when the start lies past the end, so such a start gives an empty part and the
  // component 0.
  std::string part = start < text.size() ? text.substr(start, length) : std::string();
  // A single digit is doubled so that the short form spans the full range: F becomes FF (255), 8
  // becomes 88 (136).
  std::string full = part.size() == 1 ? part + part : part;
  unsigned value = 0;
  for (char c : full) {
    int d = hexDigit(c);
    // Stops at the first character that is not a hex digit and keeps what was read: "1G" gives 1 /
    // 255. Only a wrong length makes colorWithHexText throw.
    if (d < 0) break;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return value / 255.0;
}

kit::Color colorWithHexText(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != '#') s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  double a = 1.0, r, g, b;
  // The length without any # picks the layout, and alpha comes first in the 4 and 8 digit forms:
  // "#801980E5" has alpha 128 / 255 and red 25 / 255.
  switch (s.size()) {
    case 3: r = colorComponentFrom(s, 0, 1), g = colorComponentFrom(s, 1, 1), b = colorComponentFrom(s, 2, 1); break;
    case 4:
      a = colorComponentFrom(s, 0, 1), r = colorComponentFrom(s, 1, 1), g = colorComponentFrom(s, 2, 1),
      b = colorComponentFrom(s, 3, 1);
      break;
    case 6: r = colorComponentFrom(s, 0, 2), g = colorComponentFrom(s, 2, 2), b = colorComponentFrom(s, 4, 2); break;
    case 8:
      a = colorComponentFrom(s, 0, 2), r = colorComponentFrom(s, 2, 2), g = colorComponentFrom(s, 4, 2),
      b = colorComponentFrom(s, 6, 2);
      break;
    default:
      throw std::invalid_argument("Invalid color value: Color value " + text +
                                  " is invalid.  It should be a hex value of the form #RBG, #ARGB, #RRGGBB, or "
                                  "#AARRGGBB");
  }
  return kit::Color::rgba(r, g, b, a);
}

std::optional<kit::Color> colorWithHexString(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // The 0x is skipped only when a hex digit follows. In "0xg" just the 0 is read, which gives
  // black rather than no colour.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
      hexDigit(text[i + 2]) >= 0)
    i += 2;
  // 64 bits leave room for one more digit on top of the 32-bit cap before min is applied.
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
    // Tells a text worth 0 from one without digits; a leading # stops the scan at once and gives
    // nullopt.
    any = true;
    // Too many digits saturate, as the platform's scanner does.
    value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(hexDigit(text[i])), 0xFFFFFFFFull);
  }
  if (!any) return std::nullopt;
  return colorWithRGBHex(static_cast<uint32_t>(value));
}

// Uses the low 24 bits and ignores the top byte; the colour is opaque. 0x1980E5 splits into 25,
// 128 and 229.
kit::Color colorWithRGBHex(uint32_t hex) {
  float r = static_cast<float>((hex >> 16) & 0xFF) / 255.0f;
  float g = static_cast<float>((hex >> 8) & 0xFF) / 255.0f;
  float b = static_cast<float>(hex & 0xFF) / 255.0f;
  return kit::Color::rgba(r, g, b, 1.0);
}

kit::Color flatRandomColor() {
  // Separate variables fix the order of the draws as hue, saturation, brightness; as call
  // arguments their order would be unspecified.
  uint32_t r1 = random32(), r2 = random32(), r3 = random32();
  // Saturation stays below 0.5 and brightness runs from 0.5 to just under 1, giving pale colours.
  return kit::Color::hsb((r1 & 255) / 256.0, (r2 & 127) / 256.0, (r3 & 127) / 256.0 + 0.5, 1.0);
}

kit::Color brightRandomColor() {
  uint32_t r1 = random32(), r2 = random32(), r3 = random32();
  // The added 0.5 keeps saturation in the upper half, unlike in flatRandomColor.
  return kit::Color::hsb((r1 & 255) / 256.0, (r2 & 127) / 256.0 + 0.5, (r3 & 127) / 256.0 + 0.5, 1.0);
}

namespace {

std::optional<kit::Color> scaled(const kit::Color& c, double factor) {
  // White and black get fixed greys whatever the factor, since scaling could not move black off 0
  // and 1.3 would be capped back to white.
  if (c == kit::Color::whiteColor()) return kit::Color::white(0.99, 1.0);
  if (c == kit::Color::blackColor()) return kit::Color::white(0.01, 1.0);
  // Only brightness changes: 0.8 * 1.3 = 1.04 is capped at 1.0, and 0.8 * 0.75 gives 0.6.
  if (auto hsb = c.getHue())
    return kit::Color::hsb(hsb->hue, hsb->saturation, std::min(hsb->brightness * factor, 1.0), hsb->alpha);
  // Colours without hue components are scaled as greys; if neither reading works, the caller gets
  // nullopt.
  if (auto w = c.getWhite()) return kit::Color::white(std::clamp(w->white * factor, 0.0, 1.0), w->alpha);
  return std::nullopt;
}

}  // namespace

// The two factors are not inverses: lightening and then darkening 0.4 gives 0.39.
std::optional<kit::Color> lighterColor(const kit::Color& color) { return scaled(color, 1.3); }
std::optional<kit::Color> darkerColor(const kit::Color& color) { return scaled(color, 0.75); }

}  // namespace UIColorAddition
