#pragma once
// Scripted replies of the health-record exchanges, shared by the record,
// review and check-screen tests: API 7 (a record saved), API 8 (a record's
// advice) and API 9 (history pages, plain record arrays, the latest level),
// plus record objects of each type as the service returns them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/value.h"
#include "server/fake_server.h"

namespace kstest::health {

// API 7: the stored record's identifier in dataJson.
FakeReply savedRecord(kit::Value recordId);
// API 8: {result, level, contents}; a member given as null is left out.
FakeReply advice(kit::Value result, kit::Value level,
                 const std::vector<std::pair<std::string, std::string>>& items = {});
// API 9 "history" of blood pressure, temperature, glucose, body composition
// and steps: {pageNum, content}.
FakeReply historyPage(kit::Value content, int64_t pageNum = 1);
// API 9 "history" of oxygen saturation and ECG: dataJson is the array itself.
FakeReply recordArray(kit::Value records);
// API 9 "lastest": {level}.
FakeReply latestLevel(kit::Value level);
// The business failure of an empty history.
FakeReply noRecord();

// Record objects as query replies hold them (`entityId`, `createTime`,
// `result`, `riskLevel` and the type's own keys).
kit::Value bloodPressureRecord(kit::Value entityId, std::string createTime, kit::Value sbp, kit::Value dbp,
                               kit::Value pulse, kit::Value result = "血压正常", kit::Value riskLevel = "low");
kit::Value temperatureRecord(kit::Value entityId, std::string createTime, kit::Value temperature,
                             kit::Value result = "体温正常", kit::Value riskLevel = "low");
kit::Value glucoseRecord(kit::Value entityId, std::string createTime, kit::Value sugar, std::string sugarType,
                         kit::Value result = "血糖正常", kit::Value riskLevel = "low");
kit::Value bodyCompositionRecord(kit::Value entityId, std::string createTime, kit::Value weight, kit::Value height,
                                 kit::Value bmi, kit::Value result = "体质正常", kit::Value riskLevel = "low");
kit::Value stepRecord(kit::Value entityId, std::string createTime, kit::Value stepCount, kit::Value calories,
                      kit::Value distance, kit::Value duration = 600);
kit::Value oxygenRecord(kit::Value entityId, std::string createTime, kit::Value averageOxygen, kit::Value averagePluse,
                        std::string oxygenValue, std::string pulseValue, kit::Value result = "血氧正常",
                        kit::Value riskLevel = "low");
kit::Value ecgRecord(std::string createTime, kit::Value evgValue, kit::Value heartRate);

}  // namespace kstest::health
