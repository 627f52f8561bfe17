/*
 * Builds health-record replies in two layers: the record functions make single objects, and the
 * reply functions wrap such objects, or arrays of them, in FakeReply::envelope. Values are placed
 * as the caller gives them; nothing is computed or checked against the rest of the record. Most
 * measurements are kit::Value, so a test can choose the JSON type, null included.
 */
#include "server/health_replies.h"

namespace kstest::health {

FakeReply savedRecord(kit::Value recordId) {
  return FakeReply::envelope(true, nullptr, {{"recordId", std::move(recordId)}});
}

// Null `result` or `level` leaves its key out, but `contents` is always present, as an empty array
// when there are no items. advice(nullptr, "low", {{"1", "x"}}) gives level "low" and one entry
// with type "1" and content "x", with no `result` key.
FakeReply advice(kit::Value result, kit::Value level, const std::vector<std::pair<std::string, std::string>>& items) {
  kit::Value data = kit::Value::object();
  if (!result.is_null()) data["result"] = std::move(result);
  if (!level.is_null()) data["level"] = std::move(level);
  kit::Value contents = kit::Value::array();
  for (const auto& [type, content] : items) contents.push_back({{"type", type}, {"content", content}});
  data["contents"] = std::move(contents);
  return FakeReply::envelope(true, nullptr, std::move(data));
}

// `pageNum` only labels the page: `content` goes out whole, so the caller does any splitting into
// pages.
FakeReply historyPage(kit::Value content, int64_t pageNum) {
  return FakeReply::envelope(true, nullptr, {{"pageNum", pageNum}, {"content", std::move(content)}});
}

// The array sits directly in dataJson, with no `content` or `pageNum` around it as historyPage
// has.
FakeReply recordArray(kit::Value records) { return FakeReply::envelope(true, nullptr, std::move(records)); }

FakeReply latestLevel(kit::Value level) { return FakeReply::envelope(true, nullptr, {{"level", std::move(level)}}); }

// The HTTP status is still 200; the failure shows only in the envelope's false `result` and its
// code.
FakeReply noRecord() { return FakeReply::envelope(false, "noRecord"); }

// A null argument stays in the record as a null value under its key, unlike in advice, where the
// key goes.
kit::Value bloodPressureRecord(kit::Value entityId, std::string createTime, kit::Value sbp, kit::Value dbp,
                               kit::Value pulse, kit::Value result, kit::Value riskLevel) {
  return {{"entityId", std::move(entityId)},
          {"createTime", std::move(createTime)},
          {"sbp", std::move(sbp)},
          {"dbp", std::move(dbp)},
          {"pulse", std::move(pulse)},
          {"result", std::move(result)},
          {"riskLevel", std::move(riskLevel)}};
}

// The unit is fixed and the temperature is not converted, so pass it in ℃.
kit::Value temperatureRecord(kit::Value entityId, std::string createTime, kit::Value temperature, kit::Value result,
                             kit::Value riskLevel) {
  return {{"entityId", std::move(entityId)},       {"createTime", std::move(createTime)},
          {"temperature", std::move(temperature)}, {"temperatureUnit", "℃"},
          {"result", std::move(result)},           {"riskLevel", std::move(riskLevel)}};
}

kit::Value glucoseRecord(kit::Value entityId, std::string createTime, kit::Value sugar, std::string sugarType,
                         kit::Value result, kit::Value riskLevel) {
  return {{"entityId", std::move(entityId)},   {"createTime", std::move(createTime)},
          {"sugar", std::move(sugar)},         {"sugarUnit", "mmol/L"},
          {"sugarType", std::move(sugarType)}, {"result", std::move(result)},
          {"riskLevel", std::move(riskLevel)}};
}

// The keys from `adiposerate` to `basalRate` are fixed, and are texts, not numbers. `bmi` is not
// worked out from `weight` and `height`, so a test that compares them must pass matching values.
kit::Value bodyCompositionRecord(kit::Value entityId, std::string createTime, kit::Value weight, kit::Value height,
                                 kit::Value bmi, kit::Value result, kit::Value riskLevel) {
  return {{"entityId", std::move(entityId)},
          {"createTime", std::move(createTime)},
          {"weight", std::move(weight)},
          {"weightUnit", "kg"},
          {"height", std::move(height)},
          {"heightUnit", "cm"},
          {"bmi", std::move(bmi)},
          {"adiposerate", "20.5"},
          {"moisture", "55"},
          {"visceralfat", "7"},
          {"bone", "2.5"},
          {"muscle", "40"},
          {"basalRate", "1500"},
          {"result", std::move(result)},
          {"riskLevel", std::move(riskLevel)}};
}

// `result` and `riskLevel` are fixed, so even a record of 0 steps reports the target as met.
kit::Value stepRecord(kit::Value entityId, std::string createTime, kit::Value stepCount, kit::Value calories,
                      kit::Value distance, kit::Value duration) {
  return {{"entityId", std::move(entityId)},
          {"createTime", std::move(createTime)},
          {"stepCount", std::move(stepCount)},
          {"calories", std::move(calories)},
          {"distance", std::move(distance)},
          {"distanceUnit", "km"},
          {"duration", std::move(duration)},
          {"result", "运动量达标"},
          {"riskLevel", "low"}};
}

// The averages are not derived from `oxygenValue` and `pulseValue`; the caller keeps them in step.
// `averagePluse` is the key as sent, and another spelling would be a different key.
kit::Value oxygenRecord(kit::Value entityId, std::string createTime, kit::Value averageOxygen, kit::Value averagePluse,
                        std::string oxygenValue, std::string pulseValue, kit::Value result, kit::Value riskLevel) {
  return {{"entityId", std::move(entityId)},           {"createTime", std::move(createTime)},
          {"averageOxygen", std::move(averageOxygen)}, {"averagePluse", std::move(averagePluse)},
          {"oxygenValue", std::move(oxygenValue)},     {"piValue", ""},
          {"pulseValue", std::move(pulseValue)},       {"result", std::move(result)},
          {"riskLevel", std::move(riskLevel)}};
}

// Each ECG record has `entityId` 1 and `duration` 600, so tell several apart by `createTime` or
// their values.
kit::Value ecgRecord(std::string createTime, kit::Value evgValue, kit::Value heartRate) {
  kit::Value record{{"createTime", std::move(createTime)},
                    {"heartRate", std::move(heartRate)},
                    {"duration", 600},
                    {"entityId", 1},
                    {"result", "心率正常"},
                    {"riskLevel", "low"}};
  // Added last so that a null leaves the key out altogether; a null `heartRate` stays in as null.
  if (!evgValue.is_null()) record["evgValue"] = std::move(evgValue);
  return record;
}

}  // namespace kstest::health
