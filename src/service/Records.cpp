// Health records: saving one measurement with its advice computed from its
// values (API 7), the advice of a stored record (8) and the history (9).
//
// Blood pressure, temperature, glucose, oxygen saturation and body
// composition are graded by the tables of api/Grades.h, which the client's
// charts and history colours read too; the band gives the record's result
// and risk level (the body-composition band is the BMI's, as given, else
// weight/height²). Others:
// - ECG "xd" (average heart rate of the segments, bpm): 60 to 100 low, 50 to 59
//   and 101 to 120 Medium, otherwise High.
// - steps "jbq": from 6000 steps low, fewer Medium.
// A value outside what can be recorded is Fault 3003, apart from a record
// malformed (3001).
//
// The advice writes the very number that was graded, and a value the service
// works out (a mean, a BMI from weight and height) is rounded as it is shown
// before it is graded and kept, so the history colours the same number.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include "api/Grades.h"
#include "api/RecordRanges.h"
#include "kit/foundation/bytes.h"
#include "kit/foundation/value.h"
#include "service/Call.h"

namespace service {

namespace {

using values::fixed;
using values::shown;

using code::kBadRecord;
using code::kNoAdvice;
using code::kValueOutOfRange;

struct Assessment {
  std::string result;  // the risk description shown with the record
  std::string level;
  kit::Value contents = kit::Value::array();  // [{type, content}]
};

void advise(Assessment& a, const char* heading, std::string text) {
  a.contents.push_back({{"type", heading}, {"content", std::move(text)}});
}

bool validHex(const std::string& s) { return kit::bytesOfHex(s).has_value(); }

std::vector<int> hexBytes(const std::string& s) {
  const kit::Bytes bytes = kit::bytesOfHex(s).value_or(kit::Bytes());
  return std::vector<int>(bytes.begin(), bytes.end());
}

// The mean of the samples inside [lo, hi] (an instrument marks missing
// samples with values outside the range), or -1 when there is none.
double meanOf(const std::vector<int>& samples, int lo, int hi) {
  double sum = 0;
  int n = 0;
  for (int v : samples)
    if (v >= lo && v <= hi) sum += v, ++n;
  return n ? sum / n : -1;
}

// `v` to `digits` decimals, as it is shown.
double rounded(double v, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}

[[noreturn]] void badRecord(std::string why) { throw Fault{kBadRecord, std::move(why)}; }
[[noreturn]] void outOfRange(std::string why) { throw Fault{kValueOutOfRange, std::move(why)}; }

Assessment graded(std::span<const grades::Band> bands, size_t band) {
  Assessment a;
  a.result = bands[band].result;
  a.level = bands[band].level;
  return a;
}

double measured(const kit::Value& object, const char* key, ranges::Range range) {
  double v = 0;
  try {
    v = values::number(object, key);
  } catch (const Fault&) {
    badRecord(std::string("no number ") + key);
  }
  if (!range.holds(v)) outOfRange(std::string(key) + " out of range");
  return v;
}

std::string textOf(const kit::Value& object, const char* key, bool required) {
  try {
    return values::text(object, key, required);
  } catch (const Fault&) {
    badRecord(std::string("bad member ") + key);
  }
}

Assessment bloodPressure(const kit::Value& r) {
  const double sbp = measured(r, "sbp", ranges::kSystolic), dbp = measured(r, "dbp", ranges::kDiastolic);
  measured(r, "pulse", ranges::kPulse);
  if (dbp >= sbp) outOfRange("diastolic not below systolic");
  const grades::BloodPressureGrade grade = grades::bloodPressureGrade(sbp, dbp);
  Assessment a = graded(grades::kBloodPressure, grade);
  const std::string reading = shown(sbp, 0) + "/" + shown(dbp, 0) + " mmHg";
  switch (grade) {
    case grades::kLow:
      advise(a, "结果分析", "本次血压 " + reading + "，低于正常范围。");
      advise(a, "生活建议", "起身时动作放缓，适量补充水分；若伴有头晕、乏力，请及时就医。");
      break;
    case grades::kIdeal:
      advise(a, "结果分析", "本次血压 " + reading + "，处于理想范围。");
      advise(a, "生活建议", "保持清淡饮食、规律作息和适量运动，每周测量一至两次即可。");
      break;
    case grades::kHighNormal:
      advise(a, "结果分析", "本次血压 " + reading + "，属于正常高值，需要留意。");
      advise(a, "饮食建议", "每日食盐不超过6克，少吃腌制食品，多吃蔬菜水果。");
      advise(a, "运动建议", "每周至少五天、每天30分钟中等强度运动，如快走、游泳。");
      break;
    default:
      advise(a, "结果分析", "本次血压 " + reading + "，高于正常范围。");
      advise(a, "就医建议", "请在安静休息5分钟后复测；多次测量仍偏高时，请尽快咨询医生。");
      advise(a, "饮食建议", "严格限盐限酒，控制体重，避免情绪激动。");
      break;
  }
  return a;
}

Assessment temperature(const kit::Value& r) {
  const double t = measured(r, "temperature", ranges::kTemperature);
  Assessment a = graded(grades::kTemperature, grades::bandOf(grades::kTemperature, t));
  advise(a, "结果分析", "本次体温 " + shown(t, 1) + "℃，" + a.result + "。");
  advise(a, "生活建议",
         a.level == "low" ? "注意劳逸结合，保持室内空气流通。" : "多饮水、注意休息；持续发热或体温过低请及时就医。");
  return a;
}

Assessment glucose(const kit::Value& r, std::string& period) {
  const double v = measured(r, "sugar", ranges::kGlucose);
  period = textOf(r, "sugarType", true);
  const std::span<const grades::Band> bands = grades::glucoseBands(period);
  if (bands.empty()) badRecord("unknown period");
  Assessment a = graded(bands, grades::bandOf(bands, v));
  advise(a, "结果分析", "本次血糖 " + shown(v, 1) + " mmol/L，" + a.result + "。");
  advise(a, "饮食建议", "主食粗细搭配，少吃甜食和含糖饮料，规律进餐。");
  if (a.level != "low") advise(a, "就医建议", "请按时复测，必要时到内分泌科就诊。");
  return a;
}

Assessment oxygen(const kit::Value& r, kit::Value& averages) {
  const std::string oxygenHex = textOf(r, "oxygenValue", true), pulseHex = textOf(r, "prValue", true);
  const std::string piHex = textOf(r, "piValue", false);
  if (!validHex(oxygenHex) || !validHex(pulseHex) || !validHex(piHex)) badRecord("samples are not hexadecimal");
  const double mean = meanOf(hexBytes(oxygenHex), 35, 100), pulse = meanOf(hexBytes(pulseHex), 25, 250);
  if (mean < 0) badRecord("no valid oxygen sample");
  const long spo2 = std::lround(mean);
  averages = {{"averageOxygen", spo2}, {"averagePluse", pulse < 0 ? 0 : std::lround(pulse)}};
  Assessment a = graded(grades::kOxygen, grades::bandOf(grades::kOxygen, static_cast<double>(spo2)));
  advise(a, "结果分析", "本次平均血氧饱和度 " + std::to_string(spo2) + "%，" + a.result + "。");
  advise(a, "生活建议", a.level == "low" ? "保持适量有氧运动。" : "注意休息、保持通风；持续偏低请及时就医。");
  return a;
}

Assessment ecg(const kit::Value& r, kit::Value& summary) {
  const kit::Value* details = kit::find(r, "details");
  if (!details || !details->is_array() || details->empty()) badRecord("no ECG segments");
  measured(r, "duration", {0, 24 * 3600});
  std::string wave;
  double rateSum = 0;
  int rates = 0;
  for (const kit::Value& seg : *details) {
    if (!seg.is_object()) badRecord("an ECG segment is not an object");
    const std::string hex = textOf(seg, "ecgValue", false);
    if (!validHex(hex)) badRecord("ECG samples are not hexadecimal");
    wave += hex;
    const std::string rate = textOf(seg, "heartRate", false);
    char* end = nullptr;
    const double v = std::strtod(rate.c_str(), &end);
    if (!rate.empty() && end == rate.c_str() + rate.size() && v > 0 && v < 300) rateSum += v, ++rates;
  }
  const long rate = rates ? std::lround(rateSum / rates) : 0;
  summary = {{"evgValue", wave}, {"heartRate", rate}};
  Assessment a;
  if (rate >= 60 && rate <= 100) a.result = "心率正常", a.level = "low";
  else if ((rate >= 50 && rate < 60) || (rate > 100 && rate <= 120)) a.result = "心率偏离正常范围", a.level = "Medium";
  else a.result = rates ? "心率异常" : "未测得心率", a.level = rates ? "High" : "unknown";
  advise(a, "结果分析",
         rates ? "本次平均心率 " + std::to_string(rate) + " 次/分，" + a.result + "。" : "本次测量未得到有效心率。");
  advise(a, "提示", "心电测量结果仅供参考；如有胸闷、心悸等不适，请及时就医。");
  return a;
}

Assessment bodyComposition(const kit::Value& r, kit::Value& worked) {
  const double weight = measured(r, "weight", ranges::kWeight);
  for (const char* key : {"height", "heightUnit", "weightUnit", "bmi", "adiposerate", "moisture", "visceralfat", "bone",
                          "muscle", "basalRate"})
    textOf(r, key, false);
  double bmi = 0;
  if (const kit::Value* b = kit::find(r, "bmi");
      b && !(b->is_string() && b->get<std::string>().empty()) && !b->is_null())
    bmi = measured(r, "bmi", ranges::kBMI);
  else {
    const std::string h = textOf(r, "height", false);
    const double cm = std::strtod(h.c_str(), nullptr);
    if (!ranges::kHeight.holds(cm)) badRecord("neither BMI nor height");
    // Kept to a tenth, as the check screen sends it.
    bmi = rounded(weight / (cm / 100 * cm / 100), 1);
    worked = {{"bmi", fixed(bmi, 1)}};
  }
  Assessment a = graded(grades::kBMI, grades::bandOf(grades::kBMI, bmi));
  advise(a, "结果分析", "本次体重 " + shown(weight, 1) + "，BMI " + shown(bmi, 1) + "，" + a.result + "。");
  advise(a, "生活建议",
         a.level == "low" ? "保持均衡饮食和规律运动。" : "控制总热量摄入，增加运动量，循序渐进调整体重。");
  return a;
}

Assessment steps(const kit::Value& r) {
  const double count = measured(r, "stepCount", {0, 200000});
  for (const char* key : {"calories", "distance", "distanceUnit"}) textOf(r, key, false);
  Assessment a;
  if (count >= 6000) a.result = "运动量达标", a.level = "low";
  else a.result = "运动量不足", a.level = "Medium";
  advise(a, "结果分析", "本次步行 " + shown(count, 0) + " 步，" + a.result + "。");
  advise(a, "运动建议", "每天步行6000步以上，有助于保持心肺功能。");
  return a;
}

const std::vector<std::string> kTypes{"xy", "xd", "tw", "xt", "xo", "tcf", "jbq"};

// The members a record of each type keeps: short values, and the sample
// series of the oximeter and the ECG, which are longer.
struct RecordMembers {
  std::string type;
  std::vector<std::string> values, series;
};
const std::vector<RecordMembers> kMembers{
    {"xy", {"sbp", "dbp", "pulse"}, {}},
    {"tw", {"temperature", "temperatureUnit"}, {}},
    {"xt", {"sugar", "sugarUnit", "sugarType"}, {}},
    {"xo", {}, {"oxygenValue", "prValue", "piValue"}},
    {"xd", {"duration"}, {"details"}},
    {"tcf",
     {"height", "heightUnit", "weight", "weightUnit", "bmi", "adiposerate", "moisture", "visceralfat", "bone", "muscle",
      "basalRate"},
     {}},
    {"jbq", {"stepCount", "calories", "distance", "distanceUnit", "duration"}, {}},
};
constexpr size_t kValueBytes = 64;
constexpr size_t kSeriesBytes = 1 << 20;
constexpr size_t kSegments = 4096;

const RecordMembers& membersOf(const std::string& type) {
  return *std::find_if(kMembers.begin(), kMembers.end(), [&](const auto& e) { return e.type == type; });
}

// What a record takes in a page beside its stored body: its id, result and
// risk level, and the separators.
constexpr size_t kRecordFrame = 128;

// The most a stored record of a type without series takes in a page: its
// members and `createTime`, each value escaped at its longest, and what the
// history adds. A record of another origin may be longer, and takes its
// room as it is read.
size_t fieldRecordBytes(const RecordMembers& m) {
  return (m.values.size() + 1) * (32 + 6 * kValueBytes) + kRecordFrame;
}

void checkValue(const std::string& key, const kit::Value& v) {
  if (v.is_string() ? v.get_ref<const std::string&>().size() > kValueBytes : !(v.is_number() || v.is_null()))
    badRecord("member " + key + " too long or not a value");
}

// The record without members its type does not have; Fault 3001 for a
// member past its length.
kit::Value keptMembers(const std::string& type, const kit::Value& record) {
  const RecordMembers& m = membersOf(type);
  kit::Value kept = kit::Value::object();
  for (const auto& [key, v] : record.items()) {
    if (key == "createTime" || std::find(m.values.begin(), m.values.end(), key) != m.values.end()) {
      checkValue(key, v);
    } else if (key == "details" && type == "xd") {
      if (!v.is_array() || v.size() > kSegments) badRecord("ECG segments not a list or too many");
      size_t bytes = 0;
      for (const kit::Value& seg : v) {
        if (!seg.is_object()) badRecord("an ECG segment is not an object");
        kit::Value keptSegment = kit::Value::object();
        for (const char* k : {"heartRate", "ecgValue"}) {
          const kit::Value* part = kit::find(seg, k);
          if (!part) continue;
          if (std::string(k) == "heartRate") checkValue(k, *part);
          else if (!part->is_string()) badRecord("ECG samples are not text");
          else bytes += part->get_ref<const std::string&>().size();
          keptSegment[k] = *part;
        }
        kept[key].push_back(std::move(keptSegment));
      }
      if (bytes > kSeriesBytes) badRecord("ECG samples too long");
      continue;
    } else if (std::find(m.series.begin(), m.series.end(), key) != m.series.end()) {
      if (v.is_string() && v.get_ref<const std::string&>().size() > kSeriesBytes)
        badRecord("series " + key + " too long");
    } else {
      continue;
    }
    kept[key] = v;
  }
  return kept;
}

kit::Value saveRecordCall(Call& call) {
  // A record nested too deep to read is refused first, whoever sends it:
  // nothing of it is read, not even the member.
  kit::Value record;
  std::optional<std::string> unread;
  try {
    record = call.jsonObject("dataJson");
  } catch (const TooDeep& f) {
    badRecord(f.detail);
  } catch (const TooCostly&) {
    throw;
  } catch (const Fault& f) {
    unread = f.detail;
  }
  const int64_t member = call.claimedMember();
  // The record is assessed before the write, so the writer only inserts;
  // the member is checked inside the write, on the writer's own
  // transaction. Any other refused record still names an unknown member
  // first.
  RecordRow row;
  try {
    const std::string type = call.text("dataType");
    if (unread) badRecord(*unread);
    row = assessRecord(type, std::move(record));
    // A time before 1900 or more than a day ahead is a wrong clock or a typo.
    if (row.createTime < "1900-01-01 00:00:00" || row.createTime > values::timeText(call.now() + 86400))
      badRecord("createTime out of range");
  } catch (const Fault&) {
    call.member();
    throw;
  }
  int64_t id = 0;
  call.store().write([&](Sql& sql) {
    confirmMember(sql, member);
    id = insertRecord(sql, member, row);
  });
  return {{"recordId", id}};
}

kit::Value advice(Call& call) {
  const int64_t member = call.member();
  const int64_t id = call.integer("recordId");
  std::string type = call.text("dataType");
  kit::Value row;
  call.store().read([&](Sql& sql) {
    row = sql.row("SELECT data_type, result, risk_level, advice FROM records WHERE id = ? AND account_id = ?",
                  {id, member});
  });
  if (row.is_null() || kit::stringValue(row["data_type"]) != type) throw Fault{kNoAdvice, "no such record"};
  kit::Value contents = readStored(kit::stringValue(row["advice"]), 2);
  if (contents.is_discarded()) contents = kit::Value::array();
  return {{"result", row["result"]}, {"level", row["risk_level"]}, {"contents", std::move(contents)}};
}

// How deep a record sits in a history reply (the envelope, its dataJson and
// the page's content), and so how deep its stored body may nest for the
// reply to be read.
constexpr int kPageNesting = 3;
constexpr int kBodyDepth = kit::kMaxJsonDepth - kPageNesting;

// A record as the history gives it, read from its row; nothing when its
// body nests too deep.
std::optional<kit::Value> recordObject(const kit::Value& row) {
  kit::JsonFault fault;
  kit::Value o = kit::readJson(kit::stringValue(row["body"]), &fault, kBodyDepth);
  if (fault.tooDeep) return std::nullopt;
  if (!o.is_object()) o = kit::Value::object();
  // The pulse series is stored under its posted name and read back once,
  // under the name the history gives it.
  if (auto pulse = o.find("prValue"); pulse != o.end()) {
    kit::Value series = std::move(*pulse);
    o.erase("prValue");
    if (!o.contains("pulseValue")) o["pulseValue"] = std::move(series);
  }
  o["entityId"] = row["id"];
  o["createTime"] = row["create_time"];
  o["result"] = row["result"];
  o["riskLevel"] = row["risk_level"];
  return o;
}

// Reads a stored body without building it: true when it is one JSON object
// that holds `createTime` once, as the row has it, and none of the members
// the history adds or renames. Only such a body is what the service stores.
class StoredBody : public kit::JsonEvents {
 public:
  explicit StoredBody(std::string createTime) : createTime_(std::move(createTime)) {}
  bool accepted() const { return ok_ && timeSeen_; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& text) override {
    if (depth_ == 1 && atTime_) return atTime_ = false, text == createTime_;
    return value();
  }
  bool binary(binary_t&) override { return ok_ = false; }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (name == "createTime") {
      if (timeSeen_) return ok_ = false;
      timeSeen_ = atTime_ = true;
      return true;
    }
    if (name == "prValue" || name == "entityId" || name == "result" || name == "riskLevel") return ok_ = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return ok_ = false; }

