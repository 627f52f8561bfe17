#pragma once
// Whether two dates share an era, year, month, week or day in a given
// calendar. Each finer test includes the coarser ones (same week needs the
// same year, so 31 December and 1 January never share a week). A missing
// date shares nothing.
#include <optional>

#include "kit/foundation/calendar.h"

namespace NSCalendarDateComparison {

bool dateIsSameEraAs(const kit::Calendar& cal, std::optional<kit::Date> a, std::optional<kit::Date> b);
bool dateIsSameYearAs(const kit::Calendar& cal, std::optional<kit::Date> a, std::optional<kit::Date> b);
bool dateIsSameMonthAs(const kit::Calendar& cal, std::optional<kit::Date> a, std::optional<kit::Date> b);
bool dateIsSameWeekAs(const kit::Calendar& cal, std::optional<kit::Date> a, std::optional<kit::Date> b);
bool dateIsSameDayAs(const kit::Calendar& cal, std::optional<kit::Date> a, std::optional<kit::Date> b);

}  // namespace NSCalendarDateComparison
