// The calendar categories, always with a calendar of pinned locale and zone.
#include <gtest/gtest.h>

#include "kit_test.h"
#include "ui/base/NSCalendar+Components.h"
#include "ui/base/NSCalendar+DateComparison.h"
#include "ui/base/NSCalendar+DateManipulation.h"
#include "ui/base/NSCalendar+Juncture.h"
#include "ui/base/NSCalendar+Ranges.h"
#include "ui/base/NSDate+Description.h"

namespace {

using kit::Date;
using namespace NSCalendarRanges;
using namespace NSCalendarDateComparison;
using namespace NSCalendarComponents;
using namespace NSCalendarDateManipulation;
using namespace NSCalendarJuncture;

// Dates are built and read with the same calendar, so the expected values don't depend on the
// machine's own zone or locale. Parts of the time left out of at() mean midnight.
class NSCalendarTest : public kstest::KitTest {
 protected:
  Date at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) const { return cal.date(y, mo, d, h, mi, s); }
  kit::Calendar cal{"en_US_POSIX", "Asia/Shanghai"};
};

TEST_F(NSCalendarTest, Ranges) {
  EXPECT_EQ(daysPerWeekUsingReferenceDate(cal, at(2015, 3, 8)), 7);
  EXPECT_EQ(daysPerMonthUsingReferenceDate(cal, at(2016, 2, 10)), 29);
  EXPECT_EQ(daysPerMonthUsingReferenceDate(cal, at(2015, 4, 30)), 30);
  // February 2015 has 28 days and starts on a Sunday, so it fills exactly four rows.
  EXPECT_EQ(weeksPerMonthUsingReferenceDate(cal, at(2015, 2, 10)), 4);  // 1 February 2015 was a Sunday
  // August 2015 starts on a Saturday: that day alone, four full weeks, then the 30th and 31st make
  // six.
  EXPECT_EQ(weeksPerMonthUsingReferenceDate(cal, at(2015, 8, 10)), 6);
  EXPECT_EQ(daysPerYearUsingReferenceDate(cal, at(2015, 8, 10)), 365);
  EXPECT_EQ(monthsPerYearUsingReferenceDate(cal, at(2015, 8, 10)), 12);
  EXPECT_GE(weeksPerYearUsingReferenceDate(cal, at(2015, 8, 10)), 52);
  // Plain forms measure the period around now (8 March 2015 on the test clock).
  EXPECT_EQ(daysPerMonth(cal), 31);
  EXPECT_EQ(weeksPerMonth(cal), 5);
}

TEST_F(NSCalendarTest, WeeksPerMonthFollowTheFirstWeekday) {
  // A copy, so the change of first weekday leaves the fixture's calendar alone.
  kit::Calendar monday = cal;
  monday.setFirstWeekday(2);
  EXPECT_EQ(weeksPerMonthUsingReferenceDate(cal, at(2015, 3, 1)), 5);
  // 1 March 2015 is a Sunday. With weeks from Monday it forms a row of its own, which turns five
  // rows into six.
  EXPECT_EQ(weeksPerMonthUsingReferenceDate(monday, at(2015, 3, 1)), 6);
}

TEST_F(NSCalendarTest, Distances) {
  // Distances count whole elapsed units, not crossed boundaries: two hours across midnight are 0
  // days.
  EXPECT_EQ(daysFromDate(cal, at(2015, 3, 1, 23), at(2015, 3, 2, 1)), 0);
  EXPECT_EQ(daysFromDate(cal, at(2015, 3, 1), at(2015, 3, 15, 9, 30)), 14);
  // Swapping the dates flips the sign, and the part day is still dropped towards zero, giving -14
  // and not -15.
  EXPECT_EQ(daysFromDate(cal, at(2015, 3, 15, 9, 30), at(2015, 3, 1)), -14);
  EXPECT_EQ(hoursFromDate(cal, at(2015, 3, 1), at(2015, 3, 2, 1)), 25);
  EXPECT_EQ(minutesFromDate(cal, at(2015, 3, 1), at(2015, 3, 1, 0, 1, 59)), 1);
  EXPECT_EQ(weeksFromDate(cal, at(2015, 3, 1), at(2015, 3, 21)), 2);
  EXPECT_EQ(monthsFromDate(cal, at(2015, 3, 1), at(2015, 1, 1)), -2);
  // One day short of two years counts as 1.
  EXPECT_EQ(yearsFromDate(cal, at(2015, 3, 1), at(2017, 2, 28)), 1);
}

TEST_F(NSCalendarTest, OrderNeedsAWholeSecondAndBothDates) {
  Date a = at(2015, 3, 8);
  EXPECT_TRUE(dateIsBeforeDate(cal, a, a.addingTimeInterval(1)));
  EXPECT_TRUE(dateIsAfterDate(cal, a.addingTimeInterval(1), a));
  // A gap of 0.9 s has no whole second in it, so neither date counts as before or after the other.
  EXPECT_FALSE(dateIsBeforeDate(cal, a, a.addingTimeInterval(0.9)));
  EXPECT_FALSE(dateIsAfterDate(cal, a.addingTimeInterval(0.9), a));
  // A missing date makes both questions false, so a false answer does not prove the opposite
  // order.
  EXPECT_FALSE(dateIsBeforeDate(cal, std::nullopt, a));
  EXPECT_FALSE(dateIsAfterDate(cal, a, std::nullopt));
}

