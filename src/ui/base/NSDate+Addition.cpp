/*
 * Reads fields of a date and shifts it, taking the system calendar anew in each call. Weeks start
 * on Monday here, and the week functions share one helper that turns the calendar's weekday number
 * into days since Monday.
 */
#include "kit/foundation/calendar.h"
#include "ui/base/NSDate+Addition.h"

namespace NSDateAddition {

using kit::CalendarUnit;

namespace {
// Weekday numbers run from 1 (Sunday) to 7 (Saturday).
constexpr int kMonday = 2;

// Days from this week's Monday to today.
int daysIntoWeek(const kit::Calendar& cal, kit::Date date) {
  // Adding 7 keeps the left side of % from going negative: Sunday gives (1 + 7 - 2) % 7 = 6,
  // Monday gives 7 % 7 = 0.
  return (cal.component(CalendarUnit::Weekday, date) + 7 - kMonday) % 7;
}
}  // namespace

int year(kit::Date date) { return kit::systemCalendar().component(CalendarUnit::Year, date); }
int month(kit::Date date) { return kit::systemCalendar().component(CalendarUnit::Month, date); }
int day(kit::Date date) { return kit::systemCalendar().component(CalendarUnit::Day, date); }

int firstWeekDayInMonth(kit::Date date) {
  const kit::Calendar& cal = kit::systemCalendar();
  kit::Date first = cal.date(cal.component(CalendarUnit::Year, date), cal.component(CalendarUnit::Month, date), 1);
  // Turns the 0-based offset into 1 to 7: a month starting on Wednesday (4) has offset 2 and gives
  // 3.
  return daysIntoWeek(cal, first) + 1;
}

kit::Date offsetDay(kit::Date date, int days) {
  return kit::systemCalendar().dateByAdding(CalendarUnit::Day, days, date);
}
kit::Date offsetHours(kit::Date date, int hours) {
  return kit::systemCalendar().dateByAdding(CalendarUnit::Hour, hours, date);
}
kit::Date offsetMonth(kit::Date date, int months) {
  return kit::systemCalendar().dateByAdding(CalendarUnit::Month, months, date);
}

int numDaysInMonth(kit::Date date) {
  return kit::systemCalendar().rangeLength(CalendarUnit::Day, CalendarUnit::Month, date);
}

kit::Date dateStartOfDay(kit::Date date) { return kit::systemCalendar().startOfDay(date); }

kit::Date dateStartOfWeek() {
  const kit::Calendar& cal = kit::systemCalendar();
  // The time is read once, so the weekday and the shift belong to the same instant even around
  // midnight.
  kit::Date now = kit::Date::now();
  return cal.startOfDay(cal.dateByAdding(CalendarUnit::Day, -daysIntoWeek(cal, now), now));
}

kit::Date dateEndOfWeek() {
  const kit::Calendar& cal = kit::systemCalendar();
  kit::Date now = kit::Date::now();
  // On a Wednesday the offset is 2, so 4 days are added to reach Sunday. The result is the start
  // of that Sunday, so the rest of the day lies after it.
  return cal.startOfDay(cal.dateByAdding(CalendarUnit::Day, 6 - daysIntoWeek(cal, now), now));
}

}  // namespace NSDateAddition
