/*
 * Checks blood glucose records: posting one, listing the history by measuring period, and asking
 * for the latest level. The model keeps a separate cache for each of the periods random, hour2 and
 * fasting, and a successful refresh or load-more replaces the one it asked for. Tests queue
 * replies, call the model, run settle(), and then compare the request fields, the block's
 * arguments and the caches. Where a test makes earlier requests to the same path, it clears them
 * first, since onlyRequestTo expects a single one.
 */
#include <gtest/gtest.h>

#include "records/KSBloodGlucoseDataModel.h"
#include "records_test.h"

namespace {

using kit::Value;
namespace health = kstest::health;

class KSBloodGlucoseDataModelTest : public kstest::RecordsTest {
 protected:
  // Made anew for each test, so the caches start out empty. One test releases it early, which is
  // why it is held by a shared pointer.
  std::shared_ptr<KSBloodGlucoseDataModel> model = std::make_shared<KSBloodGlucoseDataModel>();

  // Makes count records of one period with ids from 100 and one day apart: a count of 2 gives ids
  // 100 and 101 on 2015-03-01 and 2015-03-02. The day is a single digit after a fixed "0", so
  // count must stay at 9 or below.
  static Value records(const char* period, int count) {
    Value list = Value::array();
    for (int i = 0; i < count; ++i)
      list.push_back(health::glucoseRecord(100 + i, "2015-03-0" + std::to_string(i + 1) + " 07:00:00", 5.5, period));
    return list;
  }
};

// The period goes in as a number and out as text: 0 is random, 1 is hour2 and 2 is fasting. The
// last argument, true, has the model ask for advice once the record is saved.
TEST_F(KSBloodGlucoseDataModelTest, APostSendsThePeriodTextOfItsNumber) {
  struct Case {
    int64_t number;
    const char* period;
  } cases[] = {{0, "random"}, {1, "hour2"}, {2, "fasting"}};
  for (const auto& c : cases) {
    // The loop shares one server, so without this the second round would find two posts.
    server->clearRequests();
    // Each round saves under its own id, 60, 61 or 62. The advice request must carry that same id,
    // which shows that it comes from this round's reply and not from an earlier one.
    server->enqueue(postPath(), health::savedRecord(60 + c.number));
    server->enqueue(advicePath(), health::advice("血糖正常", "low"));
    Replied out;
    model->postBloodGlucoseData("6.2", "2015-03-08 09:00:00", c.number, "mmol/L", out.block(), true);
    settle();
    auto req = onlyRequestTo(postPath());
    EXPECT_EQ(req.field("dataType"), "xt") << c.period;
    EXPECT_EQ(dataJson(req), Value({{"sugar", "6.2"},
                                    {"sugarUnit", "mmol/L"},
                                    {"sugarType", c.period},
                                    {"createTime", "2015-03-08 09:00:00"}}));
    auto advice = onlyRequestTo(advicePath());
    EXPECT_EQ(advice.field("dataType"), "xt");
    EXPECT_EQ(advice.field("recordId"), std::to_string(60 + c.number));
    // Two requests are made, the post and the advice, but the caller hears back once.
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.error);
  }
}

// Numbers on both sides of the valid range 0 to 2 are refused before anything is sent. The caller
// still gets exactly one answer, an error.
TEST_F(KSBloodGlucoseDataModelTest, AnUnknownPeriodPostsNothingAndReportsAnError) {
  for (int64_t number : {3, -1}) {
    Replied out;
    model->postBloodGlucoseData("6.2", "2015-03-08 09:00:00", number, "mmol/L", out.block(), true);
    EXPECT_EQ(out.calls, 0);  // on a later turn, as a request's answer would come
    settle();
    ASSERT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, "ERROR");
    EXPECT_EQ(out.error->localizedDescription, "血糖测量时段不正确");
  }
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(KSBloodGlucoseDataModelTest, ARefreshAsksForOnePeriodAndFillsOnlyItsCache) {
  // Fills the random cache first, so the test can see that the fasting refresh leaves it alone.
  // The null block shows that a caller may refresh without wanting an answer.
  server->enqueue(queryPath(), health::historyPage(records("random", 1)));
  model->refreshHistoryBloodGlucoseDataWithType("random", nullptr);
  settle();
  server->clearRequests();
  // The second argument, 3, is the total page count that the model is expected to keep,
  // independent of the two records on this page.
  server->enqueue(queryPath(), health::historyPage(records("fasting", 2), 3));
  Listed<KSBloodGlucoseDataModel> out;
  model->refreshHistoryBloodGlucoseDataWithType("fasting", out.block());
  settle();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("recordType"), "history");
  // History queries use "xtType" with the period in "type", while posts, advice and the latest
  // query use "xt".
  EXPECT_EQ(req.field("dataType"), "xtType");
  EXPECT_EQ(req.field("type"), "fasting");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  EXPECT_EQ(queryJson(req), Value({{"pageSize", 20}, {"currentPage", 1}}));

  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(model->fastingCacheData, out.records);
  EXPECT_EQ(model->randomCacheData.size(), 1u);
  EXPECT_TRUE(model->hour2CacheData.empty());
  EXPECT_EQ(model->totalPageCount, 3);
  EXPECT_EQ(model->cachedDataForType("fasting"), out.records);
  // A known period without records gives an empty list, not a missing one; only an unknown period
  // gives no value.
  EXPECT_EQ(model->cachedDataForType("hour2"), KSBloodGlucoseDataModel::Records());
  const auto& r = *out.records[0];
  EXPECT_EQ(r.glucoseValue, "5.5");
  EXPECT_EQ(r.glucoseUnit, "mmol/L");
  EXPECT_EQ(r.measureType, "fasting");
  EXPECT_EQ(r.recordId, "100");
  EXPECT_EQ(r.measureTime, "2015-03-01 07:00:00");
  EXPECT_EQ(r.adviceModel->riskDescription, "血糖正常");
}

