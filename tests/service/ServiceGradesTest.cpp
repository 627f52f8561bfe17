// One grade per value, wherever it is shown: on both sides of every limit of
// every graded quantity, the service's advice, the history's result and state
// colour, and the band of the check screen's chart under the value agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "api/Grades.h"
#include "core/KSUserModel.h"
#include "measurement/BMIIndicatorView.h"
#include "measurement/BloodGlucoseIndicatorView.h"
#include "measurement/BloodPressureIndicateView.h"
#include "measurement/TemperatureIndicatorView.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "service/service_test.h"

namespace grades {
bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
std::ostream& operator<<(std::ostream& os, Rgb c) {
  return os << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ')';
}
}  // namespace grades

namespace {

using kit::Value;
using Colours = KSHealthDataStateColorControlModel;

std::string text(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%g", v);
  return out;
}

grades::Rgb rgbOf(const kit::Color& c) {
  return {static_cast<uint8_t>(std::lround(c.red() * 255)), static_cast<uint8_t>(std::lround(c.green() * 255)),
          static_cast<uint8_t>(std::lround(c.blue() * 255))};
}

// The values on both sides of each limit, and the limit itself.
std::vector<double> aroundLimits(std::span<const grades::Band> bands, double step) {
  std::vector<double> values;
  for (size_t i = 0; i + 1 < bands.size(); ++i)
    for (double v : {bands[i].limit - step, bands[i].limit, bands[i].limit + step})
      values.push_back(std::stod(text(v)));  // as the record's text gives it
  return values;
}

class ServiceGradesTest : public kstest::ServiceTest {
 protected:
  void SetUp() override {
    kstest::ServiceTest::SetUp();
    registerAndSignIn("13912340077");
  }

  // The record saved through API 7 as it comes back in its history: its
  // result and risk level.
  std::pair<std::string, std::string> savedAndListed(const char* type, Value record) {
    const Value r = listedRecord(type, std::move(record));
    if (r.is_null()) return {};
    return {kit::stringValue(r["result"]), kit::stringValue(r["riskLevel"])};
  }

  // The record saved through API 7 as its history gives it.
  Value listedRecord(const char* type, Value record) {
    record["createTime"] = "2015-03-08 09:30:00";
    auto saved = post(Api::SaveRecord, {{"dataType", type},
                                        {"dataJson", kit::jsonText(record)},
                                        {"accountId", KSUserModel::text(KSUserModel::currentUser()->accountId)}});
    EXPECT_FALSE(saved.error) << saved.error->localizedDescription;
    if (saved.error) return {};
    const Value id = saved.object["dataJson"]["recordId"];
    auto list = post(Api::RecordList, {{"recordType", "history"},
                                       {"dataType", type},
                                       {"queryJson", kit::jsonText(Value{{"pageSize", 100}, {"currentPage", 1}})}});
    EXPECT_FALSE(list.error);
    const Value& data = list.object["dataJson"];  // a page, or for some types the records alone
    for (const Value& r : data.is_array() ? data : data["content"])
      if (r["entityId"] == id) return r;
    ADD_FAILURE() << "record " << id << " not in the history";
    return nullptr;
  }

  // The text of the advice's analysis of a stored record (API 8).
  std::string analysis(const char* type, const Value& id) {
    auto advice = post(Api::RecordAdvice, {{"recordId", kit::stringValue(id)}, {"dataType", type}});
    EXPECT_FALSE(advice.error);
    const Value& contents = advice.object["dataJson"]["contents"];
    return contents.is_array() && !contents.empty() ? kit::stringValue(contents[0]["content"]) : std::string();
  }

