/*
 * Each function asks the given calendar for a single unit of the date and returns the number
 * unchanged. Such a number does not identify a date alone, so comparisons must combine it with
 * larger units.
 */
#include "ui/base/NSCalendar+Components.h"

namespace NSCalendarComponents {

using kit::CalendarUnit;

int weekOfMonthInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::WeekOfMonth, d); }
int weekOfYearInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::WeekOfYear, d); }
int weekdayInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::Weekday, d); }
int secondsInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::Second, d); }
int minutesInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::Minute, d); }
int hoursInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::Hour, d); }
// The 5th of March and the 5th of April both give 5.
int daysInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::Day, d); }
int monthsInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::Month, d); }
// Counted within an era, so equal years may still belong to different eras.
int yearsInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::Year, d); }
int eraInDate(const kit::Calendar& cal, kit::Date d) { return cal.component(CalendarUnit::Era, d); }

}  // namespace NSCalendarComponents
