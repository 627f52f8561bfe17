#pragma once
// Date texts over ICU patterns ("yyyy-MM-dd HH:mm:ss", "MMM d yyyy", ...).
// A formatter keeps its ICU formatter and rebuilds it only when a setting
// changes; one instance is not for concurrent use.
#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/calendar.h"
#include "kit/foundation/date.h"
U_NAMESPACE_BEGIN
class DateFormat;
class Calendar;
U_NAMESPACE_END

namespace kit {

class DateFormatter {
 public:
  enum class Style { None, Short, Medium, Long, Full };

  // System locale and time zone, Gregorian calendar, no pattern.
  DateFormatter();
  explicit DateFormatter(std::string pattern);
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  ~DateFormatter();

  // The wire formatter: Gregorian, POSIX locale, local time zone.
  static DateFormatter wire(std::string pattern);

  const std::string& dateFormat() const { return pattern_; }
  void setDateFormat(std::string pattern);
  // Styles apply when no pattern is set.
  void setDateStyle(Style style);
  void setTimeStyle(Style style);
  void setLocale(std::string identifier);
  bool setTimeZone(const std::string& identifier);
  // Takes the calendar's locale, time zone and week settings.
  void setCalendar(const Calendar& calendar);

  std::string stringFromDate(Date date) const;
  // The date the whole text names, or nothing when the text does not follow
  // the pattern or names no real date ("2015-02-30").
  std::optional<Date> dateFromString(std::string_view text) const;

 private:
  icu::DateFormat& formatter() const;
  // Patterns of ASCII-digit fields only (the wire formats) are written
  // directly from the calendar's fields: ICU's general formatter costs
  // several times more and record lists format thousands of dates.
  struct Piece {
    char field;  // 0 for literal text
    int count;
    std::string literal;
  };
  void prepareNumeric() const;
  bool numericText(Date date, std::string& out) const;
  mutable std::vector<Piece> numeric_;
  mutable std::unique_ptr<icu::Calendar> numericCalendar_;
  std::string pattern_;
  Style dateStyle_ = Style::None, timeStyle_ = Style::None;
  Calendar calendar_;
  mutable std::unique_ptr<icu::DateFormat> format_;
};

// Wire texts with a per-thread cache of formatters, one per pattern.
std::string wireDateText(Date date, std::string_view pattern);
std::optional<Date> wireDate(std::string_view text, std::string_view pattern);

}  // namespace kit
