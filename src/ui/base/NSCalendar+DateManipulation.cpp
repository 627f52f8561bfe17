/*
 * Shifts a date by a count of one calendar unit. The adding functions hand the calendar itself the
 * unit and the signed count, so month lengths and clock changes are its concern and no seconds are
 * multiplied here. The subtracting functions hold no date logic of their own and go through their
 * adding twins.
 */
#include "ui/base/NSCalendar+DateManipulation.h"

namespace NSCalendarDateManipulation {

using kit::CalendarUnit;
using kit::Date;

// The unit passed is the only difference between these seven functions; a negative count moves the
// date back.
Date dateByAddingSeconds(const kit::Calendar& c, int n, Date d) { return c.dateByAdding(CalendarUnit::Second, n, d); }
Date dateByAddingMinutes(const kit::Calendar& c, int n, Date d) { return c.dateByAdding(CalendarUnit::Minute, n, d); }
Date dateByAddingHours(const kit::Calendar& c, int n, Date d) { return c.dateByAdding(CalendarUnit::Hour, n, d); }
Date dateByAddingDays(const kit::Calendar& c, int n, Date d) { return c.dateByAdding(CalendarUnit::Day, n, d); }
Date dateByAddingWeeks(const kit::Calendar& c, int n, Date d) { return c.dateByAdding(CalendarUnit::Week, n, d); }
Date dateByAddingMonths(const kit::Calendar& c, int n, Date d) { return c.dateByAdding(CalendarUnit::Month, n, d); }
Date dateByAddingYears(const kit::Calendar& c, int n, Date d) { return c.dateByAdding(CalendarUnit::Year, n, d); }

// Subtraction is addition of the negated count: subtracting 3 days adds -3, and subtracting -3
// adds 3. The count must not be INT_MIN, whose negation does not fit in an int.
Date dateBySubtractingSeconds(const kit::Calendar& c, int n, Date d) { return dateByAddingSeconds(c, -n, d); }
Date dateBySubtractingMinutes(const kit::Calendar& c, int n, Date d) { return dateByAddingMinutes(c, -n, d); }
Date dateBySubtractingHours(const kit::Calendar& c, int n, Date d) { return dateByAddingHours(c, -n, d); }
Date dateBySubtractingDays(const kit::Calendar& c, int n, Date d) { return dateByAddingDays(c, -n, d); }
Date dateBySubtractingWeeks(const kit::Calendar& c, int n, Date d) { return dateByAddingWeeks(c, -n, d); }
Date dateBySubtractingMonths(const kit::Calendar& c, int n, Date d) { return dateByAddingMonths(c, -n, d); }
Date dateBySubtractingYears(const kit::Calendar& c, int n, Date d) { return dateByAddingYears(c, -n, d); }

}  // namespace NSCalendarDateManipulation
