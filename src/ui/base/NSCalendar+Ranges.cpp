/*
 * Measures how long periods are and how far apart two dates lie, with the calendar doing the
 * counting. Period lengths mostly ask how many smaller units fit in the larger unit around the
 * date, and the forms without a date pass the current time. The distance functions differ only in
 * their unit, and the before and after tests are built on the distance in seconds.
 */
#include "ui/base/NSCalendar+Ranges.h"

namespace NSCalendarRanges {

using kit::CalendarUnit;
using kit::Date;

int daysPerWeekUsingReferenceDate(const kit::Calendar& cal, Date date) {
  // The week is measured by stepping one week ahead and counting the days between, not by a range
  // query as for months and years. The result depends on the calendar's week step, not on which
  // weekday the date is.
  return int(cal.difference(CalendarUnit::Day, date, cal.dateByAdding(CalendarUnit::Week, 1, date)));
}
int daysPerMonthUsingReferenceDate(const kit::Calendar& cal, Date date) {
  return cal.rangeLength(CalendarUnit::Day, CalendarUnit::Month, date);
}
int weeksPerMonthUsingReferenceDate(const kit::Calendar& cal, Date date) {
  // Partly covered weeks count too: a 31-day month that starts on the last day of a week touches 6
  // weeks (1 day, 4 full weeks, 2 days).
  return cal.rangeLength(CalendarUnit::WeekOfMonth, CalendarUnit::Month, date);
}
int daysPerYearUsingReferenceDate(const kit::Calendar& cal, Date date) {
  // Depends on the year around the date: 365, or 366 in a leap year.
  return cal.rangeLength(CalendarUnit::Day, CalendarUnit::Year, date);
}
int weeksPerYearUsingReferenceDate(const kit::Calendar& cal, Date date) {
  return cal.rangeLength(CalendarUnit::WeekOfYear, CalendarUnit::Year, date);
}
int monthsPerYearUsingReferenceDate(const kit::Calendar& cal, Date date) {
  return cal.rangeLength(CalendarUnit::Month, CalendarUnit::Year, date);
}

int daysPerWeek(const kit::Calendar& cal) { return daysPerWeekUsingReferenceDate(cal, Date::now()); }
int daysPerMonth(const kit::Calendar& cal) { return daysPerMonthUsingReferenceDate(cal, Date::now()); }
int weeksPerMonth(const kit::Calendar& cal) { return weeksPerMonthUsingReferenceDate(cal, Date::now()); }
int daysPerYear(const kit::Calendar& cal) { return daysPerYearUsingReferenceDate(cal, Date::now()); }
int weeksPerYear(const kit::Calendar& cal) { return weeksPerYearUsingReferenceDate(cal, Date::now()); }
int monthsPerYear(const kit::Calendar& cal) { return monthsPerYearUsingReferenceDate(cal, Date::now()); }

// Argument order sets the sign: a `to` 90 seconds after `from` gives 90, and swapping them gives
// -90.
long secondsFromDate(const kit::Calendar& cal, Date from, Date to) {
  return cal.difference(CalendarUnit::Second, from, to);
}
long minutesFromDate(const kit::Calendar& cal, Date from, Date to) {
  return cal.difference(CalendarUnit::Minute, from, to);
}
long hoursFromDate(const kit::Calendar& cal, Date from, Date to) {
  return cal.difference(CalendarUnit::Hour, from, to);
}
long daysFromDate(const kit::Calendar& cal, Date from, Date to) { return cal.difference(CalendarUnit::Day, from, to); }
long weeksFromDate(const kit::Calendar& cal, Date from, Date to) {
  return cal.difference(CalendarUnit::Week, from, to);
}
long monthsFromDate(const kit::Calendar& cal, Date from, Date to) {
  return cal.difference(CalendarUnit::Month, from, to);
}
long yearsFromDate(const kit::Calendar& cal, Date from, Date to) {
  return cal.difference(CalendarUnit::Year, from, to);
}

// Dates less than a second apart give a distance of 0, so both this test and dateIsAfterDate
// answer false for them; two false answers do not prove the dates equal.
bool dateIsBeforeDate(const kit::Calendar& cal, std::optional<Date> a, std::optional<Date> b) {
  // Both dates must be tested before they are dereferenced.
  return a && b && secondsFromDate(cal, *a, *b) > 0;
}
bool dateIsAfterDate(const kit::Calendar& cal, std::optional<Date> a, std::optional<Date> b) {
  return a && b && secondsFromDate(cal, *a, *b) < 0;
}

}  // namespace NSCalendarRanges
