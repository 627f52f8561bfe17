/*
 * Turns dates into texts and back through an ICU formatter that is built on first use and dropped
 * by each setter. Building it also splits simple digit patterns into pieces, from which dates are
 * written straight from calendar fields; other patterns, and dates this short path declines, go
 * through ICU. Parsing uses ICU in every case. The two wire functions at the end take their
 * formatters from a map kept per thread, so threads never share one.
 */
#include "kit/foundation/date_formatter.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>

#include <cctype>
#include <cmath>
#include <map>

namespace kit {

namespace {

constexpr const char* kPosixLocale = "en_US_POSIX";

icu::DateFormat::EStyle icuStyle(DateFormatter::Style s) {
  switch (s) {
    case DateFormatter::Style::None: return icu::DateFormat::kNone;
    case DateFormatter::Style::Short: return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium: return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long: return icu::DateFormat::kLong;
    case DateFormatter::Style::Full: return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

}  // namespace

DateFormatter::DateFormatter() = default;
DateFormatter::DateFormatter(std::string pattern) : pattern_(std::move(pattern)) {}
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

DateFormatter DateFormatter::wire(std::string pattern) {
  DateFormatter f(std::move(pattern));
  f.setLocale(kPosixLocale);
  return f;
}

void DateFormatter::setDateFormat(std::string pattern) {
  pattern_ = std::move(pattern);
  format_.reset();
}
void DateFormatter::setDateStyle(Style style) {
  dateStyle_ = style;
  format_.reset();
}
void DateFormatter::setTimeStyle(Style style) {
  timeStyle_ = style;
  format_.reset();
}
void DateFormatter::setLocale(std::string identifier) {
  calendar_.setLocale(identifier);
  format_.reset();
}
bool DateFormatter::setTimeZone(const std::string& identifier) {
  // The built formatter is dropped whether or not the calendar accepts the identifier; the result
  // only passes on the calendar's answer.
  format_.reset();
  return calendar_.setTimeZone(identifier);
}
void DateFormatter::setCalendar(const Calendar& calendar) {
  calendar_ = calendar;
  format_.reset();
}

icu::DateFormat& DateFormatter::formatter() const {
  // The setters reset only format_, so numeric_ can be out of date until this method has run. Code
  // that reads numeric_ must call formatter() first, as stringFromDate does.
  if (format_) return *format_;
  icu::Locale locale = icu::Locale::createFromName(calendar_.localeIdentifier().c_str());
  UErrorCode status = U_ZERO_ERROR;
  // A pattern wins over the styles. With neither set, the empty pattern is used and dates format
  // as the empty text.
  if (!pattern_.empty() || (dateStyle_ == Style::None && timeStyle_ == Style::None)) {
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_), locale, status);
  } else {
    format_.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle_), icuStyle(timeStyle_), locale));
  }
  // createDateTimeInstance takes no status and reports failure by a null result, hence both
  // checks.
  if (U_FAILURE(status) || !format_) {
    // An invalid pattern formats as the empty text and parses nothing.
    status = U_ZERO_ERROR;
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), locale, status);
  }
  format_->setCalendar(calendar_.icuCalendar());
  // Texts that name no real date are refused, not rolled over.
  format_->setLenient(false);
  prepareNumeric();
  return *format_;
}

void DateFormatter::prepareNumeric() const {
  numeric_.clear();
  numericCalendar_.reset();
  // Only where digits are ASCII whatever the text: the POSIX locale.
  if (pattern_.empty() || calendar_.localeIdentifier() != kPosixLocale) return;
  std::vector<Piece> pieces;
  // Splits the pattern into runs of one letter and the literal text between them: "yyyy-MM-dd"
  // becomes y×4, "-", M×2, "-", d×2. Any return inside the loop leaves numeric_ empty, which sends
  // the pattern to ICU.
  for (size_t i = 0; i < pattern_.size();) {
    char c = pattern_[i];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < pattern_.size() && pattern_[j] == c) ++j;
      int count = int(j - i);
      // M and MM are month numbers, while MMM and longer are month names and need ICU.
      bool numeric = c == 'y' || c == 'd' || c == 'H' || c == 'm' || c == 's' || c == 'S' || (c == 'M' && count <= 2);
      if (!numeric) return;
      pieces.push_back(Piece{c, count, {}});
      i = j;
    } else if (c == '\'') {
      return;  // quoted text: left to ICU
    } else {
      // Neighbouring literal characters share one piece; a new one starts only at the beginning or
      // after a field.
      if (pieces.empty() || pieces.back().field) pieces.push_back(Piece{0, 0, {}});
      pieces.back().literal += c;
      ++i;
    }
  }
  numeric_ = std::move(pieces);
  // A copy of its own, because numericText moves it to each date it writes.
  numericCalendar_.reset(calendar_.icuCalendar().clone());
}

