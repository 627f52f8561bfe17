// Health management: questionnaire answers (API 21, 22), evaluation reports
// computed from the member's records and answers (17) and the stored effect
// evaluations (29, 30), intervention plans (32 to 35) and the daily
// intervention methods (18 days, 19 a day's groups, 20 marking one done).
//
// Report rules:
// - hypertension: the mean of the last ten blood-pressure readings gives the
//   level: below 120/80 → 1, 130/85 → 2, 140/90 → 3, 160/100 → 4, else 5; a BMI
//   above the normal band of the BMI grades (api/Grades.h) and an age of 55 or
//   more add one level each (at most 5).
// - diabetes: the mean fasting glucose gives the level: below 5.6 → 1, 6.1 → 2,
//   7.0 → 3, 11.1 → 4, else 5; the same BMI and age additions.
// - lifeInfo: 100 points less 15 for fewer than 6000 daily steps, 10 for a BMI
//   above the normal band, 10 for a living-habit questionnaire without answers.
// The reference ranges of BMI, temperature and oxygen saturation are the
// normal bands of their grades.
// - baseInfo: the newest value of each record type, and the family history
//   answered in the questionnaire.
// Without readings a factor reads "未测量" and adds nothing.
#include "service/Management.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "api/Grades.h"
#include "service/Call.h"
#include "service/Members.h"

