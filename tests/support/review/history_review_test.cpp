/*
 * Runs the history screens against scripted server replies. SetUp signs a member in, builds the
 * window and navigation, and installs one responder that looks each record query up in
 * queryReplies_; the reply methods change that list, even after a screen is open. Opening, popping
 * and tapping go through the UI driver, which has to be advanced for animations to finish. The
 * list is shared with the server's threads, so both sides take the same mutex.
 */
#include "review/history_review_test.h"

#include <mutex>
#include <optional>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"

namespace kstest {

namespace {
// Replies are chosen on the server's threads.
std::mutex gRepliesMutex;
}  // namespace

void HistoryReviewTest::SetUp() {
  CoreTest::SetUp();
  KSUserModel::currentUser()->accountId = kit::Value(kAccountId);
  KSUserModel::currentUser()->accountCode = kit::Value("KS0001");
  window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  auto root = std::make_shared<kit::ViewController>();
  root->setTitle("健康检测");
  nav = std::make_shared<kit::NavigationController>(root);
  kit::setRootViewController(window, nav);
  ui = std::make_unique<UIDriver>(window);
  runUntilIdle();
  installResponder();
}

void HistoryReviewTest::TearDown() {
  // Work still in flight is let finish while the screens and window exist; they are then released
  // from the inside out.
  settle();
  home.reset();
  ui.reset();
  nav.reset();
  window.reset();
  CoreTest::TearDown();
}

void HistoryReviewTest::installResponder() {
  server->setResponder(pathOf(Api::RecordList), [this](const RecordedRequest& request) {
    std::lock_guard lock(gRepliesMutex);
    std::string key = request.field("dataType");
    // Glucose queries share one data type, so the period is joined to the key: type "fasting"
    // looks up "xtType:fasting", the key replyToGlucoseQueries() stores.
    if (key == "xtType") key += ":" + request.field("type");
    for (const auto& [dataType, reply] : queryReplies_)
      if (dataType == key) return reply;
    // A query nobody scripted gets an empty page, not an error.
    return health::historyPage(kit::Value::array(), 0);
  });
}

void HistoryReviewTest::replyToQueries(const std::string& dataType, FakeReply reply) {
  std::lock_guard lock(gRepliesMutex);
  // Any earlier reply for the key is removed first; the responder takes the first match, so the
  // old one would otherwise win.
  std::erase_if(queryReplies_, [&](const auto& r) { return r.first == dataType; });
  queryReplies_.emplace_back(dataType, std::move(reply));
}

void HistoryReviewTest::replyToGlucoseQueries(const std::string& period, FakeReply reply) {
  replyToQueries("xtType:" + period, std::move(reply));
}

void HistoryReviewTest::replyToAdvice(FakeReply reply) {
  server->setReply(pathOf(Api::RecordAdvice), std::move(reply));
}

std::shared_ptr<KSReviewHomeCheckResultVC> HistoryReviewTest::openHistoryHome(KSHealthCheckType type, bool showGuide) {
  if (!showGuide) {
    auto guide = KSDataHelper::sharedInstance()->guideControlModel();
    // Must come before the home is created and pushed, so that the guide already counts as seen
    // when the screen appears.
    guide->guidePageDataModel()->changeValueAs(
        true, KSViewGuidePageControlModel::guideKeyForClass("KSReviewHomeCheckResultVC"));
  }
  home = KSReviewHomeCheckResultVC::initWithItemReviewType(type);
  home->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(home, true);
  ui->advance(1);
  return home;
}

void HistoryReviewTest::popHistoryHome() {
  nav->popViewControllerAnimated(true);
  ui->advance(1);
  // The fixture's hold is dropped after the pop animation; settling and advancing again lets work
  // left over from the screen run out.
  home.reset();
  settle();
  ui->advance(1);
}

void HistoryReviewTest::settleAndAdvance(double seconds) {
  settle();
  ui->advance(seconds);
  // A second round, because the animations just run may have sent new requests, whose replies may
  // start animations in turn.
  settle();
  ui->advance(seconds);
}

bool HistoryReviewTest::tapChartPoint(BrokenLineChart& chart, long index) {
  auto targets = chart.calloutView();
  // Tags run from the newest point and index from the oldest: with 7 positions, index 0 is tag 6
  // and index 6 is tag 0.
  const long tag = static_cast<long>(chart.coordinateXAxis().size()) - 1 - index;
  std::optional<BrokenLineCalloutButton> found;
  // No break here: with several lines at one position the last match is kept, which is the
  // front-most target.
  for (const auto& button : targets->buttons())
    if (button.tag == tag) found = button;
  if (!found) {
    ADD_FAILURE() << "no tap target at x position " << index;
    return false;
  }
  // Frames must be up to date before the centre is converted to window coordinates.
  window->layoutIfNeeded();
  const kit::Point p = targets->convertPointToWindow(found->center());
  // Checks that a real touch would land on the targets, so a covered or scrolled-off point fails
  // here with a dump of the screen.
  if (window->hitTest(p) != targets) {
    ADD_FAILURE() << "the touch at " << p << " misses the chart's tap targets\n" << ui->describe();
    return false;
  }
  ui->tapAt(p);
  return true;
}

std::vector<RecordedRequest> HistoryReviewTest::queryRequests() { return server->requestsTo(pathOf(Api::RecordList)); }
std::vector<RecordedRequest> HistoryReviewTest::adviceRequests() {
  return server->requestsTo(pathOf(Api::RecordAdvice));
}

kit::Value HistoryReviewTest::queryJson(const RecordedRequest& request) {
  return kit::readJson(request.field("queryJson"));
}

}  // namespace kstest
