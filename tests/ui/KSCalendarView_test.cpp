/*
 * Tests the calendar view as a user and its delegate see it: which days the grid holds, what state
 * a cell is in, what a touch or an arrow selects and how the grids slide when the month changes. A
 * test makes the calendar, acts on it through the window or its methods, then reads the cells, the
 * date and the delegate's record of selections. The clock is under the test's control, so "today"
 * is fixed and slides move only when time is advanced. The behaviour tests run once per time zone,
 * while the picture test at the end uses one zone and locale.
 */
#include <gtest/gtest.h>

#include "calendar_support.h"
#include "ui/base/NSCalendar+Components.h"
#include "ui/desktop_keys.h"
#include "ui/golden.h"

namespace {

using kit::Rect;

// Every behaviour holds in both pinned time zones.
class CalendarViewTest : public kstest::CalendarTestBase, public ::testing::WithParamInterface<const char*> {
 protected:
  // The zone is pinned before a test body makes a date or a calendar, since both depend on it.
  void SetUp() override {
    CalendarTestBase::SetUp();
    pin(GetParam());
  }
  // Moves "now" to a wall-clock time in the pinned zone.
  void setNow(int y, int m, int d, int h) { clock().set(kit::Calendar().date(y, m, d, h).timeIntervalSince1970()); }
  // Weekdays count from 1 for Sunday to 7 for Saturday.
  int weekday(kit::Date d) const { return cal().component(kit::CalendarUnit::Weekday, d); }
  // One second outlasts the slide, after which the old grid is gone and the cells are at rest.
  void settle() { fastForwardBy(1); }
};

// Test names may not contain a slash, so the zone name cannot be used as it stands. Whatever is
// not "UTC" is named "Shanghai", so a third zone needs its own name here, or two tests would
// clash.
INSTANTIATE_TEST_SUITE_P(Zones, CalendarViewTest, ::testing::Values("Asia/Shanghai", "UTC"),
                         [](const auto& info) { return std::string(info.param) == "UTC" ? "UTC" : "Shanghai"; });

TEST_P(CalendarViewTest, MonthGridRowsFollowTheMonthAndStartOnSunday) {
  // The row count is the blank days before the first plus the month's length, divided by 7 and
  // rounded up. May 2015 has 5 + 31 = 36, so 6 rows; February 2015 has 0 + 28, exactly 4; February
  // 2016 has 1 + 29 = 30, so 5.
  struct Case {
    int year, month, rows;
    const char* title;
  } cases[] = {
      {2015, 2, 4, "2015 February"},                                 // 28 days from a Sunday
      {2015, 5, 6, "2015 May"},                                      // 31 days from a Friday
      {2015, 8, 6, "2015 August"},                                   // 31 days from a Saturday
      {2015, 3, 5, "2015 March"},    {2016, 2, 5, "2016 February"},  // 29 days from a Monday
  };
  makeCalendar();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A date set from code swaps the grid at once, so the cells can be counted without waiting for
    // a slide.
    calendarView->setDate(day(c.year, c.month, 10));
    auto shown = cells();
    ASSERT_EQ(shown.size(), static_cast<size_t>(c.rows * 7));
    // The header takes 60 and a row 40, so the view's height changes with the month.
    EXPECT_EQ(calendarView->frame(), Rect(0, 100, 280, 60 + 40.0 * c.rows));
    EXPECT_EQ(weekday(calendarView->firstVisibleDate()), 1);
    EXPECT_EQ(weekday(calendarView->lastVisibleDate()), 7);
    EXPECT_EQ(calendarView->headerView()->monthTitle()->text(), c.title);
    EXPECT_EQ(calendarView->headerView()->columnTitles().front(), "Sun");
    EXPECT_EQ(calendarView->headerView()->columnTitles().back(), "Sat");
    EXPECT_EQ(shown.back()->frame(), Rect(240, 60 + 40.0 * (c.rows - 1), 40, 40));
    // The selected day is the tenth, in its place in the grid.
    auto selected = cell(calendarView->selectedIndex());
    EXPECT_EQ(selected->number(), 10);
    EXPECT_EQ(selected->state(), KSCalendarCellStateSelected);
  }
}