  // The service's advice and the history's colour for the value agree with
  // the band the table gives; so does the chart's band, when given.
  void expectAgreement(std::span<const grades::Band> bands, size_t band,
                       const std::pair<std::string, std::string>& saved, const kit::Color& historyColour,
                       std::optional<std::string> chart) {
    EXPECT_EQ(saved.first, bands[band].result);
    EXPECT_EQ(saved.second, bands[band].level);
    EXPECT_EQ(rgbOf(historyColour), bands[band].colour);
    if (chart) {
      EXPECT_EQ(*chart, bands[band].name);
    }
  }
};

// The name of the chart's band holding `v`, of bands listed by lower limit;
// none on a limit, where the marker stands on the border.
template <class Band>
std::optional<std::string> chartBand(const std::vector<Band>& list, double v) {
  std::optional<std::string> name;
  for (const Band& b : list) {
    if (v == b.value) return std::nullopt;
    if (v > b.value) name = b.text;
  }
  return name;
}

TEST_F(ServiceGradesTest, TemperatureAgreesOnBothSidesOfEveryLimit) {
  const auto chart = TemperatureIndicatorView::initWithFrame({0, 0, 320, 140});
  for (double t : aroundLimits(grades::kTemperature, 0.1)) {
    SCOPED_TRACE(t);
    expectAgreement(grades::kTemperature, grades::bandOf(grades::kTemperature, t),
                    savedAndListed("tw", {{"temperature", text(t)}}), Colours::fetchTemperatureColorWithTemperature(t),
                    chartBand(chart->xCoordinateValues(), t));
  }
  // The band from 38 to 39 has one name on the chart and in the advice.
  EXPECT_EQ(savedAndListed("tw", {{"temperature", "38.5"}}).first, "中高度低热");
  EXPECT_EQ(chartBand(chart->xCoordinateValues(), 38.5), "中高度\n低热");
}

TEST_F(ServiceGradesTest, BMIAgreesOnBothSidesOfEveryLimit) {
  const auto chart = BMIIndicatorView::initWithFrame({0, 0, 320, 170});
  for (double b : aroundLimits(grades::kBMI, 0.1)) {
    SCOPED_TRACE(b);
    expectAgreement(grades::kBMI, grades::bandOf(grades::kBMI, b),
                    savedAndListed("tcf", {{"weight", "60"}, {"bmi", text(b)}}), Colours::fetchBMIColorWithValue(b),
                    chartBand(chart->xCoordinateValues(), b));
  }
  // The chart's band from 23 to 25 is the advice's too.
  EXPECT_EQ(savedAndListed("tcf", {{"weight", "69"}, {"bmi", "23.9"}}).first, "偏胖");
  EXPECT_EQ(savedAndListed("tcf", {{"weight", "70"}, {"bmi", "24.1"}}).first, "偏胖");
}

TEST_F(ServiceGradesTest, OxygenAgreesOnBothSidesOfItsLimit) {
  for (double o : aroundLimits(grades::kOxygen, 1)) {
    SCOPED_TRACE(o);
    char sample[3];
    std::snprintf(sample, sizeof sample, "%02x", static_cast<unsigned>(o));
    const std::string series = std::string(sample) + sample + sample;
    expectAgreement(grades::kOxygen, grades::bandOf(grades::kOxygen, o),
                    savedAndListed("xo", {{"oxygenValue", series}, {"prValue", "484848"}, {"piValue", ""}}),
                    Colours::fetchBloodOxygenColorWithValue(o), std::nullopt);
  }
}

// A value the service works out (a mean, a BMI from weight and height) or
// is given with more digits than its advice usually shows is graded, written
// in the advice and kept in the record as one number, and the history
// colours that number in the band the advice names.
TEST_F(ServiceGradesTest, TheAdvicesNumberIsTheOneGradedAndKept) {
  using ColourOf = kit::Color (*)(const std::string&);
  const ColourOf oxygen = [](const std::string& v) { return Colours::fetchBloodOxygenColorWithValue(v); };
  const ColourOf bmi = [](const std::string& v) { return Colours::fetchBMIColorWithValue(v); };
  const ColourOf temperature = [](const std::string& v) { return Colours::fetchTemperatureColorWithTemperature(v); };
  const ColourOf glucose = [](const std::string& v) { return Colours::fetchBloodGlucoseColorWithType("random", v); };
  auto series = [](std::initializer_list<std::pair<int, const char*>> runs) {
    std::string hex;
    for (const auto& [count, sample] : runs)
      for (int i = 0; i < count; ++i) hex += sample;
    return Value{{"oxygenValue", hex}, {"prValue", "4848"}, {"piValue", ""}};
  };
  auto ecg = [](std::initializer_list<const char*> rates) {
    Value details = Value::array();
    for (const char* rate : rates) details.push_back({{"heartRate", rate}, {"ecgValue", "0102"}});
    return Value{{"duration", "30"}, {"details", details}};
  };
  struct Case {
    const char* type;
    Value record;
    const char* key;       // where the record keeps the graded value
    std::string kept;      // what it keeps there
    std::string analysis;  // what the advice says of it
    std::string result;
    std::span<const grades::Band> bands;  // none where no table grades it
    ColourOf colour;
  };
  const Case cases[] = {
      // Oxygen saturation: means 93.4, 93.5, 93.67, 93.99 and 92.5.
      {"xo", series({{3, "5d"}, {2, "5e"}}), "averageOxygen", "93", "本次平均血氧饱和度 93%，血氧饱和度偏低",
       "血氧饱和度偏低", grades::kOxygen, oxygen},
      {"xo", series({{1, "5d"}, {1, "5e"}}), "averageOxygen", "94", "本次平均血氧饱和度 94%，血氧饱和度正常",
       "血氧饱和度正常", grades::kOxygen, oxygen},
      {"xo", series({{1, "5f"}, {1, "5c"}}), "averageOxygen", "94", "本次平均血氧饱和度 94%，血氧饱和度正常",
       "血氧饱和度正常", grades::kOxygen, oxygen},
      {"xo", series({{2, "5e"}, {1, "5d"}}), "averageOxygen", "94", "本次平均血氧饱和度 94%，血氧饱和度正常",
       "血氧饱和度正常", grades::kOxygen, oxygen},
      {"xo", series({{99, "5e"}, {1, "5d"}}), "averageOxygen", "94", "本次平均血氧饱和度 94%，血氧饱和度正常",
       "血氧饱和度正常", grades::kOxygen, oxygen},
      {"xo", series({{1, "5c"}, {1, "5d"}}), "averageOxygen", "93", "本次平均血氧饱和度 93%，血氧饱和度偏低",
       "血氧饱和度偏低", grades::kOxygen, oxygen},
      // ECG: mean heart rates 59.5, 49.5, 100.33 and 100.5.
      {"xd", ecg({"59", "60"}), "heartRate", "60", "本次平均心率 60 次/分，心率正常", "心率正常", {}, nullptr},
      {"xd",
       ecg({"49", "50"}),
       "heartRate",
       "50",
       "本次平均心率 50 次/分，心率偏离正常范围",
       "心率偏离正常范围",
       {},
       nullptr},
      {"xd",
       ecg({"100", "100", "101"}),
       "heartRate",
       "100",
       "本次平均心率 100 次/分，心率正常",
       "心率正常",
       {},
       nullptr},
      {"xd",
       ecg({"100", "101"}),
       "heartRate",
       "101",
       "本次平均心率 101 次/分，心率偏离正常范围",
       "心率偏离正常范围",
       {},
       nullptr},
      // BMI from weight and height (170 cm): 22.993, 18.495 and 39.997; then one given.
      {"tcf", {{"weight", "66.45"}, {"height", "170"}}, "bmi", "23.0", "BMI 23.0，偏胖", "偏胖", grades::kBMI, bmi},
      {"tcf",
       {{"weight", "53.45"}, {"height", "170"}},
       "bmi",
       "18.5",
       "BMI 18.5，体重正常",
       "体重正常",
       grades::kBMI,
       bmi},
      {"tcf",
       {{"weight", "115.59"}, {"height", "170"}},
       "bmi",
       "40.0",
       "BMI 40.0，极重度肥胖",
       "极重度肥胖",
       grades::kBMI,
       bmi},
      {"tcf",
       {{"weight", "66"}, {"bmi", "22.96"}},
       "bmi",
       "22.96",
       "BMI 22.96，体重正常",
       "体重正常",
       grades::kBMI,
       bmi},
      // Values given with more digits than usual.
      {"tw",
       {{"temperature", "37.04"}},
       "temperature",
       "37.04",
       "本次体温 37.04℃，低热",
       "低热",
       grades::kTemperature,
       temperature},
      {"xt",
       {{"sugar", "3.94"}, {"sugarType", "random"}},
       "sugar",
       "3.94",
       "本次血糖 3.94 mmol/L，血糖正常",
       "血糖正常",
       grades::kGlucoseRandom,
       glucose},
      {"xy",
       {{"sbp", "119.6"}, {"dbp", "70"}, {"pulse", "72"}},
       "sbp",
       "119.6",
       "本次血压 119.6/70 mmHg，处于理想范围",
       "理想血压",
       {},
       nullptr},
      {"jbq",
       {{"stepCount", "5999.6"}},
       "stepCount",
       "5999.6",
       "本次步行 5999.6 步，运动量不足",
       "运动量不足",
       {},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.record.dump());
    const Value listed = listedRecord(c.type, c.record);
    ASSERT_TRUE(listed.is_object());
    EXPECT_EQ(kit::stringValue(listed["result"]), c.result);
    const Value* kept = kit::find(listed, c.key);
    const std::string keptText = kept ? kit::stringValue(*kept) : std::string();
    EXPECT_EQ(keptText, c.kept);
    const std::string said = analysis(c.type, listed["entityId"]);
    EXPECT_NE(said.find(c.analysis), std::string::npos) << said;
    if (!c.bands.empty()) {
      const grades::Band& band = c.bands[grades::bandOf(c.bands, std::stod(c.kept))];
      EXPECT_EQ(band.result, c.result);
      EXPECT_EQ(rgbOf(c.colour(keptText)), band.colour);
    }
  }
}

TEST_F(ServiceGradesTest, GlucoseAgreesOnBothSidesOfEveryLimitOfEachPeriod) {
  const auto chart = BloodGlucoseIndicatorView::initWithFrame({0, 0, 320, 250});
  // The chart's rows from the bottom: fasting, after a meal, random.
  const std::pair<const char*, size_t> periods[] = {{"fasting", 0}, {"hour2", 1}, {"random", 2}};
  for (const auto& [period, rowIndex] : periods) {
    const std::span<const grades::Band> bands = grades::glucoseBands(period);
    const BloodGlucoseIndicatorView::Row& row = chart->dataSoureArray()[rowIndex];
    for (double g : aroundLimits(bands, 0.1)) {
      SCOPED_TRACE(std::string(period) + " " + text(g));
      const size_t band = grades::bandOf(bands, g);
      expectAgreement(bands, band, savedAndListed("xt", {{"sugar", text(g)}, {"sugarType", period}}),
                      Colours::fetchBloodGlucoseColorWithType(period, g), std::nullopt);
      // The colour of the row's range under the value, off its limits.
      size_t range = 0;
      bool onLimit = false;
      for (double limit : row.limits) {
        onLimit = onLimit || std::fabs(g - limit) < 1e-9;
        if (g > limit) ++range;
      }
      if (!onLimit) {
        EXPECT_EQ(rgbOf(row.colors[range]), bands[band].colour);
      }
    }
  }
}

// The chart paints nested areas from its lower-left corner, each up to a
// pair of its marks, then the isolated systolic area over them.
TEST_F(ServiceGradesTest, BloodPressureAgreesOnBothSidesOfEveryLimit) {
  const auto chart = BloodPressureIndicateView::initWithFrame({0, 0, 304, 250});
  const auto& xs = chart->xDirectionCoordinates();
  const auto& ys = chart->yDirectionCoordinates();
  const auto& names = chart->levelTexts();
  auto chartArea = [&](double s, double d) -> std::optional<std::string> {
    for (int mark : xs)
      if (s == mark) return std::nullopt;
    for (int mark : ys)
      if (d == mark) return std::nullopt;
    if (s >= xs[2] && d < ys[2]) return names[6];
    for (size_t n = 0; n < xs.size(); ++n)
      if (s < xs[n] && d < ys[n]) return names[5 - n];
    return names[0];
  };
  std::vector<std::pair<double, double>> readings;
  for (double s : grades::kSystolicLimits)
    for (double v : {s - 1, s, s + 1}) readings.push_back({v, 55}), readings.push_back({v, 95});
  for (double d : grades::kDiastolicLimits)
    for (double v : {d - 1, d, d + 1}) readings.push_back({85, v}), readings.push_back({150, v});
  for (const auto& [s, d] : readings) {
    if (d >= s) continue;
    SCOPED_TRACE(text(s) + "/" + text(d));
    expectAgreement(grades::kBloodPressure, grades::bloodPressureGrade(s, d),
                    savedAndListed("xy", {{"sbp", text(s)}, {"dbp", text(d)}, {"pulse", "72"}}),
                    Colours::fetchBloodPressColorWithSystolic(s, d), chartArea(s, d));
  }
}

}  // namespace

