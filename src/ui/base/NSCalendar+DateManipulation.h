#pragma once
// Dates shifted by a signed count of one unit in a given calendar. Day, week,
// month and year steps keep the time of day; months and years clamp the day
// to the target month (31 January + 1 month is the end of February).
#include "kit/foundation/calendar.h"

namespace NSCalendarDateManipulation {

kit::Date dateByAddingSeconds(const kit::Calendar& cal, int seconds, kit::Date date);
kit::Date dateByAddingMinutes(const kit::Calendar& cal, int minutes, kit::Date date);
kit::Date dateByAddingHours(const kit::Calendar& cal, int hours, kit::Date date);
kit::Date dateByAddingDays(const kit::Calendar& cal, int days, kit::Date date);
kit::Date dateByAddingWeeks(const kit::Calendar& cal, int weeks, kit::Date date);
kit::Date dateByAddingMonths(const kit::Calendar& cal, int months, kit::Date date);
kit::Date dateByAddingYears(const kit::Calendar& cal, int years, kit::Date date);

kit::Date dateBySubtractingSeconds(const kit::Calendar& cal, int seconds, kit::Date date);
kit::Date dateBySubtractingMinutes(const kit::Calendar& cal, int minutes, kit::Date date);
kit::Date dateBySubtractingHours(const kit::Calendar& cal, int hours, kit::Date date);
kit::Date dateBySubtractingDays(const kit::Calendar& cal, int days, kit::Date date);
kit::Date dateBySubtractingWeeks(const kit::Calendar& cal, int weeks, kit::Date date);
kit::Date dateBySubtractingMonths(const kit::Calendar& cal, int months, kit::Date date);
kit::Date dateBySubtractingYears(const kit::Calendar& cal, int years, kit::Date date);

}  // namespace NSCalendarDateManipulation
