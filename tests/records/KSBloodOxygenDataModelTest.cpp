/*
 * Checks blood oxygen records: posting the measured series as hex text, listing the history and
 * asking for the latest level. Unlike glucose there is one cache for all records, and a history
 * reply is a plain array instead of a page object. Each test queues its reply, calls the model and
 * runs settle() before it compares the request, the block's arguments and the cache.
 */
#include <gtest/gtest.h>

#include "records/KSBloodOxygenDataModel.h"
#include "records_test.h"

namespace {

using kit::Value;
namespace health = kstest::health;

class KSBloodOxygenDataModelTest : public kstest::RecordsTest {
 protected:
  // A shared pointer that the last test resets while a request is open; every test gets its own
  // model.
  std::shared_ptr<KSBloodOxygenDataModel> model = std::make_shared<KSBloodOxygenDataModel>();
};

// Every byte becomes two lower-case digits with its leading zero kept: 0x05, 0xff gives "05ff" and
// 0x4B, 0x0a gives "4b0a". Without the zero the byte borders would be lost. An empty series is
// sent as an empty string, not left out.
TEST_F(KSBloodOxygenDataModelTest, APostSendsTheSeriesAsLowercaseHex) {
  server->enqueue(postPath(), health::savedRecord(31));
  Replied out;
  model->postBloodOxygenData({0x05, 0xff}, {0x4B, 0x0a}, {}, "2015-03-08 09:00:00", out.block(), false);
  settle();
  auto req = onlyRequestTo(postPath());
  EXPECT_EQ(req.field("dataType"), "xo");
  EXPECT_EQ(
      dataJson(req),
      Value({{"oxygenValue", "05ff"}, {"prValue", "4b0a"}, {"piValue", ""}, {"createTime", "2015-03-08 09:00:00"}}));
  EXPECT_EQ(out.calls, 1);
  // The last argument was false, so saving the record is not followed by an advice request.
  EXPECT_EQ(server->requestsTo(advicePath()).size(), 0u);

  server->enqueue(postPath(), health::savedRecord(32));
  server->enqueue(advicePath(), health::advice("血氧正常", "low"));
  model->postBloodOxygenData({0x62}, {0x48}, {0x01}, "2015-03-08 09:05:00", out.block(), true);
  settle();
  // The requests were not cleared in between, so finding a single advice request also shows that
  // the first post made none. The model keeps the id of the latest saved record, 32.
  EXPECT_EQ(onlyRequestTo(advicePath()).field("dataType"), "xo");
  EXPECT_EQ(model->recordId, "32");
}

// The times are sent as empty strings, not left out, and "seconds" is a form field of its own
// beside the query JSON. A change that moves it inside would fail both checks.
TEST_F(KSBloodOxygenDataModelTest, TheRefreshSendsEmptyTimesAndTwentyWithSecondsOutside) {
  server->enqueue(queryPath(), health::recordArray(Value::array()));
  Listed<KSBloodOxygenDataModel> out;
  model->refreshBloodOxygenWaveWithCompletionHandler(out.block());
  settle();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("dataType"), "xo");
  EXPECT_EQ(req.field("recordType"), "history");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  EXPECT_EQ(req.field("seconds"), "10000");
  EXPECT_EQ(queryJson(req), Value({{"currentPage", 1}, {"pageSize", 20}, {"startTime", ""}, {"endTime", ""}}));
  EXPECT_EQ(out.calls, 1);
}

TEST_F(KSBloodOxygenDataModelTest, RecordsNearADateAskForFiveThousand) {
  server->enqueue(queryPath(), health::recordArray(Value::array()));
  // The date lies 30 days ahead, yet the window runs from seven days ago to today, so a future
  // date counts as today. The null block shows that a caller need not ask for the answer.
  model->loadHistoryBloodOxygenWaveWithCenterDate(NSDateAddition::offsetDay(kit::Date::now(), 30), nullptr);
  settle();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("seconds"), "10000");
  EXPECT_EQ(queryJson(req),
            Value({{"currentPage", 1}, {"pageSize", 5000}, {"startTime", dayText(-7)}, {"endTime", dayText(0)}}));
  // No date gives an empty text, the same value that the refresh sends for its start and end.
  EXPECT_EQ(KSBloodOxygenDataModel::formattedTimeString(std::nullopt), "");
}

// The server may send a value as a number or as text, and the model keeps text either way: 98
// becomes "98", 72.5 becomes "72.5", id 7 becomes "7" and level 2 becomes "2". The two series are
// kept as they came, "6162" and "4849", without being decoded.
TEST_F(KSBloodOxygenDataModelTest, AReplyArrayBecomesTheRecords) {
  server->enqueue(queryPath(),
                  health::recordArray(Value::array(
                      {health::oxygenRecord(7, "2015-03-08 08:00:00", 98, 72.5, "6162", "4849", "正常", "low"),
                       health::oxygenRecord("8", "2015-03-07 08:00:00", "95", "80", "", "", "偏低", 2)})));
  Listed<KSBloodOxygenDataModel> out;
  model->refreshBloodOxygenWaveWithCompletionHandler(out.block());
  settle();
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(model->cachedData, out.records);
  const auto& r = *out.records[0];
  EXPECT_EQ(r.averageOxygenValue, "98");
  EXPECT_EQ(r.averagePulseValue, "72.5");
  EXPECT_EQ(r.measureTime, "2015-03-08 08:00:00");
  EXPECT_EQ(r.recordId, "7");
  EXPECT_EQ(r.orignalOxygenValue, "6162");
  EXPECT_EQ(r.orignalPulseValue, "4849");
  EXPECT_EQ(r.adviceModel->riskDescription, "正常");
  EXPECT_EQ(out.records[1]->adviceModel->riskLevel, "2");

  // A failure keeps the list; a reply that is no array lists nothing.
  server->enqueue(queryPath(), health::noRecord());
  model->refreshBloodOxygenWaveWithCompletionHandler(out.block());
  settle();
  EXPECT_TRUE(out.error);
  EXPECT_EQ(model->cachedData.size(), 2u);
  // A page object where an array is expected counts as a success with no records. It therefore
  // empties the two cached ones, where the failure just before kept them.
  server->enqueue(queryPath(), health::historyPage(Value::array()));
  model->refreshBloodOxygenWaveWithCompletionHandler(out.block());
  settle();
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(model->cachedData.empty());
}

// The page size here is 51, while the same query for glucose asks for 5000. The level "superHigh"
// ranks as 4, the highest.
TEST_F(KSBloodOxygenDataModelTest, TheLatestQueryAsksForFiftyOne) {
  server->enqueue(queryPath(), health::latestLevel("superHigh"));
  Completed out;
  model->fetchLasetHealthDataWithFinishedBlock(out.block());
  settle();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("dataType"), "xo");
  EXPECT_EQ(req.field("recordType"), "lastest");
  EXPECT_EQ(queryJson(req), Value({{"pageSize", 51}, {"currentPage", 1}}));
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(model->adviceModel->riskNumerical(), 4);
}

// The reply holds one record, but with the model gone before it arrives the block gets an empty
// list and no error. Callers must not read an empty list as proof that the server has no records.
TEST_F(KSBloodOxygenDataModelTest, AModelReleasedBeforeItsReplyListsNothing) {
  server->setReply(queryPath(), health::recordArray(Value::array({health::oxygenRecord(7, "x", 98, 72, "", "")})));
  Listed<KSBloodOxygenDataModel> out;
  model->refreshBloodOxygenWaveWithCompletionHandler(out.block());
  model.reset();
  settle();
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(out.records.empty());
}

}  // namespace
