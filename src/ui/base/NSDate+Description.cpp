/*
 * Turns dates into title texts through formatters kept for reuse. Each title function supplies
 * only a pattern; the shared lookup finds or builds the formatter for it on the calling thread. A
 * change of the system settings generation empties that thread's store at its next lookup.
 */
#include <map>

#include "kit/foundation/date_formatter.h"
#include "ui/base/NSDate+Description.h"

namespace NSDateDescription {

namespace {

// Formatters of the system settings, one per pattern and thread.
const kit::DateFormatter& systemFormatter(const std::string& pattern) {
  // Being thread-local, the map and its generation need no lock, and a formatter is not shared
  // between threads.
  thread_local std::map<std::string, kit::DateFormatter> cache;
  thread_local unsigned generation = 0;
  // Cached formatters belong to the settings they were built under, so they must go before the
  // lookup below.
  if (generation != kit::Calendar::systemGeneration()) {
    cache.clear();
    generation = kit::Calendar::systemGeneration();
  }
  auto it = cache.find(pattern);
  if (it == cache.end()) {
    kit::DateFormatter f(pattern);
    // An empty pattern selects the long date style. It is set before caching because callers
    // receive the formatter as const.
    if (pattern.empty()) f.setDateStyle(kit::DateFormatter::Style::Long);
    it = cache.emplace(pattern, std::move(f)).first;
  }
  // Adding entries to a std::map leaves this reference valid, but the clear above ends it, so use
  // it at once and do not store it.
  return it->second;
}

std::string title(kit::Date date, const char* pattern) { return systemFormatter(pattern).stringFromDate(date); }

}  // namespace

std::string description(kit::Date date) { return systemFormatter("").stringFromDate(date); }

// The calendar argument is ignored in all these title functions; passing one with another time
// zone does not change the text.
std::string dayNameOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "ccc"); }
std::string monthNameOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "MMMM"); }
std::string monthAndYearOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "yyyy MMMM"); }
std::string monthAbbreviationAndYearOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "MMM yyyy"); }
std::string monthAbbreviationOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "MMM"); }
std::string monthAndDayOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "MMM d"); }
std::string dayOfMonthOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "d"); }
std::string monthAndDayAndYearOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "MMM d yyyy"); }
std::string dayOfMonthAndYearOnCalendar(kit::Date d, const kit::Calendar&) { return title(d, "d yyyy"); }

}  // namespace NSDateDescription
