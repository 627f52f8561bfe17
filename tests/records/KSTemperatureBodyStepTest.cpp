/*
 * Checks what the temperature, body composition and step models send to the service and what they
 * make of its replies. A test prepares replies for the query, post or advice path, calls a model
 * with a block that records the outcome, settles, and then compares the request fields, their JSON
 * and the parsed records. Refresh asks for a short first page, load-more for a span of days in one
 * large page, and a post can be followed by an advice request for the id the service gave. Nothing
 * can be checked before settle(), as the replies arrive later.
 */
#include <gtest/gtest.h>

#include <functional>

#include "records/KSStepCounterDataModel.h"
#include "records/KSTemperatureDataModel.h"
#include "records/KSWeightStatureDataModel.h"
#include "records_test.h"

namespace {

using kit::Value;
namespace health = kstest::health;

// Adds nothing to the base; the name groups these tests.
class KSPagedRecordsTest : public kstest::RecordsTest {};

// The three records that follow the blood-pressure pattern send the same
// queries with their own code.
TEST_F(KSPagedRecordsTest, RefreshLoadMoreAndLatestSendTheTypesCode) {
  // Each model's callback has its own record type, so the calls are wrapped to take a plain
  // function without arguments. One table and one loop then serve the three models.
  struct Case {
    const char* code;
    // The wrapped calls report just that they finished. latest may be left empty, as the step row
    // does.
    std::function<void(std::function<void()>)> refresh, loadMore, latest;
  };
  auto temperature = std::make_shared<KSTemperatureDataModel>();
  auto body = std::make_shared<KSWeightStatureDataModel>();
  auto steps = std::make_shared<KSStepCounterDataModel>();
  const kit::Date centre = kit::Date::now();
  Case cases[] = {
      {"tw",
       [&](auto done) {
         // done is a parameter of the wrapper and gone when it returns, so the inner callback,
         // which runs later, keeps a copy.
         temperature->refreshHistoryTemperatureDataWithFinishedBlock([done](auto&, auto&) { done(); });
       },
       [&](auto done) {
         temperature->loadMoreHistoryTemperatureDataWithCenterDate(centre, [done](auto&, auto&) { done(); });
       },
       [&](auto done) { temperature->fetchLasetHealthDataWithFinishedBlock([done](auto&) { done(); }); }},
      {"tcf",
       [&](auto done) { body->refreshHistoryBodyCompositionDataWithFinishedBlock([done](auto&, auto&) { done(); }); },
       [&](auto done) {
         body->loadMoreHistoryBodyCompositionDataWithCenterDate(centre, [done](auto&, auto&) { done(); });
       },
       [&](auto done) { body->fetchLasetHealthDataWithFinishedBlock([done](auto&) { done(); }); }},
      {"jbq",
       [&](auto done) { steps->refreshHistoryStepCounterDataWithFinishedBlock([done](auto&, auto&) { done(); }); },
       [&](auto done) {
         steps->loadMoreHistoryStepCounterDataWithCenterDate(centre, [done](auto&, auto&) { done(); });
       },
       nullptr},
  };
  // One standing reply serves all eight queries of the loop: three for temperature, three for body
  // composition and two for steps.
  server->setReply(queryPath(), health::historyPage(Value::array()));
  for (const auto& c : cases) {
    // Not reset between the calls, so the expected count grows to 1, 2 and 3; a callback run twice
    // would show up at the next check.
    int calls = 0;
    auto count = [&calls] { ++calls; };

    // The log is cleared before each call because onlyRequestTo expects a single request on the
    // path.
    server->clearRequests();
    c.refresh(count);
    settle();
    auto req = onlyRequestTo(queryPath());
    EXPECT_EQ(req.field("recordType"), "history") << c.code;
    EXPECT_EQ(req.field("dataType"), c.code);
    EXPECT_EQ(queryJson(req), Value({{"pageSize", 20}, {"currentPage", 1}})) << c.code;

    server->clearRequests();
    c.loadMore(count);
    settle();
    req = onlyRequestTo(queryPath());
    EXPECT_EQ(req.field("dataType"), c.code);
    // Centred on today, the span runs from seven days back and ends today instead of reaching into
    // the future.
    EXPECT_EQ(queryJson(req),
              Value({{"pageSize", 5000}, {"currentPage", 1}, {"startTime", dayText(-7)}, {"endTime", dayText(0)}}))
        << c.code;
    EXPECT_EQ(calls, 2) << c.code;

    // Calling an empty std::function throws, so the row without a latest call has to stop here.
    if (!c.latest) continue;
    server->clearRequests();
    c.latest(count);
    settle();
    req = onlyRequestTo(queryPath());
    // Compared letter for letter with the value the model sends, so the spelling must match on
    // both sides.
    EXPECT_EQ(req.field("recordType"), "lastest") << c.code;
    EXPECT_EQ(req.field("dataType"), c.code);
    // The large page again, but without dates: the latest query is not tied to a span.
    EXPECT_EQ(queryJson(req), Value({{"pageSize", 5000}, {"currentPage", 1}})) << c.code;
    EXPECT_EQ(calls, 3) << c.code;
  }
}

// The page count starts at 0, yet the first request must name page 1, and the count must stand at
// 1 once the reply is in.
TEST_F(KSPagedRecordsTest, TemperatureLoadMoreBeforeAnyRefreshAsksForPageOne) {
  auto model = std::make_shared<KSTemperatureDataModel>();
  EXPECT_EQ(model->currentPageCount, 0);
  server->enqueue(
      queryPath(),
      health::historyPage(Value::array({health::temperatureRecord(3, "2015-03-07 08:00:00", 36.6, "正常", "low")})));
  Listed<KSTemperatureDataModel> out;
  model->loadMoreHistoryTemperatureDataWithCenterDate(kit::Date::now(), out.block());
  settle();
  EXPECT_EQ(queryJson(onlyRequestTo(queryPath()))["currentPage"], 1);
  EXPECT_EQ(model->currentPageCount, 1);
  ASSERT_EQ(out.records.size(), 1u);
  const auto& record = *out.records[0];
  // The reply carries the number 36.6; the record keeps it as text.
  EXPECT_EQ(record.temperatureValue, "36.6");
  EXPECT_EQ(record.temperatureUnit, "℃");
  EXPECT_EQ(record.recordId, "3");
  EXPECT_EQ(record.measureTime, "2015-03-07 08:00:00");
  EXPECT_EQ(record.adviceModel->riskDescription, "正常");
  // The level low is turned into the number 1.
  EXPECT_EQ(record.adviceModel->riskNumerical(), 1);
}

// The caller passes no unit; the model adds it to the JSON itself.
TEST_F(KSPagedRecordsTest, ATemperaturePostAlwaysSendsCelsius) {
  auto model = std::make_shared<KSTemperatureDataModel>();
  server->enqueue(postPath(), health::savedRecord(41));
  server->enqueue(advicePath(), health::advice("体温偏高", "Medium"));
  Replied out;
  // The final true asks for advice after the post, which is why a second reply is queued on the
  // advice path.
  model->postTemperatureData("37.8", "2015-03-08 09:00:00", out.block(), true);
  settle();
  auto req = onlyRequestTo(postPath());
  EXPECT_EQ(req.field("dataType"), "tw");
  EXPECT_EQ(dataJson(req),
            Value({{"createTime", "2015-03-08 09:00:00"}, {"temperature", "37.8"}, {"temperatureUnit", "℃"}}));
  EXPECT_EQ(onlyRequestTo(advicePath()).field("dataType"), "tw");
  // The id comes from the reply to the post, so the advice request cannot go out before that
  // reply.
  EXPECT_EQ(onlyRequestTo(advicePath()).field("recordId"), "41");
  // Two requests are made, but the caller hears back once.
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(model->adviceModel->riskDescription, "体温偏高");
}

TEST_F(KSPagedRecordsTest, ABodyCompositionPostSendsTheTwelveKeys) {
  auto model = std::make_shared<KSWeightStatureDataModel>();
  server->enqueue(postPath(), health::savedRecord(7));
  server->enqueue(advicePath(), health::advice("体质正常", "low"));
  Replied out;
  // The arguments run weight, BMR, height, BMI, fat, water, visceral fat, bone, muscle. All are
  // text, so a swap would still compile; the different values make it show in the JSON.
  model->postDataType("tcf", "65.5", "1500", "172", "22.1", "18.5", "55.2", "7", "2.5", "40", "2015-03-08 09:00:00",
                      "kg", "cm", out.block(), true);
  settle();
  auto req = onlyRequestTo(postPath());
  EXPECT_EQ(req.field("dataType"), "tcf");
  EXPECT_EQ(dataJson(req), Value({{"createTime", "2015-03-08 09:00:00"},
                                  {"height", "172"},
                                  {"heightUnit", "cm"},
                                  {"weight", "65.5"},
                                  {"weightUnit", "kg"},
                                  {"bmi", "22.1"},
                                  {"adiposerate", "18.5"},
                                  {"moisture", "55.2"},
                                  {"visceralfat", "7"},
                                  {"bone", "2.5"},
                                  {"muscle", "40"},
                                  {"basalRate", "1500"}}));
  EXPECT_EQ(dataJson(req).size(), 12u);
  EXPECT_EQ(onlyRequestTo(advicePath()).field("dataType"), "tcf");
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);

