/*
 * Does calendar work by positioning one ICU Gregorian calendar per Calendar object and reading,
 * adding to or comparing its fields. Most methods first move it to their date with at(), while
 * dateFromComponents clears it and sets the fields afresh; even const methods therefore change it,
 * and no result may rely on where an earlier call left it. The system locale and time zone are
 * ICU's process-wide defaults. Their setters raise gGeneration, which systemCalendar compares to
 * decide when its per-thread copy is out of date.
 */
#include "kit/foundation/calendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace kit {

namespace {

std::atomic<unsigned> gGeneration{1};
// Held by both setters, so that one's change of default and raised count are not interleaved with
// the other's.
std::mutex gDefaultsMutex;

// Week and WeekOfYear share one ICU field, so adding either moves the date by seven days per unit.
UCalendarDateFields fieldOf(CalendarUnit unit) {
  switch (unit) {
    case CalendarUnit::Era: return UCAL_ERA;
    case CalendarUnit::Year: return UCAL_YEAR;
    case CalendarUnit::Month: return UCAL_MONTH;
    case CalendarUnit::Week: return UCAL_WEEK_OF_YEAR;
    case CalendarUnit::Day: return UCAL_DATE;
    case CalendarUnit::Hour: return UCAL_HOUR_OF_DAY;
    case CalendarUnit::Minute: return UCAL_MINUTE;
    case CalendarUnit::Second: return UCAL_SECOND;
    case CalendarUnit::Weekday: return UCAL_DAY_OF_WEEK;
    case CalendarUnit::WeekOfMonth: return UCAL_WEEK_OF_MONTH;
    case CalendarUnit::WeekOfYear: return UCAL_WEEK_OF_YEAR;
    case CalendarUnit::DayOfYear: return UCAL_DAY_OF_YEAR;
  }
  return UCAL_DATE;
}

// ICU counts milliseconds since 1970 in a double, Date gives seconds; fractions of a second pass
// through.
UDate millis(Date d) { return UDate(d.timeIntervalSince1970() * 1000.0); }
Date dateOf(UDate ms) { return Date(ms / 1000.0); }

// The new calendar takes ownership of zone; with null it uses ICU's default time zone.
std::unique_ptr<icu::Calendar> makeGregorian(const icu::Locale& locale, icu::TimeZone* zone) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal;
  if (zone) {
    cal = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
  } else {
    cal = std::make_unique<icu::GregorianCalendar>(locale, status);
  }
  if (U_FAILURE(status)) cal = std::make_unique<icu::GregorianCalendar>(status);
  // The platform's Gregorian calendar is proleptic only before 1582; ICU's
  // default cut-over matches it.
  cal->setLenient(true);
  return cal;
}

}  // namespace

Calendar::Calendar() : cal_(makeGregorian(icu::Locale::getDefault(), nullptr)), locale_(systemLocaleIdentifier()) {}

Calendar::Calendar(const std::string& localeIdentifier, const std::string& timeZoneIdentifier)
    : cal_(makeGregorian(icu::Locale::createFromName(localeIdentifier.c_str()), nullptr)), locale_(localeIdentifier) {
  // An unknown zone identifier is refused here, which leaves the default zone from makeGregorian
  // in place.
  setTimeZone(timeZoneIdentifier);
}

// The ICU calendar is cloned, not shared, since every query moves it; the clone keeps the zone and
// week settings.
Calendar::Calendar(const Calendar& other) : cal_(other.cal_->clone()), locale_(other.locale_) {}
Calendar& Calendar::operator=(const Calendar& other) {
  if (this != &other) {
    cal_.reset(other.cal_->clone());
    locale_ = other.locale_;
  }
  return *this;
}
// A moved-from Calendar has no ICU calendar left, so it may only be assigned to or destroyed.
// These members are defined here because the header only declares icu::Calendar, and deleting one
// needs the full type.
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