namespace service {

namespace {

using values::fixed;
using values::shown;

// The band of a grade table of low risk.
size_t normalBand(std::span<const grades::Band> bands) {
  // The scan stops at the first band whose level is "low". Without one it ends on the last band,
  // and an empty table gives 0. The string_view makes this a comparison of text, not of pointers.
  size_t i = 0;
  while (i + 1 < bands.size() && std::string_view(bands[i].level) != "low") ++i;
  return i;
}
// Relies on the bands running from low to high values, since it compares positions in the table. A
// value below the normal band is therefore not above normal.
bool aboveNormal(std::span<const grades::Band> bands, double v) { return grades::bandOf(bands, v) > normalBand(bands); }
// The normal band as a reference range "low-high" to `digits` decimals;
// `top` closes a last band.
std::string normalRange(std::span<const grades::Band> bands, int digits, double top) {
  // One unit of the last decimal shown: 0.1 for one digit, 1 for none. It moves a bound to the
  // nearest value that prints as inside the band.
  const double step = std::pow(10.0, -digits);
  const size_t i = normalBand(bands);
  // The band starts where the previous one ends. If that limit still belongs to the previous band,
  // the first normal value is one step higher; the first band starts at 0.
  const double low = i > 0 ? bands[i - 1].limit + (bands[i - 1].limitInBand ? step : 0) : 0;
  // The mirror case: an upper limit outside the band is lowered by a step, so an exclusive limit
  // of 24 at one digit prints as 23.9. `top` counts only when the normal band is the last, so
  // callers passing 0 depend on a band following it.
  const double high = i + 1 < bands.size() ? bands[i].limit - (bands[i].limitInBand ? 0 : step) : top;
  return fixed(low, digits) + "-" + fixed(high, digits);
}

constexpr int kPlanDays = 84;  // twelve weeks of methods from a member's plan start

// ---- answers ----

std::string upper(std::string s) {
  // The detour through unsigned char is required: toupper is undefined for negative values, which
  // a plain char holding a non-ASCII byte may have.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The surveys' questions: personal situation P1 to P12, living habits L1 to
// L11, family history F1 and F2. A member's answers are kept per question,
// so these bound what a member keeps and a report reads.
bool isQuestionCode(const std::string& code) {
  // Built once, on the first call: 12 + 11 + 2 = 25 codes in upper case, so callers must pass the
  // code through upper() first. surveyCodes repeats the same letter and count table; change both
  // together.
  static const std::set<std::string> codes = [] {
    std::set<std::string> all;
    for (const auto& [letter, last] : {std::pair{'P', 12}, std::pair{'L', 11}, std::pair{'F', 2}})
      for (int n = 1; n <= last; ++n) all.insert(letter + std::to_string(n));
    return all;
  }();
  return codes.contains(code);
}

// What an answer holds, in bytes as a reply writes it: its option's code
// and its text.
constexpr size_t kOptionCodeBytes = 64, kAnswerBytes = 2000;
// The largest row of a reply: both fields at their limit plus 64 bytes for keys, quotes and
// punctuation, which take about 30. It holds because uploadAnswers enforces the two limits on the
// escaped text.
constexpr size_t kAnswerRowBytes = kOptionCodeBytes + kAnswerBytes + 64;

// Every question code of the surveys whose letters are `letters`, as a JSON list.
std::string surveyCodes(std::string_view letters) {
  // The codes follow the order of the table, not of `letters`. "LF" gives L1 to L11, then F1 and
  // F2. The JSON text is meant to be bound as one parameter and unpacked by json_each.
  kit::Value codes = kit::Value::array();
  for (const auto& [letter, last] : {std::pair{'P', 12}, std::pair{'L', 11}, std::pair{'F', 2}})
    if (letters.find(letter) != std::string_view::npos)
      for (int n = 1; n <= last; ++n) codes.push_back(letter + std::to_string(n));
  return kit::jsonText(codes);
}

// Returns a member's answers to one question in the order they were uploaded. A question without
// answers gives an empty list; only a code outside the surveys is refused.
kit::Value fetchAnswers(Call& call) {
  const int64_t member = call.member();
  const std::string code = upper(call.text("questionCode"));
  if (!isQuestionCode(code)) refuse("unknown question code");
  std::string list;
  call.store().read([&](Sql& sql) {
    const kit::SQLArguments args{member, code};
    // The list is given its worst-case size before any row is read: three answers count as 3 ×
    // 2128 = 6384 bytes.
    ReplyList answers(call, static_cast<size_t>(sql.integer(
                                "SELECT COUNT(*) FROM answers WHERE account_id = ? AND question_code = ?", args)) *
                                kAnswerRowBytes);
    sql.eachRow("SELECT option_code, answer FROM answers WHERE account_id = ? AND question_code = ? ORDER BY position",
                args, [&](const kit::Row& row) {
                  return answers.add({{"optionCode", row.value(0)}, {"answer", row.value(1)}});
                });
    list = std::move(answers).text();
  });
  // The list is already serialized, so it goes out as text and the null returned below carries no
  // data.
  call.setReplyText(std::move(list));
  return nullptr;
}

// Replaces the member's answers to the questions named in the upload and leaves the other
// questions alone. All input is checked before the write begins, so a refused upload changes
// nothing stored.
kit::Value uploadAnswers(Call& call) {
  const int64_t member = call.member();
  const kit::Value answers = call.json("dataJson"), codes = call.json("questionJson");
  if (!answers.is_array() || !codes.is_array() || answers.empty() || codes.empty()) refuse("answers or codes missing");
  // A survey sends a few dozen answers and its own codes once each.
  const size_t limit = call.settings().maxAnswers;
  if (answers.size() > limit || codes.size() > limit)
    refuse("more than " + std::to_string(limit) + " answers or codes");
  // Codes are read regardless of case, as on fetch: the personal survey
  // lists "p10" to "p12" in lower case. A code sent twice is one question.
  std::set<std::string> questions;
  for (const kit::Value& c : codes) {
    if (!c.is_string() || !isQuestionCode(upper(c.get<std::string>()))) refuse("unknown question code");
    questions.insert(upper(c.get<std::string>()));
  }
  struct Answer {
    std::string question, option, text;
  };
  std::vector<Answer> rows;
  for (const kit::Value& a : answers) {
    if (!a.is_object()) refuse("an answer is not an object");
    Answer r{{}, values::text(a, "optionCode"), values::text(a, "answer", false)};
    // The question is the part of the option code before the first underscore: "l3_2" belongs to
    // L3. Without an underscore the whole code is taken. Only the question is put in upper case;
    // the option code is stored as sent.
    r.question = upper(r.option.substr(0, r.option.find('_')));
    if (!questions.contains(r.question)) refuse("an answer outside the uploaded questions");
    // Checked at the size the reply will need, not the raw length, because escaping can lengthen a
    // text. Loosening either check would break the bound in kAnswerRowBytes.
    values::fitsEscaped(r.option, kOptionCodeBytes, "option code");
    values::fitsEscaped(r.text, kAnswerBytes, "answer");
    rows.push_back(std::move(r));
  }
  kit::Value codeList = kit::Value::array();
  for (const std::string& q : questions) codeList.push_back(q);
  const std::string questionList = kit::jsonText(codeList);
  call.store().write([&](Sql& sql) {
    // Deletes by the questions sent, not by the answers sent: a question uploaded without an
    // answer loses its earlier ones. Binding the codes as one JSON list keeps the statement the
    // same for any number of them.
    sql.exec("DELETE FROM answers WHERE account_id = ? AND question_code IN (SELECT value FROM json_each(?))",
             {member, questionList});
    // Numbering restarts at 0 with each upload. Within one question the order still holds, because
    // an upload replaces all rows of the questions it names.
    int64_t position = 0;
    for (const auto& r : rows)
      sql.exec("INSERT INTO answers (account_id, question_code, option_code, answer, position) VALUES (?, ?, ?, ?, ?)",
               {member, r.question, r.option, r.text, position++});
  });
  return nullptr;
}

// ---- reports ----

struct Readings {
  // An empty list or an unset optional means not measured, which the reports must tell apart from
  // a value of 0.
  std::vector<std::pair<double, double>> pressures;  // newest first
  std::vector<double> fastingGlucose;
  // `glucose` is the newest reading of whatever sub type, for the basic report; the diabetes level
  // uses only `fastingGlucose`.
  std::optional<double> bmi, temperature, oxygen, steps, glucose;
  // Below zero means the age is unknown; the reports test for >= 0 before showing it.
  int age = -1;
  int habitAnswers = 0;
  std::vector<std::string> familyHistory;  // answer texts of the family-history survey
  std::vector<std::string> habits;         // answer texts of the living-habit survey
};

// Reads a number stored either as a JSON number or as text. Anything else, including a missing
// key, counts as no reading.
std::optional<double> numberIn(const kit::Value& body, const char* key) {
  const kit::Value* v = kit::find(body, key);
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    char* end = nullptr;
    const std::string& s = v->get_ref<const std::string&>();
    double d = std::strtod(s.c_str(), &end);
    // The whole string must be consumed, so "120mmHg" is rejected instead of being read as 120.
    // The isfinite test drops "nan", "inf" and values too large for a double.
    if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(d)) return d;
  }
  return std::nullopt;
}

// Gathers what the reports need from records created strictly before `until`. The age is taken as
// of `now`. Answers have no time bound here, so they are the current ones whatever `until` is.
Readings readingsOf(Sql& sql, int64_t member, const std::string& until, std::time_t now) {
  Readings r;
  // Newest first, with the id deciding between records of the same time, so "newest" is well
  // defined. The limit applies before unusable bodies are dropped.
  auto rows = [&](const char* type, int limit) {
    return sql.rows(
        "SELECT body, sub_type FROM records WHERE account_id = ? AND data_type = ? AND create_time < ? "
        "ORDER BY create_time DESC, id DESC LIMIT ?",
        {member, type, until, limit});
  };
  for (const kit::Value& row : rows("xy", 10)) {
    kit::Value body = kit::readJson(kit::stringValue(row["body"]));
    auto s = numberIn(body, "sbp"), d = numberIn(body, "dbp");
    // A reading counts only with both values, which keeps the systolic and diastolic means over
    // the same readings. Incomplete records still use up one of the ten, so the mean may rest on
    // fewer.
    if (s && d) r.pressures.emplace_back(*s, *d);
  }
  for (const kit::Value& row : rows("xt", 10)) {
    kit::Value body = kit::readJson(kit::stringValue(row["body"]));
    auto v = numberIn(body, "sugar");
    if (!v) continue;
    if (!r.glucose) r.glucose = v;
    // The fasting values are picked from the ten newest glucose records of all kinds. If seven of
    // those are not fasting, the mean covers at most three.
    if (kit::stringValue(row["sub_type"]) == "fasting") r.fastingGlucose.push_back(*v);
  }
  auto newest = [&](const char* type, const char* key) -> std::optional<double> {
    // The loop returns in its first pass and only serves to handle "one row or none". If the
    // newest record lacks the key, the value is unset; older records are not tried.
    for (const kit::Value& row : rows(type, 1)) return numberIn(kit::readJson(kit::stringValue(row["body"])), key);
    return std::nullopt;
  };
  r.bmi = newest("tcf", "bmi");
  r.temperature = newest("tw", "temperature");
  r.oxygen = newest("xo", "averageOxygen");
  r.steps = newest("jbq", "stepCount");
  r.age = ageOn(kit::stringValue(sql.row("SELECT birthday FROM members WHERE id = ?", {member})["birthday"]), now);
  for (const kit::Value& row :
       sql.rows("SELECT question_code, answer FROM answers WHERE account_id = ? ORDER BY position", {member})) {
    const std::string q = kit::stringValue(row["question_code"]);
    // The first letter tells the survey. The comma joins both steps under the one condition, so
    // the count and the texts stay in step.
    if (q[0] == 'L') ++r.habitAnswers, r.habits.push_back(kit::stringValue(row["answer"]));
    if (q[0] == 'F') r.familyHistory.push_back(kit::stringValue(row["answer"]));
  }
  return r;
}

// Indexed by level 1 to 5; the empty entry at 0 only shifts the index. The percentages in
// diseaseReport are laid out the same way.
const char* kLevelWords[] = {"", "极低风险", "低风险", "中等风险", "高风险", "极高风险"};

// `change` repeats the present value when it differs from an earlier one, and is empty otherwise.
// The comparison is on the formatted texts, so a difference lost in rounding is no change.
kit::Value factor(const std::string& name, const std::string& ref, const std::string& value,
                  const std::string& previous) {
  return {{"name", name},
          {"refValue", ref},
          {"value", value},
          {"prevValue", previous},
          {"change", previous.empty() || previous == value ? "" : value}};
}

// An unknown BMI or age adds nothing. The cap keeps the result a valid index into the level
// tables: 4 with both additions would be 6 and becomes 5.
int withBodyAndAge(int level, const Readings& r) {
  if (r.bmi && aboveNormal(grades::kBMI, *r.bmi)) ++level;
  if (r.age >= 55) ++level;
  return std::min(level, 5);
}

// Serves both diseases: every type other than "hypertension" takes the glucose branch. The
// readings set a level, which is then raised for BMI and age; `before` only fills the previous
// values and never affects the level.
kit::Value diseaseReport(const std::string& type, const Readings& r, const Readings& before) {
  int level = 1;
  kit::Value points = kit::Value::array();
  // Returns the mean as text rounded to whole numbers, or an empty string without readings. The
  // empty string stands for "unmeasured" in the tests below.
  auto meanPressure = [](const Readings& x, bool systolic) -> std::string {
    if (x.pressures.empty()) return "";
    double sum = 0;
    for (auto& p : x.pressures) sum += systolic ? p.first : p.second;
    return fixed(sum / x.pressures.size(), 0);
  };
  auto meanFasting = [](const Readings& x) -> std::string {
    if (x.fastingGlucose.empty()) return "";
    double sum = 0;
    for (double v : x.fastingGlucose) sum += v;
    return fixed(sum / x.fastingGlucose.size(), 1);
  };
  auto orUnmeasured = [](const std::string& v) { return v.empty() ? std::string("未测量") : v; };
  if (type == "hypertension") {
    const std::string s = meanPressure(r, true), d = meanPressure(r, false);
    if (!s.empty()) {
      // The level is derived from the rounded text, so it agrees with the figure shown: a mean of
      // 119.6 prints as 120 and is no longer level 1. `d` cannot be empty here, since both means
      // come from the same pairs.
      const double sv = std::stod(s), dv = std::stod(d);
      // Both values must lie under a row's limits, so the worse one decides. 118/92 fails the
      // first three rows on its diastolic value and gets level 4.
      level = sv < 120 && dv < 80    ? 1
              : sv < 130 && dv < 85  ? 2
              : sv < 140 && dv < 90  ? 3
              : sv < 160 && dv < 100 ? 4
                                     : 5;
    }
    points.push_back(factor("收缩压(mmHg)", "<120", orUnmeasured(s), meanPressure(before, true)));
    points.push_back(factor("舒张压(mmHg)", "<80", orUnmeasured(d), meanPressure(before, false)));
  } else {
    const std::string g = meanFasting(r);
    if (!g.empty()) {
      const double v = std::stod(g);
      // The limits are exclusive: a mean of exactly 6.1 is level 3. As with the pressure, the
      // rounded mean is what is graded.
      level = v < 5.6 ? 1 : v < 6.1 ? 2 : v < 7.0 ? 3 : v < 11.1 ? 4 : 5;
    }
    points.push_back(
        factor("空腹血糖(mmol/L)", normalRange(grades::kGlucoseFasting, 1, 0), orUnmeasured(g), meanFasting(before)));
  }
  // Applied even without readings, where the level is still 1. A member of 60 with a BMI above
  // normal and no measurements reaches level 3.
  level = withBodyAndAge(level, r);
  points.push_back(factor("体重指数(BMI)", normalRange(grades::kBMI, 1, 0), r.bmi ? shown(*r.bmi, 1) : "未测量",
                          before.bmi ? shown(*before.bmi, 1) : ""));
  // The empty previous value keeps `change` empty, so age is never reported as changed.
  points.push_back(factor("年龄", "<55", r.age >= 0 ? std::to_string(r.age) : "未填写", ""));
  const std::string disease = type == "hypertension" ? "高血压" : "糖尿病";
  static const char* current[] = {"", "3%", "6%", "12%", "25%", "40%"};
  std::string comment = level <= 2
                            ? "您目前的" + disease + "发病风险较低，请保持健康的生活方式，定期测量。"
                            : "您的" + disease + "发病风险偏高，建议控制饮食、规律运动，并在医生指导下定期复查。";
  return {{"title", disease + "发病风险"},
          {"level", level},
          {"riskLevel", kLevelWords[level]},
          {"current", current[level]},
          {"ideal", "3%"},
          {"comment", comment},
          {"age", r.age >= 0 ? kit::Value(r.age) : kit::Value("")},
          {"checkPoints", std::move(points)}};
}

// Builds two separate ratings: a total score out of 100, which drives the evaluated age, and
// points per item, which only drive the advice texts. The item points do not add up to the score.
kit::Value lifestyleReport(const Readings& r, const Readings& before) {
  auto scoreOf = [](const Readings& x) {
    int score = 100;
    // Missing steps cost the same 15 points as too few, while a missing BMI costs nothing. With
    // all deductions the score is 100 - 15 - 10 - 10 = 65, its lowest value.
    if (!x.steps || *x.steps < 6000) score -= 15;
    if (x.bmi && aboveNormal(grades::kBMI, *x.bmi)) score -= 10;
    if (x.habitAnswers == 0) score -= 10;
    return score;
  };
  const int score = scoreOf(r);
  kit::Value points = kit::Value::array();
  // Ten points means the item is fulfilled. Anything less fills `immediate` and leaves `ahead`
  // empty, and the other way round, so exactly one of the two has text.
  auto item = [&](const std::string& name, const std::string& situation, const std::string& ref, int now, int last) {
    points.push_back({{"name", name},
                      {"situation", situation},
                      {"refValue", ref},
                      {"theScore", now},
                      {"lastScore", last},
                      {"immediate", now < 10 ? "每天坚持锻炼30分钟" : ""},
                      {"ahead", now < 10 ? "" : "保持现有习惯"},
                      {"strive", "持之以恒"}});
  };
  // Uses the same 6000 steps as scoreOf; the two must move together, or the item and the total
  // would disagree.
  const bool active = r.steps && *r.steps >= 6000, activeBefore = before.steps && *before.steps >= 6000;
  item("日常运动", r.steps ? "日均约" + fixed(*r.steps, 0) + "步" : "暂无计步数据", "每天6000步以上", active ? 10 : 5,
       activeBefore ? 10 : 5);
  // An unknown BMI is not lean and shows 6 points, although the total score takes nothing off for
  // it.
  const bool lean = r.bmi && !aboveNormal(grades::kBMI, *r.bmi),
             leanBefore = before.bmi && !aboveNormal(grades::kBMI, *before.bmi);
  item("体重管理", r.bmi ? "BMI " + shown(*r.bmi, 1) : "暂无体重数据", "BMI " + normalRange(grades::kBMI, 1, 0),
       lean ? 10 : 6, leanBefore ? 10 : 6);
  item("生活习惯问卷", r.habitAnswers ? "已填写" : "未填写", "完整填写", r.habitAnswers ? 10 : 0,
       before.habitAnswers ? 10 : 0);
  const int age = r.age >= 0 ? r.age : 40;
  // Every five points lost add a year. At 50 with a score of 75 this gives 50 + 25 / 5 = 55; the
  // ideal age is then 48 and `moreAge` is 7.
  const int evaluated = age + (100 - score) / 5;
  return {{"age", r.age >= 0 ? kit::Value(r.age) : kit::Value("")},
          {"score", score},
          {"checkPoints", std::move(points)},
          {"commentAge", evaluated},
          {"comment",
           score >= 90 ? "您的生活方式良好，健康年龄与实际年龄相当。" : "不良生活习惯使您的健康年龄高于实际年龄。"},
          {"idealAge", age - 2},
          {"idealComment", "坚持健康的生活方式，您的健康年龄可以更年轻。"},
          {"moreAge", std::max(0, evaluated - (age - 2))},
          {"moreComment", "改善运动和饮食习惯，可望延长健康寿命。"}};
}

kit::Value basicReport(const Readings& r, const Readings& before) {
  kit::Value points = kit::Value::array();
  // Adds one line of the table: an unset value now reads as unmeasured, an unset earlier one as
  // empty.
  auto point = [&](const char* name, const std::optional<double>& now, const std::optional<double>& last, int digits,
                   const std::string& ref) {
    points.push_back({{"name", name},
                      {"value", now ? shown(*now, digits) : "未测量"},
                      {"prevValue", last ? shown(*last, digits) : ""},
                      {"refValue", ref}});
  };
  // Takes the newest reading alone, at index 0, unlike the hypertension report, which uses the
  // mean.
  auto sbp = [](const Readings& x) {
    return x.pressures.empty() ? std::nullopt : std::optional<double>(x.pressures[0].first);
  };
  auto dbp = [](const Readings& x) {
    return x.pressures.empty() ? std::nullopt : std::optional<double>(x.pressures[0].second);
  };
  point("收缩压(mmHg)", sbp(r), sbp(before), 0, "90-139");
  point("舒张压(mmHg)", dbp(r), dbp(before), 0, "60-89");
  point("血糖(mmol/L)", r.glucose, before.glucose, 1, normalRange(grades::kGlucoseFasting, 1, 0));
  point("体重指数(BMI)", r.bmi, before.bmi, 1, normalRange(grades::kBMI, 1, 0));
  point("体温(℃)", r.temperature, before.temperature, 1, normalRange(grades::kTemperature, 1, 0));
  // The 100 closes the range if the normal band is the last of its table, where no limit follows.
  point("血氧饱和度(%)", r.oxygen, before.oxygen, 0, normalRange(grades::kOxygen, 0, 100));
  kit::Value family = kit::Value::array();
  for (const auto& text : r.familyHistory) {
    // An answer is split at its first dash into the name and the time; later dashes stay in the
    // time. Without a dash the whole text is the name and the time is empty.
    const size_t dash = text.find('-');
    family.push_back({{"name", text.substr(0, dash)},
                      {"sick", true},
                      {"time", dash == std::string::npos ? "" : text.substr(dash + 1)}});
  }
  kit::Value habits = kit::Value::array();
  for (const auto& h : r.habits) habits.push_back(h);
  return {{"myDiseases", kit::Value::array()},
          {"familyDiseases", std::move(family)},
          {"checkPoints", std::move(points)},
          {"foodIntakes", kit::Value::array({{{"name", "蔬菜"}, {"value", "300克"}, {"refValue", "300-500克"}},
                                             {{"name", "水果"}, {"value", "150克"}, {"refValue", "200-350克"}},
                                             {{"name", "食盐"}, {"value", "8克"}, {"refValue", "<6克"}}})},
          {"age", r.age >= 0 ? kit::Value(r.age) : kit::Value("")},
          {"smokeInfos", kit::Value::array()},
          {"physical", std::move(habits)},
          {"comment", "请保持规律作息，定期测量各项指标，按时完成干预计划。"}};
}

// The accepted types, matched exactly. A type added here also needs a branch in computeReport, or
// it will be answered with the basic report.
const std::vector<std::string> kAssessTypes{"hypertension", "diabetes", "baseInfo", "lifeInfo"};

std::string assessTypeOf(const Call& call) {
  const std::string type = call.text("assessType");
  if (std::find(kAssessTypes.begin(), kAssessTypes.end(), type) == kAssessTypes.end()) refuse("unknown assess type");
  return type;
}

kit::Value report(Call& call) {
  const int64_t member = call.member();
  const std::string type = assessTypeOf(call);
  kit::Value reply;
  call.store().read([&](Sql& sql) {
    // The report shows the member's answers to the living-habit and
    // family-history surveys: room for them before it is made.
    call.replyRoom(static_cast<size_t>(sql.integer("SELECT COUNT(*) FROM answers WHERE account_id = ? AND "
                                                   "question_code IN (SELECT value FROM json_each(?))",
                                                   {member, surveyCodes("LF")})) *
                   kAnswerRowBytes);
    // Runs in the same read as the count above, so the room and the report come from one visit to
    // the store.
    reply = computeReport(sql, member, type, call.now());
  });
  return reply;
}

// Lists one page of the member's stored evaluations of a type, newest first. The id as second sort
// key gives evaluations of the same time a fixed order, so none is repeated or skipped between
// pages.
kit::Value effectList(Call& call) {
  const int64_t member = call.member();
  const std::string type = assessTypeOf(call);
  const values::Page page = values::page(call.jsonObject("queryJson"), 100);
  std::string reply;
  call.store().read([&](Sql& sql) {
    const int64_t total =
        sql.integer("SELECT COUNT(*) FROM evaluations WHERE account_id = ? AND assess_type = ?", {member, type});
    // Evaluations are the service's own, named by it.
    ReplyList content(call, static_cast<size_t>(std::clamp<int64_t>(total - page.offset(), 0, page.size)) * 256);
    sql.eachRow(
        "SELECT id, name FROM evaluations WHERE account_id = ? AND assess_type = ? "
        "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?",
        {member, type, page.size, page.offset()}, [&](const kit::Row& row) {
          return content.add({{"effectId", row.value(0)}, {"name", row.value(1)}});
        });
    reply = std::move(content).page(page.count(total));
  });
  call.setReplyText(std::move(reply));
  return nullptr;
}

kit::Value effectDetail(Call& call) {
  const int64_t member = call.member();
  const std::string type = assessTypeOf(call);
  const int64_t id = call.integer("effectId");
  kit::Value row;
  call.store().read([&](Sql& sql) {
    // The account and the type are part of the condition, so another member's evaluation, or one
    // of another type, looks the same as one that does not exist.
    row = sql.row("SELECT report FROM evaluations WHERE id = ? AND account_id = ? AND assess_type = ?",
                  {id, member, type});
  });
  if (row.is_null()) refuse("no such evaluation");
  kit::Value report = readStored(kit::stringValue(row["report"]), 1);
  // A stored report that cannot be parsed is not the caller's mistake, so it is raised as a
  // runtime error and not as a refusal.
  if (report.is_discarded()) throw std::runtime_error("evaluation " + std::to_string(id) + " is unreadable");
  return report;
}

// ---- plans ----

kit::Value planList(Call& call) {
  // The member is not used in the query: the plans carry no account and are the same for everyone.
  call.member();
  kit::Value list = kit::Value::array();
  call.store().read([&](Sql& sql) {
    // One statement for every year with its weeks, a year's rows together.
    for (const kit::Value& row :
         sql.rows("SELECT y.id AS year_id, y.year, w.id AS week_id, w.week FROM year_plans y LEFT JOIN week_plans w "
                  "ON w.year_plan_id = y.id ORDER BY y.year DESC, y.id, w.week, w.id")) {
      // A new entry starts when the year plan's id changes from the row before, which works only
      // because the query sorts by y.id within a year. Two plans for the same year thus stay
      // separate.
      if (list.empty() || list.back()["yearPlanId"] != row["year_id"])
        list.push_back({{"yearPlanId", row["year_id"]}, {"year", row["year"]}, {"appWeekPlans", kit::Value::array()}});
      // The LEFT JOIN yields one row with a null week for a year without weeks. Skipping it keeps
      // that year in the list with an empty week list.
      if (!row["week_id"].is_null())
        list.back()["appWeekPlans"].push_back({{"weekPlanId", row["week_id"]}, {"week", row["week"]}});
    }
  });
  return list;
}

kit::Value yearPage(Call& call) {
  call.member();
  const int64_t id = call.integer("yearPlanId");
  kit::Value row;
  call.store().read([&](Sql& sql) { row = sql.row("SELECT content FROM year_plans WHERE id = ?", {id}); });
  // A missing plan is reported with its own code instead of a refusal. The registration in
  // addManagementOperations lists this code for the operation.
  if (row.is_null()) throw Fault{code::kNoRecord, "no such year plan"};
  return {{"content", row["content"]}};
}

kit::Value weekPage(Call& call) {
  call.member();
  const int64_t id = call.integer("weekPlanId");
  kit::Value row;
  call.store().read([&](Sql& sql) { row = sql.row("SELECT content FROM week_plans WHERE id = ?", {id}); });
  if (row.is_null()) throw Fault{code::kNoRecord, "no such week plan"};
  return {{"weekPlan", row["content"]}};
}

// The week is the one the caller names by year and week count; it is not worked out from the
// clock.
kit::Value currentWeek(Call& call) {
  call.member();
  const int64_t year = call.integer("year"), week = call.integer("weekCount");
  kit::Value row;
  call.store().read([&](Sql& sql) {
    row = sql.row(
        "SELECT w.content FROM week_plans w JOIN year_plans y ON y.id = w.year_plan_id WHERE y.year = ? AND w.week = ?",
        {year, week});
  });
  if (row.is_null()) throw Fault{code::kNoRecord, "no plan for that week"};
  return {{"weekPlan", row["content"]}};
}

// ---- intervention methods ----

// Monday 1 … Sunday 7 of a day.
int weekdayOf(std::time_t day) {
  std::tm tm{};
  // `day` is the start of a local day. Noon stays within that day even when the clocks change by
  // an hour.
  const std::time_t noon = day + 12 * 3600;
  // The reentrant form writes to our own tm, not to a buffer shared between threads.
  localtime_r(&noon, &tm);
  return tm.tm_wday == 0 ? 7 : tm.tm_wday;
}

// Goes from noon to noon and back through the day's text, which lands on the start of the target
// day. Adding 86400 to the start itself would miss on days of 23 or 25 hours. The product is
// computed in int, which holds up to 24855 days.
std::time_t dayAfter(std::time_t day, int days) {
  std::time_t t;
  values::parseDay(values::dayText(day + 12 * 3600 + days * 86400), t);
  return t;
}

struct Plan {
  // Starts of days, both inclusive, so the comparisons with them use < and >.
  std::time_t first = 0, last = 0;
};

Plan planOf(Sql& sql, int64_t member) {
  Plan p;
  values::parseDay(kit::stringValue(sql.row("SELECT plan_start FROM members WHERE id = ?", {member})["plan_start"]),
                   p.first);
  // The start day is the first of the 84, hence the minus one: a plan starting on a Monday ends on
  // a Sunday.
  p.last = dayAfter(p.first, kPlanDays - 1);
  return p;
}

// `weekdays` is a string of digits, Monday 1 to Sunday 7: "135" means Monday, Wednesday and
// Friday. Each day is one character, so `weekday` must be 1 to 7.
bool onWeekday(const kit::Value& method, int weekday) {
  return kit::stringValue(method["weekdays"]).find(static_cast<char>('0' + weekday)) != std::string::npos;
}

// The order by position is part of the result: methodGroups forms its groups from neighbouring
// methods.
std::vector<kit::Value> methodsOn(Sql& sql, std::time_t day) {
  std::vector<kit::Value> out;
  const int weekday = weekdayOf(day);
  for (kit::Value& m : sql.rows("SELECT * FROM methods ORDER BY position, id"))
    if (onWeekday(m, weekday)) out.push_back(std::move(m));
  return out;
}

// A method on a day has one identifier: the day as yyyymmdd, then the method's number in three digits.
int64_t detailIdOf(const std::string& day, int64_t method) {
  // Cuts the digits by position, so `day` must be written yyyy-mm-dd. Method 7 ends the identifier
  // in 007. The number must stay below 1000, or it would run into the day and markDone could not
  // split it again.
  return std::stoll(day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2)) * 1000 + method;
}

