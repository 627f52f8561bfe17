/*
 * Drives the history home's oxygen and ECG wave reviews against a fake server and checks what the
 * wave board, the value board and the message bar show. A test first sets the reply for a data
 * type, "xo" for oxygen or "xd" for ECG, then opens the home on that type and lets network and
 * clock run on before it reads the labels. The reply has to be in place before the step that
 * queries, because opening the home, changing the type and picking a date can each send a request.
 * Recorded requests are counted to tell a fresh query from a list that is reused.
 */
#include <gtest/gtest.h>

#include "kit/components/top_bar_message.h"
#include "kit/foundation/bytes.h"
#include "kit/views/window.h"
#include "measurement/KSWaveReviews.h"
#include "review/history_review_test.h"
#include "ui/golden.h"

namespace {

using namespace kstest::health;

// Builds a record's wave as hex text: n bytes of a sine around base. One wave takes about 42
// samples (2π / 0.15), so 300 samples hold about seven.
std::string waveHex(size_t n, uint8_t base, int swing) {
  kit::Bytes b(n);
  // The cast cuts the fraction off: base 98 and swing 2 give 98 at i = 0 and 99 at i = 10, where
  // the sum is 99.99. Keep base ± swing within 0 to 255, since converting a double outside the
  // range of uint8_t is undefined.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(base + swing * std::sin(i * 0.15));
  return kit::hexText(b);
}

class WaveReviewsTest : public kstest::HistoryReviewTest {
 protected:
  // The advice reply is set for every test here, so a review that asks for advice gets this text
  // and the state "血氧正常".
  void SetUp() override {
    HistoryReviewTest::SetUp();
    replyToAdvice(advice("血氧正常", "low", {{"建议", "保持良好的作息。"}}));
  }
  // Gives "" when no bar is in view, so comparing with "" checks that no message is shown.
  std::string homeMessage() {
    auto message = kit::TopBarMessage::currentMessageInView(home->view());
    return message ? message->title() : "";
  }
  // The cast gives null when the home holds no review of this class, which is why tests assert the
  // pointer before they use it.
  std::shared_ptr<KSBloodOxygenReviewVC> oxygen() {
    return std::dynamic_pointer_cast<KSBloodOxygenReviewVC>(home->bloodOxygenVC());
  }
  std::shared_ptr<KSECGWaveReviewViewController> ecg() {
    return std::dynamic_pointer_cast<KSECGWaveReviewViewController>(home->ecgWaveReviewVC());
  }
  // Picks the day in the calendar overlay as the member would.
  void pickDate(KSHealthReviewBaseViewController& review, kit::Date date) {
    // This call has to come first: the delegate call below dereferences the review's calendar.
    review.loadMoreHealthHistoryData();
    ui->advance(1);
    review.calendarView(*review.calendarView(), date, true);
    settleAndAdvance(1);
  }
};

// Follows one list of three records from the first query to the arrow and back from another type.
// The records differ in every value, so the texts tell which one is on the board.
TEST_F(WaveReviewsTest, OxygenShowsTheLastRecordHalfASecondAfterTheRefresh) {
  replyToQueries("xo",
                 recordArray(kit::Value::array(
                     {oxygenRecord(1, "2015-03-06 08:00:00", 96, 70, waveHex(300, 96, 2), waveHex(300, 70, 20)),
                      oxygenRecord(2, "2015-03-07 08:00:00", 97, 72, waveHex(300, 97, 2), waveHex(300, 72, 20)),
                      oxygenRecord(3, "2015-03-08 08:30:45", 98, 75, waveHex(320, 98, 2), waveHex(300, 75, 20))})));
  openHistoryHome(kKSHealthCheckTypeBloodOxygen);
  auto review = oxygen();
  ASSERT_TRUE(review);
  settle();
  // One query fetches the whole list; the values below and the step to the earlier record need no
  // other.
  EXPECT_EQ(queryRequests().size(), 1u);
  EXPECT_TRUE(review->brokenLineChartView()->isHidden());
  const auto& board = review->dataContentView();
  // 0.6 s carries the clock past the half second after which the last record is shown. The further
  // 0.1 s leaves room for what that display starts, such as the advice request counted below.
  settleAndAdvance(0.6);
  settleAndAdvance(0.1);
  EXPECT_EQ(board->firstValueLabel()->text(), "98 %");
  EXPECT_EQ(board->secondValueLabel()->text(), "75\tBPM");
  EXPECT_FALSE(review->stateButton()->isHidden());
  EXPECT_EQ(review->stateButton()->titleForState(kit::ControlStateNormal), "血氧正常");
  // The label drops year and seconds of "2015-03-08 08:30:45"; the year stands in its own label.
  EXPECT_EQ(review->waveBoardView()->currentWaveTimeLabel()->text(), "03-08 08:30");
  EXPECT_EQ(review->waveBoardView()->loadMoreYearLabel()->text(), "2015");
  EXPECT_EQ(adviceRequests().size(), 1u);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/oxygen_review.png", {16, 200}));

  // The left arrow shows the record before, with its own advice.
  ASSERT_TRUE(ui->tap(review->waveBoardView()->leftArrowButton()));
  settleAndAdvance(0.1);
  EXPECT_EQ(board->firstValueLabel()->text(), "97 %");
  EXPECT_EQ(adviceRequests().size(), 2u);

  // Shown again with its list: no request.
  home->changeReviewTypeToIndex(kKSHealthCheckTypeBloodPressure);
  settleAndAdvance(1);
  home->changeReviewTypeToIndex(kKSHealthCheckTypeBloodOxygen);
  settleAndAdvance(1);
  EXPECT_EQ(queryRequests().size(), 2u);  // the one for blood pressure
}

TEST_F(WaveReviewsTest, APickedDateWithoutRecordsEmptiesTheBoardButKeepsTheValues) {
  replyToQueries("xo", recordArray(kit::Value::array({oxygenRecord(3, "2015-03-08 08:30:45", 98, 75,
                                                                   waveHex(300, 98, 2), waveHex(300, 75, 20))})));
  openHistoryHome(kKSHealthCheckTypeBloodOxygen);
  auto review = oxygen();
  settleAndAdvance(0.7);
  ASSERT_EQ(review->dataContentView()->firstValueLabel()->text(), "98 %");
  // Replaces the reply for "xo" only now, after the first record is shown, so that just the picked
  // date finds nothing.
  replyToQueries("xo", noRecord());
  ASSERT_TRUE(ui->tap(review->waveBoardView()->loadMoreButton()));
  ui->advance(1);
  // Thirty days before the default start is 6 February 2015, the day the message has to name.
  review->calendarView(*review->calendarView(), kit::Date(kstest::kDefaultStart - 30 * 86400), true);
  settleAndAdvance(1);
  EXPECT_EQ(homeMessage(), "所选日期 2015年02月06日 附近暂无数据");
  EXPECT_TRUE(review->waveBoardView()->dataSource().empty());
  EXPECT_EQ(review->waveBoardView()->currentWaveTimeLabel()->text(), "");
  // The emptied board clears pages and time, but the values of the last shown record stay, and so
  // does the one record in the model's cache.
  EXPECT_EQ(review->dataContentView()->firstValueLabel()->text(), "98 %");
  EXPECT_EQ(review->bloodOxygenDataModel()->cachedData.size(), 1u);
}

// Both failures leave the board as it was; they differ only in whether the member is told.
TEST_F(WaveReviewsTest, PickedDateFailuresShowOnlyTheLostConnection) {
  struct Case {
    const char* name;
    kstest::FakeReply reply;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"a business failure", kstest::FakeReply::envelope(false, 500), false},
      {"a dropped connection", kstest::FakeReply::dropped(), true},
  };
  replyToQueries("xd", recordArray(kit::Value::array({ecgRecord("2015-03-08 08:30:45", waveHex(200, 120, 30), "72")})));
  openHistoryHome(kKSHealthCheckTypeECG);
  auto review = ecg();
  // The first page has to be on the board before the failures, or there would be no page to keep.
  settleAndAdvance(0.7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replyToQueries("xd", c.reply);
    pickDate(*review, kit::Date(kstest::kDefaultStart - 30 * 86400));
    if (c.shown) EXPECT_NE(homeMessage(), "");
    else EXPECT_EQ(homeMessage(), "");
    EXPECT_EQ(review->waveBoardView()->dataSource().size(), 1u);  // the board keeps its pages
    // homeMessage() reads whatever bar is in view, so time has to pass between cases for one
    // case's bar not to be taken for the next one's.
    ui->advance(3);
  }
}

