/*
 * Works on UTF-8 text as code points and as UTF-16 offsets, and does trimming, caseless
 * comparison, regex matching and printf-style formatting. decodeUtf8 is the base: validation, the
 * UTF-16 functions and trimming step through text with it, so they agree on where characters start
 * and how malformed bytes count. Comparison and matching convert to ICU strings instead.
 * formatArgs splits a format into specifiers, takes one FormatArg for each, converts it as the
 * conversion letter asks and prints it through appendPrintf under the C numeric locale.
 */
#include "kit/foundation/text.h"

#include <locale.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace kit {

// Requires i < s.size(). A malformed sequence moves i by one byte only and yields U+FFFD, so
// callers always make progress and a valid character right after a bad lead byte is still found.
char32_t decodeUtf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  size_t need = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    ++i;
    // 0x80 to 0xC1 cannot lead: they are continuation bytes, or would start an overlong two-byte
    // form.
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The last byte needed is at i + need; a sequence cut off by the end of the text counts as
  // malformed. For E2 82 at the end, each of the two bytes gives its own U+FFFD.
  if (i + need >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k <= need; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if ((need == 2 && c < 0x800) || (need == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += need + 1;
  return c;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    // U+FFFD is also a legitimate character, so its own encoding, EF BF BD, is told apart from the
    // decoder's error result.
    if (decodeUtf8(text, i) == 0xFFFD && text.substr(at, 3) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

namespace {

size_t unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Byte offset of the character that starts at or covers UTF-16 offset
// `units`; a pair that would be split is not entered.
size_t byteOffsetOfUnits(std::string_view text, size_t units) {
  // With "a", U+1F600, "b" (1, 2 and 1 units), offsets 1 and 2 both give byte 1, and offset 3
  // gives byte 5. Offsets past the end give the text's size.
  size_t i = 0, counted = 0;
  while (i < text.size()) {
    size_t at = i;
    char32_t c = decodeUtf8(text, i);
    if (counted + unitsOf(c) > units) return at;
    counted += unitsOf(c);
  }
  return text.size();
}

icu::UnicodeString toUnicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

}  // namespace

size_t utf16Length(std::string_view text) {
  size_t i = 0, n = 0;
  while (i < text.size()) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      ++n;
      continue;
    }
    // A malformed byte counts as one unit, the same as in byteOffsetOfUnits.
    n += unitsOf(decodeUtf8(text, i));
  }
  return n;
}

std::string utf16Substring(std::string_view text, size_t location, size_t length) {
  size_t begin = byteOffsetOfUnits(text, location);
  // Saturates instead of wrapping, so a huge length means "to the end".
  size_t endUnits = length > SIZE_MAX - location ? SIZE_MAX : location + length;
  size_t end = byteOffsetOfUnits(text, endUnits);
  if (end < begin) end = begin;
  return std::string(text.substr(begin, end - begin));
}

std::string utf16Prefix(std::string_view text, size_t maxUnits) {
  return std::string(text.substr(0, byteOffsetOfUnits(text, maxUnits)));
}

// Both cuts round down to a character start. A range starting inside a pair therefore replaces the
// whole pair, while one ending inside it leaves the pair in the tail. A location past the end
// appends.
std::string utf16Replacing(std::string_view text, size_t location, size_t length, std::string_view replacement) {
  size_t endUnits = length > SIZE_MAX - location ? SIZE_MAX : location + length;
  std::string out = utf16Substring(text, 0, location);
  out += replacement;
  out += utf16Substring(text, endUnits);
  return out;
}

bool isWhitespaceOrNewline(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

std::string trimWhitespaceAndNewlines(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!isWhitespaceOrNewline(decodeUtf8(text, next))) break;
    begin = next;
  }
  size_t end = begin;
  size_t i = begin;
  while (i < text.size()) {
    char32_t c = decodeUtf8(text, i);
    // end moves only past characters that are not blank, so inner blanks stay and trailing ones
    // drop off. Blank text leaves end at begin and gives an empty result.
    if (!isWhitespaceOrNewline(c)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
  icu::UnicodeString ua = toUnicode(a), ub = toUnicode(b);
  // Full case folding, independent of locale: "ß" equals "ss".
  int8_t r = ua.caseCompare(ub, U_FOLD_CASE_DEFAULT);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool regexFullMatch(std::string_view pattern, std::string_view text) {
  // Compiled patterns are kept per thread; validators call with a handful of
  // fixed patterns.
  thread_local std::map<std::string, std::unique_ptr<icu::RegexPattern>, std::less<>> cache;
  auto it = cache.find(pattern);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toUnicode(pattern), 0, parseError, status));
    // A pattern that fails to compile is cached as null, so later calls return false without
    // compiling it again.
    if (U_FAILURE(status)) compiled.reset();
    // Clearing comes before the insertion, so the iterator taken from emplace stays valid.
    if (cache.size() > 64) cache.clear();
    it = cache.emplace(std::string(pattern), std::move(compiled)).first;
  }
  if (!it->second) return false;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string rather than copying it, so the string must outlive the
  // matcher.
  icu::UnicodeString input = toUnicode(text);
  std::unique_ptr<icu::RegexMatcher> matcher(it->second->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return false;
  bool matched = matcher->matches(status);
  return U_SUCCESS(status) && matched;
}

// ---- formatting

std::string FormatArg::description() const {
  if (auto* p = std::get_if<const Value*>(&v_)) {
    const Value& v = **p;
    // Only description() writes null this way; text() hands the value to stringValue as it is.
    if (v.is_null()) return "<null>";
    return stringValue(v);
  }
  if (auto* s = std::get_if<std::string_view>(&v_)) return std::string(*s);
  if (auto* b = std::get_if<bool>(&v_)) return *b ? "1" : "0";
  if (auto* d = std::get_if<double>(&v_)) return numberText(*d);
  if (auto* u = std::get_if<uint64_t>(&v_)) return std::to_string(*u);
  return numberText(std::get<int64_t>(v_));
}

int64_t FormatArg::integer() const {
  if (auto* p = std::get_if<const Value*>(&v_)) return integerValue(**p);
  if (auto* s = std::get_if<std::string_view>(&v_)) return integerOfText(*s);
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  if (auto* d = std::get_if<double>(&v_)) return integerValue(Value(*d));
  // Values above INT64_MAX wrap to negative ones.
  if (auto* u = std::get_if<uint64_t>(&v_)) return int64_t(*u);
  return std::get<int64_t>(v_);
}

uint64_t FormatArg::unsignedInteger() const {
  // Taken directly to keep the full range. Other kinds pass through the signed form, so -1 becomes
  // 18446744073709551615.
  if (auto* u = std::get_if<uint64_t>(&v_)) return *u;
  return uint64_t(integer());
}

double FormatArg::real() const {
  if (auto* p = std::get_if<const Value*>(&v_)) return doubleValue(**p);
  if (auto* s = std::get_if<std::string_view>(&v_)) return doubleOfText(*s);
  if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* u = std::get_if<uint64_t>(&v_)) return double(*u);
  return double(std::get<int64_t>(v_));
}

std::string FormatArg::text() const {
  if (auto* p = std::get_if<const Value*>(&v_)) return stringValue(**p);
  return description();
}

namespace {

// Numbers are written with "." whatever locale the process has set.
struct CNumericLocale {
  // uselocale affects the calling thread only, and the destructor restores what that thread had.
  // If the C locale could not be made, neither touches it.
  CNumericLocale() : previous(c() ? uselocale(c()) : locale_t(0)) {}
  ~CNumericLocale() {
    if (c()) uselocale(previous);
  }
  static locale_t c() {
    static const locale_t made = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return made;
  }
  locale_t previous;
};

// The conversion must match T exactly, as snprintf cannot check it; formatArgs builds it together
// with a cast of the value.
template <class T>
void appendPrintf(std::string& out, const std::string& conversion, T value) {
  CNumericLocale numeric;
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, conversion.c_str(), value);
  if (n < 0) return;
  if (size_t(n) < sizeof buf) {
    out.append(buf, size_t(n));
    return;
  }
  // snprintf returned the full length without the NUL, so a 200-byte result gets a 201-byte buffer
  // and a second pass.
  std::string big(size_t(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), conversion.c_str(), value);
  out.append(big.data(), size_t(n));
}

}  // namespace

