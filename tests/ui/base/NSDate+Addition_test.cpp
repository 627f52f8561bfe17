/*
 * Checks the date helpers against known calendar dates and the timer helpers by counting callbacks
 * as test time moves. The date tests pin the system zone and build expected dates in that same
 * zone; the week test also sets the clock, because those helpers take no date. In the timer tests
 * the order of pause, resume and fast-forward decides the count.
 */
#include <gtest/gtest.h>

#include "kit/foundation/calendar.h"
#include "kit/runtime/timer.h"
#include "kit_test.h"
#include "ui/base/NSDate+Addition.h"
#include "ui/base/NSTimer+Addition.h"

namespace {

using kit::Date;
namespace D = NSDateAddition;

// The system calendar of these tests: Asia/Shanghai, pinned here too.
class NSDateAdditionTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    kit::Calendar::setSystemTimeZone("Asia/Shanghai");
  }
  Date at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) const { return shanghai_.date(y, mo, d, h, mi, s); }
  kit::Calendar shanghai_{"en_US_POSIX", "Asia/Shanghai"};
};

TEST_F(NSDateAdditionTest, Fields) {
  Date d(kstest::kDefaultStart);
  EXPECT_EQ(D::year(d), 2015);
  EXPECT_EQ(D::month(d), 3);
  EXPECT_EQ(D::day(d), 8);
}

TEST_F(NSDateAdditionTest, FirstWeekDayInMonth) {
  // Weekdays run from Monday = 1 to Sunday = 7: 1 March 2015 was a Sunday, 1 June a Monday. Which
  // day of the month is passed makes no difference.
  for (int day : {1, 8, 31}) EXPECT_EQ(D::firstWeekDayInMonth(at(2015, 3, day, 23)), 7) << day;
  for (int day : {1, 15, 30}) EXPECT_EQ(D::firstWeekDayInMonth(at(2015, 6, day)), 1) << day;
}

TEST_F(NSDateAdditionTest, Offsets) {
  Date d = at(2015, 3, 8, 10);
  EXPECT_EQ(D::offsetDay(d, -7), at(2015, 3, 1, 10));
  EXPECT_EQ(D::offsetDay(d, 0), d);
  EXPECT_EQ(D::offsetHours(d, 15), at(2015, 3, 9, 1));
  // February 2015 has no 31st, so the day is clamped to 28 while 09:30 is kept.
  EXPECT_EQ(D::offsetMonth(at(2015, 1, 31, 9, 30), 1), at(2015, 2, 28, 9, 30));
  EXPECT_EQ(D::numDaysInMonth(at(2016, 2, 10)), 29);
  EXPECT_EQ(D::numDaysInMonth(at(2015, 2, 10)), 28);
  EXPECT_EQ(D::dateStartOfDay(at(2015, 3, 8, 23, 59)), at(2015, 3, 8));
}

TEST_F(NSDateAdditionTest, StartAndEndOfTheMondayFirstWeek) {
  struct Case {
    Date now, start, end;
  } cases[] = {
      {at(2015, 3, 8, 10), at(2015, 3, 2), at(2015, 3, 8)},   // Sunday
      {at(2015, 3, 9, 10), at(2015, 3, 9), at(2015, 3, 15)},  // Monday
      {at(2015, 3, 11, 0), at(2015, 3, 9), at(2015, 3, 15)},  // Wednesday midnight
  };
  for (const auto& c : cases) {
    clock().set(c.now.timeIntervalSince1970());
    // Sunday closes a week: 8 March belongs to the one begun on 2 March. The end is midnight at
    // the start of Sunday, not the week's last instant.
    EXPECT_EQ(D::dateStartOfWeek(), c.start);
    EXPECT_EQ(D::dateEndOfWeek(), c.end);
  }
}

TEST_F(NSDateAdditionTest, FollowsTheSystemTimeZone) {
  kit::Calendar::setSystemTimeZone("UTC");
  // The start instant is 10:00 in Shanghai but 02:00 in UTC, so midnight there lies two hours
  // back.
  EXPECT_EQ(D::dateStartOfDay(Date(kstest::kDefaultStart)), Date(kstest::kDefaultStart - 2 * 3600));
  kit::Calendar::setSystemTimeZone("Asia/Shanghai");
}

class NSTimerAdditionTest : public kstest::KitTest {};

TEST_F(NSTimerAdditionTest, PauseAndResumeKeepTheTimerScheduled) {
  int fired = 0;
  auto timer = kit::Timer::scheduledTimer(1, true, [&](kit::Timer&) { ++fired; });
  fastForwardBy(2);
  EXPECT_EQ(fired, 2);

  NSTimerAddition::pauseTimer(timer);
  fastForwardBy(100);
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(timer->isValid());

  NSTimerAddition::resumeTimer(timer);  // fires at once, then keeps its interval
  runUntilIdle();
  EXPECT_EQ(fired, 3);
  fastForwardBy(1);
  EXPECT_EQ(fired, 4);

  NSTimerAddition::pauseTimer(timer);
  NSTimerAddition::resumeTimerAfterTimeInterval(timer, 1.0);
  fastForwardBy(0.9);
  EXPECT_EQ(fired, 4);
  fastForwardBy(0.1);
  EXPECT_EQ(fired, 5);
  // The callback refers to the local `fired`, so the repeating timer has to stop before the test
  // returns.
  timer->invalidate();
}

TEST_F(NSTimerAdditionTest, InvalidatedOrMissingTimersAreLeftAlone) {
  int fired = 0;
  auto timer = kit::Timer::scheduledTimer(1, true, [&](kit::Timer&) { ++fired; });
  timer->invalidate();
  Date before = timer->fireDate();
  NSTimerAddition::pauseTimer(timer);
  EXPECT_EQ(timer->fireDate(), before);
  NSTimerAddition::resumeTimer(timer);
  fastForwardBy(5);
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(timer->isValid());
  NSTimerAddition::pauseTimer(nullptr);
  NSTimerAddition::resumeTimer(nullptr);
}

}  // namespace