// The value follows the current page: the last record's 72 at first, 66 after the tap on page 0,
// and still 66 once the board is emptied.
TEST_F(WaveReviewsTest, ECGShowsTheHeartRateOfTheCurrentPage) {
  replyToQueries("xd", recordArray(kit::Value::array({ecgRecord("2015-03-07 08:00:00", waveHex(120, 120, 30), "66"),
                                                      ecgRecord("2015-03-08 08:30:45", waveHex(140, 100, 40), "72")})));
  openHistoryHome(kKSHealthCheckTypeECG);
  auto review = ecg();
  ASSERT_TRUE(review);
  settleAndAdvance(0.7);
  const auto& board = review->dataContentView();
  EXPECT_EQ(board->firstValueLabel()->text(), "72\tBPM");
  EXPECT_TRUE(review->pageControl()->isHidden());
  EXPECT_FALSE(review->contentScrollView()->isScrollEnabled());
  // Unlike the oxygen review, the ECG review asks for no advice, even though a reply for it is
  // set.
  EXPECT_TRUE(adviceRequests().empty());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/ecg_review.png", {16, 200}));

  // A tap on the first page shows its heart rate.
  auto strip = review->waveBoardView()->collectionView();
  auto first = strip->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(0, 0));
  ASSERT_TRUE(first);
  ASSERT_TRUE(ui->tap(first));
  settleAndAdvance(0.1);
  EXPECT_EQ(board->firstValueLabel()->text(), "66\tBPM");

  // No records near a picked date: the message, an empty board, the value stays.
  replyToQueries("xd", noRecord());
  pickDate(*review, kit::Date(kstest::kDefaultStart - 30 * 86400));
  EXPECT_EQ(homeMessage(), "所选日期 2015年02月06日 附近暂无数据");
  EXPECT_TRUE(review->waveBoardView()->dataSource().empty());
  EXPECT_EQ(board->firstValueLabel()->text(), "66\tBPM");
}

