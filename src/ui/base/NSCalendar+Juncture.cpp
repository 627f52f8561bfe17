/*
 * Finds the first and last day of the week or month around a date. Week ends are reached by
 * shifting the given date by whole days, while month ends are built afresh from year, month and
 * day. The forms without a date pass the current time to the forms with one.
 */
#include "ui/base/NSCalendar+Components.h"
#include "ui/base/NSCalendar+DateManipulation.h"
#include "ui/base/NSCalendar+Juncture.h"
#include "ui/base/NSCalendar+Ranges.h"

namespace NSCalendarJuncture {

using kit::Date;

namespace {
// Takes only year and month from the date, so its time of day is lost.
Date dayOfMonth(const kit::Calendar& cal, Date date, int day) {
  return cal.date(NSCalendarComponents::yearsInDate(cal, date), NSCalendarComponents::monthsInDate(cal, date), day);
}
}  // namespace

Date firstDayOfTheWeekUsingReferenceDate(const kit::Calendar& cal, Date date) {
  // Weekdays count from 1 for Sunday, so a Wednesday (4) goes back 3 days and a Sunday (1) stays
  // put.
  return NSCalendarDateManipulation::dateBySubtractingDays(cal, NSCalendarComponents::weekdayInDate(cal, date) - 1,
                                                           date);
}
Date lastDayOfTheWeekUsingReferenceDate(const kit::Calendar& cal, Date date) {
  Date first = firstDayOfTheWeekUsingReferenceDate(cal, date);
  // Counts from the week's first day, so a 7-day week adds 6 days.
  return NSCalendarDateManipulation::dateByAddingDays(
      cal, NSCalendarRanges::daysPerWeekUsingReferenceDate(cal, first) - 1, first);
}
Date firstDayOfTheMonthUsingReferenceDate(const kit::Calendar& cal, Date date) { return dayOfMonth(cal, date, 1); }
Date lastDayOfTheMonthUsingReferenceDate(const kit::Calendar& cal, Date date) {
  // The month's length is also the number of its last day: 30 in April.
  return dayOfMonth(cal, date, NSCalendarRanges::daysPerMonthUsingReferenceDate(cal, date));
}

Date firstDayOfTheWeek(const kit::Calendar& cal) { return firstDayOfTheWeekUsingReferenceDate(cal, Date::now()); }
Date lastDayOfTheWeek(const kit::Calendar& cal) { return lastDayOfTheWeekUsingReferenceDate(cal, Date::now()); }
Date firstDayOfTheMonth(const kit::Calendar& cal) { return firstDayOfTheMonthUsingReferenceDate(cal, Date::now()); }
Date lastDayOfTheMonth(const kit::Calendar& cal) { return lastDayOfTheMonthUsingReferenceDate(cal, Date::now()); }

}  // namespace NSCalendarJuncture
