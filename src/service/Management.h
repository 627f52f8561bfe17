#pragma once
// Evaluation reports, shared by the report operation and the seed's stored
// effect evaluations.
#include <cstdint>
#include <ctime>
#include <string>

#include "kit/foundation/value.h"
#include "service/Store.h"

namespace service {

// The report of `type` ("hypertension", "diabetes", "baseInfo", "lifeInfo")
// from the member's records and answers as they stood `daysBack` days before `now`.
kit::Value computeReport(Sql& sql, int64_t member, const std::string& type, std::time_t now, int daysBack = 0);

}  // namespace service
