/*
 * Exercises a reporter that stores failed requests as database rows and uploads them later,
 * deleting a row once the server accepts it. Reports enter through the fixture's store helper, and
 * uploads begin either from the reporter's timer or from a direct submit call. The tests then
 * count posts at the server against rows still stored. The reporter is a shared instance, so its
 * timer, interval and pending uploads carry over from one call to the next within a test.
 */
#include <gtest/gtest.h>

#include "core/KSDBManager.h"
#include "core/KSErrorReportModel.h"
#include "core/KSUserModel.h"
#include "core_test.h"
#include "kit/runtime/timer.h"

namespace {

using kit::Value;
using kstest::FakeReply;

class KSErrorReportModelTest : public kstest::CoreTest {
 protected:
  std::shared_ptr<KSErrorReportModel> reporter() { return KSErrorReportModel::sharedInstance(); }
  // The text ends both the address and the one posted parameter, so a test can tell which report
  // was uploaded.
  void store(const std::string& what) {
    ASSERT_TRUE(reporter()->cacheErrorReportWithInterfaceTypeText(server->baseURL() + "/x/" + what, {{"what", what}},
                                                                  kit::Error::make("NSURLErrorDomain", -1001, "超时")));
  }
  // Advances the clock and lets the uploads it started finish.
  void advance(double seconds) {
    fastForwardBy(seconds);
    settle();
  }
  size_t uploads() { return server->requestsTo(pathOf(Api::ErrorReport)).size(); }
};

// The wait grows by half after a pass that found rows, whether or not the uploads worked: 300 s,
// then 450 s, then 675 s. Checking 0.1 s before each deadline pins the moment of the pass.
TEST_F(KSErrorReportModelTest, TheTimerWaitsLongerAfterEveryPassThatFoundReportsAndStopsOnAnEmptyPass) {
  server->setReply(pathOf(Api::ErrorReport), FakeReply::envelope(false, 1000));  // uploads fail: rows stay
  store("a");
  store("b");
  reporter()->startReportCachedErrors();
  advance(299.9);
  EXPECT_EQ(uploads(), 0u);
  advance(0.1);  // 300 s
  EXPECT_EQ(uploads(), 2u);
  EXPECT_EQ(reporter()->errorReportsCount(), 2);
  advance(449.9);
  EXPECT_EQ(uploads(), 2u);
  // Swapped in just before the second pass, so the same two rows are posted again and this time
  // removed.
  server->setReply(pathOf(Api::ErrorReport), FakeReply::envelope(true));
  advance(0.1);  // 450 s later
  EXPECT_EQ(uploads(), 4u);
  EXPECT_EQ(reporter()->errorReportsCount(), 0);
  EXPECT_DOUBLE_EQ(reporter()->reportSubmitTimeInterval, 675.0);
  advance(675);  // finds none: stops for the rest of the run
  EXPECT_FALSE(reporter()->timer());
  // Storing a report does not restart a stopped timer, so this row stays without being uploaded.
  store("c");
  advance(100000);
  EXPECT_EQ(uploads(), 4u);
  EXPECT_EQ(reporter()->errorReportsCount(), 1);
}

TEST_F(KSErrorReportModelTest, AReportIsUploadedWithItsFieldsAndDeletedOnSuccess) {
  KSUserModel::currentUser()->accountId = Value("31");
  store("a");
  reporter()->startReportCachedErrors();
  advance(300);
  auto reqs = server->requestsTo(pathOf(Api::ErrorReport));
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  // These values are checked for presence first; the ones the test can predict are compared below.
  for (const char* key : {"appVersion", "type", "device", "system", "netWorkType", "reportTimeStamp", "urlText",
                          "callbackErrorDescription"})
    EXPECT_TRUE(r.has(key)) << key;
  EXPECT_EQ(r.field("appVersion"), "1.2.0");
  EXPECT_EQ(r.field("urlText"), server->baseURL() + "/x/a");
  EXPECT_EQ(r.field("postParameter[what]"), "a");
  EXPECT_EQ(r.field("accountId"), "31");
  EXPECT_EQ(r.field("reportTimeStamp"), "2015-03-08 10:00:00");
  EXPECT_EQ(reporter()->errorReportsCount(), 0);
}

TEST_F(KSErrorReportModelTest, AReportUnderUploadIsNotPostedAgain) {
  server->setReply(pathOf(Api::ErrorReport), FakeReply::envelope(true));
  store("a");
  reporter()->reportsSubmit();
  // The first upload has not been answered yet and its row still exists, so the reporter must
  // remember what is under way to avoid a second post.
  reporter()->reportsSubmit();
  settle();
  EXPECT_EQ(uploads(), 1u);
  EXPECT_EQ(reporter()->errorReportsCount(), 0);
}

TEST_F(KSErrorReportModelTest, APassPostsAFewReportsAtATimeAndTheRestAfterThem) {
  // The delay keeps replies open long enough for uploads to overlap; otherwise the peak count
  // below would say little.
  server->setReply(pathOf(Api::ErrorReport), FakeReply::envelope(true).after(0.05));
  for (int i = 0; i < 10; ++i) store(std::to_string(i));
  reporter()->reportsSubmit();
  reporter()->reportsSubmit();  // queued reports are not queued twice
  waitFor([&] { return reporter()->errorReportsCount() == 0; });
  settle();
  EXPECT_EQ(uploads(), 10u);
  // At most four run together, and at least two shows that they are not sent strictly one by one.
  EXPECT_LE(server->mostAtOnce(), 4u);
  EXPECT_GE(server->mostAtOnce(), 2u);
}

TEST_F(KSErrorReportModelTest, StoredRowsCarryAMillisecondTimeStampAndNetworkFacts) {
  // An empty address is refused and leaves no row, which the single row counted at the end
  // confirms.
  EXPECT_FALSE(reporter()->cacheErrorReportWithInterfaceTypeText("", Value::object(), kit::Error{}));
  clock().set(kstest::kDefaultStart + 1.042);
  auto reachability = KSNetController::sharedInstance()->serverReachablility();
  // The text before a probe has been set differs from the "Unknown" expected for WWAN, so the two
  // must not be merged.
  EXPECT_EQ(reporter()->deviceInfoDict()["netWorkType"], "Unknow");
  struct Case {
    kit::ReachabilityStatus status;
    const char* text;
  } cases[] = {{kit::ReachabilityStatus::NotReachable, "NotReachable"},
               {kit::ReachabilityStatus::ReachableViaWiFi, "WiFi"},
               {kit::ReachabilityStatus::ReachableViaWWAN, "Unknown"}};
  for (const auto& c : cases) {
    // The status is captured by value because the probe can outlive this round of the loop.
    reachability->setProbe([s = c.status](const std::string&) { return s; });
    runUntilIdle();
    EXPECT_EQ(reporter()->deviceInfoDict()["netWorkType"], c.text);
  }
  store("a");
  auto rows = KSDBManager::sharedInstance()->queryTable(KSErrorReportModel::tableName());
  ASSERT_EQ(rows.size(), 1u);
  // Milliseconds follow the seconds without a separator and keep their leading zero: 1.042 s past
  // the start gives "01" and then "042".
  EXPECT_EQ(rows[0]["timeStamp"], "2015-03-08 10:00:01042");
  EXPECT_TRUE(rows[0]["errorNumber"].is_number_integer());
}

}  // namespace
