#pragma once
// The Gregorian calendar over ICU: fields of a date, dates from fields,
// calendar arithmetic and differences, in a locale and a time zone. Unless
// set, the locale and time zone are the system's (ICU's defaults, from LANG
// and TZ). A Calendar is a value; one instance is not for concurrent use.
#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/date.h"
U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace kit {

enum class CalendarUnit {
  Era,
  Year,
  Month,
  Week,
  Day,
  Hour,
  Minute,
  Second,
  Weekday,
  WeekOfMonth,
  WeekOfYear,
  DayOfYear
};

struct DateComponents {
  std::optional<int> era, year, month, day, hour, minute, second;
  std::optional<int> weekday, weekOfMonth, weekOfYear;
  std::optional<int> week;  // for arithmetic only: a number of weeks
};

class Calendar {
 public:
  // Gregorian, in the system locale and time zone.
  Calendar();
  Calendar(const std::string& localeIdentifier, const std::string& timeZoneIdentifier);
  Calendar(const Calendar& other);
  Calendar& operator=(const Calendar& other);
  Calendar(Calendar&&) noexcept;
  Calendar& operator=(Calendar&&) noexcept;
  ~Calendar();

  // Weekday numbers: 1 Sunday, 2 Monday, ... 7 Saturday.
  int firstWeekday() const;
  void setFirstWeekday(int weekday);
  std::string localeIdentifier() const { return locale_; }
  // Also resets the first weekday and minimum days to the locale's.
  void setLocale(const std::string& identifier);
  std::string timeZoneIdentifier() const;
  // False (and no change) for an unknown identifier.
  bool setTimeZone(const std::string& identifier);

  // One field of the date. Months count from 1; weekdays as above.
  int component(CalendarUnit unit, Date date) const;
  DateComponents components(Date date) const;
  // The date of the given fields (missing: year 1, month 1, day 1, 0 h 0 m
  // 0 s); out-of-range fields roll over as in the platform (day 0 is the
  // last of the month before).
  Date dateFromComponents(const DateComponents& components) const;
  Date date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;

  // Adds a signed count of one unit; months and years clamp the day to the
  // target month, days and weeks keep the wall-clock time.
  Date dateByAdding(CalendarUnit unit, int value, Date date) const;
  // Whole units from `from` to `to`; negative when `to` lies before.
  long difference(CalendarUnit unit, Date from, Date to) const;

  // Midnight at the start of the date's day.
  Date startOfDay(Date date) const;
  // How many `smaller` units the `larger` unit containing the date holds
  // (days in its month, weeks the month touches by firstWeekday, days in
  // its year, weeks in its year, months in its year).
  int rangeLength(CalendarUnit smaller, CalendarUnit larger, Date date) const;

  // The ICU calendar, for formatters that take this calendar's settings.
  const icu::Calendar& icuCalendar() const { return *cal_; }

  // Changes the system defaults (as the user changing the device's settings).
  static void setSystemTimeZone(const std::string& identifier);
  static void setSystemLocale(const std::string& identifier);
  static std::string systemLocaleIdentifier();
  static std::string systemTimeZoneIdentifier();
  // Bumped by the two setters above, so cached calendars and formatters of
  // the system settings know when to rebuild.
  static unsigned systemGeneration();

 private:
  icu::Calendar& at(Date date) const;
  std::unique_ptr<icu::Calendar> cal_;
  std::string locale_;
};

// A calendar of the system settings kept per thread (rebuilt when the system
// settings change), for helpers that would otherwise make one per call.
const Calendar& systemCalendar();

}  // namespace kit