// A member without records sees the board as drawn for an empty list: no
// pages, empty time and year labels, no text over the grid, whether the
// service answers an empty page or "noRecord".
TEST_F(WaveReviewsTest, AnEmptyECGHistoryShowsAnEmptyBoard) {
  // Both answers must lead to the same labels and page count. Only the first is compared with the
  // picture as well.
  const std::pair<const char*, kstest::FakeReply> cases[] = {{"an empty page", recordArray(kit::Value::array())},
                                                             {"no record", noRecord()}};
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    replyToQueries("xd", reply);
    openHistoryHome(kKSHealthCheckTypeECG);
    auto review = ecg();
    ASSERT_TRUE(review);
    settleAndAdvance(1);
    // Lays out pending changes first, so the item count and labels are read from a finished
    // layout.
    ui->window().layoutIfNeeded();
    const auto& board = review->waveBoardView();
    EXPECT_TRUE(board->dataSource().empty());
    EXPECT_EQ(board->collectionView()->numberOfItemsInSection(0), 0);
    EXPECT_EQ(board->currentECGTimeLabel()->text(), "");
    EXPECT_EQ(board->loadMoreYearLabel()->text(), "");
    EXPECT_FALSE(ui->findByText("暂无数据"));
    EXPECT_EQ(homeMessage(), "");
    if (std::string(name) == "an empty page") {
      EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/ecg_review_empty.png", {16, 200}));
    }
    // Each case needs a home of its own, since a review that already has its answer would not show
    // how the next one is handled.
    popHistoryHome();
    settle();
  }
}

