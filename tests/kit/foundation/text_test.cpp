/*
 * Checks helpers that take UTF-8 strings but count, cut and replace in UTF-16 code units, then
 * trimming, caseless comparison, whole-text regex matching and printf-like formatting. The tests
 * share nothing but the constant emoji text. That text is six bytes, three characters and four
 * units long, so a helper that counted bytes or characters would give a different answer.
 */
#include "kit/foundation/text.h"

#include <gtest/gtest.h>

namespace {

// "a😀b": the emoji is one character of two UTF-16 units.
const std::string kEmoji =
    "a\xF0\x9F\x98\x80"
    "b";

TEST(TextTest, CountsUtf16Units) {
  EXPECT_EQ(kit::utf16Length(""), 0u);
  EXPECT_EQ(kit::utf16Length("abc"), 3u);
  EXPECT_EQ(kit::utf16Length("健康"), 2u);
  EXPECT_EQ(kit::utf16Length(kEmoji), 4u);
}

TEST(TextTest, CutsNeverSplitASurrogatePair) {
  // Two units would end between the halves of the pair, which are units 1 and 2, so the cut falls
  // back to "a". A count past the end, such as 99, gives the whole text.
  struct Case {
    size_t units;
    std::string expected;
  } cases[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a\xF0\x9F\x98\x80"}, {4, kEmoji}, {99, kEmoji}};
  for (const auto& c : cases) EXPECT_EQ(kit::utf16Prefix(kEmoji, c.units), c.expected) << c.units;
}

TEST(TextTest, SubstringsByUtf16Offsets) {
  EXPECT_EQ(kit::utf16Substring("Kestova健康", 7, 2), "健康");
  EXPECT_EQ(kit::utf16Substring("Kestova健康", 7), "健康");
  EXPECT_EQ(kit::utf16Substring(kEmoji, 1, 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(kit::utf16Substring(kEmoji, 3, 1), "b");
  EXPECT_EQ(kit::utf16Substring("abc", 5, 2), "");
}

TEST(TextTest, ReplacesAUtf16Range) {
  // The range is limited to the text: SIZE_MAX units from 2 take just "c", though adding the two
  // numbers would wrap round to 1. A location past the end, such as 9, appends.
  struct Case {
    std::string text;
    size_t location, length;
    std::string replacement, expected;
  } cases[] = {
      {"1380013800", 10, 0, "0", "13800138000"},  // typing at the end
      {"13800138000", 10, 1, "", "1380013800"},   // backspace
      {"13800138000", 3, 5, "", "138000"},        // a selection deleted
      {"13800138000", 0, 11, "139", "139"},       // all replaced by a paste
      {"138", 1, 0, "99", "19938"},               // inserted in the middle
      {kEmoji, 1, 2, "x", "axb"},                 // a whole pair
      {"abc", 2, SIZE_MAX, "Z", "abZ"},           // the range clamped to the text
      {"abc", 9, 1, "Z", "abcZ"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kit::utf16Replacing(c.text, c.location, c.length, c.replacement), c.expected) << c.text;
}

TEST(TextTest, MalformedUtf8CountsOneUnitPerByte) {
  std::string bad = "a\xC3";  // a lead byte without its continuation
  EXPECT_EQ(kit::utf16Length(bad), 2u);
  EXPECT_EQ(kit::utf16Prefix(bad, 1), "a");
}

TEST(TextTest, TrimsThePlatformWhitespaceAndNewlineSet) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  hello world\n", "hello world"},
      {"\t\r\n", ""},
      {"\u3000全角\u3000", "全角"},  // ideographic space
      {"\u00A0x\u2028\u2029", "x"},  // no-break space, line and paragraph separators
      {"a  b", "a  b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kit::trimWhitespaceAndNewlines(c.in), c.out) << c.in;
}

TEST(TextTest, ComparesIgnoringCase) {
  EXPECT_TRUE(kit::equalsIgnoringCase("Chart", "cHART"));
  // Ä and ä are outside ASCII, so folding only A to Z would fail here.
  EXPECT_TRUE(kit::equalsIgnoringCase("ÄRZTIN", "ärztin"));
  EXPECT_FALSE(kit::equalsIgnoringCase("chart", "charts"));
  // By plain byte order "BANANA" would come first, as ASCII capitals sort before small letters.
  EXPECT_LT(kit::caseInsensitiveCompare("apple", "BANANA"), 0);
  EXPECT_GT(kit::caseInsensitiveCompare("b", "A"), 0);
}

TEST(TextTest, RegexMatchesTheWholeText) {
  EXPECT_TRUE(kit::regexFullMatch("[a-z]+", "abc"));
  EXPECT_FALSE(kit::regexFullMatch("[a-z]+", "abc1"));
  EXPECT_FALSE(kit::regexFullMatch("[a-z]+", "1abc"));
  // The {2} counts characters, not the six UTF-8 bytes.
  EXPECT_TRUE(kit::regexFullMatch("\\p{Han}{2}", "健康"));
  EXPECT_FALSE(kit::regexFullMatch("([unclosed", "x"));  // invalid pattern matches nothing
}

TEST(TextTest, FormatsLikePrintfWithDescriptions) {
  kit::Value number = 12, real = 1.5, null = nullptr, text = "abc", yes = true;
  kit::Value dict = {{"a", 1}};
  EXPECT_EQ(kit::format("LoadForFirstTimeForVersion%@", "1.2.0"), "LoadForFirstTimeForVersion1.2.0");
  EXPECT_EQ(kit::format("%@|%@|%@|%@|%@", number, real, null, text, yes), "12|1.5|<null>|abc|1");
  EXPECT_EQ(kit::format("%@", dict), R"({"a":1})");
  EXPECT_EQ(kit::format("%d-%02ld %.2f %s %%", 7, 3L, 2.345, std::string("x")), "7-03 2.35 x %");
  // %5d pads 42 to five places after the written space, and %-3d pads 1 on its right.
  EXPECT_EQ(kit::format("%x %5d|%-3d|", 255, 42, 1), "ff    42|1  |");
  EXPECT_EQ(kit::format("%.1f", 0.05), "0.1");  // always a dot
  // A Value given to %d is read as a number from its leading digits.
  EXPECT_EQ(kit::format("%d", kit::Value("12abc")), "12");
  EXPECT_EQ(kit::format("%@ and %@", 1), "1 and ");  // a missing argument writes nothing
  EXPECT_EQ(kit::format("100%"), "100%");
}

}  // namespace