// A report's reference range is its table's low-risk band, edge to edge: the
// range's own ends grade there and the next value past each end does not.
TEST_F(ServiceGradesTest, EveryReportsReferenceRangeIsItsTablesNormalBand) {
  const std::vector<std::pair<std::string, std::span<const grades::Band>>> graded{
      {"体重指数(BMI)", grades::kBMI},
      {"体温(℃)", grades::kTemperature},
      {"血氧饱和度(%)", grades::kOxygen},
      {"血糖(mmol/L)", grades::kGlucoseFasting},
      {"空腹血糖(mmol/L)", grades::kGlucoseFasting}};
  auto level = [](std::span<const grades::Band> bands, double v) {
    return std::string(bands[grades::bandOf(bands, v)].level);
  };
  size_t seen = 0;
  for (const char* type : {"hypertension", "diabetes", "baseInfo", "lifeInfo"}) {
    auto reply = post(Api::NewestReport, {{"assessType", type}});
    ASSERT_FALSE(reply.error) << type;
    for (const Value& point : reply.object["dataJson"]["checkPoints"]) {
      const std::string name = kit::stringValue(point["name"]);
      const std::string range = kit::stringValue(point["refValue"]);
      for (const auto& [graded_name, bands] : graded) {
        if (name != graded_name) continue;
        SCOPED_TRACE(std::string(type) + " " + name + " " + range);
        ++seen;
        const size_t dash = range.find('-');
        ASSERT_NE(dash, std::string::npos);
        const double low = std::stod(range.substr(0, dash)), high = std::stod(range.substr(dash + 1));
        const double step = range.find('.') == std::string::npos ? 1 : 0.1;
        EXPECT_EQ(level(bands, low), "low");
        EXPECT_EQ(level(bands, high), "low");
        if (low > 0) {
          EXPECT_NE(level(bands, low - step), "low");
        }
        if (high < 100) {
          EXPECT_NE(level(bands, high + step), "low");
        }
      }
    }
  }
  EXPECT_GE(seen, 5u);
}

