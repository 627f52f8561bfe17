/*
 * Checks the history screens against canned replies: a test sets pages of records and advice,
 * opens the history home on one type, lets requests and animations run out, and reads back the
 * board, the chart, the legend and the requests that were sent. The common fixture supplies a
 * default advice reply, and the fixtures derived from it reach their screen through the home.
 * Replies have to be set before the home opens, because opening a type that has a review sends its
 * first query. Pages list the newest record first while the chart arrays start with the oldest, so
 * the two appear in opposite order in the expectations.
 */
#include <gtest/gtest.h>

#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "records/KSBloodGlucoseReviewViewController.h"
#include "records/KSBloodPressureReviewViewController.h"
#include "records/KSBodyCompositionReviewViewController.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "records/KSReviewColors.h"
#include "records/KSStepCounterReviewViewController.h"
#include "records/KSTemperatureReviewViewController.h"
#include "review/history_review_test.h"
#include "ui/golden.h"

namespace {

using kit::Value;
namespace health = kstest::health;

// Components are floating point, so values derived from 0 to 255 numbers are compared with a small
// tolerance. Alpha is not compared.
bool sameColor(const kit::Color& a, const kit::Color& b) {
  return std::abs(a.red() - b.red()) < 1e-6 && std::abs(a.green() - b.green()) < 1e-6 &&
         std::abs(a.blue() - b.blue()) < 1e-6;
}

// The x of each image of a legend strip.
std::vector<double> legendImageXs(const kit::ViewPtr& strip) {
  std::vector<double> xs;
  // Looks at direct children and keeps their subview order; the result is not sorted by x.
  for (const auto& sub : strip->subviews())
    if (std::dynamic_pointer_cast<kit::ImageView>(sub)) xs.push_back(sub->frame().x());
  return xs;
}

// Gives the tests a standing advice reply and a way to switch type through the menu, on top of
// what the history fixture does.
class KSReviewScreensTest : public kstest::HistoryReviewTest {
 protected:
  // Taps the type menu's item with the title (the strip's, not the board's).
  bool tapMenuItem(const std::string& title) {
    auto strip = home->topScrollMenuController()->menuWrapTableView();
    // The same word can be on screen twice: 体温 is a menu item and also the temperature board's
    // title. Descent from the strip tells them apart.
    for (const auto& view : ui->findAllByText(title))
      if (view->isDescendantOfView(strip.get())) return ui->tap(view->superview());  // the row takes the touch
    // Names the missing title here; the false result lets the caller's ASSERT_TRUE end the test.
    ADD_FAILURE() << "no menu item " << title;
    return false;
  }
  void SetUp() override {
    HistoryReviewTest::SetUp();
    // Set after the base's set-up as a default. A test that needs other words replies again before
    // it opens the home, as the step test does.
    replyToAdvice(health::advice("结果正常", "low", {{"生活建议", "继续保持良好的生活习惯。"}}));
  }
};

// --- Temperature ---

TEST_F(KSReviewScreensTest, TemperatureShowsValueAndUnitWithItsBandColour) {
  // Newest first, so 36.8 belongs on the board and 37.6 is the older point.
  replyToQueries("tw", health::historyPage(Value::array({
                           health::temperatureRecord(7, "2015-03-08 07:30:00", "36.8", "体温正常"),
                           health::temperatureRecord(6, "2015-03-07 21:00:00", "37.6", "低热"),
                       })));
  openHistoryHome(kKSHealthCheckTypeTemperature);
  settleAndAdvance();
  auto screen = home->temperatureReviewVC();
  EXPECT_EQ(screen->dataContentView()->firstTitleLabel()->text(), "体温");
  EXPECT_EQ(screen->dataContentView()->firstValueLabel()->text(), "36.8 ℃");
  // The border must take the colour for 36.8, the record on the board, and not the one for the
  // older 37.6.
  EXPECT_TRUE(sameColor(screen->stateButton()->layer()->borderColor(),
                        KSHealthDataStateColorControlModel::fetchTemperatureColorWithTemperature("36.8")));
  EXPECT_EQ(legendImageXs(screen->unitIndicatorView()), std::vector<double>{137});
  // The page's order reversed: the chart runs from the older value to the newer.
  EXPECT_EQ(screen->temperatureValueArray(), (std::vector<Value>{"37.6", "36.8"}));
  // The axis labels run from the top down, so the highest comes first.
  EXPECT_EQ(screen->brokenLineChartView()->coordinateYAxis(), (std::vector<std::string>{"45", "40", "35", "30"}));
  EXPECT_EQ(adviceRequests().at(0).field("dataType"), "tw");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/records/golden/temperature_review.png", {16, 200}));
}

// --- Glucose ---

class KSGlucoseReviewTest : public KSReviewScreensTest {
 protected:
  // Gives the random and fasting periods their own lists. The two-hour period gets no reply here,
  // so a test that picks it has to set one.
  void replyWithPeriods() {
    replyToGlucoseQueries("random", health::historyPage(Value::array({
                                        health::glucoseRecord(21, "2015-03-08 12:00:00", "12.34", "random"),
                                        health::glucoseRecord(20, "2015-03-07 16:00:00", "6.1", "random"),
                                    })));
    replyToGlucoseQueries("fasting", health::historyPage(Value::array({
                                         health::glucoseRecord(11, "2015-03-08 06:40:00", "5.6", "fasting"),
                                     })));
  }
  // Looked up through the home at each call, so the home must be open before this or the helpers
  // built on it are used.
  std::shared_ptr<KSBloodGlucoseReviewViewController> screen() { return home->bloodGlucoseReviewVC(); }
  std::vector<std::string> board() {
    auto b = screen()->dataContentView();
    return {b->firstValueLabel()->text(), b->secondValueLabel()->text()};
  }
  // Drops the queries of other types: after a switch to blood pressure two queries are on record,
  // but one of them is for glucose.
  std::vector<kstest::RecordedRequest> glucoseQueries() {
    std::vector<kstest::RecordedRequest> out;
    for (auto& r : queryRequests())
      if (r.field("dataType") == "xtType") out.push_back(r);
    return out;
  }
  kit::Color lineColor() { return screen()->brokenLineChartView()->linesAttribute().at(0).color; }
  // Positions are 0 for random, 1 for fasting and 2 for two hours after a meal. at() throws on a
  // position past the end instead of reading beyond it.
  bool tapPeriod(size_t position) { return ui->tap(screen()->unitIndicatorView()->buttonArray().at(position)); }
};

TEST_F(KSGlucoseReviewTest, TheHomeOnGlucoseShowsItsGuideOnceAndAsksForTheRandomPeriodOnly) {
  replyWithPeriods();
  openHistoryHome(kKSHealthCheckTypeBloodGlucose, true);
  // The guide covers the window on the first visit.
  auto guides = ui->findAllByClass<kit::ImageView>();
  // The guide is told from other images by sitting directly on the window and filling its bounds.
  auto guide = std::find_if(guides.begin(), guides.end(),
                            [&](const auto& v) { return v->superview() == window && v->frame() == window->bounds(); });
  // Has to stop the test when nothing was found, since the next line dereferences the iterator.
  ASSERT_NE(guide, guides.end());
  ui->tap(*guide);
  // Gives the guide time to go before the screen behind it is checked.
  ui->advance(1);
  settleAndAdvance();
  // The last subview is drawn on top, so it is the review the member sees.
  EXPECT_EQ(home->view()->subviews().back(), screen()->view());  // in front
  auto menu = home->topScrollMenuController();
  EXPECT_EQ(menu->currentSeletedType(), kKSHealthCheckTypeBloodGlucose);
  EXPECT_TRUE(menu->menuItems().at(3)->isSelected());
  auto queries = queryRequests();
  // A single query shows that the other periods, and the other types, are not fetched ahead of
  // need.
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].field("dataType"), "xtType");
  EXPECT_EQ(queries[0].field("type"), "random");
  EXPECT_EQ(queryJson(queries[0]), Value({{"pageSize", 20}, {"currentPage", 1}}));
  // The reply holds 12.34; the board cuts it to one decimal, 12.3.
  EXPECT_EQ(board(), (std::vector<std::string>{"随机", "12.3 mmol/L"}));
  EXPECT_EQ(screen()->unitIndicatorView()->frame(), kit::Rect(32, 155, 256, 27));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/records/golden/glucose_review.png", {16, 200}));

  // Blood pressure and back: the glucose list is kept.
  ASSERT_TRUE(tapMenuItem("血压"));
  settleAndAdvance();
  EXPECT_EQ(home->view()->subviews().back(), home->bloodPressureReviewVC()->view());
  ASSERT_TRUE(tapMenuItem("血糖"));
  settleAndAdvance();
  // Still one glucose query after coming back. The second in the total below is the blood pressure
  // one.
  EXPECT_EQ(glucoseQueries().size(), 1u);
  EXPECT_EQ(queryRequests().size(), 2u);

  // A second visit shows no guide.
  popHistoryHome();
  openHistoryHome(kKSHealthCheckTypeBloodGlucose, true);
  // The home is new but the guide was already seen, so no image filling the window may be among
  // its direct subviews.
  for (const auto& v : window->subviews())
    EXPECT_FALSE(v->frame() == window->bounds() && std::dynamic_pointer_cast<kit::ImageView>(v));
}

