/*
 * Turns a measured value into an opaque colour by finding its band in a grade table and converting
 * that band's RGB. Measurements first become a DecimalValue, so the lookups work on plain doubles.
 * Blood pressure is graded from two values together and so uses its own grading function.
 */
#include "records/KSHealthDataStateColorControlModel.h"

#include <cmath>
#include <span>

#include "api/Grades.h"

namespace {

kit::Color colourOf(grades::Rgb c) { return kit::Color::rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0); }
kit::Color bandColour(std::span<const grades::Band> bands, double v) {
  // The result of bandOf is used as an index, so bands must not be empty.
  return colourOf(bands[grades::bandOf(bands, v)].colour);
}

}  // namespace

using Model = KSHealthDataStateColorControlModel;

Model::DecimalValue::DecimalValue(const kit::Value& v) : value(kit::doubleValue(v)) {}
Model::DecimalValue::DecimalValue(const std::string& text) : value(kit::doubleOfText(text)) {}
Model::DecimalValue::DecimalValue(const char* text) : value(text ? kit::doubleOfText(text) : 0) {}
Model::DecimalValue::DecimalValue(const std::optional<std::string>& text)
    : value(text ? kit::doubleOfText(*text) : 0) {}

kit::Color Model::fetchBloodPressColorWithSystolic(DecimalValue systolic, DecimalValue diastolic) {
  return colourOf(grades::kBloodPressure[grades::bloodPressureGrade(systolic.value, diastolic.value)].colour);
}

kit::Color Model::fetchTemperatureColorWithTemperature(DecimalValue temperature) {
  return bandColour(grades::kTemperature, temperature.value);
}

kit::Color Model::fetchBloodGlucoseColorWithType(std::string_view type, DecimalValue value) {
  const std::span<const grades::Band> bands = grades::glucoseBands(type);
  // A type without bands gives an empty span, which bandColour must not index, so black is
  // returned first. A NaN reading takes the same way out and never reaches the band search.
  if (bands.empty() || std::isnan(value.value)) return kit::Color::rgba(0, 0, 0, 1.0);
  return bandColour(bands, value.value);
}

kit::Color Model::fetchBMIColorWithValue(DecimalValue value) { return bandColour(grades::kBMI, value.value); }

kit::Color Model::fetchBloodOxygenColorWithValue(DecimalValue value) {
  // A value that is no number is not known to be enough.
  if (std::isnan(value.value)) return colourOf(grades::kOxygen.front().colour);
  return bandColour(grades::kOxygen, value.value);
}
