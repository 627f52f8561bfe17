/*
 * Drives the blood pressure page of the history home against scripted server replies and checks
 * what reaches the screen. A test queues a page of records and an advice reply, opens the home on
 * the blood pressure type and lets the work settle. It then reads the controller's labels, frames
 * and chart arrays, and the requests the server received. The server, the home and the request
 * helpers are shared state from the base fixture, so a reply has to be queued before the home is
 * opened or switched to the type that will ask for it.
 */
#include <gtest/gtest.h>

#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "records/KSBloodPressureReviewViewController.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "review/history_review_test.h"
#include "ui/golden.h"

namespace {

using kit::Value;
namespace health = kstest::health;

class KSBloodPressureReviewTest : public kstest::HistoryReviewTest {
 protected:
  // Three records, newest first, as the service lists them.
  void replyWithThreeRecords() {
    // Only record 31 has a risk text and level, so a badge on the screen can only have come from
    // it. The order matters, because the board takes its values from the head of the list.
    replyToQueries("xy", health::historyPage(Value::array({
                             health::bloodPressureRecord(31, "2015-03-08 08:30:45", 150, 95, 80, "血压偏高", "Medium"),
                             health::bloodPressureRecord(30, "2015-03-07 20:10:00", 128, 84, 72),
                             health::bloodPressureRecord(29, "2015-03-06 07:45:12", 118, 76, 68),
                         })));
    replyToAdvice(health::advice("血压偏高", "Medium",
                                 {{"饮食建议", "减少食盐摄入，每日不超过6克。"}, {"运动建议", "每周快走五次。"}}));
  }
  std::shared_ptr<KSBloodPressureReviewViewController> review() { return home->bloodPressureReviewVC(); }
  // Channels are compared within 1e-6, so rounding in a computed colour does not fail the check.
  // Alpha is not compared.
  static bool sameColor(const kit::Color& a, const kit::Color& b) {
    return std::abs(a.red() - b.red()) < 1e-6 && std::abs(a.green() - b.green()) < 1e-6 &&
           std::abs(a.blue() - b.blue()) < 1e-6;
  }
};

TEST_F(KSBloodPressureReviewTest, TheNewestRecordFillsTheBoardWithItsBadgeAndAdvice) {
  replyWithThreeRecords();
  openHistoryHome(kKSHealthCheckTypeBloodPressure);
  settleAndAdvance();
  auto screen = review();
  auto board = screen->dataContentView();
  EXPECT_EQ(board->firstValueLabel()->text(), "150 mmHg");
  EXPECT_EQ(board->secondValueLabel()->text(), "95 mmHg");
  EXPECT_EQ(board->thirdValueLabel()->text(), "80 BPM");
  EXPECT_FALSE(screen->stateButton()->isHidden());
  EXPECT_EQ(screen->stateButton()->titleForState(kit::ControlStateNormal), "血压偏高");
  // The expected colour is worked out from the same 150 and 95 as the board shows, so the test
  // follows the colour model if its thresholds change.
  EXPECT_TRUE(sameColor(screen->stateButton()->layer()->borderColor(),
                        KSHealthDataStateColorControlModel::fetchBloodPressColorWithSystolic(150, 95)));
  // The newest record asked for its advice by its identifier.
  auto advice = adviceRequests();
  // Three records were listed but advice is fetched for the shown one only.
  ASSERT_EQ(advice.size(), 1u);
  EXPECT_EQ(advice[0].field("recordId"), "31");
  EXPECT_EQ(advice[0].field("dataType"), "xy");
  // The advice page is green and the chart shows the year.
  EXPECT_EQ(screen->suggestionWebView()->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"),
            "#2aca6b");
  // The text is markup: the brackets make sure 2015 is the whole content of an element and not
  // part of a longer date.
  EXPECT_NE(screen->brokenLineChartView()->loadMoreText().find(">2015<"), std::string::npos);
  // The lines run oldest to newest: the first record is the rightmost point.
  EXPECT_EQ(screen->sysDataArray(), (std::vector<Value>{"118", "128", "150"}));
  // The three arrays run in parallel: the last index of each belongs to record 31, giving 150, 95
  // and 80.
  EXPECT_EQ(screen->disDataArray(), (std::vector<Value>{"76", "84", "95"}));
  EXPECT_EQ(screen->pulseDataArray(), (std::vector<Value>{"68", "72", "80"}));
  // The axis label drops the seconds and breaks after the space, so 08:30:45 is shown as 08:30 on
  // a second line.
  EXPECT_EQ(screen->xAxisArray().back(), "2015-03-08 \n08:30");
  // One request: page 1 of 20.
  auto queries = queryRequests();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].field("dataType"), "xy");
  EXPECT_EQ(queryJson(queries[0]), Value({{"pageSize", 20}, {"currentPage", 1}}));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/records/golden/blood_pressure_review.png", {16, 200}));
}

