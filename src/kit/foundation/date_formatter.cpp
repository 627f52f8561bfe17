#include "kit/foundation/date_formatter.h"

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>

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
  format_.reset();
  return calendar_.setTimeZone(identifier);
}
void DateFormatter::setCalendar(const Calendar& calendar) {
  calendar_ = calendar;
  format_.reset();
}

icu::DateFormat& DateFormatter::formatter() const {
  if (format_) return *format_;
  icu::Locale locale = icu::Locale::createFromName(calendar_.localeIdentifier().c_str());
  UErrorCode status = U_ZERO_ERROR;
  if (!pattern_.empty() || (dateStyle_ == Style::None && timeStyle_ == Style::None)) {
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_), locale, status);
  } else {
    format_.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle_), icuStyle(timeStyle_), locale));
  }
  if (U_FAILURE(status) || !format_) {
    // An invalid pattern formats as the empty text and parses nothing.
    status = U_ZERO_ERROR;
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), locale, status);
  }
  format_->setCalendar(calendar_.icuCalendar());
  // Texts that name no real date are refused, not rolled over.
  format_->setLenient(false);
  return *format_;
}

std::string DateFormatter::stringFromDate(Date date) const {
  icu::UnicodeString text;
  formatter().format(UDate(date.timeIntervalSince1970() * 1000.0), text);
  std::string out;
  return text.toUTF8String(out);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  if (text.empty()) return std::nullopt;
  icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  icu::ParsePosition pos(0);
  UDate ms = formatter().parse(input, pos);
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
  return Date(ms / 1000.0);
}

namespace {

DateFormatter& wireFormatter(std::string_view pattern) {
  thread_local std::map<std::string, DateFormatter, std::less<>> cache;
  thread_local unsigned generation = 0;
  if (generation != Calendar::systemGeneration()) {
    cache.clear();  // the local time zone changed
    generation = Calendar::systemGeneration();
  }
  auto it = cache.find(pattern);
  if (it == cache.end()) {
    if (cache.size() > 32) cache.clear();
    it = cache.emplace(std::string(pattern), DateFormatter::wire(std::string(pattern))).first;
  }
  return it->second;
}

}  // namespace

std::string wireDateText(Date date, std::string_view pattern) {
  return wireFormatter(pattern).stringFromDate(date);
}

std::optional<Date> wireDate(std::string_view text, std::string_view pattern) {
  return wireFormatter(pattern).dateFromString(text);
}

}  // namespace kit