// Follows random, fasting, random again and a repeated tap, counting queries along the way: one,
// two, two, two. The line colour shows which period is drawn.
TEST_F(KSGlucoseReviewTest, PeriodsAreFetchedOnceAndRedrawnFromMemoryInTheirColour) {
  replyWithPeriods();
  openHistoryHome(kKSHealthCheckTypeBloodGlucose);
  settleAndAdvance();
  // The same random line is compared with rgb(31, 117, 180) further down, so the two spellings
  // must stay the same colour.
  EXPECT_TRUE(sameColor(lineColor(), KSReviewColors::blue()));

  ASSERT_TRUE(tapPeriod(1));  // 空腹: its own request
  settleAndAdvance();
  auto queries = glucoseQueries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[1].field("type"), "fasting");
  EXPECT_EQ(board(), (std::vector<std::string>{"空腹", "5.6 mmol/L"}));
  EXPECT_TRUE(sameColor(lineColor(), KSReviewColors::red()));
  // The badge's colour depends on the period as well as the value, so both go into the lookup.
  EXPECT_TRUE(sameColor(screen()->stateButton()->layer()->borderColor(),
                        KSHealthDataStateColorControlModel::fetchBloodGlucoseColorWithType("fasting", "5.6")));

  ASSERT_TRUE(tapPeriod(0));  // 随机 again: from memory
  settleAndAdvance();
  // The count stays at two, yet the colour and the board change back, so the redraw came from the
  // list kept earlier.
  EXPECT_EQ(glucoseQueries().size(), 2u);
  EXPECT_TRUE(sameColor(lineColor(), KSReviewColors::rgb(31, 117, 180)));
  EXPECT_EQ(board(), (std::vector<std::string>{"随机", "12.3 mmol/L"}));

  ASSERT_TRUE(tapPeriod(0));  // the selected button does nothing
  settleAndAdvance();
  EXPECT_EQ(glucoseQueries().size(), 2u);
  EXPECT_EQ(screen()->unitIndicatorView()->type(), "random");
}

