/*
 * Checks which colour the model gives a reading of blood pressure, temperature, glucose, body mass
 * index or oxygen saturation. The tests pass values on and near the edges of each band to the
 * model's static functions, turn the returned colour into whole RGB numbers with rgbOf, and
 * compare those with the named constants. The tables matter most at their edges, because whether a
 * limit belongs to the band below or above it differs from one measure to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/KSHealthDataStateColorControlModel.h"

namespace {

using Model = KSHealthDataStateColorControlModel;

struct RGB {
  int r, g, b;
  friend bool operator==(const RGB&, const RGB&) = default;
  // Lets a failed EXPECT_EQ print the three numbers instead of the raw bytes of the struct.
  friend std::ostream& operator<<(std::ostream& os, const RGB& c) {
    return os << '(' << c.r << ", " << c.g << ", " << c.b << ')';
  }
};

constexpr RGB kTurquoise{40, 235, 200}, kLightGreen{150, 255, 145}, kGreen{30, 195, 50}, kAmber{255, 180, 55},
    kCoral{245, 120, 70}, kOrange{255, 125, 0}, kPurple{180, 50, 115}, kRed{230, 45, 40}, kBurntOrange{217, 70, 0},
    kPureRed{255, 0, 0}, kBlack{0, 0, 0};

// Scales channels held as fractions of 1 to 0..255. Rounding matters: a product that comes out
// just under 235 would become 234 with a plain cast. The alpha check runs on every call, so a
// translucent colour fails even when its RGB matches.
RGB rgbOf(const kit::Color& color) {
  EXPECT_DOUBLE_EQ(color.alpha(), 1.0);
  return {static_cast<int>(std::lround(color.red() * 255)), static_cast<int>(std::lround(color.green() * 255)),
          static_cast<int>(std::lround(color.blue() * 255))};
}

// The higher grade of the two numbers decides. 100/85 is green for its diastolic, 170/95 purple
// for its systolic and 120/115 red for its diastolic. Amber needs a raised systolic with a
// diastolic below 90, so 150/89 is amber and 150/90 is coral.
TEST(KSHealthDataStateColor, BloodPressureBands) {
  struct Case {
    double s, d;
    RGB colour;
  } cases[] = {
      {85, 55, kTurquoise},
      {110, 70, kLightGreen},
      {85, 70, kLightGreen},
      {130, 85, kGreen},
      {100, 85, kGreen},
      {150, 85, kAmber},
      {150, 95, kCoral},
      {170, 95, kPurple},
      {170, 105, kPurple},
      {185, 95, kRed},
      {120, 115, kRed},
      // Between two whole numbers a value takes the band it lies in.
      {139.5, 70, kGreen},
      {139, 70, kGreen},
      {140, 70, kAmber},
      {110, 89.5, kGreen},
      {159.5, 95, kCoral},
      {179.5, 95, kPurple},
      {180, 95, kRed},
      // A diastolic limit begins the grade above it, as on the check screen's chart.
      {150, 89, kAmber},
      {150, 90, kCoral},
      {150, 99, kCoral},
      {150, 100, kPurple},
      {150, 109, kPurple},
      {150, 110, kRed},
      {85, 60, kLightGreen},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rgbOf(Model::fetchBloodPressColorWithSystolic(c.s, c.d)), c.colour) << c.s << '/' << c.d;
}

TEST(KSHealthDataStateColor, TextsAreReadAsTheirLeadingNumber) {
  EXPECT_EQ(rgbOf(Model::fetchBloodPressColorWithSystolic("150mmHg", std::string("95"))), kCoral);
  // Text without a leading number, an empty optional and an empty Value end in the lowest band,
  // the same turquoise as 85/55.
  EXPECT_EQ(rgbOf(Model::fetchBloodPressColorWithSystolic("abc", "--")), kTurquoise);
  EXPECT_EQ(rgbOf(Model::fetchBloodPressColorWithSystolic(std::optional<std::string>(), kit::Value())), kTurquoise);
  EXPECT_EQ(rgbOf(Model::fetchTemperatureColorWithTemperature("无")), kTurquoise);
  EXPECT_EQ(rgbOf(Model::fetchTemperatureColorWithTemperature(kit::Value("37.5"))), kAmber);
  EXPECT_EQ(rgbOf(Model::fetchBloodOxygenColorWithValue(kit::Value(98))), kGreen);
}

// Here an upper limit still belongs to its own band: 41 is red and 41.1 is pure red.
TEST(KSHealthDataStateColor, TemperatureBands) {
  struct Case {
    double t;
    RGB colour;
  } cases[] = {{35.9, kTurquoise}, {36, kGreen},  {37, kGreen}, {37.5, kAmber},  {38, kAmber},
               {38.5, kOrange},    {39, kOrange}, {41, kRed},   {41.1, kPureRed}};
  for (const auto& c : cases) EXPECT_EQ(rgbOf(Model::fetchTemperatureColorWithTemperature(c.t)), c.colour) << c.t;
}

// The period picks the limits, so 11.1 is green for "random" but orange for "hour2". Period names
// are case-sensitive: "Random" gives black like an unknown name.
TEST(KSHealthDataStateColor, GlucoseBandsByPeriod) {
  // NaN compares false with every limit. Glucose must then give black, while the oxygen test below
  // expects turquoise.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* period;
    double g;
    RGB colour;
  } cases[] = {
      {"random", 3.9, kTurquoise},  {"random", 11.1, kGreen}, {"random", 11.2, kRed},   {"hour2", 3.9, kTurquoise},
      {"hour2", 7.8, kGreen},       {"hour2", 7.9, kOrange},  {"hour2", 11.1, kOrange}, {"hour2", 11.2, kRed},
      {"fasting", 3.8, kTurquoise}, {"fasting", 6.1, kGreen}, {"fasting", 7.0, kAmber}, {"fasting", 7.1, kRed},
      {"unknown", 5, kBlack},       {"", 5, kBlack},          {"Random", 5, kBlack},    {"random", nan, kBlack},
      {"hour2", nan, kBlack},       {"fasting", nan, kBlack},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rgbOf(Model::fetchBloodGlucoseColorWithType(c.period, c.g)), c.colour) << c.period << ' ' << c.g;
}

// Limits begin the band above them, unlike temperature: 22.999 is green and 23 is amber.
TEST(KSHealthDataStateColor, BodyMassIndexBands) {
  struct Case {
    double b;
    RGB colour;
  } cases[] = {{18.4, kTurquoise}, {18.5, kGreen}, {22.999, kGreen}, {23, kAmber},
               {25, kOrange},      {30, kRed},     {39.999, kRed},   {40, kBurntOrange}};
  for (const auto& c : cases) EXPECT_EQ(rgbOf(Model::fetchBMIColorWithValue(c.b)), c.colour) << c.b;
}

TEST(KSHealthDataStateColor, OxygenSaturationBands) {
  EXPECT_EQ(rgbOf(Model::fetchBloodOxygenColorWithValue(94)), kGreen);
  EXPECT_EQ(rgbOf(Model::fetchBloodOxygenColorWithValue(99)), kGreen);
  EXPECT_EQ(rgbOf(Model::fetchBloodOxygenColorWithValue(93.9)), kTurquoise);
  EXPECT_EQ(rgbOf(Model::fetchBloodOxygenColorWithValue(std::numeric_limits<double>::quiet_NaN())), kTurquoise);
}

}  // namespace
