#pragma once
// Text helpers. Texts are UTF-8; where the application counts or cuts
// characters it counts UTF-16 units as the platform does, and a cut never
// splits a surrogate pair (nor a UTF-8 sequence).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "kit/foundation/value.h"

namespace kit {

// Number of UTF-16 units of the text (a character outside the BMP counts 2).
size_t utf16Length(std::string_view text);

// The characters from UTF-16 offset `location`, `length` units long; both
// ends are clamped to the text and moved back off the middle of a pair.
std::string utf16Substring(std::string_view text, size_t location, size_t length = SIZE_MAX);

// The text cut to at most `maxUnits` UTF-16 units; a pair that would be
// split is left out whole.
std::string utf16Prefix(std::string_view text, size_t maxUnits);

// The text with the UTF-16 range [location, location + length) replaced by
// `replacement`; the range is clamped to the text as utf16Substring does.
std::string utf16Replacing(std::string_view text, size_t location, size_t length, std::string_view replacement);

// The platform's whitespace-and-newline set: Unicode White_Space (blanks,
// tabs, line and paragraph separators, no-break space, ideographic space).
bool isWhitespaceOrNewline(char32_t c);
// The text without leading and trailing characters of that set.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Case-insensitive ordering by full case folding: <0, 0 or >0.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) { return caseInsensitiveCompare(a, b) == 0; }

// True when `pattern` (ICU syntax) matches the whole text. An invalid pattern
// matches nothing.
bool regexFullMatch(std::string_view pattern, std::string_view text);

// printf-style formatting. Arguments are numbers, texts or values; "%@"
// writes any argument as its description (a text as is, a number by its
// shortest text, true as "1", null as "<null>", containers as JSON). The
// numeric conversions (%d %i %u %ld %lld %zd %x %X %o %f %e %g, with flags,
// width and precision; "*" is not supported) read numbers, texts through
// their numeric value. %s and %c take texts. "%%" is a percent sign. A
// conversion without an argument writes nothing.
class FormatArg {
 public:
  FormatArg(int v) : v_(int64_t(v)) {}
  FormatArg(long v) : v_(int64_t(v)) {}
  FormatArg(long long v) : v_(int64_t(v)) {}
  FormatArg(unsigned v) : v_(uint64_t(v)) {}
  FormatArg(unsigned long v) : v_(uint64_t(v)) {}
  FormatArg(unsigned long long v) : v_(uint64_t(v)) {}
  FormatArg(double v) : v_(v) {}
  FormatArg(float v) : v_(double(v)) {}
  FormatArg(bool v) : v_(v) {}
  FormatArg(const char* v) : v_(std::string_view(v ? v : "")) {}
  FormatArg(std::string_view v) : v_(v) {}
  FormatArg(const std::string& v) : v_(std::string_view(v)) {}
  FormatArg(const Value& v) : v_(&v) {}

  // The description written for "%@".
  std::string description() const;
  int64_t integer() const;
  uint64_t unsignedInteger() const;
  double real() const;
  std::string text() const;

 private:
  std::variant<int64_t, uint64_t, double, bool, std::string_view, const Value*> v_;
};

std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return formatArgs(fmt, {FormatArg(args)...});
}

// Decodes one UTF-8 character at `i` and moves `i` past it; malformed bytes
// read as U+FFFD, one byte each.
char32_t decodeUtf8(std::string_view text, size_t& i);
void appendUtf8(std::string& out, char32_t c);
// True when every byte belongs to a well-formed UTF-8 character.
bool isValidUtf8(std::string_view text);

}  // namespace kit
