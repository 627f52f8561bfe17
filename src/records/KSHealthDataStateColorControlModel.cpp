#include "records/KSHealthDataStateColorControlModel.h"

#include <cmath>

namespace {

kit::Color rgb(int r, int g, int b) { return kit::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1.0); }

kit::Color turquoise() { return rgb(40, 235, 200); }
kit::Color lightGreen() { return rgb(150, 255, 145); }
kit::Color green() { return rgb(30, 195, 50); }
kit::Color amber() { return rgb(255, 180, 55); }
kit::Color coral() { return rgb(245, 120, 70); }
kit::Color orange() { return rgb(255, 125, 0); }
kit::Color purple() { return rgb(180, 50, 115); }
kit::Color red() { return rgb(230, 45, 40); }
kit::Color burntOrange() { return rgb(217, 70, 0); }
kit::Color pureRed() { return rgb(255, 0, 0); }
kit::Color black() { return rgb(0, 0, 0); }

}  // namespace

using Model = KSHealthDataStateColorControlModel;

Model::DecimalValue::DecimalValue(const kit::Value& v) : value(kit::doubleValue(v)) {}
Model::DecimalValue::DecimalValue(const std::string& text) : value(kit::doubleOfText(text)) {}
Model::DecimalValue::DecimalValue(const char* text) : value(text ? kit::doubleOfText(text) : 0) {}
Model::DecimalValue::DecimalValue(const std::optional<std::string>& text)
    : value(text ? kit::doubleOfText(*text) : 0) {}

kit::Color Model::fetchBloodPressColorWithSystolic(DecimalValue systolic, DecimalValue diastolic) {
  const double s = systolic.value, d = diastolic.value;
  // The upper bounds are read as "below the next band's start", so a value
  // between two whole numbers falls in the band it lies in.
  if (s < 90 && d < 60) return turquoise();
  if (s >= 90 && s < 120 && d < 80) return lightGreen();
  if (d >= 60 && d < 80 && s < 120) return lightGreen();
  if (s >= 120 && s < 140 && d < 90) return green();
  if (d >= 80 && d < 90 && s < 140) return green();
  if (s >= 140 && d <= 90) return amber();
  if (s >= 0 && s < 160 && d >= 90 && d <= 100) return coral();
  if (s >= 160 && s < 180 && d > 90 && d <= 100) return purple();
  if (d > 100 && d <= 110 && s < 180) return purple();
  if ((s >= 180 && d >= 90) || d > 110) return red();
  return pureRed();
}

kit::Color Model::fetchTemperatureColorWithTemperature(DecimalValue temperature) {
  const double t = temperature.value;
  if (t < 36) return turquoise();
  if (t <= 37) return green();
  if (t <= 38) return amber();
  if (t <= 39) return orange();
  if (t <= 41) return red();
  return pureRed();
}

kit::Color Model::fetchBloodGlucoseColorWithType(std::string_view type, DecimalValue value) {
  const double g = value.value;
  if (std::isnan(g)) return black();
  if (type == "random") {
    if (g <= 3.9) return turquoise();
    if (g <= 11.1) return green();
    return red();
  }
  if (type == "hour2") {
    if (g <= 3.9) return turquoise();
    if (g <= 7.8) return green();
    if (g <= 11.1) return orange();
    return red();
  }
  if (type == "fasting") {
    if (g <= 3.9) return turquoise();
    if (g <= 6.1) return green();
    if (g <= 7.0) return amber();
    return red();
  }
  return black();
}

kit::Color Model::fetchBMIColorWithValue(DecimalValue value) {
  const double b = value.value;
  if (b < 18.5) return turquoise();
  if (b <= 22.999) return green();
  if (b <= 24.999) return amber();
  if (b <= 29.999) return orange();
  if (b <= 39.999) return red();
  return burntOrange();
}

kit::Color Model::fetchBloodOxygenColorWithValue(DecimalValue value) {
  return value.value >= 94 ? green() : turquoise();
}
