// Health management through its models against the local service: the
// newest reports (API 17), the plan days (18), a day's methods (19) and one
// marked done (20), the effect evaluations (29, 30) and the intervention
// plans (32 to 35).
#include <gtest/gtest.h>

#include "contract_test.h"
#include "kit/foundation/calendar.h"
#include "management/KSEffectEvaluationItemModel.h"
#include "management/KSInterventionMethodDetailModel.h"
#include "management/KSInterventionMethodModel.h"
#include "management/KSInterventionPlanModels.h"
#include "management/KSReportValues.h"

namespace {

// Takes the management models through the steps a user would: fetch a list, pick an entry from it,
// and let that entry fetch its own detail or change its state. The calls build on each other,
// since the later models come out of the earlier answers, so each link is asserted before it is
// followed. Refusals are tried with models made by hand that hold only an id, a date or a type the
// service will not accept.
class ContractManagementTest : public kstest::ContractTest {
 protected:
  // The calendar maker is set on the class and would outlive the test, so it is cleared here
  // before the base class tears down.
  void TearDown() override {
    KSInterventionWeekPlanModel::setCalendarMaker(nullptr);
    ContractTest::TearDown();
  }
};

TEST_F(ContractManagementTest, NewestReportOfEveryAssessType) {
  struct Case {
    const char* type;
    const char* key;  // a member every report of the type has
    // "<accepted>" is what refusal gives when there was no error, so accepted and refused types
    // share one check.
    std::string expected;
  } cases[] = {{"hypertension", "checkPoints", "<accepted>"},
               {"diabetes", "checkPoints", "<accepted>"},
               {"baseInfo", "familyDiseases", "<accepted>"},
               {"lifeInfo", "checkPoints", "<accepted>"},
               {"cancer", "", "1001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    kit::Value report;
    // The report arrives through its own callback and the outcome through done; await returns
    // after done, so report may be read below.
    EXPECT_EQ(refusal(await([&](auto done) {
                KSReportValues::fetchNewestReport(
                    c.type, [&](const kit::Value& r) { report = r; }, done);
              })),
              c.expected);
    // The empty key marks the type that is refused, for which there is no report to look into.
    if (*c.key) {
      EXPECT_TRUE(kit::find(report, c.key));
    }
  }
}

TEST_F(ContractManagementTest, PlanDaysMethodsAndMarkingOneDone) {
  auto fetcher = std::make_shared<KSInterventionMethodModel>();
  ASSERT_FALSE(await([&](auto done) { fetcher->fetchAllMethodsFromTime("2015-03-01", "2015-03-14", done); }));
  ASSERT_TRUE(fetcher->allMethodModels);
  // The test clock stands at 2015-03-08, inside the fortnight fetched, so the day is found among
  // the models already loaded.
  auto today = fetcher->dayOnDate(kit::Date::now());
  ASSERT_TRUE(today);
  EXPECT_EQ(today->dateText, "2015-03-08");
  EXPECT_FALSE(today->isDone);

  ASSERT_FALSE(await([&](auto done) { today->fetchMethodDetailWithFinishedBlock(done); }));
  ASSERT_TRUE(today->methodDetailModels);
  KSInterventionMethodDetailModelPtr method;
  // The group named kLocalRemindGroupName is passed over, as are groups with a missing or empty
  // method list. There is no break, so the last group that fits supplies the method.
  for (const auto& group : *today->methodDetailModels)
    if (group->titleName != kLocalRemindGroupName && group->allDetailMethods && !group->allDetailMethods->empty())
      method = group->allDetailMethods->front();
  ASSERT_TRUE(method);
  ASSERT_FALSE(await([&](auto done) { method->setCompletedWithFinishedBlock(done); }));
  // Counting the whole table shows that the call stored one row and that none was there before.
  EXPECT_EQ(storedRows("SELECT * FROM methods_done").size(), 1u);

  // Refusals: a day that is no day, and a method that is no method of a day.
  EXPECT_EQ(refusal(await([&](auto done) { fetcher->fetchAllMethodsFromTime("2015-02-30", "2015-03-14", done); })),
            "1001");
  auto noDay = std::make_shared<KSInterventionMethodModel>();
  noDay->dateText = "2015-13-01";
  EXPECT_EQ(refusal(await([&](auto done) { noDay->fetchMethodDetailWithFinishedBlock(done); })), "1001");
  auto noMethod = std::make_shared<KSInterventionMethodDetailModel>();
  noMethod->detailId = "7";
  EXPECT_EQ(refusal(await([&](auto done) { noMethod->setCompletedWithFinishedBlock(done); })), "1001");
}

TEST_F(ContractManagementTest, EffectEvaluationsAndAnEarlierReport) {
  auto list = std::make_shared<KSEffectEvaluationItemModel>();
  // The type must be set before the refresh, because it decides which evaluations are listed.
  list->setEffectEvaluationType("hypertension");
  ASSERT_FALSE(await([&](auto done) { list->refreshListForFirstTimeWithCompletionHandler(done); }));
  ASSERT_EQ(list->cachedDataList.size(), 2u);
  EXPECT_EQ(list->totalPageCount, 1);
  auto row = list->cachedDataList.back();
  EXPECT_TRUE(row->effectName);
  // The row came from the list and is asked as it is; the model made by hand below needs both its
  // type and its id set first.
  ASSERT_FALSE(await([&](auto done) { row->fetchEffectEvaluationDetailWithCompletionHander(done); }));
  EXPECT_TRUE(row->effectEvaluationDetailModel);

  auto unknown = std::make_shared<KSEffectEvaluationItemModel>();
  unknown->setEffectEvaluationType("hypertension");
  unknown->effectId = "999999";
  EXPECT_EQ(refusal(await([&](auto done) { unknown->fetchEffectEvaluationDetailWithCompletionHander(done); })), "1001");
}

TEST_F(ContractManagementTest, YearAndWeekPlans) {
  auto plans = std::make_shared<KSInterventionPlanListModel>();
  ASSERT_FALSE(await([&](auto done) { plans->fetchInterventionPlanListWithCompletionHandler(done); }));
  ASSERT_TRUE(plans->cachedPlanList);
  ASSERT_FALSE(plans->cachedPlanList->empty());
  auto year = plans->cachedPlanList->front();
  EXPECT_EQ(year->yearPlanName, "2015");
  // The week plans are filled by this detail call, so they are read only after it.
  ASSERT_FALSE(await([&](auto done) { year->fetchYearPlanDetailWithCompletionHandler(done); }));
  EXPECT_NE(year->yearPlanDetail.value_or("").find("<html"), std::string::npos);
  ASSERT_TRUE(year->weekPlans);
  ASSERT_FALSE(year->weekPlans->empty());
  auto week = year->weekPlans->front();
  ASSERT_FALSE(await([&](auto done) { week->fetchWeekPlanDetailWithCompletionHandler(done); }));
  EXPECT_FALSE(week->weekPlanHTMLText.value_or("").empty());
  // No id is given: the current week is found from the date, which is why this must run before the
  // clock is moved.
  auto current = std::make_shared<KSInterventionWeekPlanModel>();
  ASSERT_FALSE(await([&](auto done) { current->fetchCurrentWeekPlanForThisYearWithCompletionHandler(done); }));
  EXPECT_FALSE(current->weekPlanHTMLText.value_or("").empty());

  // Plans the service does not have.
  auto noYear = std::make_shared<KSInterventionYearPlanModel>();
  noYear->yearPlanId = "999999";
  EXPECT_EQ(refusal(await([&](auto done) { noYear->fetchYearPlanDetailWithCompletionHandler(done); })), "noRecord");
  auto noWeek = std::make_shared<KSInterventionWeekPlanModel>();
  noWeek->weekId = "999999";
  EXPECT_EQ(refusal(await([&](auto done) { noWeek->fetchWeekPlanDetailWithCompletionHandler(done); })), "noRecord");
  // Moving the clock to June 2010 leaves the current week without a plan. It comes last because
  // the clock stays there for the rest of the test.
  clock().set(kit::Calendar("en_US", "Asia/Shanghai").date(2010, 6, 1, 12).timeIntervalSince1970());
  EXPECT_EQ(refusal(await([&](auto done) { noWeek->fetchCurrentWeekPlanForThisYearWithCompletionHandler(done); })),
            "noRecord");
}

}  // namespace