 private:
  bool open(bool object) {
    // The whole body is an object; anything else is not spliced.
    if (depth_ == 0 && !object) return ok_ = false;
    if (depth_ == 1 && atTime_) return ok_ = false;
    ++depth_;
    return true;
  }
  bool value() {
    if (depth_ == 0 || (depth_ == 1 && atTime_)) return ok_ = false;
    return true;
  }

  const std::string createTime_;
  int depth_ = 0;
  bool ok_ = true, timeSeen_ = false, atTime_ = false;
};

// A record as the history gives it, as JSON text. Its stored body is
// spliced, not read and written again, when it is what the service stores
// and nothing in it is renamed or replaced; any other body is read and
// written again, or, when it is no JSON object, given as its members alone.
// A body nested too deep for the reply to be read is left out: nothing.
// `row` holds id, create_time, body, result and risk_level, in that order.
std::optional<std::string> recordText(const kit::Row& row) {
  if (row.isText(2)) {
    const std::string_view body = row.text(2);
    StoredBody reader{std::string(row.text(1))};
    kit::JsonFault fault;
    if (body.size() > 2 && body.back() == '}') {
      if (kit::readJsonEvents(body, reader, &fault, kBodyDepth) && reader.accepted()) {
        std::string out(body, 0, body.size() - 1);
        out += ",\"entityId\":" + std::to_string(row.integer(0)) + ",\"result\":" + kit::jsonText(row.value(3)) +
               ",\"riskLevel\":" + kit::jsonText(row.value(4)) + "}";
        return out;
      }
      if (fault.tooDeep) return std::nullopt;
    }
  }
  const std::optional<kit::Value> record = recordObject(row.object());
  if (!record) return std::nullopt;
  return kit::jsonText(*record);
}

// Where a page cut at the reply's byte bound goes on: after the last record
// sent (newest first: an earlier time, or the same time and a smaller id),
// with `left` records of the page still to send. A reply names it in
// `nextPage` ("left,id,createTime"); the query sends it back in its own
// `nextPage`, keeping its other members.
struct Resume {
  int64_t left = 0;
  int64_t id = 0;
  std::string time;
};

std::string resumeText(const Resume& r) { return std::to_string(r.left) + "," + std::to_string(r.id) + "," + r.time; }

std::optional<Resume> resumeOf(const kit::Value& query, const values::Page& page) {
  if (!query.contains("nextPage")) return std::nullopt;
  const std::string text = values::text(query, "nextPage");
  const size_t a = text.find(','), b = a == std::string::npos ? a : text.find(',', a + 1);
  Resume r;
  if (b == std::string::npos || !values::parseInteger(text.substr(0, a), r.left) ||
      !values::parseInteger(text.substr(a + 1, b - a - 1), r.id))
    refuse("bad nextPage");
  r.time = text.substr(b + 1);
  if (r.left < 1 || r.left > page.size || r.id < 1 || !values::isDateTime(r.time)) refuse("bad nextPage");
  return r;
}

// Room kept in a page's text for what is written around its records (the
// page number, the reply's envelope, `nextPage`).
constexpr size_t kReplyFrame = 512;
// A page whose records can take no more than this takes that room, unmeasured.
constexpr size_t kUnmeasuredPage = 256 << 10;

kit::Value history(Call& call) {
  const int64_t member = call.member();
  const std::string recordType = call.text("recordType");
  std::string type = call.text("dataType");
  if (recordType != "history" && recordType != "lastest") refuse("unknown record type");
  std::string period;
  if (type == "xtType") {
    period = call.text("type");
    if (period != "random" && period != "hour2" && period != "fasting") refuse("unknown glucose period");
    type = "xt";
  } else if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end()) refuse("unknown data type");
  const kit::Value query = call.jsonObject("queryJson");
  const values::Page page = values::page(query);
  std::string start = values::text(query, "startTime", false), end = values::text(query, "endTime", false);
  if ((!start.empty() && !values::isDate(start)) || (!end.empty() && !values::isDate(end)))
    refuse("bad date in queryJson");
  const std::optional<Resume> resume = recordType == "history" ? resumeOf(query, page) : std::nullopt;

