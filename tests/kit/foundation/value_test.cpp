/*
 * Checks how loosely typed values are read as numbers, truths and texts, and how JSON text becomes
 * such values. JSON goes through two readers, one building a Value and one sending events, and
 * both must accept and refuse the same texts. A refused text gives a discarded Value or false,
 * with the reason in a JsonFault that tells nesting too deep from other errors.
 */
#include "kit/foundation/value.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

#include "nested_json.h"

namespace {

using kit::Value;
using kstest::nestedJson;

// Events that take every value, to read text without building it.
struct TakeEveryEvent : kit::JsonEvents {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Answering false ends the reading as failed, so the caller sees the error as its result.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

TEST(ValueTest, ReadingTable) {
  // Texts are read from their leading number, after spaces: " -3.5" gives -3 as an integer, cut
  // toward zero. "0009" is decimal, not octal. "YES" is true though its number is 0, and a list
  // reads as 0 and false but still has its JSON text.
  struct Case {
    Value v;
    int64_t integer;
    double real;
    bool truth;
    std::string text;
  } cases[] = {
      {nullptr, 0, 0.0, false, ""},
      {12, 12, 12.0, true, "12"},
      {1.5, 1, 1.5, true, "1.5"},
      {true, 1, 1.0, true, "1"},
      {false, 0, 0.0, false, "0"},
      {"12abc", 12, 12.0, true, "12abc"},
      {" -3.5", -3, -3.5, true, " -3.5"},
      {"abc", 0, 0.0, false, "abc"},
      {"YES", 0, 0.0, true, "YES"},
      {"0009", 9, 9.0, true, "0009"},
      {Value::array({1}), 0, 0.0, false, "[1]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::integerValue(c.v), c.integer) << c.v;
    EXPECT_EQ(kit::doubleValue(c.v), c.real) << c.v;
    EXPECT_EQ(kit::boolValue(c.v), c.truth) << c.v;
    EXPECT_EQ(kit::stringValue(c.v), c.text) << c.v;
  }
}

TEST(ValueTest, NullAndMissingStayDistinct) {
  Value reply = {{"dataJson", nullptr}, {"code", "0"}};
  // The pointer tells the two apart: nullptr means no such key, while a key holding null gives a
  // pointer to that null.
  EXPECT_EQ(kit::find(reply, "none"), nullptr);
  ASSERT_NE(kit::find(reply, "dataJson"), nullptr);
  EXPECT_TRUE(kit::find(reply, "dataJson")->is_null());
  EXPECT_EQ(kit::objectForKey(reply["dataJson"], "anything"), 0);  // a null parent answers 0
  EXPECT_TRUE(kit::objectForKey(reply, "none").is_null());
}

TEST(ValueTest, NumberTextsAreShortestAndReadBack) {
  // An exponent appears only below 0.0001, so 0.0001 stays plain and 0.00001 becomes "1e-05".
  struct Case {
    double d;
    const char* text;
  } cases[] = {{0.0, "0"},         {12.0, "12"},     {-3.0, "-3"},    {1.5, "1.5"},     {0.1, "0.1"},
               {36.55, "36.55"},   {-0.25, "-0.25"}, {1e20, "1e+20"}, {0.001, "0.001"}, {123456.7891, "123456.7891"},
               {0.0001, "0.0001"}, {1e-5, "1e-05"}};
  for (const auto& c : cases) EXPECT_EQ(kit::numberText(c.d), c.text) << c.d;

  // Across many readings the text is the general shortest form.
  for (int i = -200000; i <= 200000; i += 7) {
    // Dividing by 3 and 7 gives doubles that need many digits, while powers of ten give short ones
    // such as 0.0004, from 4 / 10000.
    for (double scale : {10.0, 100.0, 1000.0, 10000.0, 3.0, 7.0}) {
      double d = i / scale;
      char buf[64];
      // The shortest text of a double has at most 24 characters, so 64 are ample. The general
      // format is named because the default one would write 0.0001 as "1e-04".
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general);
      std::string expected(buf, end);
      if (std::floor(d) == d) continue;
      ASSERT_EQ(kit::numberText(d), expected) << i << "/" << scale;
    }
  }
}

TEST(ValueTest, JsonTextIsReadWithinTheNestingBound) {
  // Read and tooDeep are separate because a text can fail without being deep, as the last two rows
  // do. The lists never closed must count as too deep, so the bound has to stop the reading before
  // the missing ends are noticed.
  struct Case {
    std::string name, text;
    bool read, tooDeep;
  } cases[] = {
      {"at the bound", nestedJson(kit::kMaxJsonDepth), true, false},
      {"dictionaries at the bound", nestedJson(kit::kMaxJsonDepth, "a"), true, false},
      {"one past the bound", nestedJson(kit::kMaxJsonDepth + 1), false, true},
      {"100000 lists", nestedJson(100000), false, true},
      {"150000 dictionaries", nestedJson(150000, "a"), false, true},
      {"150000 lists never closed", std::string(150000, '['), false, true},
      {"a value and more", R"({"a":1} x)", false, false},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::JsonFault fault;
    const Value v = kit::readJson(c.text, &fault);
    EXPECT_EQ(!v.is_discarded(), c.read);
    EXPECT_EQ(fault.tooDeep, c.tooDeep);
    // A value read is copied and written whole.
    if (c.read) {
      // Copying and writing both go down through the nested levels, so a value at the bound must
      // survive them too.
      EXPECT_EQ(kit::jsonText(Value(v)), c.text);
    }

    TakeEveryEvent events;
    kit::JsonFault eventsFault;
    EXPECT_EQ(kit::readJsonEvents(c.text, events, &eventsFault), c.read);
    EXPECT_EQ(eventsFault.tooDeep, c.tooDeep);
  }
  // A smaller bound holds too.
  EXPECT_TRUE(kit::readJson(nestedJson(3), nullptr, 3).is_array());
  // Four levels against a bound of 3 are refused, where three were read.
  EXPECT_TRUE(kit::readJson(nestedJson(4), nullptr, 3).is_discarded());
}

// Every shape reads to what the library's own builder makes of it: members
// in the order written, a key given twice in its first place with its last
// value, at every size (small objects and large ones fold repeats apart).
TEST(ValueTest, JsonTextReadsAsTheLibraryReadsIt) {
  std::string manyKeys = "{";
  std::string manyRepeats = "{";
  for (int i = 0; i < 300; ++i) {
    // 7919 shares no factor with 300, so the keys are 300 different ones in mixed order: k0, k119,
    // k238 and so on.
    manyKeys += (i ? ",\"k" : "\"k") + std::to_string((i * 7919) % 300) + "\":" + std::to_string(i);
    // Only 40 names recur, so r0 must keep its first place but end with [280], and r39 with [279].
    manyRepeats += (i ? ",\"r" : "\"r") + std::to_string(i % 40) + "\":[" + std::to_string(i) + "]";
  }
  manyKeys += "}";
  manyRepeats += "}";
  const std::string cases[] = {
      R"({"b":1,"a":2,"c":3})",
      R"({"a":1,"b":2,"a":3})",
      R"({"a":{"x":1},"b":2,"a":[true,null]})",
      R"({"a":1,"a":2,"a":3,"b":{"c":1,"c":{"d":"e"}}})",
      R"({"":1,"":2,"z":0})",
      R"([{"a":1,"a":2},{"b":[{},[],""]},-1.5e3,18446744073709551615,-9223372036854775808])",
      R"("te\u4e2dxt\n")",
      "42",
      "  [ ]  ",
      manyKeys,
      manyRepeats,
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const Value read = kit::readJson(text);
    const Value expected = Value::parse(text);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(kit::jsonText(read), kit::jsonText(expected));  // the same order too
  }
}

// A NUL byte ends no JSON text: what follows one is not ignored, and one
// inside a text or before the value is refused as well.
TEST(ValueTest, JsonTextWithANulIsRefused) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL. Positions count from 1: {"sbp":1} is nine bytes, so
  // the NUL behind it is byte 10, and one at the very start is byte 1.
  struct Case {
    std::string text;
    size_t byte;
  } cases[] = {
      {"{\"sbp\":1}\0{\"sbp\":999}"s, 10}, {"{\"sbp\":1}\0"s, 10}, {"[1]  \0"s, 6}, {"\"a\0b\""s, 3}, {"\0{}"s, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    kit::JsonFault fault;
    EXPECT_TRUE(kit::readJson(c.text, &fault).is_discarded());
    // Byte and tooDeep together show that the NUL itself caused the refusal.
    EXPECT_FALSE(fault.tooDeep);
    EXPECT_EQ(fault.byte, c.byte);
    TakeEveryEvent events;
    kit::JsonFault eventsFault;
    EXPECT_FALSE(kit::readJsonEvents(c.text, events, &eventsFault));
    EXPECT_EQ(eventsFault.byte, c.byte);
  }
}

}  // namespace