// One record of one sample: a page wide enough to be seen, its sample a dot.
TEST_F(WaveReviewsTest, AnOxygenRecordOfOneSampleIsDrawnAsADot) {
  replyToQueries("xo", recordArray(kit::Value::array(
                           {oxygenRecord(3, "2015-03-08 08:30:45", 98, 75, waveHex(1, 98, 0), waveHex(1, 75, 0))})));
  openHistoryHome(kKSHealthCheckTypeBloodOxygen);
  auto review = oxygen();
  ASSERT_TRUE(review);
  settleAndAdvance(0.7);
  const auto& board = review->waveBoardView();
  ASSERT_EQ(board->dataSource().size(), 1u);
  ASSERT_EQ(board->itemSizes().size(), 1u);
  // A width taken from a single sample would hardly be visible, so the page gets the shortest
  // width allowed.
  EXPECT_EQ(board->itemSizes()[0].width, KSWaveBoardView::kShortestPage);
  EXPECT_EQ(review->dataContentView()->firstValueLabel()->text(), "98 %");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/oxygen_review_one_sample.png", {16, 200}));

  // The dot is drawn in the middle of its page, in the line's colour.
  auto cell = std::dynamic_pointer_cast<KSBloodOxygenWaveDisplayCell>(
      board->collectionView()->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(0, 0)));
  ASSERT_TRUE(cell);
  // The height comes from the drawn series itself, so the check holds if the vertical scale
  // changes.
  const double y = cell->bloodOxygenWaveLayer()->series()->pointAt(0).y;
  auto picture = kit::snapshotView(*cell->canvasPaintingView(), 1);
  // The point's coordinates serve as pixel indexes, which needs a picture with one pixel to a
  // point.
  const kit::Color c = picture->pixelAt(static_cast<int>(KSWaveBoardView::kShortestPage / 2), static_cast<int>(y));
  // Blue alone would also pass on a white background; the low red rules that out.
  EXPECT_GT(c.blue(), 0.5);
  EXPECT_LT(c.red(), 0.3);
}

// A business failure shows no message and leaves the review without a list, so coming back to it
// sends the query again.
TEST_F(WaveReviewsTest, AnEmptyHistoryIsAskedForOnceAndAFailedOneAgainNextTime) {
  replyToQueries("xd", kstest::FakeReply::envelope(false, 500));
  openHistoryHome(kKSHealthCheckTypeECG);
  settleAndAdvance(1);
  EXPECT_EQ(queryRequests().size(), 1u);
  EXPECT_EQ(homeMessage(), "");
  home->changeReviewTypeToIndex(kKSHealthCheckTypeBloodPressure);
  settleAndAdvance(1);
  home->changeReviewTypeToIndex(kKSHealthCheckTypeECG);
  settleAndAdvance(1);
  size_t ecgQueries = 0;
  // Blood pressure has sent a query of its own in between, so only "xd" is counted: the failed one
  // and the one on return make 2. Each true comparison adds 1.
  for (const auto& r : queryRequests()) ecgQueries += r.field("dataType") == "xd";
  EXPECT_EQ(ecgQueries, 2u);
}

// A second showing must not send another query while the first is still unanswered. There is no
// list yet at that moment, so an empty list alone cannot be the sign to ask.
TEST_F(WaveReviewsTest, AWaveReviewShownAgainWhileItsFirstPageLoadsAsksOnce) {
  struct Case {
    KSHealthCheckType type;
    const char* dataType;
    // A function and not a pointer, because the review can be fetched only after the case has
    // opened the home.
    std::function<std::shared_ptr<KSHealthReviewBaseViewController>()> review;
  } cases[] = {
      {kKSHealthCheckTypeBloodOxygen, "xo", [this] { return oxygen(); }},
      {kKSHealthCheckTypeECG, "xd", [this] { return ecg(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataType);
    // The reply is held under the data type's name until release() is called with the same name.
    replyToQueries(c.dataType, recordArray(kit::Value::array()).heldAs(c.dataType));
    // Clears what the case before has sent, so that waiting for one request means this case's own.
    server->clearRequests();
    openHistoryHome(c.type);
    ASSERT_TRUE(server->waitForRequests(1));
    auto review = c.review();
    ASSERT_TRUE(review);
    // Brought to the front again, as the type menu does, while the first page is held.
    review->didMoveToParentViewController(home.get());
    // Gives a wrong second query time to go out before the held reply is released.
    ui->advance(1);
    server->release(c.dataType);
    settleAndAdvance();
    size_t asked = 0;
    for (const auto& request : queryRequests()) asked += request.field("dataType") == c.dataType;
    EXPECT_EQ(asked, 1u);
    popHistoryHome();
    settle();
  }
}

}  // namespace