int Calendar::firstWeekday() const { return int(cal_->getFirstDayOfWeek()); }
void Calendar::setFirstWeekday(int weekday) {
  if (weekday >= 1 && weekday <= 7) cal_->setFirstDayOfWeek(UCalendarDaysOfWeek(weekday));
}

void Calendar::setLocale(const std::string& identifier) {
  // Builds a new calendar because the week rules come from the locale at construction. The zone is
  // cloned since the old calendar still owns its own, and the new one adopts what it gets.
  auto cal = makeGregorian(icu::Locale::createFromName(identifier.c_str()), cal_->getTimeZone().clone());
  cal_ = std::move(cal);
  locale_ = identifier;
}

std::string Calendar::timeZoneIdentifier() const {
  icu::UnicodeString id;
  cal_->getTimeZone().getID(id);
  std::string out;
  return id.toUTF8String(out);
}

bool Calendar::setTimeZone(const std::string& identifier) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
  // ICU answers an unrecognised identifier with its "unknown" zone rather than null, so both are
  // tested.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return false;
  cal_->adoptTimeZone(zone.release());
  return true;
}

// The reference is to cal_ itself, so the next call that moves the calendar changes what the
// caller sees through it.
icu::Calendar& Calendar::at(Date date) const {
  UErrorCode status = U_ZERO_ERROR;
  cal_->setTime(millis(date), status);
  return *cal_;
}

int Calendar::component(CalendarUnit unit, Date date) const {
  UErrorCode status = U_ZERO_ERROR;
  int v = at(date).get(fieldOf(unit), status);
  // ICU counts months from 0: December is read as 11 and returned as 12.
  if (unit == CalendarUnit::Month) ++v;
  return v;
}

DateComponents Calendar::components(Date date) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar& c = at(date);
  DateComponents out;
  out.era = c.get(UCAL_ERA, status);
  out.year = c.get(UCAL_YEAR, status);
  out.month = c.get(UCAL_MONTH, status) + 1;
  out.day = c.get(UCAL_DATE, status);
  out.hour = c.get(UCAL_HOUR_OF_DAY, status);
  out.minute = c.get(UCAL_MINUTE, status);
  out.second = c.get(UCAL_SECOND, status);
  out.weekday = c.get(UCAL_DAY_OF_WEEK, status);
  out.weekOfMonth = c.get(UCAL_WEEK_OF_MONTH, status);
  out.weekOfYear = c.get(UCAL_WEEK_OF_YEAR, status);
  return out;
}

Date Calendar::dateFromComponents(const DateComponents& k) const {
  UErrorCode status = U_ZERO_ERROR;
  // Drops the fields of the last date used, milliseconds included, but keeps zone and week
  // settings. The weekday and week fields of k are not read. Rolling over relies on the lenient
  // mode set in makeGregorian: year 2024, month 3, day 0 gives 29 February.
  cal_->clear();
  if (k.era) cal_->set(UCAL_ERA, *k.era);
  cal_->set(UCAL_YEAR, k.year.value_or(1));
  cal_->set(UCAL_MONTH, k.month.value_or(1) - 1);
  cal_->set(UCAL_DATE, k.day.value_or(1));
  cal_->set(UCAL_HOUR_OF_DAY, k.hour.value_or(0));
  cal_->set(UCAL_MINUTE, k.minute.value_or(0));
  cal_->set(UCAL_SECOND, k.second.value_or(0));
  UDate ms = cal_->getTime(status);
  return dateOf(ms);
}

Date Calendar::date(int year, int month, int day, int hour, int minute, int second) const {
  DateComponents k;
  k.year = year;
  k.month = month;
  k.day = day;
  k.hour = hour;
  k.minute = minute;
  k.second = second;
  return dateFromComponents(k);
}

Date Calendar::dateByAdding(CalendarUnit unit, int value, Date date) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar& c = at(date);
  // Keep the fraction of a second the platform keeps.
  double fraction = date.timeIntervalSince1970() - std::floor(date.timeIntervalSince1970());
  // The fraction is taken with floor, so it is not negative before 1970 either: -1.25 splits into
  // -2 and 0.75. Clearing the milliseconds leaves whole seconds, and the fraction is added back
  // after the calendar step.
  c.set(UCAL_MILLISECOND, 0);
  c.add(fieldOf(unit), value, status);
  return dateOf(c.getTime(status)).addingTimeInterval(fraction);
}

