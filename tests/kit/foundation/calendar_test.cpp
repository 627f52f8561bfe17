#include "kit/foundation/calendar.h"

#include <gtest/gtest.h>

#include "kit/foundation/date_formatter.h"
#include "kit_test.h"

namespace {

using kit::Calendar;
using kit::CalendarUnit;
using kit::Date;

Date at(const Calendar& cal, int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return cal.date(y, mo, d, h, mi, s);
}

TEST(CalendarTest, FieldsInThePinnedZone) {
  Calendar cal("en_US_POSIX", "Asia/Shanghai");
  Date d(kstest::kDefaultStart);  // 2015-03-08 10:00 in Shanghai, a Sunday
  auto k = cal.components(d);
  EXPECT_EQ(*k.year, 2015);
  EXPECT_EQ(*k.month, 3);
  EXPECT_EQ(*k.day, 8);
  EXPECT_EQ(*k.hour, 10);
  EXPECT_EQ(*k.weekday, 1);
  EXPECT_EQ(*k.era, 1);
  EXPECT_EQ(at(cal, 2015, 3, 8, 10), d);

  Calendar utc("en_US_POSIX", "UTC");
  EXPECT_EQ(utc.component(CalendarUnit::Hour, d), 2);
  EXPECT_EQ(utc.timeZoneIdentifier(), "UTC");
  EXPECT_FALSE(utc.setTimeZone("Not/AZone"));
  EXPECT_EQ(utc.timeZoneIdentifier(), "UTC");
}

TEST(CalendarTest, FirstWeekdayFollowsTheLocaleAndCanBeSet) {
  Calendar us("en_US", "Asia/Shanghai"), de("de_DE", "Asia/Shanghai");
  EXPECT_EQ(us.firstWeekday(), 1);
  EXPECT_EQ(de.firstWeekday(), 2);
  us.setFirstWeekday(2);
  EXPECT_EQ(us.firstWeekday(), 2);
  us.setFirstWeekday(9);  // out of range: ignored
  EXPECT_EQ(us.firstWeekday(), 2);
  Calendar copy = us;
  EXPECT_EQ(copy.firstWeekday(), 2);
}

TEST(CalendarTest, ArithmeticClampsMonthsAndKeepsWallTimeAcrossDaylightSaving) {
  Calendar cal("en_US_POSIX", "America/New_York");
  // 2015-03-08 is the spring-forward day in New York.
  Date before = at(cal, 2015, 3, 7, 10);
  Date after = cal.dateByAdding(CalendarUnit::Day, 1, before);
  EXPECT_EQ(cal.component(CalendarUnit::Hour, after), 10);
  EXPECT_EQ(after.timeIntervalSince(before), 23 * 3600);
  EXPECT_EQ(cal.dateByAdding(CalendarUnit::Hour, 24, before).timeIntervalSince(before), 24 * 3600);

  EXPECT_EQ(cal.dateByAdding(CalendarUnit::Month, 1, at(cal, 2015, 1, 31, 9)), at(cal, 2015, 2, 28, 9));
  EXPECT_EQ(cal.dateByAdding(CalendarUnit::Month, 1, at(cal, 2016, 1, 31, 9)), at(cal, 2016, 2, 29, 9));
  EXPECT_EQ(cal.dateByAdding(CalendarUnit::Year, 1, at(cal, 2016, 2, 29)), at(cal, 2017, 2, 28));
  EXPECT_EQ(cal.dateByAdding(CalendarUnit::Week, -1, at(cal, 2015, 3, 8, 12)), at(cal, 2015, 3, 1, 12));
  EXPECT_EQ(cal.dateByAdding(CalendarUnit::Second, 1, Date(0.25)).timeIntervalSince1970(), 1.25);
}

TEST(CalendarTest, DifferencesCountWholeUnits) {
  Calendar cal("en_US_POSIX", "Asia/Shanghai");
  struct Case {
    CalendarUnit unit;
    Date from, to;
    long expected;
  } cases[] = {
      {CalendarUnit::Day, at(cal, 2015, 3, 1, 23), at(cal, 2015, 3, 2, 1), 0},
      {CalendarUnit::Day, at(cal, 2015, 3, 1), at(cal, 2015, 3, 15, 9, 30), 14},
      {CalendarUnit::Day, at(cal, 2015, 3, 15, 9, 30), at(cal, 2015, 3, 1), -14},
      {CalendarUnit::Month, at(cal, 2015, 1, 15, 12), at(cal, 2015, 2, 15, 11), 0},
      {CalendarUnit::Month, at(cal, 2015, 1, 15), at(cal, 2016, 3, 15), 14},
      {CalendarUnit::Year, at(cal, 2015, 3, 8), at(cal, 2016, 3, 7), 0},
      {CalendarUnit::Week, at(cal, 2015, 3, 1), at(cal, 2015, 3, 15), 2},
      {CalendarUnit::Hour, at(cal, 2015, 3, 1), at(cal, 2015, 3, 1, 5, 59), 5},
      {CalendarUnit::Second, Date(10.0), Date(10.9), 0},
      {CalendarUnit::Second, Date(10.9), Date(10.0), 0},
      {CalendarUnit::Second, Date(10.0), Date(8.5), -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cal.difference(c.unit, c.from, c.to), c.expected) << c.from.timeIntervalSince1970();
}

TEST(CalendarTest, RangesOfWeeksDaysAndMonths) {
  Calendar sundayFirst("en_US_POSIX", "Asia/Shanghai");
  sundayFirst.setFirstWeekday(1);
  Calendar mondayFirst = sundayFirst;
  mondayFirst.setFirstWeekday(2);
  Date march = at(sundayFirst, 2015, 3, 20), feb = at(sundayFirst, 2015, 2, 10);
  EXPECT_EQ(sundayFirst.rangeLength(CalendarUnit::Day, CalendarUnit::Month, march), 31);
  EXPECT_EQ(sundayFirst.rangeLength(CalendarUnit::WeekOfMonth, CalendarUnit::Month, march), 5);
  EXPECT_EQ(mondayFirst.rangeLength(CalendarUnit::WeekOfMonth, CalendarUnit::Month, march), 6);
  EXPECT_EQ(sundayFirst.rangeLength(CalendarUnit::WeekOfMonth, CalendarUnit::Month, feb), 4);
  EXPECT_EQ(sundayFirst.rangeLength(CalendarUnit::Day, CalendarUnit::Year, at(sundayFirst, 2016, 6, 1)), 366);
  EXPECT_EQ(sundayFirst.rangeLength(CalendarUnit::Month, CalendarUnit::Year, march), 12);
  EXPECT_EQ(sundayFirst.startOfDay(Date(kstest::kDefaultStart)), at(sundayFirst, 2015, 3, 8));
}

TEST(CalendarTest, OutOfRangeFieldsRollOver) {
  Calendar cal("en_US_POSIX", "Asia/Shanghai");
  EXPECT_EQ(at(cal, 2015, 3, 0), at(cal, 2015, 2, 28));
  EXPECT_EQ(at(cal, 2015, 13, 1), at(cal, 2016, 1, 1));
}

}  // namespace
