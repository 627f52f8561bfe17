#pragma once
// First and last days of the week and month around a date (or now) in a
// given calendar. The week here always runs Sunday to Saturday, whatever the
// calendar's first weekday; week ends keep the time of day, month ends are at
// midnight.
#include "kit/foundation/calendar.h"

namespace NSCalendarJuncture {

kit::Date firstDayOfTheWeek(const kit::Calendar& cal);
kit::Date firstDayOfTheWeekUsingReferenceDate(const kit::Calendar& cal, kit::Date date);
kit::Date lastDayOfTheWeek(const kit::Calendar& cal);
kit::Date lastDayOfTheWeekUsingReferenceDate(const kit::Calendar& cal, kit::Date date);
kit::Date firstDayOfTheMonth(const kit::Calendar& cal);
kit::Date firstDayOfTheMonthUsingReferenceDate(const kit::Calendar& cal, kit::Date date);
kit::Date lastDayOfTheMonth(const kit::Calendar& cal);
kit::Date lastDayOfTheMonthUsingReferenceDate(const kit::Calendar& cal, kit::Date date);

}  // namespace NSCalendarJuncture
