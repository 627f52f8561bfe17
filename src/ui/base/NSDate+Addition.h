#pragma once
// Calendar fields and shifts of a date in the system's Gregorian calendar
// (system locale and time zone); where a week matters it starts on Monday.
// Pure: any thread.
#include "kit/foundation/date.h"

namespace NSDateAddition {

int year(kit::Date date);
int month(kit::Date date);  // 1 to 12
int day(kit::Date date);
// 1 (Monday) to 7 (Sunday): where the first day of the date's month falls in
// its Monday-first week.
int firstWeekDayInMonth(kit::Date date);
// Calendar arithmetic: days keep the time of day across daylight-saving
// changes; months clamp the day to the target month.
kit::Date offsetDay(kit::Date date, int days);
kit::Date offsetHours(kit::Date date, int hours);
kit::Date offsetMonth(kit::Date date, int months);
int numDaysInMonth(kit::Date date);

kit::Date dateStartOfDay(kit::Date date);
// Midnight of this week's Monday, and of its Sunday six days later.
kit::Date dateStartOfWeek();
kit::Date dateEndOfWeek();

}  // namespace NSDateAddition