// The risk reports grade the BMI they print, which is the number the record
// keeps and its advice names: one given with two decimals around the top of
// the normal band is printed with them and graded as printed, not printed to
// a tenth that falls in the other band.
TEST_F(ServiceGradesTest, TheReportsGradeTheBMITheyPrint) {
  auto report = [&](const char* type) {
    auto reply = post(Api::NewestReport, {{"assessType", type}});
    EXPECT_FALSE(reply.error) << type;
    return reply.object["dataJson"];
  };
  auto pointNamed = [](const Value& report, const std::string& name) {
    for (const Value& point : report["checkPoints"])
      if (kit::stringValue(point["name"]) == name) return point;
    ADD_FAILURE() << "no point " << name;
    return Value();
  };
  const int hypertensionAlone = report("hypertension")["level"].get<int>();
  const int diabetesAlone = report("diabetes")["level"].get<int>();
  const size_t normal = grades::bandOf(grades::kBMI, 20);
  for (const char* given : {"22.94", "22.95", "22.96", "22.99", "23", "23.04", "18.45", "18.5"}) {
    SCOPED_TRACE(given);
    const Value listed = listedRecord("tcf", {{"weight", "66"}, {"bmi", given}});
    ASSERT_TRUE(listed.is_object());
    const double kept = std::stod(kit::stringValue(listed["bmi"]));
    const bool above = grades::bandOf(grades::kBMI, kept) > normal;
    for (const char* type : {"hypertension", "diabetes", "baseInfo"}) {
      SCOPED_TRACE(type);
      EXPECT_EQ(std::stod(kit::stringValue(pointNamed(report(type), "体重指数(BMI)")["value"])), kept);
    }
    EXPECT_EQ(report("hypertension")["level"].get<int>(), hypertensionAlone + (above ? 1 : 0));
    EXPECT_EQ(report("diabetes")["level"].get<int>(), diabetesAlone + (above ? 1 : 0));
    const Value weight = pointNamed(report("lifeInfo"), "体重管理");
    const std::string situation = kit::stringValue(weight["situation"]);
    ASSERT_EQ(situation.rfind("BMI ", 0), 0u) << situation;
    EXPECT_EQ(std::stod(situation.substr(4)), kept);
    EXPECT_EQ(weight["theScore"].get<int>(), above ? 6 : 10);
  }
}