std::string formatArgs(std::string_view fmt, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  auto next = args.begin();
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    size_t start = i++;
    // Flags, width, precision.
    while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos) ++i;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') ++i;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') ++i;
    }
    // Holds the "%" too. "%-5ld" gives "%-5" here, drops the "l" and is printed with "%-5lld", so
    // 42 comes out padded to five columns.
    std::string flags(fmt.substr(start, i - start));
    // Length modifiers are accepted and ignored: arguments carry their type.
    while (i < fmt.size() && std::string_view("hlLqjzt").find(fmt[i]) != std::string_view::npos) ++i;
    // The format ended inside a specifier: the "%" of a final "50%" is written as it stands.
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    char conv = fmt[i++];
    if (conv == '%') {
      out += '%';
      continue;
    }
    // "*" is not supported as a width: it lands here as an unknown conversion and takes no
    // argument.
    if (std::string_view("@diuxXofFeEgGscp").find(conv) == std::string_view::npos) {
      out.append(fmt.substr(start, i - start));  // unknown: written as is
      continue;
    }
    // With no arguments left, a specifier writes nothing and the rest of the format still goes
    // out.
    if (next == args.end()) continue;
    const FormatArg& arg = *next++;
    switch (conv) {
      case '@':
      case 's': {
        std::string text = conv == '@' ? arg.description() : arg.text();
        // A bare "%@" or "%s" skips printf, so the text is copied by length and NUL bytes inside
        // it survive.
        if (flags.size() == 1) {
          out += text;
        } else {
          appendPrintf(out, flags + "s", text.c_str());
        }
        break;
      }
      case 'c': appendPrintf(out, flags + "c", int(arg.integer())); break;
      case 'd':
      case 'i': appendPrintf(out, flags + "lld", static_cast<long long>(arg.integer())); break;
      case 'u':
      case 'x':
      case 'X':
      case 'o': appendPrintf(out, flags + "ll" + conv, static_cast<unsigned long long>(arg.unsignedInteger())); break;
      case 'p': appendPrintf(out, flags + "llx", static_cast<unsigned long long>(arg.unsignedInteger())); break;
      // The floating-point letters: a double needs no length modifier.
      default: appendPrintf(out, flags + conv, arg.real()); break;
    }
  }
  return out;
}

}  // namespace kit
