#pragma once
// Title texts of a date for the calendar header, and the date's description.
// As on the platform, the texts use the system locale and time zone; the
// calendar argument is Gregorian like every kit calendar.
#include <string>

#include "kit/foundation/calendar.h"

namespace NSDateDescription {

// The long date style, without time ("March 8, 2015" in English).
std::string description(kit::Date date);

std::string dayNameOnCalendar(kit::Date date, const kit::Calendar& cal);                   // "ccc"
std::string monthNameOnCalendar(kit::Date date, const kit::Calendar& cal);                 // "MMMM"
std::string monthAndYearOnCalendar(kit::Date date, const kit::Calendar& cal);              // "yyyy MMMM"
std::string monthAbbreviationAndYearOnCalendar(kit::Date date, const kit::Calendar& cal);  // "MMM yyyy"
std::string monthAbbreviationOnCalendar(kit::Date date, const kit::Calendar& cal);         // "MMM"
std::string monthAndDayOnCalendar(kit::Date date, const kit::Calendar& cal);               // "MMM d"
std::string dayOfMonthOnCalendar(kit::Date date, const kit::Calendar& cal);                // "d"
std::string monthAndDayAndYearOnCalendar(kit::Date date, const kit::Calendar& cal);        // "MMM d yyyy"
std::string dayOfMonthAndYearOnCalendar(kit::Date date, const kit::Calendar& cal);         // "d yyyy"

}  // namespace NSDateDescription