TEST_P(CalendarViewTest, CellStatesMarkTodayTheMonthAndItsNeighbours) {
  makeCalendar();  // today, 8 March 2015, is selected
  // March 2015 starts on a Sunday, so in this month a cell's index is the day less one: the 8th is
  // at 7, and index 31 is already 1 April.
  EXPECT_EQ(cell(7)->number(), 8);
  EXPECT_EQ(cell(7)->state(), KSCalendarCellStateTodaySelected);
  EXPECT_EQ(cell(0)->state(), KSCalendarCellStateNormal);
  EXPECT_EQ(cell(31)->number(), 1);  // 1 April in the last row
  EXPECT_EQ(cell(31)->state(), KSCalendarCellStateInactive);
  EXPECT_EQ(cell(31)->label()->alpha(), 0.5);

  // Once another day is selected, today keeps a mark of its own instead of falling back to the
  // normal state.
  calendarView->setDate(day(2015, 3, 10));
  EXPECT_EQ(cell(7)->state(), KSCalendarCellStateToday);
  EXPECT_EQ(cell(9)->state(), KSCalendarCellStateSelected);

  // Today in a leading cell of the next month's grid is only inactive.
  setNow(2015, 3, 31, 10);
  calendarView->setDate(day(2015, 4, 10));
  EXPECT_EQ(cell(2)->number(), 31);
  EXPECT_EQ(cell(2)->state(), KSCalendarCellStateInactive);
}

TEST_P(CalendarViewTest, DotsAreAskedOncePerVisibleDayInGridOrder) {
  makeCalendar(day(2015, 3, 10));
  delegate->dotDays = {15, 20};
  delegate->dotColor = kit::Color::blueColor();
  calendarView->reloadAnimated(false);
  calendarView->layoutIfNeeded();

  // March fills 5 rows, so 35 days are asked for, including the four April days at the end.
  ASSERT_EQ(delegate->asked.size(), 35u);
  // The expected day is counted on from 1 March by the calendar, so the order is checked across
  // the month's end too: i = 31 must be 1 April.
  for (size_t i = 0; i < delegate->asked.size(); ++i)
    EXPECT_EQ(delegate->asked[i], cal().dateByAdding(kit::CalendarUnit::Day, static_cast<int>(i), day(2015, 3, 1)));
  auto dotted = cell(14);
  EXPECT_TRUE(dotted->showDot());
  EXPECT_FALSE(dotted->dot()->isHidden());
  EXPECT_EQ(dotted->dot()->backgroundColor(), kit::Color::blueColor());
  EXPECT_TRUE(cell(9)->dot()->isHidden());

  // A delegate that writes no colour leaves the dot clear after layout.
  delegate->dotColor.reset();
  calendarView->reload();
  calendarView->layoutIfNeeded();
  EXPECT_TRUE(cell(14)->dot()->backgroundColor().isClear());
}

TEST_P(CalendarViewTest, TouchMarksTheDayAtOnceDragsAndSelectsOnRelease) {
  makeCalendar(day(2015, 3, 10));
  // Touching down moves the mark only. The delegate hears nothing until the finger lifts.
  window->touchDown(centreOf(11));  // 12 March
  EXPECT_EQ(cell(11)->state(), KSCalendarCellStateSelected);
  EXPECT_EQ(cell(9)->state(), KSCalendarCellStateNormal);
  EXPECT_TRUE(delegate->selections.empty());

  window->touchMove(centreOf(12));
  EXPECT_EQ(cell(12)->state(), KSCalendarCellStateSelected);
  EXPECT_EQ(cell(11)->state(), KSCalendarCellStateNormal);

  window->touchUp(centreOf(12));
  ASSERT_EQ(delegate->selections.size(), 1u);
  // The pair is the day and the trigger flag. One report comes for the whole gesture, with the day
  // under the finger at release and not the one first touched.
  EXPECT_EQ(delegate->selections[0], std::make_pair(day(2015, 3, 13), true));
  EXPECT_EQ(calendarView->date(), day(2015, 3, 13));
  EXPECT_FALSE(calendarView->isAnimating());  // same month: no slide

  // A cancelled touch puts the mark back and tells the host without trigger.
  window->touchDown(centreOf(20));
  EXPECT_EQ(cell(20)->state(), KSCalendarCellStateSelected);
  // The mark returns to the 13th, the last confirmed day, and the delegate is told that day again
  // with the flag false.
  window->touchCancel();
  EXPECT_EQ(cell(12)->state(), KSCalendarCellStateSelected);
  EXPECT_EQ(cell(20)->state(), KSCalendarCellStateNormal);
  EXPECT_EQ(delegate->selections.back(), std::make_pair(day(2015, 3, 13), false));
}

