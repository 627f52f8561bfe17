#pragma once
// Null-safe string tests, validators and conversions for values read from
// server replies, database rows and text fields. A missing value (nil) is a
// null pointer or an empty optional; the null object is the JSON null of
// kit::Value. Every function is pure and may run on any thread.
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

namespace NSStringAddition {

// True for nil, the null object and a text of length 0; false for a
// non-empty text and for every other value (numbers, dictionaries, arrays).
bool isNullOrNilOrEmpty(const kit::Value* value);
bool isNullOrNilOrEmpty(const kit::Value& value);
bool isNullOrNilOrEmpty(const std::optional<std::string>& text);
bool isNullOrNilOrEmpty(const std::string& text);
bool isNullOrNilOrEmpty(const char* text);

// nil and null give the empty text; a number gives its text ("12", "1.5",
// true as "1"); anything else (texts, dictionaries, arrays) comes back as is.
kit::Value realForString(const kit::Value* value);
kit::Value realForString(const kit::Value& value);
// The same, as text: containers become their JSON text.
std::string realTextForString(const kit::Value& value);

// Literal, case-sensitive search; an empty `sub` is never found.
bool isContainSubString(std::string_view text, std::string_view sub);

bool isMobilePhoneNumber(std::string_view text);
bool isE_Mail(std::string_view text);
// False at once for the empty text.
bool isIdentityCardNumber(std::string_view text);
// 6 to 20 ASCII letters and digits.
bool isValidPassword(std::string_view text);

// Without leading and trailing blanks, tabs, line and paragraph separators.
std::string trimBlankAndNewLine(std::string_view text);

// True only when `other` is a text equal to `text` ignoring case.
bool isCaseInsensitiveEqualToString(std::string_view text, const kit::Value* other);
bool isCaseInsensitiveEqualToString(std::string_view text, const kit::Value& other);
bool isCaseInsensitiveEqualToString(std::string_view text, std::string_view other);
inline bool isCaseInsensitiveEqualToString(std::string_view text, const std::string& other) {
  return isCaseInsensitiveEqualToString(text, std::string_view(other));
}
inline bool isCaseInsensitiveEqualToString(std::string_view text, const char* other) {
  return other && isCaseInsensitiveEqualToString(text, std::string_view(other));
}
// True when `prefix` is a text no longer than `text` (in UTF-16 units) and
// the start of `text` of that length equals it ignoring case.
bool hasPrefixCaseInsensitiveToString(std::string_view text, const kit::Value* prefix);
bool hasPrefixCaseInsensitiveToString(std::string_view text, const kit::Value& prefix);
bool hasPrefixCaseInsensitiveToString(std::string_view text, std::string_view prefix);
inline bool hasPrefixCaseInsensitiveToString(std::string_view text, const std::string& prefix) {
  return hasPrefixCaseInsensitiveToString(text, std::string_view(prefix));
}
inline bool hasPrefixCaseInsensitiveToString(std::string_view text, const char* prefix) {
  return prefix && hasPrefixCaseInsensitiveToString(text, std::string_view(prefix));
}

// The text itself, so that texts, numbers and null answer `stringValue` alike
// (kit::stringValue reads any value).
inline const std::string& stringValue(const std::string& text) { return text; }
using kit::stringValue;

// The validators' patterns (ICU syntax, matched against the whole text).
inline constexpr const char* kMobilePhonePattern = R"(^((13[0-9])|(15[^4,\D])|(14[57])|(17[0])|(18[0,0-9]))\d{8}$)";
inline constexpr const char* kE_MailPattern = R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})";
inline constexpr const char* kIdentityCardPattern = R"(^(\d{14}|\d{17})(\d|[xX])$)";
inline constexpr const char* kPasswordPattern = R"(^[a-zA-Z0-9]{6,20}+$)";

}  // namespace NSStringAddition