bool DateFormatter::numericText(Date date, std::string& out) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::Calendar& cal = *numericCalendar_;
  // Rounds down, also before 1970: -1.5 ms becomes -2, not -1.
  double ms = std::floor(date.timeIntervalSince1970() * 1000.0);
  cal.setTime(ms, status);
  if (U_FAILURE(status) || cal.get(UCAL_ERA, status) != 1) return false;  // years before 1 AD: ICU
  // Writes the digits backwards into buf, then pads with zeros on the left: put(7, 2) gives "07".
  // A value wider than the field is written whole, so year 2015 under a single "y" gives "2015".
  auto put = [&](int value, int width) {
    char buf[16];
    int n = 0;
    do {
      buf[n++] = char('0' + value % 10);
      value /= 10;
    } while (value > 0 && n < 16);
    for (int k = n; k < width; ++k) out += '0';
    while (n > 0) out += buf[--n];
  };
  for (const Piece& p : numeric_) {
    switch (p.field) {
      case 0: out += p.literal; break;
      case 'y': {
        int year = cal.get(UCAL_YEAR, status);
        // Exactly two letters mean the last two digits of the year: 2015 gives "15", 2005 gives
        // "05".
        if (p.count == 2) put(year % 100, 2);
        else put(year, p.count);
        break;
      }
      // ICU counts months from 0, so January needs the added 1.
      case 'M': put(cal.get(UCAL_MONTH, status) + 1, p.count); break;
      case 'd': put(cal.get(UCAL_DATE, status), p.count); break;
      case 'H': put(cal.get(UCAL_HOUR_OF_DAY, status), p.count); break;
      case 'm': put(cal.get(UCAL_MINUTE, status), p.count); break;
      case 's': put(cal.get(UCAL_SECOND, status), p.count); break;
      case 'S': {
        // Fractional seconds: the leading digits of the milliseconds.
        int millis = cal.get(UCAL_MILLISECOND, status);
        // With 45 ms, S gives "0", SS "04", SSS "045" and SSSS "0450".
        if (p.count == 1) put(millis / 100, 1);
        else if (p.count == 2) put(millis / 10, 2);
        else {
          put(millis, 3);
          out.append(size_t(p.count - 3), '0');
        }
        break;
      }
    }
  }
  // ICU calls leave an earlier failure in status, so one check after the loop covers all the
  // fields.
  return U_SUCCESS(status);
}

std::string DateFormatter::stringFromDate(Date date) const {
  icu::DateFormat& f = formatter();
  if (!numeric_.empty()) {
    std::string out;
    out.reserve(pattern_.size() + 4);
    // When numericText declines, its partial text is dropped with this local string and ICU writes
    // the date from the start.
    if (numericText(date, out)) return out;
  }
  icu::UnicodeString text;
  f.format(UDate(date.timeIntervalSince1970() * 1000.0), text);
  std::string out;
  return text.toUTF8String(out);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  if (text.empty()) return std::nullopt;
  icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  icu::ParsePosition pos(0);
  UDate ms = formatter().parse(input, pos);
  // The parse must use up the whole input: for "yyyy-MM-dd", the text "2015-02-03x" stops at 10 of
  // 11 characters and is refused.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
  return Date(ms / 1000.0);
}

namespace {

DateFormatter& wireFormatter(std::string_view pattern) {
  thread_local std::map<std::string, DateFormatter, std::less<>> cache;
  thread_local unsigned generation = 0;
  // The cached formatters hold the local time zone they were built with, so a new system
  // generation makes all of them outdated for this thread.
  if (generation != Calendar::systemGeneration()) {
    cache.clear();  // the local time zone changed
    generation = Calendar::systemGeneration();
  }
  auto it = cache.find(pattern);
  if (it == cache.end()) {
    // Bounds the map when callers bring many patterns: with 33 stored, the next new one empties it
    // first. References returned earlier end there, so use the result before asking for another
    // pattern.
    if (cache.size() > 32) cache.clear();
    it = cache.emplace(std::string(pattern), DateFormatter::wire(std::string(pattern))).first;
  }
  return it->second;
}

}  // namespace

std::string wireDateText(Date date, std::string_view pattern) { return wireFormatter(pattern).stringFromDate(date); }

std::optional<Date> wireDate(std::string_view text, std::string_view pattern) {
  return wireFormatter(pattern).dateFromString(text);
}

}  // namespace kit
