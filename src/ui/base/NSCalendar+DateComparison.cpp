/*
 * Compares dates from the smaller unit outwards: day calls month, month calls year, and year calls
 * era. A missing date makes the result false, even when both are missing.
 */
#include "ui/base/NSCalendar+Components.h"
#include "ui/base/NSCalendar+DateComparison.h"

namespace NSCalendarDateComparison {

using namespace NSCalendarComponents;
using Opt = std::optional<kit::Date>;

bool dateIsSameEraAs(const kit::Calendar& cal, Opt a, Opt b) {
  return a && b && eraInDate(cal, *a) == eraInDate(cal, *b);
}
bool dateIsSameYearAs(const kit::Calendar& cal, Opt a, Opt b) {
  return a && b && yearsInDate(cal, *a) == yearsInDate(cal, *b) && dateIsSameEraAs(cal, a, b);
}
bool dateIsSameMonthAs(const kit::Calendar& cal, Opt a, Opt b) {
  return a && b && monthsInDate(cal, *a) == monthsInDate(cal, *b) && dateIsSameYearAs(cal, a, b);
}
bool dateIsSameWeekAs(const kit::Calendar& cal, Opt a, Opt b) {
  return a && b && weekOfYearInDate(cal, *a) == weekOfYearInDate(cal, *b) && dateIsSameYearAs(cal, a, b);
}
// For 5 March and 5 April the days match, then the months 3 and 4 end it with false.
bool dateIsSameDayAs(const kit::Calendar& cal, Opt a, Opt b) {
  return a && b && daysInDate(cal, *a) == daysInDate(cal, *b) && dateIsSameMonthAs(cal, a, b);
}

}  // namespace NSCalendarDateComparison