  // Another code is posted as given; the advice is still asked for as "tcf".
  server->clearRequests();
  // Replies are queued anew for the second post, with another id.
  server->enqueue(postPath(), health::savedRecord(8));
  server->enqueue(advicePath(), health::advice("体质正常", "low"));
  model->postDataType("tz", "65.5", "1500", "172", "22.1", "18.5", "55.2", "7", "2.5", "40", "2015-03-08 09:00:00",
                      "kg", "cm", out.block(), true);
  settle();
  EXPECT_EQ(onlyRequestTo(postPath()).field("dataType"), "tz");
  EXPECT_EQ(onlyRequestTo(advicePath()).field("dataType"), "tcf");
}

TEST_F(KSPagedRecordsTest, ABodyCompositionReplyKeepsNumbersAsTheirText) {
  auto model = std::make_shared<KSWeightStatureDataModel>();
  // Only weight, height, BMI and risk are given here; the other measurements checked below come
  // from the record helper's own defaults.
  server->enqueue(queryPath(), health::historyPage(Value::array({health::bodyCompositionRecord(
                                   9, "2015-03-06 07:00:00", 65.5, 172, 22.1, "偏胖", "Medium")})));
  Listed<KSWeightStatureDataModel> out;
  model->refreshHistoryBodyCompositionDataWithFinishedBlock(out.block());
  settle();
  ASSERT_EQ(out.records.size(), 1u);
  const auto& r = *out.records[0];
  EXPECT_EQ(r.boneWeight, "2.5");
  // A whole number becomes 40, not 40.0, while 2.5 above keeps its decimal.
  EXPECT_EQ(r.muscleWeight, "40");
  EXPECT_EQ(r.fatRate, "20.5");
  EXPECT_EQ(r.waterRate, "55");
  EXPECT_EQ(r.innerFatLevel, "7");
  EXPECT_EQ(r.BMRValue, "1500");
  EXPECT_EQ(r.weight, "65.5");
  EXPECT_EQ(r.weightUnit, "kg");
  EXPECT_EQ(r.stature, "172");
  EXPECT_EQ(r.statureUnit, "cm");
  EXPECT_EQ(r.BMI, "22.1");
  EXPECT_EQ(r.recordId, "9");
  EXPECT_EQ(r.measureTime, "2015-03-06 07:00:00");
  EXPECT_EQ(r.adviceModel->riskLevel, "Medium");
  EXPECT_EQ(r.adviceModel->riskDescription, "偏胖");
}