// The wheel and the pointer find what lies under them as a touch does, but
// only a touch marks a day.
TEST_P(CalendarViewTest, TheWheelAndThePointerOverTheGridMarkNoDay) {
  makeCalendar(day(2015, 3, 10));
  kstest::DesktopKeys keys;
  // The pointer rests on 12 March, and the wheel is turned both ways over 12 and 21 March. The
  // mark must stay on the 10th throughout.
  keys.pointTo(centreOf(11));
  keys.wheel(centreOf(11), 0, -1);
  keys.wheel(centreOf(20), 0, 1);
  EXPECT_EQ(cell(9)->state(), KSCalendarCellStateSelected);
  EXPECT_EQ(cell(11)->state(), KSCalendarCellStateNormal);
  EXPECT_EQ(cell(20)->state(), KSCalendarCellStateNormal);
  EXPECT_EQ(calendarView->date(), day(2015, 3, 10));
  EXPECT_TRUE(delegate->selections.empty());
}

TEST_P(CalendarViewTest, GreyedDaysOfTheNextAndPreviousMonthSlideTheGrid) {
  makeCalendar(day(2015, 3, 10));
  // The first cell is kept now because two grids will be on screen during the slide, both with a
  // cell of index 0.
  auto oldFirst = cell(0);

  // Index 33 is 33 days after 1 March, which is 3 April.
  window->tapAt(centreOf(33));  // 3 April, last row
  EXPECT_EQ(calendarView->date(), day(2015, 4, 3));
  EXPECT_TRUE(calendarView->isAnimating());
  // April has 5 rows: the new grid starts 160 points lower and both slide up.
  auto incoming = cells();
  ASSERT_EQ(incoming.size(), 70u);  // the old grid is still on screen
  std::shared_ptr<KSCalendarCell> newFirst;
  for (auto& c : incoming)
    if (c->index() == 0 && c != oldFirst) newFirst = c;
  ASSERT_TRUE(newFirst);
  // The frame already holds the final place, while the presentation centre shows where the cell is
  // drawn at the moment. It starts 160 lower because March's last row and April's first row are
  // the same week: the grids overlap by one row, and 5 - 1 = 4 rows of 40 remain to travel.
  EXPECT_EQ(newFirst->frame(), Rect(0, 60, 40, 40));
  EXPECT_EQ(newFirst->presentationCenter().y, 60 + 160 + 20);
  // The old grid is bound for 60 - 160 = -100, above the view.
  EXPECT_EQ(oldFirst->frame(), Rect(0, -100, 40, 40));
  fastForwardBy(0.2);
  // Partway through, the centre must lie strictly between its start at 240 and its end at 80.
  EXPECT_LT(newFirst->presentationCenter().y, 240);
  EXPECT_GT(newFirst->presentationCenter().y, 80);
  settle();
  EXPECT_FALSE(calendarView->isAnimating());
  EXPECT_EQ(cells().size(), 35u);
  EXPECT_EQ(oldFirst->superview(), nullptr);
  EXPECT_EQ(newFirst->number(), 29);  // 29 March leads April's grid
  EXPECT_EQ(calendarView->headerView()->monthTitle()->text(), "2015 April");
  EXPECT_EQ(delegate->selections.back(), std::make_pair(day(2015, 4, 3), true));

  // 30 March in April's first row: the grid slides down by March's 5 rows - 1.
  window->tapAt(centreOf(1));
  EXPECT_EQ(calendarView->date(), day(2015, 3, 30));
  // During the slide cell(0) could be from either grid. April's first cell shows 29 and March's
  // shows 1, so the number picks out the incoming one.
  auto first = cell(0);
  for (auto& c : cells())
    if (c->index() == 0 && c->number() == 1) first = c;
  EXPECT_EQ(first->number(), 1);
  // Going back, the new grid comes from above, so its first centre starts at 60 - 160 + 20 = -80.
  EXPECT_EQ(first->presentationCenter().y, 60 - 160 + 20);
  settle();
  EXPECT_EQ(first->presentationCenter().y, 80);
  // Cells were recycled, not made anew for every grid.
  EXPECT_LE(calendarView->usedCells().size() + calendarView->spareCells().size(), 70u);
}

