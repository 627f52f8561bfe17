/*
 * Puts switches, segments, page dots, pickers and date pickers through taps, drags and calls from
 * code. The rule checked throughout is that a change made by the user reaches the actions or the
 * delegate, while the same change made by code stays silent. Each test therefore gathers the
 * notifications in a log or a counter and compares it at the end, which also catches extra ones.
 * Touches go to the window in its own coordinates, so the expected results depend on the frames
 * set at the start of each test.
 */
#include <gtest/gtest.h>

#include "kit/foundation/calendar.h"
#include "kit/views/activity_indicator.h"
#include "kit/views/date_picker.h"
#include "kit/views/label.h"
#include "kit/views/page_control.h"
#include "kit/views/picker_view.h"
#include "kit/views/segmented_control.h"
#include "kit/views/switch.h"
#include "kit/views/window.h"
#include "ui/window_test.h"

namespace {

using kit::Point;
using kit::Rect;

class ControlsTest : public kstest::WindowTest {
 protected:
  // A null target view stands for the window, so the result can be passed straight to tapAt and
  // the touch calls.
  Point centerOf(const kit::View& v, Point local) { return v.convertPointToView(local, nullptr); }
};

TEST_F(ControlsTest, SwitchSegmentsAndPagesChangeOnTapsAndTellTheirTargets) {
  // The zero size is not kept: the switch takes its own 51 by 31, so it reaches from 10, 10 to 61,
  // 41 and the taps at 30, 25 hit it.
  auto sw = std::make_shared<kit::Switch>(Rect{10, 10, 0, 0});
  auto seg = std::make_shared<kit::SegmentedControl>(std::vector<std::string>{"健康论坛", "健康常识"});
  // Two segments share 200 points from x 10, so x 50 falls in the first and x 170 in the second.
  seg->setFrame({10, 60, 200, 29});
  auto pages = std::make_shared<kit::PageControl>(Rect{0, 100, 320, 37});
  pages->setNumberOfPages(4);
  for (auto v : std::vector<kit::ViewPtr>{sw, seg, pages}) window->addSubview(v);
  std::vector<std::string> log;
  sw->addAction([&](kit::Control&) { log.push_back(sw->isOn() ? "on" : "off"); }, kit::ControlEventValueChanged);
  seg->addAction([&](kit::Control&) { log.push_back("segment " + std::to_string(seg->selectedSegmentIndex())); },
                 kit::ControlEventValueChanged);
  pages->addAction([&](kit::Control&) { log.push_back("page " + std::to_string(pages->currentPage())); },
                   kit::ControlEventValueChanged);

  EXPECT_EQ(sw->frame().size, (kit::Size{51, 31}));
  window->tapAt({30, 25});
  window->tapAt({30, 25});
  EXPECT_EQ(seg->selectedSegmentIndex(), kit::SegmentedControl::kNoSegment);
  seg->setSelectedSegmentIndex(1);  // by code: no action
  seg->setSelectedSegmentIndex(5);  // refused
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
  window->tapAt({50, 70});
  window->tapAt({50, 70});  // already selected: nothing new
  // Segment 1 is off from here, so the tap at x 170 neither selects it nor logs anything, and
  // segment 0 stays selected.
  seg->setEnabled(false, 1);
  window->tapAt({170, 70});
  EXPECT_EQ(seg->selectedSegmentIndex(), 0);
  window->tapAt({250, 118});  // right of the first dot
  // A tap moves one page towards its side, whichever dot is nearest: two taps on the right go from
  // 0 to 1 to 2, and the one at x 10 goes back to 1.
  window->tapAt({250, 118});
  window->tapAt({10, 118});
  // Beyond the four pages, so it is held to the last index, 3. Being set by code, it adds no line
  // to the log.
  pages->setCurrentPage(9);
  EXPECT_EQ(pages->currentPage(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"on", "off", "segment 0", "page 1", "page 2", "page 1"}));
}