  std::string where = "account_id = ? AND data_type = ?";
  kit::SQLArguments args{member, type};
  if (!period.empty()) where += " AND sub_type = ?", args.push_back(period);
  if (!start.empty()) where += " AND create_time >= ?", args.push_back(start);
  if (!end.empty()) where += " AND create_time < ?", args.push_back(end + " 24");

  if (recordType == "lastest") {
    kit::Value row;
    call.store().read([&](Sql& sql) {
      row = sql.row("SELECT risk_level FROM records WHERE " + where + " ORDER BY create_time DESC, id DESC LIMIT 1",
                    args);
    });
    if (row.is_null()) throw Fault{code::kNoRecord, "no record"};
    return {{"level", row["risk_level"]}};
  }

  // A page stops before the record that would take its reply past the
  // bound (its first record is always in), read one record at a time. Only
  // the paged types' replies hold a total, and it is counted only when the
  // page does not show it.
  const bool paged = type != "xo" && type != "xd";
  const int64_t wanted = resume ? resume->left : page.size, offset = resume ? 0 : page.offset();
  // `taken` counts the records read, `sent` those in the reply.
  int64_t total = -1, taken = 0, sent = 0, lastId = 0;
  std::string content = "[", lastTime;
  bool cut = false;
  call.store().read([&](Sql& sql) {
    std::string range = where;
    kit::SQLArguments paging = args;
    if (resume) {
      range += " AND create_time <= ? AND (create_time < ? OR id < ?)";
      paging.insert(paging.end(), {resume->time, resume->time, resume->id});
    }
    paging.push_back(wanted);
    paging.push_back(offset);
    const size_t bound = call.settings().maxPageBytes;
    const std::string rows = "FROM records WHERE " + range + " ORDER BY create_time DESC, id DESC LIMIT ? OFFSET ?";
    // Room for the page is taken before it is read: what its records can
    // take at most when that is little (a short page of records without
    // series), else the size of their stored texts, read from the index and
    // the rows' headers, not the texts. Until it is written out a page is
    // held twice (the reply's text and what is written of it), and counted
    // so. Without room the page is not begun: the request waits, parked.
    const RecordMembers& members = membersOf(type);
    const size_t longest = members.series.empty() ? static_cast<size_t>(wanted) * fieldRecordBytes(members) : bound;
    size_t expected = longest;
    if (longest > kUnmeasuredPage) {
      std::vector<int64_t> ids;
      sql.eachRow("SELECT id " + rows, paging, [&](const kit::Row& row) {
        ids.push_back(row.integer(0));
        return true;
      });
      expected = 0;
      for (int64_t bytes : sql.valueSizes("records", "body", ids))
        expected += static_cast<size_t>(bytes) + kRecordFrame;
      expected = std::min(bound, expected);
    }
    size_t room = 2 * (expected + kReplyFrame), used = 2 * kReplyFrame;
    if (!call.replies().begin(room)) throw NoRoom{};
    content.reserve(expected + kReplyFrame);
    sql.eachRow("SELECT id, create_time, body, result, risk_level " + rows, paging, [&](const kit::Row& row) {
      const std::optional<std::string> record = recordText(row);
      if (record) {
        // Past the page's bound, or the memory of all replies being
        // written, the page is cut (its first record is always in).
        used += 2 * (record->size() + 1);
        if (sent > 0 && content.size() + 1 + record->size() > bound) {
          cut = true;
          return false;
        }
        if (used > room) {
          if (!call.replies().take(used - room, sent == 0)) {
            cut = true;
            return false;
          }
          room = used;
        }
        if (sent++ > 0) content += ',';
        content += *record;
      }
      ++taken;
      lastId = row.integer(0);
      lastTime = row.text(1);
      return true;
    });
    // A short page of a plain query ends the records: it shows the total,
    // and that there is none. Otherwise a query without dates takes the
    // total kept beside the records, so a page costs what it gives, not
    // the member's whole history; one with dates counts within them.
    if (!resume && !cut && taken < wanted && (offset == 0 || taken > 0)) total = offset + taken;
    else if (paged && start.empty() && end.empty())
      total = sql.integer("SELECT COALESCE(SUM(n), 0) FROM record_counts WHERE " + where, args);
    else if (paged) total = sql.integer("SELECT COUNT(*) FROM records WHERE " + where, args);
    else if (taken == 0)
      total = sql.integer("SELECT COUNT(*) FROM (SELECT 1 FROM records WHERE " + where + " LIMIT 1)", args);
  });
  content += ']';
  if (total == 0) throw Fault{code::kNoRecord, "no record"};
  if (cut) call.setReplyMember("nextPage", resumeText({wanted - taken, lastId, lastTime}));
  if (paged) {
    // Wrapped where it lies: the page is not copied.
    content.insert(0, "{\"pageNum\":" + std::to_string(page.count(total)) + ",\"content\":");
    content += '}';
  }
  call.setReplyText(std::move(content));
  return nullptr;
}

}  // namespace