// The methods and the member's marks are read once for the whole range, not
// once a day.
kit::Value methodDays(Call& call) {
  // Lists the days of the requested range that have methods, each with whether all were done.
  const int64_t member = call.member();
  std::time_t from, to;
  if (!values::parseDay(call.text("startTime"), from) || !values::parseDay(call.text("endTime"), to)) refuse("bad day");
  kit::Value list = kit::Value::array();
  call.store().read([&](Sql& sql) {
    const Plan plan = planOf(sql, member);
    // Cuts the range to the plan, so the walk below covers at most 84 days however wide the
    // request. No overlap, or an end before the start, gives an empty list and not a refusal.
    const std::time_t first = std::max(from, plan.first), last = std::min(to, plan.last);
    if (first > last) return;
    int64_t methods[8] = {};  // by weekday, Monday 1
    // Tallies the methods due on each weekday once; every day of the range then takes its number
    // from here.
    for (const kit::Value& m : sql.rows("SELECT weekdays FROM methods"))
      for (int weekday = 1; weekday <= 7; ++weekday) methods[weekday] += onWeekday(m, weekday);
    std::map<std::string, int64_t> done;
    for (const kit::Value& row :
         sql.rows("SELECT execute_date, COUNT(*) AS n FROM methods_done WHERE account_id = ? AND execute_date "
                  "BETWEEN ? AND ? GROUP BY execute_date",
                  {member, values::dayText(first + 12 * 3600), values::dayText(last + 12 * 3600)}))
      done[kit::stringValue(row["execute_date"])] = kit::integerValue(row["n"]);
    // Steps with dayAfter because `day` must stay the start of a day; adding a fixed 86400 would
    // drift at a clock change.
    for (std::time_t day = first; day <= last; day = dayAfter(day, 1)) {
      const int64_t due = methods[weekdayOf(day)];
      // A weekday without methods is left out of the list, rather than shown as done with nothing
      // to do.
      if (due == 0) continue;
      const std::string text = values::dayText(day + 12 * 3600);
      const auto marked = done.find(text);
      // Compares numbers only: two marks of three due is not done. A day without marks has no
      // entry in the map and is not done either.
      list.push_back({{"date", text}, {"done", marked != done.end() && marked->second >= due}});
    }
  });
  return list;
}

