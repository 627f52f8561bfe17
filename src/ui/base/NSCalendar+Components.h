#pragma once
// One field of a date in a given calendar.
#include "kit/foundation/calendar.h"

namespace NSCalendarComponents {

int weekOfMonthInDate(const kit::Calendar& cal, kit::Date date);
int weekOfYearInDate(const kit::Calendar& cal, kit::Date date);
// 1 Sunday to 7 Saturday, whatever the calendar's first weekday.
int weekdayInDate(const kit::Calendar& cal, kit::Date date);
int secondsInDate(const kit::Calendar& cal, kit::Date date);
int minutesInDate(const kit::Calendar& cal, kit::Date date);
int hoursInDate(const kit::Calendar& cal, kit::Date date);
int daysInDate(const kit::Calendar& cal, kit::Date date);    // day of month
int monthsInDate(const kit::Calendar& cal, kit::Date date);  // 1 January
int yearsInDate(const kit::Calendar& cal, kit::Date date);
int eraInDate(const kit::Calendar& cal, kit::Date date);

}  // namespace NSCalendarComponents
