#pragma once
// The colours the review screens share: the chart lines and the legend text.
#include "kit/graphics/color.h"

namespace KSReviewColors {

inline kit::Color rgb(int r, int g, int b) { return kit::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

// The three line colours: diastolic, fasting glucose; systolic and every
// single-line chart; pulse, glucose after a meal.
inline kit::Color red() { return rgb(151, 51, 49); }
inline kit::Color blue() { return rgb(31, 117, 180); }
inline kit::Color green() { return rgb(20, 100, 38); }
// Legend and segment titles.
inline kit::Color legendText() { return rgb(35, 37, 43); }
// The green area of the boards.
inline kit::Color boardGreen() { return rgb(42, 202, 107); }

}  // namespace KSReviewColors
