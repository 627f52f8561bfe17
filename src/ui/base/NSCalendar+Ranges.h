#pragma once
// Lengths of periods and whole-unit distances in a given calendar. Each form
// with a reference date measures the period containing it; the plain forms
// measure the period containing now.
#include <optional>

#include "kit/foundation/calendar.h"

namespace NSCalendarRanges {

int daysPerWeek(const kit::Calendar& cal);
int daysPerWeekUsingReferenceDate(const kit::Calendar& cal, kit::Date date);
int daysPerMonth(const kit::Calendar& cal);
int daysPerMonthUsingReferenceDate(const kit::Calendar& cal, kit::Date date);
// The number of the calendar's weeks (by its first weekday) the month touches.
int weeksPerMonth(const kit::Calendar& cal);
int weeksPerMonthUsingReferenceDate(const kit::Calendar& cal, kit::Date date);
int daysPerYear(const kit::Calendar& cal);
int daysPerYearUsingReferenceDate(const kit::Calendar& cal, kit::Date date);
int weeksPerYear(const kit::Calendar& cal);
int weeksPerYearUsingReferenceDate(const kit::Calendar& cal, kit::Date date);
int monthsPerYear(const kit::Calendar& cal);
int monthsPerYearUsingReferenceDate(const kit::Calendar& cal, kit::Date date);

// Whole units from `from` to `to`, negative when `to` lies before.
long secondsFromDate(const kit::Calendar& cal, kit::Date from, kit::Date to);
long minutesFromDate(const kit::Calendar& cal, kit::Date from, kit::Date to);
long hoursFromDate(const kit::Calendar& cal, kit::Date from, kit::Date to);
long daysFromDate(const kit::Calendar& cal, kit::Date from, kit::Date to);
long weeksFromDate(const kit::Calendar& cal, kit::Date from, kit::Date to);
long monthsFromDate(const kit::Calendar& cal, kit::Date from, kit::Date to);
long yearsFromDate(const kit::Calendar& cal, kit::Date from, kit::Date to);

// True when `a` lies at least one whole second before (after) `b`; false
// when either is missing.
bool dateIsBeforeDate(const kit::Calendar& cal, std::optional<kit::Date> a, std::optional<kit::Date> b);
bool dateIsAfterDate(const kit::Calendar& cal, std::optional<kit::Date> a, std::optional<kit::Date> b);

}  // namespace NSCalendarRanges