TEST_F(KSGlucoseReviewTest, PeriodColoursAndNames) {
  struct Case {
    const char* period;
    kit::Color colour;
    const char* name;
  } cases[] = {
      {"random", KSReviewColors::rgb(31, 117, 180), "随机"},
      {"hour2", KSReviewColors::rgb(20, 100, 38), "餐后两小时"},
      {"fasting", KSReviewColors::rgb(151, 51, 49), "空腹"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameColor(KSBloodGlucoseReviewViewController::lineColorForPeriod(c.period), c.colour)) << c.period;
    EXPECT_EQ(KSBloodGlucoseReviewViewController::periodNameOfMeasureType(std::string(c.period)), c.name);
  }
  // An unknown period and a missing one both give an empty name, so callers can show the result
  // without a check.
  EXPECT_EQ(KSBloodGlucoseReviewViewController::periodNameOfMeasureType(std::string("night")), "");
  EXPECT_EQ(KSBloodGlucoseReviewViewController::periodNameOfMeasureType(std::nullopt), "");
}

// Each period's name stands in the middle of its segment, the chosen one
// and the others alike.
TEST_F(KSGlucoseReviewTest, PeriodNamesAreCentredOnTheirSegments) {
  // The segment view stands alone here, without a screen or a home, so no query takes part.
  auto segment = KSBloodGlucoseReviewSegmentView::init();
  for (const auto& chosen : segment->buttonArray()) {
    // Choosing a button can change how titles look, so all the buttons are measured again after
    // each choice.
    chosen->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
    for (const auto& button : segment->buttonArray()) {
      SCOPED_TRACE(button->tag());
      // The title's frame is worked out during layout; read earlier it could still be the one from
      // before the choice.
      button->layoutIfNeeded();
      const auto& title = button->titleLabel();
      EXPECT_NEAR(title->frame().midX(), button->bounds().midX(), 0.5);
      // A title can be centred and still too narrow for its text, which the check on the middle
      // would not notice.
      EXPECT_GE(title->frame().width(), title->sizeThatFits({0, 0}).width);  // not cut
    }
  }
}