TEST_P(CalendarViewTest, MonthArrowsGoToTheFirstOfTheMonthOrToday) {
  struct Case {
    kit::Date from;
    bool forward;
    kit::Date expected;
  };
  makeCalendar();
  const Case cases[] = {
      {day(2015, 1, 31), true, day(2015, 2, 1)},
      {day(2015, 1, 30), true, day(2015, 2, 1)},
      {day(2015, 3, 31), false, day(2015, 2, 1)},
      {day(2015, 2, 10), true, day(2015, 3, 8)},  // into today's month: today
      {day(2015, 4, 20), false, day(2015, 3, 8)},
      {day(2014, 12, 5), true, day(2015, 1, 1)},
  };
  for (const auto& c : cases) {
    calendarView->setDate(c.from);
    // A slide still running would make the calendar ignore the arrow call below.
    settle();
    // Cleared so that the single report counted below can only come from the arrow.
    delegate->selections.clear();
    c.forward ? calendarView->forwardTapped() : calendarView->backwardTapped();
    EXPECT_EQ(calendarView->date(), c.expected);
    ASSERT_EQ(delegate->selections.size(), 1u);
    // Paging reports the new date with the flag false, unlike a tap on a day, which reports true.
    EXPECT_EQ(delegate->selections[0], std::make_pair(c.expected, false));
    settle();
  }
}

TEST_P(CalendarViewTest, ArrowTapsInTheHeaderPageAndAreIgnoredWhileSliding) {
  makeCalendar(day(2015, 1, 31));
  auto header = calendarView->headerView();
  EXPECT_EQ(header->forwardButton()->frame(), Rect(280 - 33.5, 6.5, 27, 27));
  EXPECT_EQ(header->backwardButton()->frame(), Rect(6.5, 6.5, 27, 27));

  // Taps are given in window coordinates, so the arrow's centre is converted from the header's
  // own.
  kit::Point forward = header->convertPointToWindow(header->forwardButton()->frame().center());
  window->tapAt(forward);
  EXPECT_EQ(calendarView->date(), day(2015, 2, 1));
  EXPECT_TRUE(calendarView->isAnimating());
  // This calls the method directly, so the refusal is shown to lie in the calendar and not only in
  // how touches are delivered.
  calendarView->forwardTapped();  // during the slide
  EXPECT_EQ(calendarView->date(), day(2015, 2, 1));
  settle();
  EXPECT_EQ(header->monthTitle()->text(), "2015 February");
  for (auto& s : delegate->selections) EXPECT_FALSE(s.second);
}

TEST_P(CalendarViewTest, BoundsDisableArrowsClampTheSelectionAndMarkDaysOutOfRange) {
  makeCalendar(day(2015, 3, 10));
  auto header = calendarView->headerView();
  EXPECT_EQ(header->forwardButton()->alpha(), 1);
  EXPECT_EQ(header->backwardButton()->alpha(), 1);
  for (auto& c : cells()) EXPECT_NE(c->state(), KSCalendarCellStateOutOfRange);

  // A minimum later than the selection moves the selection onto it.
  calendarView->setMinimumDate(day(2015, 3, 12, 15));
  EXPECT_EQ(calendarView->date(), day(2015, 3, 12, 15));
  // The minimum lies in the month shown, so there is no earlier month to go to and the back arrow
  // dims.
  EXPECT_EQ(header->backwardButton()->alpha(), 0.5);
  EXPECT_EQ(cell(10)->state(), KSCalendarCellStateOutOfRange);  // 11 March
  EXPECT_EQ(cell(11)->state(), KSCalendarCellStateSelected);    // the minimum day itself
  EXPECT_EQ(cell(10)->label()->alpha(), 0.01);

  // The disabled arrow ignores taps.
  header = calendarView->headerView();
  window->tapAt(header->convertPointToWindow(header->backwardButton()->frame().center()));
  settle();
  EXPECT_EQ(calendarView->date(), day(2015, 3, 12, 15));

  // A touch before the minimum lands on the minimum day.
  window->tapAt(centreOf(3));
  EXPECT_EQ(calendarView->date(), day(2015, 3, 12, 15));

  calendarView->setMaximumDate(day(2015, 3, 20));
  EXPECT_EQ(calendarView->headerView()->forwardButton()->alpha(), 0.5);
  // The maximum is inclusive as well: the 20th stays normal and the 21st is the first day out.
  EXPECT_EQ(cell(20)->state(), KSCalendarCellStateOutOfRange);  // 21 March
  EXPECT_EQ(cell(19)->state(), KSCalendarCellStateNormal);      // 20 March
}