kit::Value methodGroups(Call& call) {
  const int64_t member = call.member();
  const std::string text = call.text("executeDate");
  std::time_t day;
  if (!values::parseDay(text, day)) refuse("bad day");
  kit::Value groups = kit::Value::array();
  call.store().read([&](Sql& sql) {
    const Plan plan = planOf(sql, member);
    // A day outside the plan has no methods for this member, so the reply is an empty list.
    if (day < plan.first || day > plan.last) return;
    std::set<int64_t> marked;
    for (const kit::Value& row :
         sql.rows("SELECT method_id FROM methods_done WHERE account_id = ? AND execute_date = ?", {member, text}))
      marked.insert(kit::integerValue(row["method_id"]));
    for (const kit::Value& m : methodsOn(sql, day)) {
      const std::string name = kit::stringValue(m["group_name"]);
      // Only neighbours share a group: names in the order A, A, B, A make three groups. Methods of
      // one group therefore need adjoining positions.
      if (groups.empty() || groups.back()["name"] != name)
        groups.push_back({{"name", name}, {"image", m["group_image"]}, {"details", kit::Value::array()}});
      const bool done = marked.contains(kit::integerValue(m["id"]));
      groups.back()["details"].push_back({{"detailId", detailIdOf(text, kit::integerValue(m["id"]))},
                                          {"title", m["title"]},
                                          {"done", done},
                                          {"type", m["type"]},
                                          {"content", m["content"]},
                                          {"image", absoluteURL(call.baseURL(), kit::stringValue(m["image"]))},
                                          {"summary", m["summary"]}});
    }
  });
  // Until here the group images are the stored paths; each is made absolute once per group, after
  // the grouping is finished.
  for (auto& g : groups) g["image"] = absoluteURL(call.baseURL(), kit::stringValue(g["image"]));
  return groups;
}