TEST_F(KSGlucoseReviewTest, AFailedFirstRefreshOfAPeriodClearsTheOtherPeriodsLine) {
  replyWithPeriods();
  // The connection is dropped instead of answered, so the two-hour period never gets a list.
  replyToGlucoseQueries("hour2", kstest::FakeReply::dropped());
  openHistoryHome(kKSHealthCheckTypeBloodGlucose);
  settleAndAdvance();
  // Makes sure there is a line to begin with; otherwise the empty chart expected later would prove
  // nothing.
  EXPECT_FALSE(screen()->brokenLineChartView()->coordinateXAxis().empty());
  ASSERT_TRUE(tapPeriod(2));
  settleAndAdvance();
  EXPECT_TRUE(screen()->brokenLineChartView()->coordinateXAxis().empty());
  // Chart and board differ on purpose after the failure: the old line would pass for the new
  // period's, while the board still names its own period, 随机.
  EXPECT_EQ(board(), (std::vector<std::string>{"随机", "12.3 mmol/L"}));  // the board keeps its record
}

TEST_F(KSGlucoseReviewTest, APointTappedJustBeforeAPeriodSwitchReadsTheListItWasDrawnFrom) {
  replyWithPeriods();
  // Delayed by 0.2, so the switch happens while the new period has no list and the tapped point is
  // still waiting for its turn.
  replyToGlucoseQueries("hour2", kstest::FakeReply(health::historyPage(Value::array())).after(0.2));
  openHistoryHome(kKSHealthCheckTypeBloodGlucose);
  settleAndAdvance();
  // The older random point reports its tap; the board fills on a later turn,
  // after the member switched to a period that has no list yet.
  auto chart = screen()->brokenLineChartView();
  // Counted from the end, where the newest point is: size minus 1 is 12.34, size minus 2 the older
  // 6.1.
  ASSERT_TRUE(tapChartPoint(*chart, static_cast<long>(chart->coordinateXAxis().size()) - 2));
  // Sent straight to the button, so that the switch follows the tap before the clock is moved on.
  screen()->unitIndicatorView()->buttonArray().at(2)->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
  settleAndAdvance();
  // The reading and its period name come from the random list the point was drawn from, though the
  // two-hour button is now selected.
  EXPECT_EQ(board(), (std::vector<std::string>{"随机", "6.1 mmol/L"}));
  EXPECT_TRUE(chart->coordinateXAxis().empty());                    // the two-hour list is empty
  screen()->updateHealthDataInfoLabelWithArray({Value("9.9")}, 5);  // outside the drawn list: nothing
  EXPECT_EQ(board(), (std::vector<std::string>{"随机", "6.1 mmol/L"}));
}

// --- Body composition ---

class KSBodyCompositionReviewTest : public KSReviewScreensTest {
 protected:
  std::shared_ptr<KSBodyCompositionReviewViewController> screen() { return home->bodyCompositionReviewVC(); }
};