TEST_P(CalendarViewTest, SwitchingBetweenMonthAndWeekKeepsTheDayWithoutSliding) {
  makeCalendar(day(2015, 3, 18));  // a Wednesday
  EXPECT_EQ(calendarView->frame().height(), 260);
  calendarView->setDisplayMode(KSCalendarViewModeWeek, true);
  // One week is the header's 60 plus a single row of 40.
  EXPECT_EQ(calendarView->frame(), Rect(0, 100, 280, 100));
  // The drawn centre equals the final one for the cells present, so a change of mode does not
  // start a slide even though animation was asked for.
  for (auto& c : cells()) EXPECT_EQ(c->presentationCenter(), c->center());  // no slide
  settle();
  ASSERT_EQ(cells().size(), 7u);
  // The week of the 18th starts on Sunday the 15th, so Wednesday is at index 3.
  EXPECT_EQ(calendarView->selectedIndex(), 3u);
  EXPECT_EQ(cell(3)->number(), 18);
  EXPECT_EQ(cell(3)->state(), KSCalendarCellStateSelected);
  EXPECT_EQ(cell(0)->frame(), Rect(0, 60, 40, 40));

  // Week arrows: the Sunday of the next week.
  calendarView->forwardTapped();
  EXPECT_EQ(calendarView->date(), day(2015, 3, 22));
  settle();
  // The week of 31 March runs from the 29th to 4 April, so the title names both months.
  calendarView->setDate(day(2015, 3, 31));
  EXPECT_EQ(calendarView->headerView()->monthTitle()->text(), "Mar 2015 - Apr 2015");

  calendarView->setDisplayMode(KSCalendarViewModeMonth, false);
  EXPECT_EQ(calendarView->frame().height(), 260);
  EXPECT_EQ(cell(calendarView->selectedIndex())->number(), 31);
}

TEST_P(CalendarViewTest, WeekArrowIntoTheCurrentWeekGoesToToday) {
  setNow(2015, 3, 11, 10);  // a Wednesday
  makeCalendar(day(2015, 3, 4), KSCalendarViewModeWeek);
  calendarView->forwardTapped();
  // The next week, 8 to 14 March, holds today, so the arrow picks the 11th and not Sunday the 8th.
  // Going back, the week does not hold today and its Sunday, 1 March, is chosen.
  EXPECT_EQ(calendarView->date(), day(2015, 3, 11));
  settle();
  calendarView->backwardTapped();
  EXPECT_EQ(calendarView->date(), day(2015, 3, 1));
}

TEST_P(CalendarViewTest, DayModeShowsNoCellsAndHighlightsToday) {
  makeCalendar({}, KSCalendarViewModeDay);
  EXPECT_TRUE(cells().empty());
  // Day mode has no grid and no column strip, which leaves only the 40-point title row, and the
  // view is 320 wide instead of 280.
  EXPECT_EQ(calendarView->frame(), Rect(0, 100, 320, 40));
  EXPECT_EQ(calendarView->headerView()->monthTitle()->text(), "Mar 8 2015");
  EXPECT_TRUE(calendarView->headerShouldHighlightTitle(*calendarView->headerView()));
  // One step forward leaves today, so the highlight must go.
  calendarView->forwardTapped();
  EXPECT_FALSE(calendarView->headerShouldHighlightTitle(*calendarView->headerView()));
}

TEST_P(CalendarViewTest, ArrowOffsetMovesBothArrowsIn) {
  makeCalendar({}, KSCalendarViewModeMonth, 45);
  auto header = calendarView->headerView();
  // The offset is added on the left and subtracted on the right, so the arrows stay symmetric
  // about the title.
  EXPECT_EQ(header->backwardButton()->frame().x(), 6.5 + 45);
  EXPECT_EQ(header->forwardButton()->frame().x(), 280 - 33.5 - 45);
}

}  // namespace

namespace {

// This is a plain fixture without the zone parameter, so the picture is compared once and not once
// per zone.
class CalendarPictureTest : public kstest::CalendarTestBase {};

TEST_F(CalendarPictureTest, MonthRendersWithHeaderTodaySelectionDotsAndNeighbours) {
  // The zone and the locale are fixed before the calendar is made, because the texts in the
  // picture depend on them.
  pin("Asia/Shanghai", "zh_CN");
  makeCalendar(day(2015, 3, 12));  // today is 8 March 2015
  delegate->dotDays = {3, 12, 20};
  delegate->dotColor = kit::Color::rgba(240 / 255.0, 171 / 255.0, 79 / 255.0, 1);
  // The dots were set after the calendar was built, so it has to ask its delegate again before the
  // picture is taken.
  calendarView->reload();
  fastForwardBy(1);
  EXPECT_TRUE(kstest::matchesGolden(*kit::snapshotView(*calendarView), "tests/ui/golden/calendar_month.png", {16, 40}));
}

}  // namespace
