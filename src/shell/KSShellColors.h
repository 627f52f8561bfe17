#pragma once
// Colours of the shell's screens, given as red, green and blue on a 0 to 255 scale.
#include "kit/graphics/color.h"

inline kit::Color rgb(double r, double g, double b) { return kit::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1); }
