#include "kit/foundation/date_formatter.h"

#include <gtest/gtest.h>

#include "kit/foundation/text.h"
#include "kit_test.h"

namespace {

using kit::Date;

class DateFormatterTest : public kstest::KitTest {
 protected:
  void TearDown() override {
    kit::Calendar::setSystemLocale(savedLocale_);
    kit::Calendar::setSystemTimeZone(savedZone_);
    KitTest::TearDown();
  }
  std::string savedLocale_ = kit::Calendar::systemLocaleIdentifier();
  std::string savedZone_ = kit::Calendar::systemTimeZoneIdentifier();
};

TEST_F(DateFormatterTest, WireFormatsInTheLocalZone) {
  Date d(kstest::kDefaultStart + 5.75);
  EXPECT_EQ(kit::wireDateText(d, "yyyy-MM-dd"), "2015-03-08");
  EXPECT_EQ(kit::wireDateText(d, "yyyy-MM-dd HH:mm:ss"), "2015-03-08 10:00:05");
  EXPECT_EQ(kit::wireDateText(d, "yyyy-MM-dd HH:mm"), "2015-03-08 10:00");
  EXPECT_EQ(kit::wireDateText(d, "yyyy年MM月dd日"), "2015年03月08日");
  EXPECT_EQ(kit::wireDateText(d, "yyyy-MM-dd HH:mm:ssSSS"), "2015-03-08 10:00:05750");
}

TEST_F(DateFormatterTest, WireTextsIgnoreTheUsersLocale) {
  kit::Calendar::setSystemLocale("ar_EG");  // would write Arabic-Indic digits
  Date d(kstest::kDefaultStart);
  EXPECT_EQ(kit::wireDateText(d, "yyyy-MM-dd HH:mm:ss"), "2015-03-08 10:00:00");
  EXPECT_EQ(kit::wireDate("2015-03-08 10:00:00", "yyyy-MM-dd HH:mm:ss"), d);
  EXPECT_EQ(kit::format("%.1f", 36.5), "36.5");
}

TEST_F(DateFormatterTest, WireTextsFollowTheSystemTimeZone) {
  kit::Calendar::setSystemTimeZone("UTC");
  EXPECT_EQ(kit::wireDateText(Date(kstest::kDefaultStart), "yyyy-MM-dd HH:mm"), "2015-03-08 02:00");
}

TEST_F(DateFormatterTest, ParsesWholeTextsOfRealDates) {
  EXPECT_EQ(kit::wireDate("2015-03-08", "yyyy-MM-dd"), Date(kstest::kDefaultStart - 10 * 3600));
  EXPECT_EQ(kit::wireDate("2015-03-08 10:00", "yyyy-MM-dd HH:mm"), Date(kstest::kDefaultStart));
  const char* bad[] = {"", "abc", "2015-02-30", "2015-13-01", "2015-03-08x", "2015-03-08 25:00:00", "08/03/2015"};
  for (const char* text : bad) {
    EXPECT_FALSE(kit::wireDate(text, "yyyy-MM-dd HH:mm:ss")) << text;
    EXPECT_FALSE(kit::wireDate(text, "yyyy-MM-dd")) << text;
  }
}

TEST_F(DateFormatterTest, WireTextsMatchTheGeneralFormatter) {
  // Wire formatters write numeric patterns themselves; an en_US formatter
  // (ASCII digits too) goes through ICU's general path.
  const char* patterns[] = {"yyyy-MM-dd HH:mm:ss",    "yyyy-MM-dd", "yy/M/d H:m:s.SSS", "yyyy年MM月dd日",
                            "yyyy-MM-dd HH:mm:ssSSS", "y S SS SSSS"};
  const double times[] = {0, -1.5, 951782400.999, 1425780000.25, 1456761599.5, 4102444800, -2208988800.001};
  for (const char* p : patterns) {
    kit::DateFormatter wire = kit::DateFormatter::wire(p), general(p);
    general.setLocale("en_US");
    for (double t : times) EXPECT_EQ(wire.stringFromDate(Date(t)), general.stringFromDate(Date(t))) << p << " " << t;
  }
}

TEST_F(DateFormatterTest, FormatterOfAGivenLocaleAndZone) {
  kit::DateFormatter f("yyyy MMMM");
  f.setLocale("zh_CN");
  ASSERT_TRUE(f.setTimeZone("UTC"));
  EXPECT_EQ(f.stringFromDate(Date(kstest::kDefaultStart)), "2015 三月");
  f.setDateFormat("ccc HH:mm");
  f.setLocale("en_US");
  EXPECT_EQ(f.stringFromDate(Date(kstest::kDefaultStart)), "Sun 02:00");

  kit::DateFormatter styled;
  styled.setLocale("en_US");
  styled.setDateStyle(kit::DateFormatter::Style::Long);
  EXPECT_EQ(styled.stringFromDate(Date(kstest::kDefaultStart)), "March 8, 2015");
}

}  // namespace