// Records one method of one day as done. The identifier is the one methodGroups sends as
// `detailId`.
kit::Value markDone(Call& call) {
  const int64_t member = call.member();
  const int64_t id = call.integer("detailId");
  // Undoes detailIdOf: the last three digits are the method, the rest is the day as yyyymmdd.
  const int64_t method = id % 1000, date = id / 1000;
  char text[32];  // room for any id, so the day's text is never cut
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(date / 10000),
                static_cast<long long>(date / 100 % 100), static_cast<long long>(date % 100));
  std::time_t day;
  if (id <= 0 || !values::parseDay(text, day)) refuse("not a method of a day");
  call.store().write([&](Sql& sql) {
    const Plan plan = planOf(sql, member);
    const auto methods = methodsOn(sql, day);
    // The method must be due on that weekday, not merely exist. This keeps the marks that
    // methodDays counts to methods that were due when marked.
    const bool scheduled = std::any_of(methods.begin(), methods.end(),
                                       [&](const kit::Value& m) { return kit::integerValue(m["id"]) == method; });
    if (day < plan.first || day > plan.last || !scheduled) refuse("not a method of the member's plan");
    // OR IGNORE lets a repeated mark that meets an existing row pass quietly, so sending the same
    // mark twice is no error.
    sql.exec("INSERT OR IGNORE INTO methods_done (account_id, execute_date, method_id) VALUES (?, ?, ?)",
             {member, text, method});
  });
  return nullptr;
}

}  // namespace

