/*
 * Tests, validates and converts texts and loosely typed values without failing on missing ones.
 * Overloads taking a pointer settle the null case and pass the rest to the reference overloads,
 * which check the value's type before reading it as a string. The validators match the whole text
 * against the patterns in the header.
 */
#include "kit/foundation/text.h"
#include "ui/base/NSString+Addition.h"

namespace NSStringAddition {

bool isNullOrNilOrEmpty(const kit::Value* value) { return !value || isNullOrNilOrEmpty(*value); }

bool isNullOrNilOrEmpty(const kit::Value& value) {
  if (value.is_null()) return true;
  // The type test must come before get_ref, which may only read a string as a string. A number or
  // an empty array is therefore not empty here.
  return value.is_string() && value.get_ref<const std::string&>().empty();
}

bool isNullOrNilOrEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }
bool isNullOrNilOrEmpty(const std::string& text) { return text.empty(); }
bool isNullOrNilOrEmpty(const char* text) { return !text || !*text; }

kit::Value realForString(const kit::Value* value) { return value ? realForString(*value) : kit::Value(std::string()); }

kit::Value realForString(const kit::Value& value) {
  if (value.is_null()) return std::string();
  // Numbers and booleans become texts; containers fall through unchanged, so the result is not
  // certain to be a string.
  if (value.is_number() || value.is_boolean()) return kit::stringValue(value);
  return value;
}

std::string realTextForString(const kit::Value& value) { return kit::stringValue(value); }

bool isContainSubString(std::string_view text, std::string_view sub) {
  // find reports an empty `sub` at position 0, so without the first test every text would contain
  // it.
  return !sub.empty() && text.find(sub) != std::string_view::npos;
}

// A match has 11 digits: a listed three-digit prefix and 8 more. In the 15 group, [^4,\D] takes
// any digit but 4, so 153 passes and 154 does not.
bool isMobilePhoneNumber(std::string_view text) { return kit::regexFullMatch(kMobilePhonePattern, text); }
bool isE_Mail(std::string_view text) { return kit::regexFullMatch(kE_MailPattern, text); }
bool isIdentityCardNumber(std::string_view text) {
  return !text.empty() && kit::regexFullMatch(kIdentityCardPattern, text);
}
bool isValidPassword(std::string_view text) { return kit::regexFullMatch(kPasswordPattern, text); }

std::string trimBlankAndNewLine(std::string_view text) { return kit::trimWhitespaceAndNewlines(text); }

bool isCaseInsensitiveEqualToString(std::string_view text, const kit::Value* other) {
  return other && isCaseInsensitiveEqualToString(text, *other);
}
bool isCaseInsensitiveEqualToString(std::string_view text, const kit::Value& other) {
  // A value of another type is unequal, even a number whose digits match the text.
  return other.is_string() && kit::equalsIgnoringCase(text, other.get_ref<const std::string&>());
}
bool isCaseInsensitiveEqualToString(std::string_view text, std::string_view other) {
  return kit::equalsIgnoringCase(text, other);
}

bool hasPrefixCaseInsensitiveToString(std::string_view text, const kit::Value* prefix) {
  return prefix && hasPrefixCaseInsensitiveToString(text, *prefix);
}
bool hasPrefixCaseInsensitiveToString(std::string_view text, const kit::Value& prefix) {
  return prefix.is_string() && hasPrefixCaseInsensitiveToString(text, prefix.get_ref<const std::string&>());
}
bool hasPrefixCaseInsensitiveToString(std::string_view text, std::string_view prefix) {
  // Lengths are counted in UTF-16 units, not bytes, because utf16Prefix cuts by the same measure.
  // A three-unit prefix is compared with the first three units of the text.
  size_t units = kit::utf16Length(prefix);
  if (units > kit::utf16Length(text)) return false;
  return kit::equalsIgnoringCase(kit::utf16Prefix(text, units), prefix);
}

}  // namespace NSStringAddition
