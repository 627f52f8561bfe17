/*
 * Checks how the record models talk to the health service: first the shared base model, then blood
 * pressure on top of it. A test queues replies on the fake server, calls a model and settles, then
 * compares the form fields and JSON that were sent with the state the model kept. Queued replies
 * are used up in order, so they must be queued in the order the requests will arrive. Many cases
 * turn on what a reply may change, as the cached records, page counts, record identifier and
 * advice follow different rules on success and failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/KSNetController.h"
#include "kit/foundation/calendar.h"
#include "nested_json.h"
#include "records/KSBloodPressureDataModel.h"
#include "records/KSHealthDataModel.h"
#include "records_test.h"
#include "ui/base/NSDate+Addition.h"

namespace {

using kit::Value;
namespace health = kstest::health;

class KSHealthDataModelTest : public kstest::RecordsTest {};

TEST_F(KSHealthDataModelTest, APostAlwaysCarriesTheCurrentUsersAccount) {
  auto model = std::make_shared<KSHealthDataModel>();
  server->enqueue(postPath(), health::savedRecord(5));
  // The caller's own accountId of 77 is there to be overruled.
  Replied out;
  model->postHealthCheckDictionaryData({{"dataType", "xy"}, {"dataJson", "{}"}, {"accountId", "77"}}, out.block());
  settle();
  auto req = onlyRequestTo(postPath());
  EXPECT_EQ(req.field("accountId"), kAccountId);
  // The account must be replaced, not added a second time beside the caller's value.
  EXPECT_EQ(req.count("accountId"), 1u);
  EXPECT_EQ(req.field("dataType"), "xy");
  EXPECT_EQ(req.field("dataJson"), "{}");
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.reply["dataJson"]["recordId"], 5);
}

TEST_F(KSHealthDataModelTest, AQueryWithoutDatesSendsOnlyThePage) {
  auto model = std::make_shared<KSHealthDataModel>();
  Replied out;
  model->fetchHealthCheckDataWithDataType("tw", "history", 20, 3, std::nullopt, std::nullopt, out.block());
  settle();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("recordType"), "history");
  EXPECT_EQ(req.field("dataType"), "tw");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  EXPECT_EQ(queryJson(req), Value({{"pageSize", 20}, {"currentPage", 3}}));
  // The raw text is compared as well, which pins the order of the keys and the missing dates, not
  // just the parsed values.
  EXPECT_EQ(req.field("queryJson"), R"({"pageSize":20,"currentPage":3})");
  EXPECT_EQ(out.calls, 1);
}

TEST_F(KSHealthDataModelTest, QueryDatesAreGregorianDaysWithAsciiDigitsInAnyLocale) {
  // The locale is shared by the whole process, so it is put back at the end for the tests that
  // follow.
  const std::string saved = kit::Calendar::systemLocaleIdentifier();
  const kit::Date start = kit::Date::now();
  const kit::Date end = NSDateAddition::offsetDay(start, 1);
  // Each locale could spoil a date that is formatted carelessly: the Thai one has the Buddhist
  // calendar, in which 2015 is 2558, and the Arabic ones can bring their own digits or the Islamic
  // calendar.
  for (const char* locale : {"th_TH@calendar=buddhist", "ar_EG", "ar_SA", "zh_CN"}) {
    kit::Calendar::setSystemLocale(locale);
    server->clearRequests();
    auto model = std::make_shared<KSHealthDataModel>();
    // No handler is passed, since only the request matters here.
    model->fetchHealthCheckDataWithDataType("xy", "history", 5000, 1, start, end, nullptr);
    settle();
    auto req = onlyRequestTo(queryPath());
    EXPECT_EQ(queryJson(req),
              Value({{"pageSize", 5000}, {"currentPage", 1}, {"startTime", "2015-03-08"}, {"endTime", "2015-03-09"}}))
        << locale;
  }
  kit::Calendar::setSystemLocale(saved);
}

TEST_F(KSHealthDataModelTest, TheBaseLatestQueryNeverCompletes) {
  auto model = std::make_shared<KSHealthDataModel>();
  Completed out;
  model->fetchLasetHealthDataWithFinishedBlock(out.block());
  settle();
  // Two more minutes on the clock show that no timeout completes the query either.
  fastForwardBy(120);
  EXPECT_EQ(out.calls, 0);
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_EQ(model->typeName(), "基类");
  // The description is the type name, so a subclass is expected to be told apart by it.
  EXPECT_EQ(model->description(), "基类");
  EXPECT_EQ(model->currentType(), 0);
  model->setCurrentType(7);
  EXPECT_EQ(model->currentType(), 7);
}

// --- Blood pressure ---

class KSBloodPressureDataModelTest : public kstest::RecordsTest {
 protected:
  std::shared_ptr<KSBloodPressureDataModel> model = std::make_shared<KSBloodPressureDataModel>();

  // The first record has numbers for its identifier and values, the second has strings. Both forms
  // must end up as the same kind of text in the model.
  Value twoRecords() {
    return Value::array(
        {health::bloodPressureRecord(12, "2015-03-08 09:30:00", 128, 82, 70, "血压正常", "low"),
         health::bloodPressureRecord("11", "2015-03-07 20:00:00", "150", "95", "80", "血压偏高", "High")});
  }
  // Settling before the return means the reply is recorded while the local result is still in
  // scope.
  Listed<KSBloodPressureDataModel> refresh() {
    Listed<KSBloodPressureDataModel> out;
    model->refreshHistoryBloodPressureDataWithFinishedBlock(out.block());
    settle();
    return out;
  }
};

TEST_F(KSBloodPressureDataModelTest, RefreshAsksForTheNewestTwentyAndKeepsThem) {
  server->enqueue(queryPath(), health::historyPage(twoRecords(), 4));
  auto out = refresh();
  auto req = onlyRequestTo(queryPath());
  EXPECT_EQ(req.field("recordType"), "history");
  EXPECT_EQ(req.field("dataType"), "xy");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  EXPECT_EQ(queryJson(req), Value({{"pageSize", 20}, {"currentPage", 1}}));

  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  ASSERT_EQ(out.records.size(), 2u);
  // The elements are shared pointers, so this checks that the cache and the handler got the same
  // objects, not equal copies.
  EXPECT_EQ(out.records, model->cacheData);
  EXPECT_EQ(model->totalPageCount, 4);
  EXPECT_EQ(model->currentPageCount, 1);
  const auto& first = *out.records[0];
  EXPECT_EQ(first.systolicPressureDataString, "128");
  EXPECT_EQ(first.diastolicPressureDataString, "82");
  EXPECT_EQ(first.pulseDataString, "70");
  EXPECT_EQ(first.recordId, "12");
  EXPECT_EQ(first.measureTime, "2015-03-08 09:30:00");
  ASSERT_TRUE(first.adviceModel);
  EXPECT_EQ(first.adviceModel->riskDescription, "血压正常");
  EXPECT_EQ(first.adviceModel->riskLevel, "low");
  EXPECT_EQ(out.records[1]->systolicPressureDataString, "150");
  // The level High has the numerical risk 3.
  EXPECT_EQ(out.records[1]->adviceModel->riskNumerical(), 3);
  EXPECT_EQ(out.records[1]->recordId, "11");
}

TEST_F(KSBloodPressureDataModelTest, LoadMoreAsksForTheWeekAroundTheDayBoundedByNow) {
  // The window is seven days either side of the centre, and neither the centre nor the end may lie
  // after today. A centre 3 days ago gives -10 to +4, cut to 0. A centre 30 days ahead is first
  // moved to today, giving -7 to 0 instead of a window that starts in the future. One 30 days ago
  // is left whole, -37 to -23.
  struct Case {
    int centre;  // days from today
    int start, end;
  } cases[] = {{0, -7, 0}, {-3, -10, 0}, {30, -7, 0}, {-30, -37, -23}, {-7, -14, 0}};
  for (const auto& c : cases) {
    server->clearRequests();
    server->enqueue(queryPath(), health::historyPage(Value::array()));
    Listed<KSBloodPressureDataModel> out;
    model->loadMoreHistoryBloodPressureDataWithCenterDate(NSDateAddition::offsetDay(kit::Date::now(), c.centre),
                                                          out.block());
    settle();
    auto req = onlyRequestTo(queryPath());
    EXPECT_EQ(req.field("recordType"), "history") << c.centre;
    EXPECT_EQ(
        queryJson(req),
        Value({{"pageSize", 5000}, {"currentPage", 1}, {"startTime", dayText(c.start)}, {"endTime", dayText(c.end)}}))
        << c.centre;
    // The window is asked for in one large page, so the page count is back at 1 after each load.
    EXPECT_EQ(model->currentPageCount, 1);
    EXPECT_EQ(out.calls, 1);
  }
}

TEST_F(KSBloodPressureDataModelTest, LoadMoreReplacesTheRecordsEvenWithAnEmptyWindow) {
  server->enqueue(queryPath(), health::historyPage(twoRecords()));
  refresh();
  ASSERT_EQ(model->cacheData.size(), 2u);
  // A successful reply with no records and no pages, as opposed to an error, must empty the cache.
  server->enqueue(queryPath(), health::historyPage(Value::array(), 0));
  Listed<KSBloodPressureDataModel> out;
  model->loadMoreHistoryBloodPressureDataWithCenterDate(kit::Date::now(), out.block());
  settle();
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(out.records.empty());
  EXPECT_TRUE(model->cacheData.empty());
  EXPECT_EQ(model->totalPageCount, 0);
}

TEST_F(KSBloodPressureDataModelTest, AFailedQueryPassesTheErrorAndKeepsTheRecords) {
  server->enqueue(queryPath(), health::historyPage(twoRecords()));
  refresh();
  // A reply for no record counts as a failure here, unlike an empty page, so it takes the error
  // path.
  server->enqueue(queryPath(), health::noRecord());
  Listed<KSBloodPressureDataModel> out;
  model->loadMoreHistoryBloodPressureDataWithCenterDate(kit::Date::now(), out.block());
  settle();
  ASSERT_EQ(out.calls, 1);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->failureReason, "noRecord");
  // The handler gets an empty list with the error while the model keeps its two records, so a
  // caller must not take the list for the model's state.
  EXPECT_TRUE(out.records.empty());
  EXPECT_EQ(model->cacheData.size(), 2u);
}

TEST_F(KSBloodPressureDataModelTest, APostWithoutAdviceSendsTheRecordAndLeavesTheIdUnset) {
  server->enqueue(postPath(), health::savedRecord(88));
  Replied out;
  model->postSystolicPressureData("128", "82", "70", "2015-03-08 09:30:00", out.block(), false);
  settle();
  auto req = onlyRequestTo(postPath());
  EXPECT_EQ(req.field("dataType"), "xy");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  EXPECT_EQ(dataJson(req),
            Value({{"sbp", "128"}, {"dbp", "82"}, {"pulse", "70"}, {"createTime", "2015-03-08 09:30:00"}}));
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.reply["dataJson"]["recordId"], 88);
  // The identifier is in the reply, but the model only takes it over when advice was asked for.
  EXPECT_FALSE(model->recordId);
  EXPECT_FALSE(model->adviceModel);
  EXPECT_EQ(server->requestsTo(advicePath()).size(), 0u);
}

TEST_F(KSBloodPressureDataModelTest, APostWithAdviceAsksForTheStoredRecordsAdvice) {
  // The two replies serve a chain: the post stores the record, its identifier goes into the advice
  // request, and only then is the handler called.
  server->enqueue(postPath(), health::savedRecord(88));
  server->enqueue(advicePath(), health::advice("血压偏高", "High", {{"饮食", "少盐"}}));
  Replied out;
  model->postSystolicPressureData("150", "95", "80", "2015-03-08 09:30:00", out.block(), true);
  settle();
  // The service sent the number 88; the model keeps it as text.
  EXPECT_EQ(model->recordId, "88");
  auto req = onlyRequestTo(advicePath());
  EXPECT_EQ(req.field("recordId"), "88");
  EXPECT_EQ(req.field("dataType"), "xy");
  EXPECT_EQ(req.field("accountId"), kAccountId);
  // One call for the whole chain, and the reply it passes on is that of the advice, not of the
  // post.
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.reply["dataJson"]["level"], "High");
  ASSERT_TRUE(model->adviceModel);
  EXPECT_EQ(model->adviceModel->riskDescription, "血压偏高");
  // A title and its text are joined with a line break.
  EXPECT_EQ(model->adviceModel->adviceString(), "饮食\n少盐");
}

TEST_F(KSBloodPressureDataModelTest, AFailedAdviceFetchLeavesAnEmptyAdvice) {
  server->enqueue(postPath(), health::savedRecord("88"));
  server->enqueue(advicePath(), kstest::FakeReply::envelope(false, "3002"));
  Replied out;
  model->postSystolicPressureData("150", "95", "80", "2015-03-08 09:30:00", out.block(), true);
  settle();
  ASSERT_EQ(out.calls, 1);
  // The record itself was saved, yet the handler gets the error of the advice step.
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->failureReason, "3002");
  // The model holds an advice object without content rather than none, so its text can be asked
  // for and is empty.
  ASSERT_TRUE(model->adviceModel);
  EXPECT_FALSE(model->adviceModel->riskDescription);
  EXPECT_EQ(model->adviceModel->adviceHTMLString(), "");
}

TEST_F(KSBloodPressureDataModelTest, AFailedPostAsksForNoAdvice) {
  server->enqueue(postPath(), kstest::FakeReply::envelope(false, "3001"));
  Replied out;
  model->postSystolicPressureData("150", "95", "80", "2015-03-08 09:30:00", out.block(), true);
  settle();
  ASSERT_EQ(out.calls, 1);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->localizedDescription, "数据格式不正确");
  EXPECT_EQ(out.reply["code"], "3001");  // the reply as received
  // Without a stored record there is no identifier to ask with, so the chain stops at the post.
  EXPECT_EQ(server->requestsTo(advicePath()).size(), 0u);
  EXPECT_FALSE(model->recordId);
}

TEST_F(KSBloodPressureDataModelTest, ASavedReplyWithoutAnIdIsAnError) {
  // The envelope reports success but its data is an empty object.
  server->enqueue(postPath(), kstest::FakeReply::envelope(true, nullptr, Value::object()));
  Replied out;
  model->postSystolicPressureData("150", "95", "80", "2015-03-08 09:30:00", out.block(), true);
  settle();
  ASSERT_EQ(out.calls, 1);
  // Success alone is not enough: the missing identifier turns the reply into an error, and no
  // advice request follows.
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, 3840);
  EXPECT_EQ(server->requestsTo(advicePath()).size(), 0u);
}

TEST_F(KSBloodPressureDataModelTest, TheLatestQueryChangesOnlyTheAdvice) {
  // These values are set beforehand so that the test would notice if the latest query wrote over
  // them.
  model->systolicPressureDataString = "120";
  model->measureTime = "2015-03-01 08:00:00";
  model->recordId = "3";
  server->enqueue(queryPath(), health::latestLevel("Medium"));
  Completed out;
  model->fetchLasetHealthDataWithFinishedBlock(out.block());
  settle();
  auto req = onlyRequestTo(queryPath());
  // The spelling is part of the request as sent, so it must stay as it is.
  EXPECT_EQ(req.field("recordType"), "lastest");
  EXPECT_EQ(req.field("dataType"), "xy");
  EXPECT_EQ(queryJson(req), Value({{"pageSize", 5000}, {"currentPage", 1}}));
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  ASSERT_TRUE(model->adviceModel);
  EXPECT_EQ(model->adviceModel->riskLevel, "Medium");
  // The reply brings a level but no risk text, and the new advice leaves the text unset.
  EXPECT_FALSE(model->adviceModel->riskDescription);
  EXPECT_EQ(model->systolicPressureDataString, "120");
  EXPECT_EQ(model->measureTime, "2015-03-01 08:00:00");
  EXPECT_EQ(model->recordId, "3");

  // A failure keeps the advice it had.
  auto kept = model->adviceModel;
  server->enqueue(queryPath(), kstest::FakeReply::envelope(false, "1000"));
  model->fetchLasetHealthDataWithFinishedBlock(out.block());
  settle();
  EXPECT_EQ(out.calls, 2);
  EXPECT_TRUE(out.error);
  // The pointers are compared: the failure must keep the same advice object, not build a new one.
  EXPECT_EQ(model->adviceModel, kept);
}

TEST_F(KSBloodPressureDataModelTest, AModelReleasedBeforeItsReplyStoresNothing) {
  Listed<KSBloodPressureDataModel> refreshed, loaded;
  Replied posted;
  // A standing reply, so that both the refresh and the load below are answered with records.
  server->setReply(queryPath(), health::historyPage(twoRecords()));
  server->enqueue(postPath(), health::savedRecord(88));
  model->refreshHistoryBloodPressureDataWithFinishedBlock(refreshed.block());
  model->loadMoreHistoryBloodPressureDataWithCenterDate(kit::Date::now(), loaded.block());
  model->postSystolicPressureData("150", "95", "80", "2015-03-08 09:30:00", posted.block(), true);
  std::weak_ptr<KSBloodPressureDataModel> weak = model;
  model.reset();
  // Three requests are still open, yet the model is gone at once: none of their handlers may keep
  // it alive.
  EXPECT_TRUE(weak.expired());
  settle();
  EXPECT_EQ(refreshed.calls, 1);
  EXPECT_FALSE(refreshed.error);
  // The two list queries still complete, without an error but with no records, although the server
  // sent two.
  EXPECT_TRUE(refreshed.records.empty());
  EXPECT_EQ(loaded.calls, 1);
  EXPECT_FALSE(loaded.error);
  EXPECT_TRUE(loaded.records.empty());
  // The post differs from the queries: its handler is not called once the model is gone, and the
  // advice step is not started.
  EXPECT_EQ(posted.calls, 0);
  EXPECT_EQ(server->requestsTo(advicePath()).size(), 0u);
}

TEST_F(KSBloodPressureDataModelTest, TheLastOfOverlappingRepliesWins) {
  server->enqueue(queryPath(), health::historyPage(twoRecords()).after(0.3));
  server->enqueue(queryPath(), health::historyPage(Value::array({twoRecords()[1]})));
  Listed<KSBloodPressureDataModel> slow, fast;
  model->refreshHistoryBloodPressureDataWithFinishedBlock(slow.block());
  // The first request must have reached the server before the second is sent, or the second could
  // take the slow reply meant for the first.
  ASSERT_TRUE(server->waitForRequests(1));
  model->refreshHistoryBloodPressureDataWithFinishedBlock(fast.block());
  waitFor([&] { return fast.calls == 1; });
  EXPECT_EQ(slow.calls, 0);
  // The fast reply has stored its single record while the slow one is still on its way.
  EXPECT_EQ(model->cacheData.size(), 1u);
  settle();
  EXPECT_EQ(slow.calls, 1);
  // The slow reply then replaces that record with its two. The order of arrival decides, not the
  // order of asking.
  EXPECT_EQ(model->cacheData.size(), 2u);
}

TEST_F(KSBloodPressureDataModelTest, RecordsThatAreNotObjectsAreSkipped) {
  Value content = twoRecords();
  // One stray string goes between the two records and a null at the end, so skipping is tested
  // both in the middle and in last place.
  content.insert(content.begin() + 1, Value("junk"));
  content.push_back(nullptr);
  server->enqueue(queryPath(), health::historyPage(content));
  auto out = refresh();
  EXPECT_EQ(out.records.size(), 2u);
}

// A reply cut at the service's byte bound names where its page goes on
// beside dataJson.
kstest::FakeReply cutReply(const kstest::FakeReply& reply, const std::string& nextPage) {
  // The finished reply is parsed again and the marker added at the top level, so the helper works
  // on any reply with a JSON body.
  Value body = Value::parse(reply.body);
  body["nextPage"] = nextPage;
  return kstest::FakeReply::json(body);
}

TEST_F(KSBloodPressureDataModelTest, ACutPageIsReadOnUntilItIsWhole) {
  const Value records = twoRecords();
  // The first reply holds record 12 and the place to go on from; the second holds record 11 and no
  // marker, which ends the page.
  server->enqueue(queryPath(),
                  cutReply(health::historyPage(Value::array({records[0]}), 3), "1,12,2015-03-08 09:30:00"));
  server->enqueue(queryPath(), health::historyPage(Value::array({records[1]}), 3));
  auto out = refresh();
  auto requests = server->requestsTo(queryPath());
  ASSERT_EQ(requests.size(), 2u);
  // The follow-up repeats the original query and adds the marker unchanged. The page number stays
  // at 1, because this is the rest of the same page and not the next one.
  EXPECT_EQ(queryJson(requests[1]),
            Value({{"pageSize", 20}, {"currentPage", 1}, {"nextPage", "1,12,2015-03-08 09:30:00"}}));
  for (const char* field : {"recordType", "dataType", "accountId"})
    EXPECT_EQ(requests[1].field(field), requests[0].field(field)) << field;
  // The handler is called once, with both parts joined in order, and not for each part.
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[0]->recordId, "12");
  EXPECT_EQ(out.records[1]->recordId, "11");
  EXPECT_EQ(model->cacheData, out.records);
  EXPECT_EQ(model->totalPageCount, 3);
}

// A server that says a page goes on but does not take it further ends the
// reading with an error, and nothing of the page is kept.
TEST_F(KSBloodPressureDataModelTest, APageThatGoesOnWithoutProgressIsAnError) {
  const Value records = twoRecords();
  const Value one = Value::array({records[0]});
  // Each case lists the replies in the order they are served, one for each request. The last one
  // is where the page fails to move on.
  struct Case {
    const char* name;
    std::vector<kstest::FakeReply> replies;
  } cases[] = {
      {"cut without records", {cutReply(health::historyPage(Value::array()), "a")}},
      {"the same place again",
       {cutReply(health::historyPage(one), "a"), cutReply(health::historyPage(Value::array({records[1]})), "a")}},
      {"no records after the cut", {cutReply(health::historyPage(one), "a"), health::historyPage(Value::array())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearRequests();
    for (const auto& reply : c.replies) server->enqueue(queryPath(), reply);
    auto out = refresh();
    // Reading must stop at the reply that makes no progress: after one request in the first case
    // and after two in the others. Without that check, a repeated marker could keep the client
    // asking for ever.
    EXPECT_EQ(server->requestsTo(queryPath()).size(), c.replies.size());
    ASSERT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->localizedDescription, kKSServerInternalErrorText);
    EXPECT_TRUE(out.records.empty());
    // Record 12 did arrive before the cut in two of the cases, and even so it must not be kept as
    // half a page.
    EXPECT_TRUE(model->cacheData.empty());
  }
}

// A cut page whose query nests deeper than the client reads ends with an
// error; nothing more is asked for. (The fake server takes forms of 8 KB:
// deeper queries cannot reach it.)
TEST_F(KSBloodPressureDataModelTest, ACutPageOfAQueryNestedTooDeepIsAnError) {
  // The queries of the models of each record type, as they post them.
  struct Querying : KSHealthDataModel {
    using KSHealthDataModel::postRecordQuery;
  };
  // The member itself nests as deep as the bound allows, and the object around it adds the one
  // level too many. The second case goes far deeper.
  const struct {
    const char* name;
    std::string query;
  } cases[] = {
      {"a member one level past the bound",
       R"({"pageSize":20,"currentPage":1,"zz":)" + kstest::nestedJson(kit::kMaxJsonDepth) + "}"},
      {"a member 1200 lists deep", R"({"pageSize":20,"currentPage":1,"zz":)" + kstest::nestedJson(1200) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearRequests();
    // The reply is sound in itself and only cut, so the error can come from nothing but the
    // attempt to go on.
    server->enqueue(queryPath(),
                    cutReply(health::historyPage(Value::array({twoRecords()[0]})), "1,12,2015-03-08 09:30:00"));
    Replied out;
    Querying::postRecordQuery({{"recordType", "history"}, {"dataType", "xy"}, {"queryJson", c.query}}, out.block());
    settle();
    // Just the first request is sent: to go on, the client has to add the marker to its own query,
    // and this one is too deep for it to read.
    EXPECT_EQ(server->requestsTo(queryPath()).size(), 1u);
    ASSERT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    // The handler still gets an answer, the same general server error as for a page that makes no
    // progress.
    EXPECT_EQ(out.error->localizedDescription, kKSServerInternalErrorText);
  }
}

}  // namespace
