/*
 * Tests a fetcher that asks the server for the newest record of several health types and reports
 * back once, with the records it holds. A test sets levels or failures by data type, starts a
 * fetch with a Fetched object's block, lets the replies settle, then checks the completion, the
 * records and the requests that were sent. The gate runs through these tests: it is open when
 * idle, closed during a fetch, and open again after success or failure. The last test checks the
 * number and name of the record classes themselves.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "records/KSBloodGlucoseDataModel.h"
#include "records/KSBloodOxygenDataModel.h"
#include "records/KSBloodPressureDataModel.h"
#include "records/KSECGDataModel.h"
#include "records/KSHealthLastestDataModel.h"
#include "records/KSStepCounterDataModel.h"
#include "records/KSTemperatureDataModel.h"
#include "records/KSWeightStatureDataModel.h"
#include "records_test.h"

namespace {

using kit::Value;
namespace health = kstest::health;

// Answers the fetcher's queries from two maps keyed by data type. The responder and the setters
// take the same mutex, so a test can change a level or a failure without racing a reply.
class KSHealthLastestDataModelTest : public kstest::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // Each type's newest level; a type listed in `failing` answers an error.
    server->setResponder(queryPath(), [this](const kstest::RecordedRequest& request) {
      std::lock_guard lock(mutex_);
      const std::string type = request.field("dataType");
      if (failing_.count(type)) return kstest::FakeReply::envelope(false, "1000");
      auto level = levels_.find(type);
      // A type without a set level answers "low", which the tests read as risk number 1; "Medium"
      // gives 2 and "High" gives 3.
      return health::latestLevel(level == levels_.end() ? Value("low") : Value(level->second));
    });
  }
  void setLevel(const std::string& type, const std::string& level) {
    std::lock_guard lock(mutex_);
    levels_[type] = level;
  }
  void setFailing(const std::string& type) {
    std::lock_guard lock(mutex_);
    failing_[type] = true;
  }
  // Sorted, so a test does not depend on the order in which parallel requests arrive. Duplicates
  // stay in the list, so a type asked for twice makes the comparison fail.
  std::vector<std::string> fetchedTypes() {
    std::vector<std::string> types;
    for (const auto& request : server->requestsTo(queryPath())) {
      EXPECT_EQ(request.field("recordType"), "lastest");
      types.push_back(request.field("dataType"));
    }
    std::sort(types.begin(), types.end());
    return types;
  }

  // Records what a completion delivered. The call count tells a missing completion from a repeated
  // one, which the stored error and models alone would not show.
  struct Fetched {
    int calls = 0;
    kit::OptError error;
    KSHealthLastestDataModel::ModelsArray models;
    bool everyRecordHadReplied = false;
    // The block captures this object by pointer, so a Fetched must stay in place until the fetch
    // it was given to has ended.
    KSHealthLastestDataModel::FinishedBlock block() {
      return [this](const kit::OptError& e, const KSHealthLastestDataModel::ModelsArray& m) {
        ++calls;
        error = e;
        models = m;
        // Evaluated inside the callback, since a check made after settling would also pass if
        // advice arrived later than the completion. It is true for an empty list.
        everyRecordHadReplied =
            std::all_of(m.begin(), m.end(), [](const auto& r) { return r->adviceModel != nullptr; });
      };
    }
  };
  static std::vector<std::string> classesOf(const KSHealthLastestDataModel::ModelsArray& models) {
    std::vector<std::string> names;
    for (const auto& m : models) names.push_back(m->className());
    return names;
  }

  std::shared_ptr<KSHealthLastestDataModel> fetcher = std::make_shared<KSHealthLastestDataModel>();

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> levels_;
  std::map<std::string, bool> failing_;
};

// The request order 0, 7, 6, 2, 9 is the order of the records, whatever order the replies come in.
// Those types are sent as "xy", "xo", "xt", "tw" and "tcf".
TEST_F(KSHealthLastestDataModelTest, FiveTypesGiveFiveRecordsInRequestOrderAndOneCompletion) {
  EXPECT_TRUE(fetcher->gate());
  EXPECT_EQ(fetcher->currentType(), -1);
  EXPECT_EQ(fetcher->typeName(), "unknow");
  setLevel("xy", "High");
  setLevel("xo", "Medium");
  Fetched out;
  fetcher->startFetchLastestHealthDataForType({0, 7, 6, 2, 9}, out.block());
  // The gate closes within the call itself, before any reply, so a second request made straight
  // afterwards already finds it shut.
  EXPECT_FALSE(fetcher->gate());
  settle();
  ASSERT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(out.everyRecordHadReplied);
  EXPECT_TRUE(fetcher->gate());
  EXPECT_EQ(classesOf(out.models),
            (std::vector<std::string>{"KSBloodPressureDataModel", "KSBloodOxygenDataModel", "KSBloodGlucoseDataModel",
                                      "KSTemperatureDataModel", "KSWeightStatureDataModel"}));
  EXPECT_EQ(out.models, fetcher->modelsArray());
  EXPECT_EQ(fetchedTypes(), (std::vector<std::string>{"tcf", "tw", "xo", "xt", "xy"}));
  EXPECT_EQ(out.models[0]->adviceModel->riskNumerical(), 3);
  EXPECT_EQ(out.models[1]->adviceModel->riskNumerical(), 2);
  EXPECT_EQ(out.models[2]->adviceModel->riskNumerical(), 1);
  // Each record asked with its own page size.
  for (const auto& request : server->requestsTo(queryPath()))
    EXPECT_EQ(queryJson(request)["pageSize"], request.field("dataType") == "xo" ? 51 : 5000);
}

TEST_F(KSHealthLastestDataModelTest, ALaterRequestFetchesOnlyItsTypesAndHandsBackAllRecords) {
  fetcher->startFetchLastestHealthDataForType({0, 7, 6, 2, 9}, nullptr);
  settle();
  auto before = fetcher->modelsArray();
  // Taken before the second fetch, because that fetch updates the record already held in the list;
  // reading it afterwards would give the new advice.
  auto oldTemperatureAdvice = before[3]->adviceModel;
  server->clearRequests();
  setLevel("tw", "High");
  Fetched out;
  fetcher->startFetchLastestHealthDataForType({2}, out.block());
  settle();
  EXPECT_EQ(fetchedTypes(), std::vector<std::string>{"tw"});
  ASSERT_EQ(out.calls, 1);
  // The completion hands back all five records in their old order, although only temperature was
  // requested.
  EXPECT_EQ(out.models, before);
  EXPECT_NE(out.models[3]->adviceModel, oldTemperatureAdvice);
  EXPECT_EQ(out.models[3]->adviceModel->riskNumerical(), 3);
}

// With blood pressure already held, asking for 9 and 1 puts the new weight record ahead of it.
// Type 1 has no class to fetch, so it sends no request and the completion must not wait for it.
TEST_F(KSHealthLastestDataModelTest, NewTypesComeFirstAndTypesWithoutARecordAreNotWaitedFor) {
  fetcher->startFetchLastestHealthDataForType({0}, nullptr);
  settle();
  server->clearRequests();
  Fetched out;
  fetcher->startFetchLastestHealthDataForType({9, 1}, out.block());
  settle();
  EXPECT_EQ(fetchedTypes(), std::vector<std::string>{"tcf"});
  ASSERT_EQ(out.calls, 1);
  EXPECT_EQ(classesOf(out.models), (std::vector<std::string>{"KSWeightStatureDataModel", "KSBloodPressureDataModel"}));
  EXPECT_TRUE(fetcher->gate());
}

// The second call meets a closed gate. Its types are not queued and its block is not kept, so the
// caller has to ask again, as the end of this test does.
TEST_F(KSHealthLastestDataModelTest, ARequestDuringAFetchIsDropped) {
  Fetched first, second;
  fetcher->startFetchLastestHealthDataForType({0, 2}, first.block());
  fetcher->startFetchLastestHealthDataForType({7}, second.block());
  settle();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(fetchedTypes(), (std::vector<std::string>{"tw", "xy"}));
  EXPECT_EQ(fetcher->modelsArray().size(), 2u);
  // Once the fetch is over the next request is served.
  fetcher->startFetchLastestHealthDataForType({7}, second.block());
  settle();
  EXPECT_EQ(second.calls, 1);
}

TEST_F(KSHealthLastestDataModelTest, OneFailureOfThreeIsHandedBackWithTheRecords) {
  fetcher->startFetchLastestHealthDataForType({0, 6, 7}, nullptr);
  settle();
  auto keptGlucoseAdvice = fetcher->modelsArray()[1]->adviceModel;
  // Without this check, the later comparison would also pass with null on both sides.
  ASSERT_TRUE(keptGlucoseAdvice);
  setFailing("xt");
  Fetched out;
  fetcher->startFetchLastestHealthDataForType({0, 6, 7}, out.block());
  settle();
  ASSERT_EQ(out.calls, 1);
  // One failed type sets the error, yet the completion still carries three records, so a caller
  // must not take an error to mean an empty list.
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->failureReason, "1000");
  EXPECT_EQ(out.models.size(), 3u);
  EXPECT_EQ(out.models[1]->adviceModel, keptGlucoseAdvice);  // a failure keeps the earlier level
  EXPECT_TRUE(fetcher->gate());
}

// The caller can rely on its block running after the start call has returned, even with nothing to
// wait for. The gate stays open, so an empty request does not block the next one.
TEST_F(KSHealthLastestDataModelTest, ARequestThatFetchesNothingStillCompletesOnALaterTurn) {
  // An empty list, then lists of types that have no class to fetch; each must end without a
  // request to the server.
  for (const std::vector<KSHealthCheckType>& types : {std::vector<KSHealthCheckType>{}, {1}, {1, 10, 11}}) {
    Fetched out;
    fetcher->startFetchLastestHealthDataForType(types, out.block());
    EXPECT_EQ(out.calls, 0);
    EXPECT_TRUE(fetcher->gate());
    runUntilIdle();
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.error);
    EXPECT_TRUE(out.models.empty());
  }
  EXPECT_EQ(server->requestCount(), 0u);
  Fetched out;
  fetcher->startFetchLastestHealthDataForType({0}, out.block());
  settle();
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(fetchedTypes(), std::vector<std::string>{"xy"});
}

// A successful reply with an empty object still creates advice, with risk number 0, which keeps it
// apart from "low" at 1.
TEST_F(KSHealthLastestDataModelTest, ARecordWithoutALevelCountsAsNotAssessed) {
  server->setResponder(queryPath(), [](const kstest::RecordedRequest&) {
    return kstest::FakeReply::envelope(true, nullptr, Value::object());
  });
  fetcher->startFetchLastestHealthDataForType({0}, nullptr);
  settle();
  EXPECT_EQ(fetcher->modelsArray()[0]->adviceModel->riskNumerical(), 0);
}

TEST_F(KSHealthLastestDataModelTest, ClassNamesAndLookups) {
  struct Case {
    KSHealthCheckType type;
    std::optional<std::string> name;
  } cases[] = {{0, "KSBloodPressureDataModel"},
               {1, std::nullopt},
               {2, "KSTemperatureDataModel"},
               {3, std::nullopt},
               {6, "KSBloodGlucoseDataModel"},
               {7, "KSBloodOxygenDataModel"},
               {9, "KSWeightStatureDataModel"},
               {10, std::nullopt},
               {-1, std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(KSHealthLastestDataModel::fetchClassNameForHealthCheckType(c.type), c.name) << c.type;
  EXPECT_TRUE(KSHealthLastestDataModel::isTargetTypesArray({0, 7}, 7));
  EXPECT_FALSE(KSHealthLastestDataModel::isTargetTypesArray({0, 7}, 6));
  fetcher->startFetchLastestHealthDataForType({2}, nullptr);
  settle();
  EXPECT_TRUE(fetcher->isTargetModelsArrayExistClass("KSTemperatureDataModel"));
  // The lookup also accepts a base class: the list holds a temperature record, and asking for
  // KSHealthDataModel finds it.
  EXPECT_TRUE(fetcher->isTargetModelsArrayExistClass("KSHealthDataModel"));
  EXPECT_FALSE(fetcher->isTargetModelsArrayExistClass("KSBloodPressureDataModel"));
}

// Every record type answers its own number and name.
TEST(KSHealthRecordTypes, NumbersAndNames) {
  struct Case {
    std::shared_ptr<KSHealthDataModel> record;
    KSHealthCheckType type;
    const char* name;
  } cases[] = {
      {std::make_shared<KSBloodPressureDataModel>(), 0, "血压"},
      {std::make_shared<KSECGDataModel>(), 1, "心电"},
      {std::make_shared<KSTemperatureDataModel>(), 2, "体温"},
      {std::make_shared<KSBloodGlucoseDataModel>(), 6, "血糖"},
      {std::make_shared<KSBloodOxygenDataModel>(), 7, "血氧"},
      {std::make_shared<KSWeightStatureDataModel>(), 9, "体质"},
      {std::make_shared<KSStepCounterDataModel>(), 10, "计步器"},
      {std::make_shared<KSHealthLastestDataModel>(), -1, "unknow"},
      {std::make_shared<KSHealthDataModel>(), 0, "基类"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.record->currentType(), c.type) << c.name;
    EXPECT_EQ(c.record->typeName(), c.name);
    c.record->setCurrentType(42);  // only the base keeps what is set
    // Type 0 is shared by blood pressure and the base class, so the name is needed to tell them
    // apart. The base must return 42 after the setter; the others must still return their own
    // number.
    EXPECT_EQ(c.record->currentType(), c.type == 0 && std::string(c.name) == "基类" ? 42 : c.type) << c.name;
  }
}

}  // namespace
