#pragma once
// A string's colour, through the hexadecimal colour parser.
#include <string>

#include "kit/graphics/color.h"
#include "ui/color/UIColor+Addition.h"

namespace NSStringColor {

// "#1980e5" and the like; a bad length throws std::invalid_argument.
inline kit::Color toColor(const std::string& text) { return UIColorAddition::colorWithHexText(text); }

}  // namespace NSStringColor