long Calendar::difference(CalendarUnit unit, Date from, Date to) const {
  if (unit == CalendarUnit::Second) {
    // Whole seconds, truncated toward zero, like the platform.
    return long(std::trunc(to.timeIntervalSince1970() - from.timeIntervalSince1970()));
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar& c = at(from);
  // ICU counts the whole units that fit, so 15 January to 14 March is 1 month. It also moves the
  // calendar forward as it counts, which does no harm because later calls position it again.
  long n = c.fieldDifference(millis(to), fieldOf(unit), status);
  return U_SUCCESS(status) ? n : 0;
}

Date Calendar::startOfDay(Date date) const {
  DateComponents k = components(date);
  DateComponents day;
  // The era goes along because the year is counted within it; without it a date BC would land in
  // the AD year of the same number.
  day.era = k.era;
  day.year = k.year;
  day.month = k.month;
  day.day = k.day;
  return dateFromComponents(day);
}

int Calendar::rangeLength(CalendarUnit smaller, CalendarUnit larger, Date date) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar& c = at(date);
  if (larger == CalendarUnit::Month) {
    int days = c.getActualMaximum(UCAL_DATE, status);
    if (smaller == CalendarUnit::Day) return days;
    if (smaller == CalendarUnit::Week || smaller == CalendarUnit::WeekOfMonth) {
      c.set(UCAL_DATE, 1);
      int firstWeekdayOfMonth = c.get(UCAL_DAY_OF_WEEK, status);
      // Days of the first week that fall before the 1st. A 30-day month starting on Saturday (7)
      // with weeks from Sunday (1) has lead 6, and (6 + 30 + 6) / 7 = 6 weeks.
      int lead = (firstWeekdayOfMonth - firstWeekday() + 7) % 7;
      return (lead + days + 6) / 7;
    }
  } else if (larger == CalendarUnit::Year) {
    if (smaller == CalendarUnit::Day) return c.getActualMaximum(UCAL_DAY_OF_YEAR, status);
    if (smaller == CalendarUnit::Month) return c.getActualMaximum(UCAL_MONTH, status) + 1;
    if (smaller == CalendarUnit::Week || smaller == CalendarUnit::WeekOfYear)
      return c.getActualMaximum(UCAL_WEEK_OF_YEAR, status);
  } else if (larger == CalendarUnit::Week && smaller == CalendarUnit::Day) {
    return 7;
  }
  // Pairs of units not handled above give 0.
  return 0;
}

void Calendar::setSystemTimeZone(const std::string& identifier) {
  std::lock_guard lock(gDefaultsMutex);
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
  // Raised after the default is in place, so a thread that sees the new count builds its calendar
  // from the new zone.
  gGeneration.fetch_add(1);
}

void Calendar::setSystemLocale(const std::string& identifier) {
  std::lock_guard lock(gDefaultsMutex);
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale::createFromName(identifier.c_str()), status);
  gGeneration.fetch_add(1);
}

std::string Calendar::systemLocaleIdentifier() { return icu::Locale::getDefault().getName(); }

std::string Calendar::systemTimeZoneIdentifier() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string out;
  return id.toUTF8String(out);
}

unsigned Calendar::systemGeneration() { return gGeneration.load(); }

const Calendar& systemCalendar() {
  thread_local std::unique_ptr<Calendar> cached;
  thread_local unsigned generation = 0;
  if (!cached || generation != Calendar::systemGeneration()) {
    // Noted before building: if a setting changes meanwhile, the older number is kept and the next
    // call rebuilds. A rebuild destroys the previous calendar, so callers should not hold the
    // returned reference across calls.
    generation = Calendar::systemGeneration();
    cached = std::make_unique<Calendar>();
  }
  return *cached;
}

}  // namespace kit