// Lists the two records in one page and shows them one after the other. Weight, fat, muscle and
// the like come out as two digits: 22.4 gives 22%, 9.96 gives 10%, 99.5 gives 100%. BMR is rounded
// to a whole number, 1456.7 to 1457. A missing BMR reads 0kcal, while missing bone or water leaves
// an empty text.
TEST_F(KSBodyCompositionReviewTest, TheBoardsWriteEveryValueInItsForm) {
  struct Case {
    Value weight, bmr, fat, bone, muscle, innerFat, water;
    std::vector<std::string> texts;  // weight, BMR, fat, bone, muscle, visceral fat, water
  } cases[] = {
      {58.2, 1456.7, 22.4, 2.5, 40, 9, 55, {"58 kg", "1457kcal", "22%", "2.5%", "40%", "9", "55%"}},
      {102.5, nullptr, 99.5, nullptr, 9.96, "12", nullptr, {"102 kg", "0kcal", "100%", "", "10%", "12", ""}},
  };
  Value list = Value::array();
  for (const auto& c : cases) {
    // The list's size numbers the records and counts the days back: the first case gets id 1 and 8
    // March, the second id 2 and 7 March, which keeps the page newest first.
    Value record = health::bodyCompositionRecord(static_cast<int>(list.size()) + 1,
                                                 "2015-03-0" + std::to_string(8 - list.size()) + " 07:00:00", c.weight,
                                                 170, "20.1");
    // A null takes the key out of the record, so the screen meets a field that is absent, not one
    // holding null.
    auto put = [&](const char* key, const Value& v) {
      if (v.is_null()) record.erase(key);
      else record[key] = v;
    };
    put("basalRate", c.bmr);
    put("adiposerate", c.fat);
    put("bone", c.bone);
    put("muscle", c.muscle);
    put("visceralfat", c.innerFat);
    put("moisture", c.water);
    list.push_back(record);
  }
  // Held back by 0.5 so that the empty boards can be looked at before any record arrives.
  replyToQueries("tcf", kstest::FakeReply(health::historyPage(list)).after(0.5));
  openHistoryHome(kKSHealthCheckTypeWeightStature);
  auto board = screen()->dataContentView();
  auto composition = screen()->bodyCompositionDataView();
  // Nothing shown yet: no titles, no values.
  for (const auto& label :
       {board->firstTitleLabel(), board->secondTitleLabel(), board->firstValueLabel(), board->secondValueLabel()})
    EXPECT_TRUE(label->isHidden());
  settleAndAdvance();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // The index counts from the oldest record while the cases start with the newest: case 0 is
    // index 1 and case 1 is index 0.
    screen()->updateHealthDataInfoLabelWithArray({Value("20.1")}, static_cast<long>(std::size(cases) - 1 - i));
    settleAndAdvance();
    const auto& t = cases[i].texts;
    EXPECT_EQ(board->firstValueLabel()->text(), t[0]);
    EXPECT_EQ(board->secondValueLabel()->text(), "20.1");
    EXPECT_EQ(composition->BMRLabel()->text(), t[1]);
    EXPECT_EQ(composition->fatRateLabel()->text(), t[2]);
    EXPECT_EQ(composition->boneWeightLabel()->text(), t[3]);
    EXPECT_EQ(composition->muscleWeightLabel()->text(), t[4]);
    EXPECT_EQ(composition->innerFatLevelLabel()->text(), t[5]);
    EXPECT_EQ(composition->waterRateLabel()->text(), t[6]);
    EXPECT_FALSE(board->firstValueLabel()->isHidden());
    EXPECT_FALSE(composition->isHidden());
  }
  EXPECT_EQ(board->firstValueLabel()->frame(), kit::Rect(90, 8, 102, 21));
  EXPECT_EQ(legendImageXs(screen()->unitIndicatorView()), std::vector<double>{143});
  // Each record asked for its advice once ("tcf"); shown again, none asks.
  EXPECT_EQ(adviceRequests().size(), 2u);
  EXPECT_EQ(adviceRequests().at(0).field("dataType"), "tcf");
  // Index 1 is the newest record again, the first case. Its advice is already held, and the
  // picture below is taken with this record on the boards.
  screen()->updateHealthDataInfoLabelWithArray({Value("20.1")}, 1);
  settleAndAdvance();
  EXPECT_EQ(adviceRequests().size(), 2u);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/records/golden/body_composition_review.png", {16, 200}));
}