// Computes a report as it stands `daysBack` days before `now`, together with the readings of 30
// days earlier for the previous values. It works on the caller's Sql, so it can run inside a read
// or write already under way.
kit::Value computeReport(Sql& sql, int64_t member, const std::string& type, std::time_t now, int daysBack) {
  const std::time_t asOf = now - static_cast<std::time_t>(daysBack) * 86400;
  // readingsOf excludes its bound, so the extra second lets in records created in the very second
  // of `asOf`.
  const Readings r = readingsOf(sql, member, values::timeText(asOf + 1), asOf);
  // The same gathering with the bound moved back 30 days. If nothing newer was recorded since,
  // both sets give the same value.
  const Readings before = readingsOf(sql, member, values::timeText(asOf - 30 * 86400), asOf - 30 * 86400);
  if (type == "hypertension" || type == "diabetes") return diseaseReport(type, r, before);
  if (type == "lifeInfo") return lifestyleReport(r, before);
  // The remaining case, which for types checked by assessTypeOf is "baseInfo".
  return basicReport(r, before);
}

void addManagementOperations(Operations& ops) {
  ops[Api::NewestReport] = report;
  ops[Api::MethodDays] = methodDays;
  ops[Api::MethodGroups] = methodGroups;
  ops[Api::MarkMethodDone] = markDone;
  ops[Api::QuestionnaireAnswers] = fetchAnswers;
  ops[Api::UploadQuestionnaireAnswers] = uploadAnswers;
  ops[Api::EffectList] = effectList;
  ops[Api::EffectDetail] = effectDetail;
  ops[Api::PlanList] = planList;
  // The three plan pages are registered with kNoRecord, the code their handlers throw when the
  // plan is missing.
  ops[Api::YearPlan] = {yearPage, {code::kNoRecord}};
  ops[Api::WeekPlan] = {weekPage, {code::kNoRecord}};
  ops[Api::CurrentWeekPlan] = {currentWeek, {code::kNoRecord}};
}

}  // namespace service
