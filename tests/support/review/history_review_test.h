#pragma once
// The history screens' fixture: a signed-in member, the fake server standing
// in for the service (replies scripted with the record builders of
// server/health_replies.h), a key window with a navigation controller, and
// the health-history home pushed on it, opened on a type.
#include <memory>
#include <string>
#include <vector>

#include "core/core_test.h"
#include "kit/controllers/navigation_controller.h"
#include "records/KSHealthCheckType.h"
#include "records/KSReviewHomeCheckResultVC.h"
#include "server/health_replies.h"
#include "ui/BrokenLineChart.h"
#include "ui/ui_driver.h"

namespace kstest {

class HistoryReviewTest : public CoreTest {
 protected:
  static constexpr const char* kAccountId = "1024";

  void SetUp() override;
  void TearDown() override;

  // Pushes the home opened on `type` and lets the push and the type
  // transition finish. Its guide is marked as seen unless `showGuide`.
  std::shared_ptr<KSReviewHomeCheckResultVC> openHistoryHome(KSHealthCheckType type, bool showGuide = false);
  // Pops the home and drops the fixture's hold on it.
  void popHistoryHome();
  // Waits for the replies in flight, then runs the animations out.
  void settleAndAdvance(double seconds = 1);
  // Taps the middle of the chart's tap target at x position `index`
  // (0 = oldest): the front-most of the lines' targets there. Fails the test
  // (false) when there is none or the touch would go elsewhere.
  bool tapChartPoint(BrokenLineChart& chart, long index);

  // The record query (API 9) and advice (API 8) requests so far.
  std::vector<RecordedRequest> queryRequests();
  std::vector<RecordedRequest> adviceRequests();
  static kit::Value queryJson(const RecordedRequest& request);
  // Scripts every record query with `reply` for the data type, and the
  // glucose query per period ("random", "fasting", "hour2").
  void replyToQueries(const std::string& dataType, FakeReply reply);
  void replyToGlucoseQueries(const std::string& period, FakeReply reply);
  void replyToAdvice(FakeReply reply);

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<kit::NavigationController> nav;
  std::shared_ptr<KSReviewHomeCheckResultVC> home;
  std::unique_ptr<UIDriver> ui;

 private:
  void installResponder();
  std::vector<std::pair<std::string, FakeReply>> queryReplies_;
};

}  // namespace kstest