TEST_F(NSCalendarTest, SamePeriods) {
  EXPECT_TRUE(dateIsSameDayAs(cal, at(2015, 3, 8, 0), at(2015, 3, 8, 23, 59)));
  // The same day number in another month is a different day, so more than the day component has to
  // match.
  EXPECT_FALSE(dateIsSameDayAs(cal, at(2015, 3, 5), at(2015, 4, 5)));
  EXPECT_TRUE(dateIsSameWeekAs(cal, at(2015, 3, 8), at(2015, 3, 14)));
  EXPECT_FALSE(dateIsSameWeekAs(cal, at(2015, 3, 7), at(2015, 3, 8)));
  // The year must match too, so days on either side of New Year are told apart even within one
  // Sunday-to-Saturday week.
  EXPECT_FALSE(dateIsSameWeekAs(cal, at(2014, 12, 31), at(2015, 1, 1)));  // one week, two years
  EXPECT_TRUE(dateIsSameMonthAs(cal, at(2015, 3, 1), at(2015, 3, 31)));
  EXPECT_FALSE(dateIsSameMonthAs(cal, at(2015, 3, 1), at(2016, 3, 1)));
  EXPECT_TRUE(dateIsSameYearAs(cal, at(2015, 1, 1), at(2015, 12, 31)));
  EXPECT_TRUE(dateIsSameEraAs(cal, at(1, 1, 1), at(2015, 1, 1)));
  EXPECT_FALSE(dateIsSameDayAs(cal, std::nullopt, at(2015, 1, 1)));
}

TEST_F(NSCalendarTest, Components) {
  Date d = at(2015, 3, 8, 10, 20, 30);  // a Sunday
  EXPECT_EQ(weekdayInDate(cal, d), 1);
  kit::Calendar monday = cal;
  monday.setFirstWeekday(2);
  // Weekday numbers are fixed, with Sunday as 1; the first weekday has no effect on them.
  EXPECT_EQ(weekdayInDate(monday, d), 1);
  EXPECT_EQ(secondsInDate(cal, d), 30);
  EXPECT_EQ(minutesInDate(cal, d), 20);
  EXPECT_EQ(hoursInDate(cal, d), 10);
  EXPECT_EQ(daysInDate(cal, d), 8);
  EXPECT_EQ(monthsInDate(cal, d), 3);
  EXPECT_EQ(yearsInDate(cal, d), 2015);
  EXPECT_EQ(eraInDate(cal, d), 1);
  EXPECT_EQ(weekOfMonthInDate(cal, d), 2);
  EXPECT_EQ(weekOfMonthInDate(cal, at(2015, 3, 7)), 1);
  EXPECT_EQ(weekOfMonthInDate(monday, at(2015, 3, 1)), 1);
  // With weeks from Monday, Sunday the 1st is all of week 1 and the 2nd opens week 2.
  EXPECT_EQ(weekOfMonthInDate(monday, at(2015, 3, 2)), 2);
  // 1 January 2015 is a Thursday, so week 2 opens on 4 January; nine weeks later, 8 March opens
  // week 11.
  EXPECT_EQ(weekOfYearInDate(cal, d), 11);
}

TEST_F(NSCalendarTest, Manipulation) {
  // A day the target month lacks is pulled back to its last one: 31 January becomes 28 February,
  // or the 29th in 2016. The time of day stays.
  EXPECT_EQ(dateByAddingMonths(cal, 1, at(2015, 1, 31, 8)), at(2015, 2, 28, 8));
  EXPECT_EQ(dateByAddingMonths(cal, 1, at(2016, 1, 31, 8)), at(2016, 2, 29, 8));
  EXPECT_EQ(dateBySubtractingMonths(cal, 1, at(2015, 3, 31, 8)), at(2015, 2, 28, 8));
  EXPECT_EQ(dateByAddingYears(cal, 1, at(2016, 2, 29)), at(2017, 2, 28));
  EXPECT_EQ(dateBySubtractingYears(cal, 2, at(2016, 2, 29)), at(2014, 2, 28));
  EXPECT_EQ(dateByAddingWeeks(cal, 1, at(2015, 3, 8, 10)), at(2015, 3, 15, 10));
  EXPECT_EQ(dateBySubtractingWeeks(cal, 1, at(2015, 3, 8, 10)), at(2015, 3, 1, 10));
  // A negative count goes backwards and matches the subtracting form on the next line.
  EXPECT_EQ(dateByAddingDays(cal, -8, at(2015, 3, 8, 10)), at(2015, 2, 28, 10));
  EXPECT_EQ(dateBySubtractingDays(cal, 8, at(2015, 3, 8, 10)), at(2015, 2, 28, 10));
  EXPECT_EQ(dateByAddingHours(cal, 14, at(2015, 3, 8, 10)), at(2015, 3, 9));
  EXPECT_EQ(dateBySubtractingHours(cal, 1, at(2015, 3, 8)), at(2015, 3, 7, 23));
  EXPECT_EQ(dateByAddingMinutes(cal, 90, at(2015, 3, 8)), at(2015, 3, 8, 1, 30));
  EXPECT_EQ(dateBySubtractingMinutes(cal, 1, at(2015, 3, 8)), at(2015, 3, 7, 23, 59));
  EXPECT_EQ(dateByAddingSeconds(cal, 61, at(2015, 3, 8)), at(2015, 3, 8, 0, 1, 1));
  EXPECT_EQ(dateBySubtractingSeconds(cal, 1, at(2015, 3, 8)), at(2015, 3, 7, 23, 59, 59));
}