TEST_F(KSBloodPressureReviewTest, TheLegendAndTheChartStandWhereTheScreenPutsThem) {
  openHistoryHome(kKSHealthCheckTypeBloodPressure);
  settleAndAdvance();
  auto screen = review();
  auto legend = screen->unitIndicatorView();
  EXPECT_EQ(legend->frame(), kit::Rect(0, 140, 320, 44));
  std::vector<double> imageXs, labelXs;
  for (const auto& sub : legend->subviews()) {
    if (std::dynamic_pointer_cast<kit::ImageView>(sub)) imageXs.push_back(sub->frame().x());
    if (auto label = std::dynamic_pointer_cast<kit::Label>(sub)) labelXs.push_back(sub->frame().x());
  }
  EXPECT_EQ(imageXs, (std::vector<double>{26, 126, 226}));
  ASSERT_EQ(labelXs.size(), 3u);
  // A label starts 3 points after its 16 point wide image: 26 + 16 + 3 = 45.
  EXPECT_EQ(labelXs[0], 26 + 16 + 3);
  // The chart keeps to the bottom of the screen, 280 high on the 4-inch screen.
  screen->view()->layoutIfNeeded();
  EXPECT_EQ(screen->view()->frame(), kit::Rect(0, 44, 320, 504 - 44));
  EXPECT_EQ(screen->brokenLineChartView()->frame(), kit::Rect(0, 460 - 280, 320, 280));
  // The page control ends at 110 + 30 = 140, exactly where the legend begins.
  EXPECT_EQ(screen->pageControl()->frame(), kit::Rect(0, 110, 320, 30));
  EXPECT_TRUE(screen->stateButton()->isHidden());  // nothing shown yet
}

TEST_F(KSBloodPressureReviewTest, AFailedRefreshShowsNothingAndTheNextShowingRetries) {
  // The half second delay keeps the request open long enough to see the HUD before the connection
  // drops.
  replyToQueries("xy", kstest::FakeReply::dropped().after(0.5));
  openHistoryHome(kKSHealthCheckTypeBloodPressure);
  // The first showing covers the screen while the page loads.
  EXPECT_EQ(kit::ProgressHUD::allHUDsForView(review()->view()).size(), 1u);
  settleAndAdvance();
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(review()->view()).empty());
  EXPECT_EQ(queryRequests().size(), 1u);
  EXPECT_TRUE(review()->drawnRecords().empty());
  EXPECT_TRUE(review()->stateButton()->isHidden());
  EXPECT_FALSE(kit::TopBarMessage::currentMessageInView(home->view()));

  replyWithThreeRecords();
  home->changeReviewTypeToIndex(kKSHealthCheckTypeTemperature);
  home->changeReviewTypeToIndex(kKSHealthCheckTypeBloodPressure);
  settleAndAdvance();
  // The three requests are the failed blood pressure query, the one for temperature and the retry.
  EXPECT_EQ(server->requestsTo(pathOf(Api::RecordList)).size(), 3u);  // blood pressure again, and temperature
  EXPECT_EQ(review()->drawnRecords().size(), 3u);
  // Filled now: another showing asks for nothing.
  home->changeReviewTypeToIndex(kKSHealthCheckTypeBloodPressure);
  settleAndAdvance();
  // The count covers the queries of both types, so it stays at 3 if the filled page asks for
  // nothing.
  EXPECT_EQ(queryRequests().size(), 3u);
}

}  // namespace