TEST(KSBodyCompositionTwoDigits, NoValueIsWrittenInExponentForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{58.2, "58 kg"},  {9.96, "10 kg"},   {2.5, "2.5 kg"}, {99.4, "99 kg"},
               {99.5, "100 kg"}, {102.5, "102 kg"}, {0, "0 kg"},     {150.7, "151 kg"}};
  for (const auto& c : cases)
    EXPECT_EQ(KSBodyCompositionReviewViewController::twoDigitText(c.value, " kg"), c.text) << c.value;
}

// --- Steps ---

TEST_F(KSReviewScreensTest, StepsShowDistanceAndCaloriesWithoutBadgeOrPages) {
  // The second record lies in the year before, which the end of the test needs for the year on the
  // load-more label.
  replyToQueries("jbq", health::historyPage(Value::array({
                            health::stepRecord(5, "2015-03-08 18:00:00", 2100, "120", 1.5),
                            health::stepRecord(4, "2014-12-30 18:00:00", 5200, "300", 3.6),
                        })));
  replyToAdvice(health::advice("运动适量", "low", {{"运动建议", "坚持每天步行。"}}));
  openHistoryHome(kKSHealthCheckTypeStepCounter);
  settleAndAdvance();
  auto screen = home->stepCounterReviewVC();
  auto board = screen->dataContentView();
  // Distance has two fixed decimals, so 1.5 is written 1.50.
  EXPECT_EQ(board->firstValueLabel()->text(), "1.50公里");
  EXPECT_EQ(board->secondValueLabel()->text(), "120卡");
  EXPECT_TRUE(screen->stateButton()->isHidden());
  EXPECT_TRUE(screen->pageControl()->isHidden());
  EXPECT_TRUE(board->indicatorImageView()->isHidden());
  // The array holds the distances, 3.6 and 1.5, not the step counts 5200 and 2100.
  EXPECT_EQ(screen->stepCountArray(), (std::vector<Value>{"3.6", "1.5"}));
  EXPECT_EQ(legendImageXs(screen->unitIndicatorView()), std::vector<double>{115});
  EXPECT_EQ(adviceRequests().at(0).field("dataType"), "jbq");
  EXPECT_EQ(screen->stateButton()->titleForState(kit::ControlStateNormal), "运动适量");  // out of sight
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/records/golden/step_review.png", {16, 200}));

  // Swiping the green area does not reveal the advice page.
  kit::Point start = screen->contentScrollView()->convertPointToWindow({280, 60});
  // A pull of 200 points to the left would turn the page if there were one to turn to.
  ui->drag(start, {start.x - 200, start.y});
  ui->advance(1);
  EXPECT_EQ(screen->contentScrollView()->contentOffset().x, 0);

  // An older exercise: its year on the load-more label; the badge stays hidden.
  screen->updateHealthDataInfoLabelWithArray({Value("3.6")}, 0);
  settleAndAdvance();
  // Index 0 is the oldest record, the one from December 2014.
  EXPECT_EQ(board->firstValueLabel()->text(), "3.60公里");
  // The label's text is markup, so the year is looked for between a closing and an opening
  // bracket.
  EXPECT_NE(screen->brokenLineChartView()->loadMoreText().find(">2014<"), std::string::npos);
  EXPECT_TRUE(screen->stateButton()->isHidden());
}

// --- The base ---

TEST(KSHealthReviewBaseChart, TheChartIsTallerOnlyOnTheFourInchScreen) {
  auto screen = kit::Screen::mainScreen();
  // The main screen is shared by the whole test program. The loop uses EXPECT, which does not
  // return early, so the saved bounds are put back even when a case fails.
  const kit::Rect saved = screen->bounds();
  struct Case {
    double height, chart;
  } cases[] = {{568, 280}, {480, 192}, {568.5, 192}, {667, 192}};
  // The height must equal 568 exactly: 568.5 and the larger 667 get the shorter chart, just as 480
  // does.
  for (const auto& c : cases) {
    screen->setBounds({0, 0, 320, c.height});
    EXPECT_EQ(KSHealthReviewBaseViewController::brokenLineChartHeight(), c.chart) << c.height;
  }
  screen->setBounds(saved);
}