TEST_F(ControlsTest, ActivityIndicatorTurnsOnTheClockAndHidesWhenStopped) {
  auto s = std::make_shared<kit::ActivityIndicatorView>(kit::ActivityIndicatorViewStyle::WhiteLarge);
  EXPECT_EQ(s->frame().size, (kit::Size{37, 37}));
  EXPECT_TRUE(s->isHidden());
  s->startAnimating();
  EXPECT_FALSE(s->isHidden());
  fastForwardBy(0.51);
  // Six steps in just over half a second, about twelve a second. The further second after
  // stopAnimating leaves the phase at 6, so a stopped indicator no longer follows the clock.
  EXPECT_EQ(s->phase(), 6);
  s->stopAnimating();
  EXPECT_TRUE(s->isHidden());
  fastForwardBy(1);
  EXPECT_EQ(s->phase(), 6);
}

// Feeds the picker three columns, four rows in the first and ten in the others, each row titled
// with its own number. It records every selection it is told about as "column:row", the reverse of
// the argument order in didSelectRow.
struct Digits : kit::PickerViewDataSource, kit::PickerViewDelegate {
  std::vector<std::string> picked;
  long numberOfComponentsInPickerView(kit::PickerView&) override { return 3; }
  long numberOfRowsInComponent(kit::PickerView&, long c) override { return c == 0 ? 4 : 10; }
  double widthForComponent(kit::PickerView&, long) override { return 60; }
  std::optional<std::string> titleForRow(kit::PickerView&, long row, long) override { return std::to_string(row); }
  void didSelectRow(kit::PickerView&, long row, long c) override {
    picked.push_back(std::to_string(c) + ":" + std::to_string(row));
  }
};

TEST_F(ControlsTest, PickerComponentsRowsWidthsAndUserTurns) {
  auto picker = std::make_shared<kit::PickerView>(Rect{0, 300, 320, 216});
  window->addSubview(picker);
  auto digits = std::make_shared<Digits>();
  picker->setDataSource(digits);
  picker->setDelegate(digits);
  picker->layoutIfNeeded();
  EXPECT_EQ(picker->numberOfComponents(), 3);
  EXPECT_EQ(picker->numberOfRowsInComponent(0), 4);
  EXPECT_EQ(picker->rowSizeForComponent(1), (kit::Size{60, 32}));
  EXPECT_TRUE(picker->selectRow(3, 0));
  // Row 4 is one past the last of four, and column 3 one past the last of three; both are refused
  // and row 3 stays selected.
  EXPECT_FALSE(picker->selectRow(4, 0));
  EXPECT_FALSE(picker->selectRow(0, 3));
  EXPECT_EQ(picker->selectedRowInComponent(0), 3);
  EXPECT_EQ(picker->selectedRowInComponent(7), -1);
  // The selection made by selectRow above did not reach the delegate.
  EXPECT_TRUE(digits->picked.empty());

  // The middle component: a tap two rows below the middle, then a drag up by three rows.
  picker->layoutIfNeeded();
  auto middle = picker->viewForRow(0, 1);
  ASSERT_NE(middle, nullptr);
  // Row 0 is still selected in this column, so its centre is the middle of the wheel. The point is
  // kept for the drag below, when row 0 itself has moved away.
  Point mid = centerOf(*middle, middle->bounds().center());
  // Rows are 32 points high, so 64 points below the middle is row 2.
  window->tapAt({mid.x, mid.y + 64});
  EXPECT_EQ(picker->selectedRowInComponent(1), 2);
  window->touchDown(mid);
  // Twelve moves of 8 points make 96, or three rows of 32. Dragging up brings later rows to the
  // middle: 2 becomes 5.
  for (int i = 1; i <= 12; ++i) window->touchMove({mid.x, mid.y - 8.0 * i});
  window->touchUp({mid.x, mid.y - 96});
  EXPECT_EQ(picker->selectedRowInComponent(1), 5);
  picker->layoutIfNeeded();
  // The delegate supplies only titles, so the picker makes the row views itself, as labels.
  auto label = std::dynamic_pointer_cast<kit::Label>(picker->viewForRow(5, 1));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "5");
  EXPECT_EQ(digits->picked, (std::vector<std::string>{"1:2", "1:5"}));
}

