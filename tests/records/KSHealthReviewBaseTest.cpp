/*
 * Drives the blood pressure review screen inside the history home with taps, drags and advanced
 * animation time, against a fake server. Most tests begin with openOnEightDays, which fills the
 * chart and lets the newest point load its advice; they then set the next reply before the touch
 * that triggers its request. Chart, value board, advice badge and calendar overlay are checked
 * together, because a picked day or point changes several of them at once. The last test stands
 * apart and checks how a measuring time is split into an axis label.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "api/Grades.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/foundation/error.h"
#include "kit/graphics/text.h"
#include "records/KSBloodPressureReviewViewController.h"
#include "records/KSChartReviewViewController.h"
#include "review/history_review_test.h"
#include "ui/KSCalendarCell.h"
#include "ui/golden.h"

namespace {

using kit::Value;
namespace health = kstest::health;

// Eight days of blood pressure up to today (2015-03-08), newest first: the
// chart is wider than the screen.
Value eightDays(int firstId = 40) {
  // The day is added to each base, so a value tells which record it came from. With the default id
  // base, 2015-03-03 is record 43, taken at 08:03 with 113/73 and pulse 63.
  Value list = Value::array();
  for (int day = 8; day >= 1; --day) {
    std::string time = "2015-03-0" + std::to_string(day) + " 08:0" + std::to_string(day % 10) + ":00";
    list.push_back(health::bloodPressureRecord(firstId + day, time, 110 + day, 70 + day, 60 + day));
  }
  return list;
}

// Twelve readings of one day, newest first.
Value twelveReadings(int firstId) {
  // The hour plays the same part here: with a firstId of 60, the 19:15 reading is record 79 with
  // 119/79 and pulse 69.
  Value list = Value::array();
  for (int hour = 19; hour >= 8; --hour)
    list.push_back(health::bloodPressureRecord(firstId + hour, "2015-03-05 " + std::to_string(hour) + ":15:00",
                                               100 + hour, 60 + hour, 50 + hour));
  return list;
}

// The helpers look the review screen up through home on each use, so the home has to be opened
// before they are called.
class KSHealthReviewBaseTest : public kstest::HistoryReviewTest {
 protected:
  std::shared_ptr<KSBloodPressureReviewViewController> review() { return home->bloodPressureReviewVC(); }

  void openOnEightDays() {
    // Both replies are set before the home opens, because opening it already sends the query, and
    // the newest point then asks for its advice.
    replyToQueries("xy", health::historyPage(eightDays()));
    replyToAdvice(health::advice("血压正常", "low", {{"生活建议", "保持规律作息。"}}));
    openHistoryHome(kKSHealthCheckTypeBloodPressure);
    settleAndAdvance();
  }
  // Taps the chart's load-more square and lets the overlay fade in.
  void openCalendar(std::shared_ptr<KSHealthReviewBaseViewController> screen = nullptr) {
    if (!screen) screen = review();
    // A failed ASSERT in a void helper leaves the helper and not the test, so the steps after
    // openCalendar still run.
    ASSERT_TRUE(ui->tap(screen->brokenLineChartView()->loadMoreView()));
    ui->advance(0.2);
  }
  // Taps the day cell of the shown month whose label reads `day` (the
  // calendar lays its cells out again on touches: look after layout).
  bool tapDay(const std::string& day) {
    window->layoutIfNeeded();
    for (const auto& cell : review()->calendarView()->usedCells())
      if (cell->superview() && cell->label()->text() == day) {
        // The cells are 40 by 40, so this is the middle of the cell. The function returns right
        // after the tap because the touch may lay out the cells again while the loop is still
        // walking over them.
        ui->tapAt(cell->convertPointToWindow({20, 20}));
        return true;
      }
    return false;
  }
  // Taps a view the calendar makes again at each layout (arrows, header).
  void tapCalendarPart(const std::function<kit::ViewPtr()>& part) {
    window->layoutIfNeeded();
    auto view = part();
    ui->tapAt(view->convertPointToWindow(view->bounds().center()));
  }
  // Looks exactly two levels down, window to overlay to calendar. A calendar wrapped in one more
  // view would no longer be counted.
  size_t overlaysInWindow() {
    size_t n = 0;
    for (const auto& sub : window->subviews())
      for (const auto& inner : sub->subviews())
        if (std::dynamic_pointer_cast<KSCalendarView>(inner)) ++n;
    return n;
  }
  std::vector<std::string> boardValues() {
    auto board = review()->dataContentView();
    return {board->firstValueLabel()->text(), board->secondValueLabel()->text(), board->thirdValueLabel()->text()};
  }
  // Points count from the oldest, so index 0 is 2015-03-01, while drawnRecords() starts with the
  // newest.
  bool tapPoint(long index) { return tapChartPoint(*review()->brokenLineChartView(), index); }
};

TEST_F(KSHealthReviewBaseTest, TheCalendarFadesInOverTheWindowAndADayLoadsItsWindowUnderADimmedOverlay) {
  openOnEightDays();
  auto screen = review();
  // Kept for comparison after the reload, which has to leave the chart at this offset.
  double scrolled = screen->brokenLineChartView()->contentScrollView()->contentOffset().x;
  EXPECT_GT(scrolled, 0);  // the first drawing shows the newest end

  ASSERT_TRUE(ui->tap(screen->brokenLineChartView()->loadMoreView()));
  auto overlay = screen->calendarDisplayView();
  EXPECT_EQ(overlay->superview(), window);
  EXPECT_EQ(overlay->frame(), window->bounds());
  ui->advance(0.075);
  EXPECT_GT(overlay->presentationAlpha(), 0);
  EXPECT_LT(overlay->presentationAlpha(), 1);
  ui->advance(0.1);
  EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 1);
  EXPECT_EQ(screen->calendarView()->cellSize(), (kit::Size{40, 40}));
  EXPECT_EQ(screen->calendarView()->center(), window->bounds().center());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/records/golden/review_calendar_overlay.png", {16, 200}));

  // A day of the week before: its window of records, the end held to now.
  replyToQueries("xy", kstest::FakeReply(health::historyPage(twelveReadings(60))).after(0.3));
  // The reply above is delayed by 0.3, longer than the 0.25 advanced before the progress display
  // is checked, so the query is still open at that point. Clearing here leaves just the picked
  // day's query to be counted.
  server->clearRequests();
  ASSERT_TRUE(tapDay("5"));
  ui->advance(0.1);
  EXPECT_LT(overlay->presentationAlpha(), 1);
  ui->advance(0.15);
  EXPECT_TRUE(overlay->isHidden());
  auto huds = kit::ProgressHUD::allHUDsForView(screen->view());
  ASSERT_EQ(huds.size(), 1u);
  EXPECT_TRUE(huds[0]->dimBackground());
  settleAndAdvance();
  auto queries = queryRequests();
  ASSERT_EQ(queries.size(), 1u);
  // The start is seven days before the picked 2015-03-05, counted over the 28 days of February
  // 2015. The end is only three days after it, since the test's today is 2015-03-08.
  EXPECT_EQ(queryJson(queries[0]),
            Value({{"pageSize", 5000}, {"currentPage", 1}, {"startTime", "2015-02-26"}, {"endTime", "2015-03-08"}}));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
  // Redrawn where the chart stood, not at the newest end, which still fills the board.
  auto plot = screen->brokenLineChartView()->contentScrollView();
  EXPECT_EQ(plot->contentOffset().x, scrolled);
  EXPECT_GT(plot->maximumContentOffset().x, scrolled);
  EXPECT_EQ(screen->drawnRecords().front()->recordId, "79");
  EXPECT_EQ(boardValues(), (std::vector<std::string>{"119 mmHg", "79 mmHg", "69 BPM"}));
}

// The old scroll offset suits eight points. Kept for a chart of two, it would lie past the end of
// the content and leave both points out of view.
TEST_F(KSHealthReviewBaseTest, ADayWithFewerRecordsThanTheChartWasScrolledPastShowsItsPoints) {
  openOnEightDays();
  auto screen = review();
  auto chart = screen->brokenLineChartView();
  ASSERT_GT(chart->contentScrollView()->contentOffset().x, 0);  // at the newest end of eight days

  Value two = Value::array();
  two.push_back(health::bloodPressureRecord(91, "2015-03-05 18:15:00", 121, 81, 71));
  two.push_back(health::bloodPressureRecord(90, "2015-03-05 08:15:00", 117, 77, 67));
  replyToQueries("xy", health::historyPage(two));
  openCalendar();
  ASSERT_TRUE(tapDay("5"));
  settleAndAdvance();
  settleAndAdvance();  // the newest point selects itself and its advice arrives
  ASSERT_EQ(chart->coordinateXAxis().size(), 2u);
  auto plot = chart->contentScrollView();
  EXPECT_LE(plot->contentOffset().x, plot->maximumContentOffset().x);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/records/golden/review_fewer_records_picked.png", {16, 200}));
}

TEST_F(KSHealthReviewBaseTest, OnlyTheDimSurroundingsCloseTheCalendarAndReopeningReusesIt) {
  openOnEightDays();
  server->clearRequests();
  openCalendar();
  auto screen = review();
  auto overlay = screen->calendarDisplayView();
  auto calendar = screen->calendarView();
  // The arrows and the header belong to the calendar.
  tapCalendarPart([&] { return calendar->headerView()->backwardButton(); });
  ui->advance(1);
  tapCalendarPart([&] { return calendar->headerView()->forwardButton(); });
  ui->advance(1);
  tapCalendarPart([&] { return calendar->headerView(); });
  ui->advance(1);
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_DOUBLE_EQ(overlay->alpha(), 1);

  ui->tapAt({20, 40});  // the dim surroundings
  ui->advance(0.125);
  // The overlay is hidden at the end of the fade and not at the tap; hiding it at once would cut
  // the animation off.
  EXPECT_FALSE(overlay->isHidden());
  ui->advance(0.2);
  EXPECT_TRUE(overlay->isHidden());
  settleAndAdvance();
  // Closing without picking a day must not start a load.
  EXPECT_TRUE(queryRequests().empty());

  openCalendar();
  EXPECT_EQ(screen->calendarDisplayView(), overlay);
  EXPECT_EQ(screen->calendarView(), calendar);
  EXPECT_FALSE(overlay->isHidden());
  // Guards against a second overlay being stacked on the first at reopening.
  EXPECT_EQ(overlaysInWindow(), 1u);
}

// The four replies separate three outcomes. "noRecord" clears the chart and names the picked day,
// a dropped connection shows a message but keeps the chart, and the other two keep the chart and
// show nothing. In each case the board and the eight cached records stay as they were.
TEST_F(KSHealthReviewBaseTest, ADayWithoutRecordsSaysSoEmptiesTheChartAndKeepsBoardAndList) {
  openOnEightDays();
  auto screen = review();
  auto before = boardValues();
  struct Case {
    const char* name;
    kstest::FakeReply reply;
    std::optional<std::string> message;
    bool chartCleared;
  } cases[] = {
      {"noRecord", health::noRecord(), "所选日期 2015年03月12日 附近暂无数据", true},
      {"dropped", kstest::FakeReply::dropped(), "网络连接已中断。", false},
      {"other business error", kstest::FakeReply::envelope(false, "serverBusy"), std::nullopt, false},
      {"unreadable", kstest::FakeReply::text("<html>502</html>"), std::nullopt, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Redraws the chart from the cached records at the start of each round, because the "noRecord"
    // round leaves it empty and the following rounds expect it filled.
    screen->initDataWhenNetDataCallback(screen->recordsOf(screen->bloodPressureDataModel()->cacheData), true);
    settleAndAdvance();
    replyToQueries("xy", c.reply);
    openCalendar();
    ASSERT_TRUE(tapDay("12"));
    settleAndAdvance(0.5);
    auto message = kit::TopBarMessage::currentMessageInView(home->view());
    if (c.message) {
      ASSERT_TRUE(message);
      EXPECT_EQ(message->title(), *c.message);
    } else {
      EXPECT_FALSE(message);
    }
    EXPECT_EQ(screen->brokenLineChartView()->coordinateXAxis().empty(), c.chartCleared);
    EXPECT_EQ(boardValues(), before);
    EXPECT_EQ(screen->bloodPressureDataModel()->cacheData.size(), 8u);
    // Lets the message disappear before the next round, where its remains would be taken for a new
    // one.
    ui->advance(10);  // the message goes
  }
}

// A record object that answers a picked date with the error of code -10.
class DescribedFailureReview : public KSBloodPressureReviewViewController {
 protected:
  // Calls the block before returning and without a server, so the screen must cope with an answer
  // that arrives inside its own load call.
  void loadRecordsAroundDate(kit::Date, RecordsBlock block) override {
    block(kit::Error::make("KSHealthData", -10, "请先登录后再查看"), {});
  }
};

// The screen is embedded as a child, so the message is looked for in the parent's view, while the
// progress display is looked for, and must be gone, in the screen's own.
TEST_F(KSHealthReviewBaseTest, AnErrorOfCodeMinusTenShowsItsDescriptionOnTheParent) {
  auto parent = std::make_shared<kit::ViewController>();
  nav->pushViewController(parent, false);
  auto screen = std::make_shared<DescribedFailureReview>();
  parent->addChildViewController(screen);
  parent->view()->addSubview(screen->view());
  screen->loadRecordsAroundPickedDate(kit::Date::now());
  ui->advance(0.5);
  auto message = kit::TopBarMessage::currentMessageInView(parent->view());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title(), "请先登录后再查看");
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
}

TEST_F(KSHealthReviewBaseTest, ATappedPointShowsItsRecordAndAdviceIsAskedOncePerRecord) {
  openOnEightDays();
  auto screen = review();
  ASSERT_EQ(adviceRequests().size(), 1u);  // the newest, shown by itself
  replyToAdvice(health::advice("血压偏低", "Medium", {{"饮食建议", "适量增加盐分。"}}));
  auto chart = screen->brokenLineChartView();
  // The chart opens at its newest end; scrolling back brings point 0 into view so that it can be
  // tapped.
  chart->contentScrollView()->setContentOffset({0, 0});
  ASSERT_TRUE(tapPoint(0));  // 2015-03-01
  settleAndAdvance();
  EXPECT_EQ(boardValues(), (std::vector<std::string>{"111 mmHg", "71 mmHg", "61 BPM"}));
  EXPECT_EQ(screen->stateButton()->titleForState(kit::ControlStateNormal), "血压偏低");
  auto advice = adviceRequests();
  ASSERT_EQ(advice.size(), 2u);
  EXPECT_EQ(advice[1].field("recordId"), "41");
  EXPECT_EQ(screen->shownRecord()->recordId, "41");

  // A record that holds its advice shows it without a request.
  ASSERT_TRUE(tapPoint(1));
  settleAndAdvance();
  ASSERT_TRUE(tapPoint(0));
  settleAndAdvance();
  // One request from opening, one for point 0 and one for point 1 make three. Going back to point
  // 0 adds none, because its record already holds advice.
  EXPECT_EQ(adviceRequests().size(), 3u);  // only 2015-03-02 asked
  EXPECT_EQ(screen->stateButton()->titleForState(kit::ControlStateNormal), "血压偏低");
}

// The badge shows every grade's words whole or in lines of two or more
// characters each, as the label lays them out: none is left alone on a line
// ("极重度肥 / 胖").
TEST_F(KSHealthReviewBaseTest, TheBadgeLeavesNoCharacterAloneOnALine) {
  openOnEightDays();
  auto screen = review();
  replyToAdvice(health::advice("一级高血压", "High", {{"就医建议", "请尽快咨询医生。"}}));
  auto chart = screen->brokenLineChartView();
  chart->contentScrollView()->setContentOffset({0, 0});
  ASSERT_TRUE(tapPoint(0));
  settleAndAdvance();
  const auto& button = screen->stateButton();
  // Four characters fit on a line, so plain wrapping would give 4 + 1 and strand the last one. The
  // break moves forward to make 3 + 2.
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "一级高\n血压");

  std::vector<std::string> words{"运动量达标", "运动量不足", "心率偏离正常范围"};
  using Bands = std::span<const grades::Band>;
  // The words come from the grade tables themselves, so a band added to one of these tables is
  // checked without a change here. The span gives tables of different lengths one type.
  for (Bands bands :
       {Bands(grades::kTemperature), Bands(grades::kBMI), Bands(grades::kOxygen), Bands(grades::kGlucoseRandom),
        Bands(grades::kGlucoseAfterMeal), Bands(grades::kGlucoseFasting), Bands(grades::kBloodPressure)})
    for (const grades::Band& band : bands) words.push_back(band.result);
  // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "血压" has
  // six bytes, of which two are lead bytes, so it counts as 2.
  auto characters = [](const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    screen->setStateTitle(word);
    // The label has to be laid out before its text, line count and width are read.
    button->layoutIfNeeded();
    const auto& label = button->titleLabel();
    const std::string shown = label->text();
    std::vector<std::string> lines;
    // Splits the shown text at its line breaks. For "一级高\n血压" the break is at byte 9, so the
    // second line starts at byte 10. On the last line find returns npos, and substr cuts the
    // oversized length at the end of the string.
    for (size_t from = 0;;) {
      const size_t end = shown.find('\n', from);
      lines.push_back(shown.substr(from, end - from));
      if (end == std::string::npos) break;
      from = end + 1;
    }
    std::string joined;
    for (const auto& line : lines) joined += line;
    // The title may gain line breaks but must not lose or change a character.
    EXPECT_EQ(joined, word);
    // The label wraps no line further.
    EXPECT_EQ(label->displayedLineCount(), static_cast<int>(lines.size())) << shown;
    if (lines.size() == 1) {
      // A single line must also fit the label's width, because text that is cut short would still
      // count as one line.
      EXPECT_LE(kit::sizeWithFont(word, label->font()).width, label->bounds().width());
    } else {
      for (const auto& line : lines) EXPECT_GE(characters(line), 2) << shown;
    }
  }
  // Lines of two characters or more are kept as the width gives them.
  screen->setStateTitle("空腹血糖受损");
  // Plain wrapping gives 4 + 2 here, which leaves no character alone, so the break stays where the
  // width puts it.
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "空腹血糖\n受损");
  screen->setStateTitle("血压偏低");
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "血压偏低");
}

TEST_F(KSHealthReviewBaseTest, ALateAdviceReplyLeavesTheBoardToTheRecordShownNow) {
  openOnEightDays();
  auto screen = review();
  screen->brokenLineChartView()->contentScrollView()->setContentOffset({0, 0});
  // The oldest point's advice comes slowly; the next point's at once.
  replyToAdvice(health::advice("较早的建议", "High").after(0.6));
  ASSERT_TRUE(tapPoint(0));
  ui->advance(0.1);
  // Waits until the slow request has reached the server before the reply is swapped. Swapped any
  // earlier, point 0 could receive the quick advice and the test would no longer produce a late
  // reply.
  ASSERT_TRUE(server->waitForRequests(3));
  replyToAdvice(health::advice("血压正常", "low", {{"生活建议", "保持。"}}));
  ASSERT_TRUE(tapPoint(1));
  settleAndAdvance();
  // Point 1 was tapped last, so its record, 112/72 with pulse 62, must stay on the board after
  // point 0's advice has come in.
  EXPECT_EQ(boardValues(), (std::vector<std::string>{"112 mmHg", "72 mmHg", "62 BPM"}));
  EXPECT_EQ(screen->stateButton()->titleForState(kit::ControlStateNormal), "血压正常");
  // The late reply still went to its record.
  auto oldest = screen->drawnRecords().back();
  EXPECT_EQ(oldest->adviceModel->riskDescription, "较早的建议");
}

TEST_F(KSHealthReviewBaseTest, SwipingToPageTwoSelectsTheSecondDotAndTheDotsScrollThere) {
  openOnEightDays();
  auto screen = review();
  auto area = screen->contentScrollView();
  kit::Point start = area->convertPointToWindow({280, 60});
  // The drag covers 200 of the page's 320 points, more than half, and the area then settles on the
  // second page.
  ui->drag(start, {start.x - 200, start.y});
  ui->advance(1);
  EXPECT_EQ(area->contentOffset().x, 320);
  EXPECT_EQ(screen->pageControl()->currentPage(), 1);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/records/golden/review_advice_page.png", {16, 200}));

  // Both are put back to the first page, so the tap beside the dots starts from a known state.
  area->setContentOffset({0, 0});
  screen->pageControl()->setCurrentPage(0);
  ui->tapAt(screen->pageControl()->convertPointToWindow({200, 15}));  // right of the dots
  EXPECT_EQ(screen->pageControl()->currentPage(), 1);
  ui->advance(0.1);
  EXPECT_GT(area->contentOffset().x, 0);
  EXPECT_LT(area->contentOffset().x, 320);  // on its way
  ui->advance(1);
  EXPECT_EQ(area->contentOffset().x, 320);
}

TEST_F(KSHealthReviewBaseTest, NoOverlayIsLeftInTheWindowAfterTheHomeIsPopped) {
  openOnEightDays();
  for (auto type : {kKSHealthCheckTypeTemperature, kKSHealthCheckTypeBloodGlucose, kKSHealthCheckTypeBloodPressure}) {
    home->changeReviewTypeToIndex(type);
    settleAndAdvance();
    // Each type has its own screen, so it is passed in; the default would tap the blood pressure
    // chart each time.
    openCalendar(home->reviewViewControllerForType(type));
    ui->tapAt({20, 40});
    ui->advance(1);
  }
  // A closed overlay is hidden but stays in the window, one for each of the three types opened.
  // That is why leaving the home has to remove them.
  EXPECT_EQ(overlaysInWindow(), 1u + 1u + 1u);
  std::weak_ptr<KSReviewHomeCheckResultVC> weakHome = home;
  popHistoryHome();
  // Expires only when no strong reference is left, the fixture's own included, so this also shows
  // that the overlays do not keep the home alive.
  EXPECT_TRUE(weakHome.expired());
  EXPECT_EQ(overlaysInWindow(), 0u);
}

TEST(KSChartReviewXAxis, ShortOrAbsentTimesGiveWhatTheyHave) {
  // The first 11 characters, the date and its space, form the upper line, and up to five more form
  // the lower one, so "08:30:45" is cut to "08:30". A text that ends after the space still gets
  // its line break, while the bare 10-character date gets none.
  struct Case {
    std::optional<std::string> time;
    std::string label;
  } cases[] = {
      {"2015-03-12 08:30:45", "2015-03-12 \n08:30"},
      {"2015-03-12 08:30", "2015-03-12 \n08:30"},
      {"2015-03-12 8", "2015-03-12 \n8"},
      {"2015-03-12 ", "2015-03-12 \n"},
      {"2015-03-12", "2015-03-12"},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KSChartReviewViewController::xAxisTextOfMeasureTime(c.time), c.label) << c.time.value_or("none");
}

}  // namespace