TEST_F(KSPagedRecordsTest, AStepPostSendsTheDurationAsANumberAndNoAdvice) {
  auto model = std::make_shared<KSStepCounterDataModel>();
  server->enqueue(postPath(), health::savedRecord(12));
  Replied out;
  // The final false means no advice is asked for, so no advice reply is queued.
  model->postStepCounterDataStepCount("3000", "120.5", "2015-03-08 09:00:00", "2.1", "km", 600, out.block(), false);
  settle();
  auto req = onlyRequestTo(postPath());
  EXPECT_EQ(req.field("dataType"), "jbq");
  // Compared as raw text, which fixes the order of the keys as well. It also shows 600 without
  // quotes or decimals, where a parsed comparison could hide the difference.
  EXPECT_EQ(req.field("dataJson"),
            R"({"stepCount":"3000","calories":"120.5","createTime":"2015-03-08 09:00:00","distance":"2.1",)"
            R"("distanceUnit":"km","duration":600})");
  EXPECT_EQ(server->requestsTo(advicePath()).size(), 0u);
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  // The block is handed the service's reply, in which the id is still a number.
  EXPECT_EQ(out.reply["dataJson"]["recordId"], 12);

  server->clearRequests();
  // A post without a block must go through too, and a fractional duration keeps its fraction.
  model->postStepCounterDataStepCount("10", "1", "2015-03-08 09:00:00", "0.1", "km", 12.5, nullptr, false);
  settle();
  EXPECT_EQ(dataJson(onlyRequestTo(postPath()))["duration"], 12.5);
}

TEST_F(KSPagedRecordsTest, AStepReplyHasNoAdviceAndNoDuration) {
  auto model = std::make_shared<KSStepCounterDataModel>();
  server->enqueue(queryPath(),
                  health::historyPage(Value::array({health::stepRecord(5, "2015-03-08 08:00:00", 3000, 120.5, 2)}), 2));
  Listed<KSStepCounterDataModel> out;
  model->refreshHistoryStepCounterDataWithFinishedBlock(out.block());
  settle();
  ASSERT_EQ(out.records.size(), 1u);
  const auto& r = *out.records[0];
  EXPECT_EQ(r.stepCount, "3000");
  EXPECT_EQ(r.calories, "120.5");
  // The distance 2 is sent as a number and kept as text without decimals.
  EXPECT_EQ(r.distance, "2");
  EXPECT_EQ(r.distanceUnit, "km");
  EXPECT_EQ(r.recordId, "5");
  EXPECT_EQ(r.measureTime, "2015-03-08 08:00:00");
  // Step records carry no advice model, so code that handles records of several types has to check
  // for null.
  EXPECT_FALSE(r.adviceModel);
  EXPECT_EQ(r.description().find("600"), std::string::npos);
  // Taken from the page count given to the reply, not from the single record in it.
  EXPECT_EQ(model->totalPageCount, 2);
}

}  // namespace