TEST_F(ControlsTest, DatePickerModesClampToLimitsAndReportUserTurns) {
  const kit::Calendar& cal = kit::systemCalendar();
  auto picker = std::make_shared<kit::DatePicker>();
  window->addSubview(picker);
  picker->setDatePickerMode(kit::DatePickerMode::Date);
  picker->setMinimumDate(cal.date(2015, 1, 1));
  picker->setMaximumDate(cal.date(2015, 12, 31, 23, 59));
  picker->setDate(cal.date(2016, 5, 1));
  EXPECT_EQ(picker->date(), cal.date(2015, 12, 31, 23, 59));
  picker->setDate(cal.date(2015, 3, 8, 10, 30));
  auto wheels = picker->pickerView();
  EXPECT_EQ(wheels->numberOfComponents(), 3);
  // Both limits lie in 2015, which leaves the year column a single row. Rows count from 0, so
  // March is row 2 and the 8th is row 7.
  EXPECT_EQ(wheels->numberOfRowsInComponent(0), 1);  // only 2015
  EXPECT_EQ(wheels->selectedRowInComponent(1), 2);   // March
  EXPECT_EQ(wheels->selectedRowInComponent(2), 7);   // the 8th

  int changes = 0;
  picker->addAction([&](kit::Control&) { ++changes; }, kit::ControlEventValueChanged);
  // Takes the row first and then the column, and acts as a turn by hand: it fires the action,
  // which a plain setDate is not counted for here.
  ASSERT_TRUE(wheels->userSelectRow(1, 1));  // February: the 8th stays
  EXPECT_EQ(picker->date(), cal.date(2015, 2, 8, 10, 30));
  ASSERT_TRUE(wheels->userSelectRow(30, 2));  // the 31st of February is its last day
  EXPECT_EQ(picker->date(), cal.date(2015, 2, 28, 10, 30));
  // Row 30 was asked for, but the wheel goes back to row 27, the 28th, to agree with the date.
  // That correction is not reported as a change of its own, so two turns count as two.
  EXPECT_EQ(wheels->selectedRowInComponent(2), 27);
  EXPECT_EQ(changes, 2);

  picker->setDatePickerMode(kit::DatePickerMode::DateAndTime);
  picker->setMinuteInterval(5);
  EXPECT_EQ(wheels->numberOfComponents(), 5);
  // Sixty minutes in steps of 5 give 12 rows, and row 9 below is minute 45.
  EXPECT_EQ(wheels->numberOfRowsInComponent(4), 12);
  ASSERT_TRUE(wheels->userSelectRow(9, 4));
  EXPECT_EQ(picker->date(), cal.date(2015, 2, 28, 10, 45));
  picker->setMinuteInterval(7);  // not a divisor of 60: refused
  EXPECT_EQ(picker->minuteInterval(), 5);

  picker->setDatePickerMode(kit::DatePickerMode::CountDownTimer);
  picker->setCountDownDuration(3925);  // 1 h 5 min, seconds dropped
  EXPECT_DOUBLE_EQ(picker->countDownDuration(), 3900);
  EXPECT_EQ(wheels->selectedRowInComponent(0), 1);
  EXPECT_EQ(wheels->selectedRowInComponent(1), 1);  // in steps of five minutes
  // Turns only the hours, to 2; the 5 minutes stay, which gives 7500 seconds.
  ASSERT_TRUE(wheels->userSelectRow(2, 0));
  EXPECT_DOUBLE_EQ(picker->countDownDuration(), 2 * 3600 + 5 * 60);
}

}  // namespace
