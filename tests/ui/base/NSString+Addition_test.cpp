/*
 * Pins down how the string helpers treat JSON-like values, nulls and plain text. The first tests
 * follow a value through the null-safe reads and the conversion to text, where null and the number
 * zero give different results. The validator tests run tables of accepted and rejected inputs,
 * printing the text on failure, and the rest cover searching, trimming, comparing and returning
 * strings.
 */
#include <gtest/gtest.h>

#include "ui/base/NSNull+Addition.h"
#include "ui/base/NSString+Addition.h"

namespace {

using kit::Value;
namespace S = NSStringAddition;

TEST(NSStringAdditionTest, NullOrNilOrEmpty) {
  const Value null = nullptr, empty = "", blank = " ", zero = 0, dict = Value::object(), arr = Value::array();
  EXPECT_TRUE(S::isNullOrNilOrEmpty(static_cast<const Value*>(nullptr)));
  EXPECT_TRUE(S::isNullOrNilOrEmpty(null));
  EXPECT_TRUE(S::isNullOrNilOrEmpty(empty));
  EXPECT_TRUE(S::isNullOrNilOrEmpty(std::optional<std::string>()));
  EXPECT_TRUE(S::isNullOrNilOrEmpty(std::string()));
  // Emptiness is judged without trimming, and zero or an empty container still counts as a value.
  EXPECT_FALSE(S::isNullOrNilOrEmpty(blank));
  EXPECT_FALSE(S::isNullOrNilOrEmpty(zero));
  EXPECT_FALSE(S::isNullOrNilOrEmpty(dict));
  EXPECT_FALSE(S::isNullOrNilOrEmpty(arr));
  EXPECT_FALSE(S::isNullOrNilOrEmpty("x"));
}

TEST(NSStringAdditionTest, RealForString) {
  EXPECT_EQ(S::realForString(static_cast<const Value*>(nullptr)), "");
  EXPECT_EQ(S::realForString(Value(nullptr)), "");
  EXPECT_EQ(S::realForString(Value(0)), "0");
  EXPECT_EQ(S::realForString(Value(12)), "12");
  EXPECT_EQ(S::realForString(Value(1.5)), "1.5");
  EXPECT_EQ(S::realForString(Value(true)), "1");
  EXPECT_EQ(S::realForString(Value("abc")), "abc");
  Value dict = {{"a", 1}};
  EXPECT_EQ(S::realForString(dict), dict);  // handed back, not converted
}

TEST(NSStringAdditionTest, MemberOfANullParentIsTheNumberZero) {
  Value reply = {{"dataJson", nullptr}};
  // Reading a key from a null parent yields the number 0 rather than null, so it turns into the
  // text "0" and passes the emptiness check. Callers can't detect the missing parent that way.
  Value member = NSNullAddition::objectForKey(reply["dataJson"], "name");
  EXPECT_EQ(member, 0);
  EXPECT_EQ(S::realForString(member), "0");
  EXPECT_FALSE(S::isNullOrNilOrEmpty(member));
}

TEST(NSStringAdditionTest, NullReadTable) {
  const Value null = nullptr;
  EXPECT_EQ(NSNullAddition::integerValue(null), 0);
  EXPECT_EQ(NSNullAddition::doubleValue(null), 0.0);
  EXPECT_EQ(NSNullAddition::stringValue(null), "");
  for (const char* key : {"", "a", "dataJson"}) EXPECT_EQ(NSNullAddition::objectForKey(null, key), 0) << key;
}

TEST(NSStringAdditionTest, ContainsSubString) {
  EXPECT_TRUE(S::isContainSubString("BPM-Thermo 02", "Thermo"));
  EXPECT_FALSE(S::isContainSubString("BPM-Thermo 02", "thermo"));
  // An empty needle is not found, whereas an empty prefix does match in the prefix test below.
  EXPECT_FALSE(S::isContainSubString("abc", ""));
}

struct ValidatorCase {
  const char* text;
  bool valid;
};

// A number needs eleven digits and an accepted prefix: 145 and 147 pass but 146 does not, and 170
// passes but 171 does not. A country code makes it fail.
TEST(NSStringAdditionTest, MobilePhoneNumbers) {
  const ValidatorCase cases[] = {
      {"13012345678", true},     {"13912345678", true},
      {"15012345678", true},     {"14512345678", true},
      {"14712345678", true},     {"17012345678", true},
      {"18912345678", true},     {"15412345678", false},
      {"14612345678", false},    {"17112345678", false},
      {"1301234567", false},     {"130123456789", false},
      {"+8613012345678", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(S::isMobilePhoneNumber(c.text), c.valid) << c.text;
}

// The whole text has to match, so a trailing space fails. The last label may be "cn" or "com", but
// one letter or six is refused.
TEST(NSStringAdditionTest, EmailAddresses) {
  const ValidatorCase cases[] = {
      {"li.ming@example.cn", true}, {"a_b%c+d-e@mail.example.com.cn", true},
      {"x@y.co.uk", true},          {"x@example.c", false},
      {"x@example.comcom", false},  {"x@examplecom", false},
      {"x@example.com ", false},    {"@example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(S::isE_Mail(c.text), c.valid) << c.text;
}

// The shape is 15 digits, or 17 digits followed by a digit or x in either case. The same 17 digits
// pass with 8 and with x, so the last character is not verified as a checksum.
TEST(NSStringAdditionTest, IdentityCardNumbers) {
  const ValidatorCase cases[] = {
      {"", false},
      {"123456789012345", true},
      {"123456789012345678", true},
      {"12345678901234567x", true},
      {"12345678901234567X", true},
      {"1234567890123456", false},
      {"12345678901234a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(S::isIdentityCardNumber(c.text), c.valid) << c.text;
}

// Lengths from 6 to 20 pass; 5 and 21 fail. Blanks, punctuation and non-ASCII characters are
// refused even when the length fits.
TEST(NSStringAdditionTest, Passwords) {
  const ValidatorCase cases[] = {
      {"abc123", true},    {"abcdefghij0123456789", true},
      {"abc12", false},    {"abcdefghij01234567890", false},
      {"abc 123", false},  {"abc!123", false},
      {"abc健123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(S::isValidPassword(c.text), c.valid) << c.text;
}

TEST(NSStringAdditionTest, TrimKeepsInnerBlanks) { EXPECT_EQ(S::trimBlankAndNewLine("  Li Ming\n"), "Li Ming"); }

TEST(NSStringAdditionTest, CaseInsensitiveEqualityAndPrefix) {
  EXPECT_TRUE(S::isCaseInsensitiveEqualToString("chart", Value("CHART")));
  EXPECT_TRUE(S::isCaseInsensitiveEqualToString("Process", "process"));
  EXPECT_FALSE(S::isCaseInsensitiveEqualToString("chart", static_cast<const Value*>(nullptr)));
  // A number is not converted for comparison, so "1" and 1 differ; the prefix check treats 6 the
  // same way.
  EXPECT_FALSE(S::isCaseInsensitiveEqualToString("1", Value(1)));

  EXPECT_TRUE(S::hasPrefixCaseInsensitiveToString("P6_01", "p6"));
  EXPECT_TRUE(S::hasPrefixCaseInsensitiveToString("P6_01", ""));
  EXPECT_FALSE(S::hasPrefixCaseInsensitiveToString("p6", "p6_01"));
  EXPECT_FALSE(S::hasPrefixCaseInsensitiveToString("6", Value(6)));
  EXPECT_FALSE(S::hasPrefixCaseInsensitiveToString("p7_01", Value("p6")));
}

TEST(NSStringAdditionTest, StringValueOfATextIsThatText) {
  std::string text = "abc";
  // Comparing addresses proves that the text overload returns a reference to its argument, not a
  // copy, so the result lives only as long as the caller's string.
  EXPECT_EQ(&S::stringValue(text), &text);
  EXPECT_EQ(S::stringValue(Value(12)), "12");
}

}  // namespace