TEST_F(NSCalendarTest, WeekJuncturesRunSundayToSaturday) {
  kit::Calendar monday = cal;
  monday.setFirstWeekday(2);
  // Both calendars must give the same answers: these functions ignore the first weekday. If they
  // followed it, Sunday the 8th would belong to the week of Monday the 2nd.
  for (const kit::Calendar* c : {&cal, &monday}) {
    EXPECT_EQ(firstDayOfTheWeekUsingReferenceDate(*c, at(2015, 3, 8, 10)), at(2015, 3, 8, 10));   // Sunday
    EXPECT_EQ(firstDayOfTheWeekUsingReferenceDate(*c, at(2015, 3, 14, 10)), at(2015, 3, 8, 10));  // Saturday
    EXPECT_EQ(lastDayOfTheWeekUsingReferenceDate(*c, at(2015, 3, 8, 10)), at(2015, 3, 14, 10));
    // The time of day is carried over, here 7:00, where the month functions reset it to midnight.
    EXPECT_EQ(firstDayOfTheWeekUsingReferenceDate(*c, at(2015, 3, 9, 7)), at(2015, 3, 8, 7));  // Monday
  }
  // The test clock stands on Sunday 8 March at 10:00, already the first day of its week, so it
  // comes back unchanged.
  EXPECT_EQ(firstDayOfTheWeek(cal), Date(kstest::kDefaultStart));
  EXPECT_EQ(lastDayOfTheWeek(cal), at(2015, 3, 14, 10));
}

TEST_F(NSCalendarTest, MonthJuncturesAreAtMidnight) {
  Date d = at(2016, 2, 10, 15);
  EXPECT_EQ(firstDayOfTheMonthUsingReferenceDate(cal, d), at(2016, 2, 1));
  // This is the start of the last day, not its end, so 15:00 on the 29th lies after it.
  EXPECT_EQ(lastDayOfTheMonthUsingReferenceDate(cal, d), at(2016, 2, 29));
  EXPECT_EQ(firstDayOfTheMonth(cal), at(2015, 3, 1));
  EXPECT_EQ(lastDayOfTheMonth(cal), at(2015, 3, 31));
}

// The system locale is shared state, so it is saved when the fixture is built, before the test
// body changes it, and put back afterwards.
class NSDateDescriptionTest : public NSCalendarTest {
 protected:
  void TearDown() override {
    kit::Calendar::setSystemLocale(savedLocale_);
    NSCalendarTest::TearDown();
  }
  std::string savedLocale_ = kit::Calendar::systemLocaleIdentifier();
};

TEST_F(NSDateDescriptionTest, TitlesInTheSystemLocale) {
  kit::Calendar::setSystemLocale("en_US");
  Date d(kstest::kDefaultStart);
  using namespace NSDateDescription;
  EXPECT_EQ(dayNameOnCalendar(d, cal), "Sun");
  EXPECT_EQ(monthNameOnCalendar(d, cal), "March");
  // The full month name follows the year, while the abbreviated form puts the year last.
  EXPECT_EQ(monthAndYearOnCalendar(d, cal), "2015 March");
  EXPECT_EQ(monthAbbreviationAndYearOnCalendar(d, cal), "Mar 2015");
  EXPECT_EQ(monthAbbreviationOnCalendar(d, cal), "Mar");
  EXPECT_EQ(monthAndDayOnCalendar(d, cal), "Mar 8");
  EXPECT_EQ(dayOfMonthOnCalendar(d, cal), "8");
  EXPECT_EQ(monthAndDayAndYearOnCalendar(d, cal), "Mar 8 2015");
  EXPECT_EQ(dayOfMonthAndYearOnCalendar(d, cal), "8 2015");
  // No calendar is passed here, and the order of the parts follows the system locale, as the
  // Chinese result below shows.
  EXPECT_EQ(description(d), "March 8, 2015");

  kit::Calendar::setSystemLocale("zh_CN");
  // The calendar still has its own English locale, yet the names turn Chinese: the system locale
  // decides. The year stays in front.
  EXPECT_EQ(monthAndYearOnCalendar(d, cal), "2015 三月");
  EXPECT_EQ(dayNameOnCalendar(d, cal), "周日");
  EXPECT_EQ(description(d), "2015年3月8日");
}

}  // namespace
