#pragma once
// Colour arithmetic of the application: colours from hexadecimal text or a
// 24-bit number, random decoration colours, lighter and darker variants.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kit/graphics/color.h"

namespace UIColorAddition {

// RGB, ARGB, RRGGBB or AARRGGBB hexadecimal digits, "#" anywhere ignored.
// Any other length is a programming error: std::invalid_argument, whose
// message starts with "Invalid color value".
kit::Color colorWithHexText(const std::string& text);
// One component: `length` (1 or 2) digits from `start`, a single digit
// doubled; reading stops at the first non-hexadecimal character (none read: 0).
double colorComponentFrom(const std::string& text, size_t start, size_t length);
// A hexadecimal number read from the start of the text (leading blanks and
// an optional 0x skipped); nullopt when there is none.
std::optional<kit::Color> colorWithHexString(const std::string& text);
// Red from bits 23-16, green 15-8, blue 7-0; alpha 1.
kit::Color colorWithRGBHex(uint32_t hex);
kit::Color flatRandomColor();
kit::Color brightRandomColor();

// nullopt for a colour in neither the hue nor the white model (patterns).
std::optional<kit::Color> lighterColor(const kit::Color& color);
std::optional<kit::Color> darkerColor(const kit::Color& color);

// Test hook: where the random colours take their 32-bit numbers (nullptr:
// the system's random source).
void setRandomSource(std::function<uint32_t()> source);

}  // namespace UIColorAddition