TEST_F(KSBloodGlucoseDataModelTest, ALoadMoreAsksForTheWindowAndReplacesThePeriod) {
  server->enqueue(queryPath(), health::historyPage(records("hour2", 3)));
  model->refreshHistoryBloodGlucoseDataWithType("hour2", nullptr);
  settle();
  server->clearRequests();
  server->enqueue(queryPath(), health::historyPage(records("hour2", 1)));
  Listed<KSBloodGlucoseDataModel> out;
  // The window starts seven days before the given date: -3 - 7 = -10. It ends today rather than
  // seven days after the date, which would be day 4, in the future.
  model->loadMoreHistoryBloodGlucoseDataWithType("hour2", NSDateAddition::offsetDay(kit::Date::now(), -3), out.block());
  settle();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("type"), "hour2");
  EXPECT_EQ(queryJson(req),
            Value({{"pageSize", 5000}, {"currentPage", 1}, {"startTime", dayText(-10)}, {"endTime", dayText(0)}}));
  EXPECT_EQ(out.records.size(), 1u);
  // One record and not four: the reply replaces the three cached before instead of being added to
  // them.
  EXPECT_EQ(model->hour2CacheData.size(), 1u);
}

// The period text is passed on to the server unchecked, unlike the number in a post. The caller
// gets both records, but no cache takes them, and asking for that period's cache gives no value at
// all.
TEST_F(KSBloodGlucoseDataModelTest, AnUnknownPeriodTextIsListedButStoredNowhere) {
  server->enqueue(queryPath(), health::historyPage(records("random", 2)));
  Listed<KSBloodGlucoseDataModel> out;
  model->refreshHistoryBloodGlucoseDataWithType("night", out.block());
  settle();
  EXPECT_EQ(onlyRequestTo(queryPath()).field("type"), "night");
  ASSERT_EQ(out.calls, 1);
  EXPECT_EQ(out.records.size(), 2u);
  EXPECT_TRUE(model->randomCacheData.empty());
  EXPECT_TRUE(model->hour2CacheData.empty());
  EXPECT_TRUE(model->fastingCacheData.empty());
  EXPECT_FALSE(model->cachedDataForType("night"));
}

// The caller gets the error with its reason "noRecord", and the two records from the earlier
// refresh stay, so a failed load-more does not empty the list.
TEST_F(KSBloodGlucoseDataModelTest, AFailureKeepsTheCaches) {
  server->enqueue(queryPath(), health::historyPage(records("random", 2)));
  model->refreshHistoryBloodGlucoseDataWithType("random", nullptr);
  settle();
  server->enqueue(queryPath(), health::noRecord());
  Listed<KSBloodGlucoseDataModel> out;
  model->loadMoreHistoryBloodGlucoseDataWithType("random", kit::Date::now(), out.block());
  settle();
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->failureReason, "noRecord");
  EXPECT_EQ(model->randomCacheData.size(), 2u);
}

// The latest query covers all periods, so it sends no "type". The reply fills the model's own
// advice, where "High" ranks as 3.
TEST_F(KSBloodGlucoseDataModelTest, TheLatestQueryUsesTheRecordCode) {
  server->enqueue(queryPath(), health::latestLevel("High"));
  Completed out;
  model->fetchLasetHealthDataWithFinishedBlock(out.block());
  settle();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("dataType"), "xt");
  EXPECT_EQ(req.field("recordType"), "lastest");
  EXPECT_FALSE(req.has("type"));
  EXPECT_EQ(queryJson(req), Value({{"pageSize", 5000}, {"currentPage", 1}}));
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(model->adviceModel->riskNumerical(), 3);
}

TEST_F(KSBloodGlucoseDataModelTest, AModelReleasedBeforeItsReplyListsNothing) {
  // A standing reply rather than a queued one, because two requests to the same path are waiting
  // for it.
  server->setReply(queryPath(), health::historyPage(records("random", 2)));
  Listed<KSBloodGlucoseDataModel> refreshed, loaded;
  model->refreshHistoryBloodGlucoseDataWithType("random", refreshed.block());
  model->loadMoreHistoryBloodGlucoseDataWithType("random", kit::Date::now(), loaded.block());
  // Released after both calls but before either reply. Each block is still called once, without an
  // error, but with an empty list even though the server sent two records.
  model.reset();
  settle();
  for (auto* out : {&refreshed, &loaded}) {
    EXPECT_EQ(out->calls, 1);
    EXPECT_FALSE(out->error);
    EXPECT_TRUE(out->records.empty());
  }
}

}  // namespace