// --- Shown again while the first page loads ---

TEST_F(KSReviewScreensTest, AReviewShownAgainWhileItsFirstPageLoadsAsksOnce) {
  // Leaves a review while its first query is unanswered and comes back. The return must not take
  // the missing list as a reason to ask again.
  struct Case {
    KSHealthCheckType type;
    const char* key;  // the reply's data type (and glucose period)
    const char* title;
    const char* other;
  } cases[] = {
      {kKSHealthCheckTypeBloodPressure, "xy", "血压", "体温"},
      {kKSHealthCheckTypeTemperature, "tw", "体温", "血压"},
      {kKSHealthCheckTypeBloodGlucose, "xtType:random", "血糖", "血压"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The reply is held under the key until it is released, so the first page stays in loading for
    // as long as the menu is being tapped.
    replyToQueries(c.key, health::historyPage(Value::array(), 1).heldAs(c.key));
    // Forgets the earlier cases' requests, so that the wait below and the final count concern this
    // round.
    server->clearRequests();
    openHistoryHome(c.type);
    // Waits until the query has gone out, not until it is answered; leaving before that would test
    // something else.
    ASSERT_TRUE(server->waitForRequests(1));
    // Another kind and back while the first page is held.
    ASSERT_TRUE(tapMenuItem(c.other));
    // Lets the switch finish before the next tap on the menu.
    ui->advance(1);
    ASSERT_TRUE(tapMenuItem(c.title));
    ui->advance(1);
    server->release(c.key);
    settleAndAdvance();
    size_t asked = 0;
    for (const auto& request : queryRequests()) {
      std::string key = request.field("dataType");
      // Glucose periods share one data type, so the period is added to give xtType:random, the
      // form used in the table.
      if (key == "xtType") key += ":" + request.field("type");
      // Counts this type's queries alone, because the visit to the other review sends one too.
      asked += key == c.key;
    }
    EXPECT_EQ(asked, 1u);
    // Closes this home so that the next case starts with a new one.
    popHistoryHome();
    settle();
  }
}

// --- The home ---

TEST_F(KSReviewScreensTest, InitOpensBloodPressureAndATypeWithoutReviewLoadsNothing) {
  // Without a type the home starts on blood pressure.
  auto plain = KSReviewHomeCheckResultVC::init();
  EXPECT_EQ(plain->currentType(), kKSHealthCheckTypeBloodPressure);
  EXPECT_EQ(plain->reviewTypeTitles().size(), 7u);
  // The item's index key is a number of its own: the seventh item, at position 6, carries 10.
  EXPECT_EQ(plain->reviewTypeTitles()[6], Value({{"kMenuItemIndexKey", 10}, {"kMenuItemTextKey", "计步器"}}));

  // This type has no review and no menu item, so nothing comes to the front, nothing is selected
  // and no query is sent.
  openHistoryHome(kKSHealthCheckTypeBustWaistHips);
  settleAndAdvance();
  EXPECT_EQ(home->title(), "健康历史");
  EXPECT_EQ(home->view()->subviews().back(), home->bloodOxygenVC()->view());  // the last one added
  EXPECT_TRUE(queryRequests().empty());
  for (const auto& item : home->topScrollMenuController()->menuItems()) EXPECT_FALSE(item->isSelected());
  // The oxygen and ECG slots hold plain review screens until their reviews register.
  EXPECT_EQ(home->ecgWaveReviewVC()->className(), "KSHealthReviewBaseViewController");

  // A switch runs the "Change" transition on the home's layer.
  ASSERT_TRUE(tapMenuItem("体温"));
  // The animation is on the layer right after the tap and gone once 0.2 has passed.
  EXPECT_TRUE(home->view()->layer()->animationForKey("Change"));
  ui->advance(0.2);
  EXPECT_FALSE(home->view()->layer()->animationForKey("Change"));
  settleAndAdvance();
  // One query in the whole test: the opening sent none and the switch to temperature sent its
  // first.
  EXPECT_EQ(queryRequests().size(), 1u);
  EXPECT_EQ(queryRequests()[0].field("dataType"), "tw");
}

}  // namespace
