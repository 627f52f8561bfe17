#pragma once
// The measured values a health record can hold, bounds included: the
// service refuses a record with a value outside them, and the check screens
// refuse such a value before it is sent, naming the range.

namespace ranges {

struct Range {
  double low, high;
  constexpr bool holds(double v) const { return v >= low && v <= high; }
};

inline constexpr Range kSystolic{30, 300}, kDiastolic{20, 250}, kPulse{0, 300};  // mmHg, mmHg, bpm
inline constexpr Range kTemperature{30, 45};                                     // ℃
inline constexpr Range kGlucose{0.5, 40};                                        // mmol/L
inline constexpr Range kWeight{1, 500};                                          // kg
inline constexpr Range kBMI{5, 100};                                             // kg/m²
inline constexpr Range kHeight{50, 260};                                         // cm

}  // namespace ranges
