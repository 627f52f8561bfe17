#pragma once
// The band colour of a measured value, for the review screens' value boards,
// from the grade tables the service's advice and the charts read.
// Values are numbers or texts; a text is read as its leading decimal number,
// and a text without one counts as 0.
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"
#include "kit/graphics/color.h"

class KSHealthDataStateColorControlModel {
 public:
  // A measured value in any of the forms the records hold.
  struct DecimalValue {
    double value;
    DecimalValue(double v) : value(v) {}                   // NOLINT: numbers convert
    DecimalValue(const kit::Value& v);                     // NOLINT: texts and reply values convert
    DecimalValue(const std::string& text);                 // NOLINT
    DecimalValue(const char* text);                        // NOLINT
    DecimalValue(const std::optional<std::string>& text);  // NOLINT: nothing counts as 0
  };

  static kit::Color fetchBloodPressColorWithSystolic(DecimalValue systolic, DecimalValue diastolic);
  static kit::Color fetchTemperatureColorWithTemperature(DecimalValue temperature);
  // Periods "random", "hour2" and "fasting"; any other gives black.
  static kit::Color fetchBloodGlucoseColorWithType(std::string_view type, DecimalValue value);
  static kit::Color fetchBMIColorWithValue(DecimalValue value);
  static kit::Color fetchBloodOxygenColorWithValue(DecimalValue value);
};
