#pragma once
// The grades of measured values, one table per quantity. The service's
// advice, the check screens' band charts and the histories' state colours
// all read these tables, so one value falls in one band wherever it is shown.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace grades {

struct Rgb {
  uint8_t r, g, b;
};

inline constexpr Rgb kTurquoise{40, 235, 200}, kLightGreen{150, 255, 145}, kGreen{30, 195, 50}, kAmber{255, 180, 55},
    kCoral{245, 120, 70}, kOrange{255, 125, 0}, kPurple{180, 50, 115}, kRed{230, 45, 40}, kBurntOrange{217, 70, 0},
    kPureRed{255, 0, 0};

// One band of a scale: it ends at `limit`, which belongs to it when
// `limitInBand` (an "up to" limit) and to the next band otherwise (a
// "below" limit). The last band has no limit.
struct Band {
  double limit;
  bool limitInBand;
  const char* name;    // the chart's legend
  const char* result;  // the advice's words
  const char* level;   // the record's risk level
  Rgb colour;
};

// The band a value falls in: its index in `bands`.
constexpr size_t bandOf(std::span<const Band> bands, double v) {
  for (size_t i = 0; i + 1 < bands.size(); ++i)
    if (v < bands[i].limit || (bands[i].limitInBand && v == bands[i].limit)) return i;
  return bands.size() - 1;
}

// Body temperature, ℃.
inline constexpr std::array<Band, 6> kTemperature{{
    {36, false, "低温", "体温偏低", "Medium", kTurquoise},
    {37, true, "正常", "体温正常", "low", kGreen},
    {38, true, "低热", "低热", "Medium", kAmber},
    {39, true, "中高度\n低热", "中高度低热", "High", kOrange},
    {41, true, "高热", "高热", "superHigh", kRed},
    {0, false, "超高热", "超高热", "superHigh", kPureRed},
}};

// Body-mass index, kg/m².
inline constexpr std::array<Band, 6> kBMI{{
    {18.5, false, "偏瘦", "体重偏轻", "Medium", kTurquoise},
    {23, false, "正常", "体重正常", "low", kGreen},
    {25, false, "偏胖", "偏胖", "Medium", kAmber},
    {30, false, "肥胖", "肥胖", "High", kOrange},
    {40, false, "重度\n肥胖", "重度肥胖", "High", kRed},
    {0, false, "极重度\n肥胖", "极重度肥胖", "superHigh", kBurntOrange},
}};

// Oxygen saturation, %.
inline constexpr std::array<Band, 2> kOxygen{{
    {94, false, "供氧不足", "血氧饱和度偏低", "Medium", kTurquoise},
    {0, false, "供氧充足", "血氧饱和度正常", "low", kGreen},
}};

// Glucose, mmol/L, by the period of the measurement.
inline constexpr std::array<Band, 3> kGlucoseRandom{{
    {3.9, true, "低血糖", "血糖偏低", "Medium", kTurquoise},
    {11.1, true, "正常", "血糖正常", "low", kGreen},
    {0, false, "高血糖", "血糖偏高", "High", kRed},
}};
inline constexpr std::array<Band, 4> kGlucoseAfterMeal{{
    {3.9, true, "低血糖", "血糖偏低", "Medium", kTurquoise},
    {7.8, true, "正常", "血糖正常", "low", kGreen},
    {11.1, true, "糖耐量\n减低", "糖耐量减低", "Medium", kOrange},
    {0, false, "高血糖", "血糖偏高", "High", kRed},
}};
inline constexpr std::array<Band, 4> kGlucoseFasting{{
    {3.9, true, "低血糖", "血糖偏低", "Medium", kTurquoise},
    {6.1, true, "正常", "空腹血糖正常", "low", kGreen},
    {7.0, true, "空腹\n血糖受损", "空腹血糖受损", "Medium", kAmber},
    {0, false, "高血糖", "空腹血糖偏高", "High", kRed},
}};
// The period's scale ("random", "hour2", "fasting"); empty for any other.
constexpr std::span<const Band> glucoseBands(std::string_view period) {
  if (period == "random") return kGlucoseRandom;
  if (period == "hour2") return kGlucoseAfterMeal;
  if (period == "fasting") return kGlucoseFasting;
  return {};
}

// Blood pressure, mmHg: nested areas from the lower-left of a chart with
// systolic along and diastolic up; a reading is in the smallest area that
// holds it, both values below that area's limits. Isolated systolic
// hypertension (systolic from 140, diastolic below 90) is told apart.
inline constexpr std::array<double, 5> kSystolicLimits{90, 120, 140, 160, 180};
inline constexpr std::array<double, 5> kDiastolicLimits{60, 80, 90, 100, 110};
enum BloodPressureGrade : size_t { kLow, kIdeal, kHighNormal, kIsolatedSystolic, kGrade1, kGrade2, kGrade3 };
inline constexpr std::array<Band, 7> kBloodPressure{{
    {0, false, "低血压", "低血压", "Medium", kTurquoise},
    {0, false, "理想血压", "理想血压", "low", kLightGreen},
    {0, false, "正常高值", "正常高值", "Medium", kGreen},
    {0, false, "单纯收缩期高血压", "单纯收缩期高血压", "High", kAmber},
    {0, false, "一级高血压", "一级高血压", "High", kCoral},
    {0, false, "二级高血压", "二级高血压", "superHigh", kPurple},
    {0, false, "三级高血压", "三级高血压", "superHigh", kRed},
}};
constexpr BloodPressureGrade bloodPressureGrade(double systolic, double diastolic) {
  auto within = [&](size_t i) { return systolic < kSystolicLimits[i] && diastolic < kDiastolicLimits[i]; };
  if (within(0)) return kLow;
  if (within(1)) return kIdeal;
  if (within(2)) return kHighNormal;
  if (diastolic < kDiastolicLimits[2]) return kIsolatedSystolic;
  if (within(3)) return kGrade1;
  if (within(4)) return kGrade2;
  return kGrade3;
}

}  // namespace grades