RecordRow assessRecord(const std::string& type, kit::Value record) {
  if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end()) badRecord("unknown data type");
  if (!record.is_object()) badRecord("the record is not an object");
  record = keptMembers(type, record);
  RecordRow row;
  row.type = type;
  row.createTime = textOf(record, "createTime", true);
  if (!values::isDateTime(row.createTime)) badRecord("createTime is not a time");
  Assessment a;
  kit::Value derived = kit::Value::object();  // values the history reads beside the posted ones
  if (type == "xy") a = bloodPressure(record);
  else if (type == "tw") a = temperature(record);
  else if (type == "xt") a = glucose(record, row.subType);
  else if (type == "xo") a = oxygen(record, derived);
  else if (type == "xd") a = ecg(record, derived);
  else if (type == "tcf") a = bodyComposition(record, derived);
  else a = steps(record);
  for (auto& [k, v] : derived.items()) record[k] = v;
  if (type == "xd") record.erase("details");  // kept as one series, read back as evgValue
  row.body = record.dump();
  row.result = std::move(a.result);
  row.level = std::move(a.level);
  row.advice = a.contents.dump();
  return row;
}

int64_t insertRecord(Sql& sql, int64_t member, const RecordRow& row) {
  return sql.insert(
      "INSERT INTO records (account_id, data_type, sub_type, create_time, body, result, risk_level, advice) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {member, row.type, row.subType, row.createTime, row.body, row.result, row.level, row.advice});
}

int64_t saveRecord(Sql& sql, int64_t member, const std::string& type, kit::Value record) {
  return insertRecord(sql, member, assessRecord(type, std::move(record)));
}

void addRecordOperations(Operations& ops) {
  ops[Api::SaveRecord] = {saveRecordCall, {code::kBadRecord, code::kValueOutOfRange}};
  ops[Api::RecordAdvice] = {advice, {code::kNoAdvice}};
  ops[Api::RecordList] = {history, {code::kNoRecord}};
}

}  // namespace service
