/*
 * Drives the intervention plan models against a fake server and checks both the request fields
 * they send and the values they keep from the replies. A plan list is fetched first; its years and
 * weeks then load their own pages by the identifiers read from that list. The shared helpers queue
 * one reply, start one fetch, let the work settle and demand exactly one callback. Other cases
 * cover failures that leave earlier results in place, identifiers missing before a request is
 * made, and the week number worked out from the clock and a replaceable calendar.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/foundation/calendar.h"
#include "management/KSInterventionPlanModels.h"
#include "management_test.h"

namespace {

using kit::Value;
using kstest::FakeReply;

class KSInterventionPlanModelsTest : public kstest::ManagementTest {
 protected:
  void TearDown() override {
    // The calendar maker is static, so one set by a test would outlive it and decide the week
    // number in later tests. Passing null drops it.
    KSInterventionWeekPlanModel::setCalendarMaker(nullptr);
    ManagementTest::TearDown();
  }
  // Runs one fetch with a block taking only an error; answers it.
  kit::OptError run(Api api, FakeReply reply,
                    const std::function<void(std::function<void(const kit::OptError&)>)>& op) {
    // The reply has to be queued before the fetch starts, or the request would find nothing
    // prepared for its path.
    server->enqueue(pathOf(api), std::move(reply));
    int calls = 0;
    kit::OptError error;
    op([&](const kit::OptError& e) {
      ++calls;
      error = e;
    });
    settle();
    // Counting the calls catches a handler that is skipped as well as one that runs twice; the
    // returned error alone would show neither.
    EXPECT_EQ(calls, 1);
    return error;
  }
  // The identifiers and numbers deliberately mix types: 11 and "12", 101 and "w102", and one null.
  // The second year has no appWeekPlans key at all, which is a different case from an empty array.
  static Value twoYears() {
    return Value::array({{{"yearPlanId", 11},
                          {"year", 2015},
                          {"appWeekPlans", Value::array({{{"weekPlanId", 101}, {"week", 1}},
                                                         {{"weekPlanId", "w102"}, {"week", "2"}},
                                                         {{"weekPlanId", nullptr}, {"week", 3}}})}},
                         {{"yearPlanId", "12"}, {"year", "2014"}}});
  }
  // Separate from run() because the list's handler takes a second argument besides the error.
  kit::OptError fetchList(KSInterventionPlanListModel& model, FakeReply reply) {
    server->enqueue(pathOf(Api::PlanList), std::move(reply));
    int calls = 0;
    kit::OptError error;
    model.fetchInterventionPlanListWithCompletionHandler([&](const kit::OptError& e, const auto&) {
      ++calls;
      error = e;
    });
    settle();
    EXPECT_EQ(calls, 1);
    return error;
  }
};

TEST_F(KSInterventionPlanModelsTest, TheListReadsYearsAndWeeksAsTexts) {
  auto model = std::make_shared<KSInterventionPlanListModel>();
  ASSERT_FALSE(fetchList(*model, data(twoYears())));
  EXPECT_EQ(server->requestsTo(pathOf(Api::PlanList)).at(0).field("accountId"), "1024");
  ASSERT_TRUE(model->cachedPlanList);
  const auto& plans = *model->cachedPlanList;
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0]->yearPlanId, "11");
  EXPECT_EQ(plans[0]->yearPlanName, "2015");
  ASSERT_TRUE(plans[0]->weekPlans);
  const auto& weeks = *plans[0]->weekPlans;
  ASSERT_EQ(weeks.size(), 3u);
  EXPECT_EQ(weeks[0]->weekId, "101");
  EXPECT_EQ(weeks[0]->weekName, "1");
  EXPECT_EQ(weeks[1]->weekId, "w102");
  EXPECT_EQ(weeks[1]->weekName, "2");
  // A null weekPlanId reads as an empty text, and the week still counts as the third entry.
  EXPECT_EQ(weeks[2]->weekId, "");
  EXPECT_EQ(plans[1]->yearPlanId, "12");
  EXPECT_EQ(plans[1]->yearPlanName, "2014");
  // With the key absent, weekPlans holds no value, so callers must test it before dereferencing.
  EXPECT_FALSE(plans[1]->weekPlans);

  // A failure keeps the list.
  EXPECT_TRUE(fetchList(*model, FakeReply::envelope(false, "9999")));
  ASSERT_TRUE(model->cachedPlanList);
  EXPECT_EQ(model->cachedPlanList->size(), 2u);
}

TEST_F(KSInterventionPlanModelsTest, PagesAreFetchedByIdentifierAndKept) {
  auto model = std::make_shared<KSInterventionPlanListModel>();
  ASSERT_FALSE(fetchList(*model, data(twoYears())));
  auto year = model->cachedPlanList->at(0);
  ASSERT_FALSE(run(Api::YearPlan, data({{"content", "<p>2015</p>"}}),
                   [&](auto done) { year->fetchYearPlanDetailWithCompletionHandler(done); }));
  EXPECT_EQ(server->requestsTo(pathOf(Api::YearPlan)).at(0).field("yearPlanId"), "11");
  EXPECT_EQ(year->yearPlanDetail, "<p>2015</p>");

  auto week = year->weekPlans->at(0);
  ASSERT_FALSE(run(Api::WeekPlan, data({{"weekPlan", "<p>w1</p>"}}),
                   [&](auto done) { week->fetchWeekPlanDetailWithCompletionHandler(done); }));
  EXPECT_EQ(server->requestsTo(pathOf(Api::WeekPlan)).at(0).field("weekPlanId"), "101");
  EXPECT_EQ(week->weekPlanHTMLText, "<p>w1</p>");

  // A failure leaves the page.
  EXPECT_TRUE(run(Api::WeekPlan, FakeReply::envelope(false, "9999"),
                  [&](auto done) { week->fetchWeekPlanDetailWithCompletionHandler(done); }));
  EXPECT_EQ(week->weekPlanHTMLText, "<p>w1</p>");
}

TEST_F(KSInterventionPlanModelsTest, AMissingIdentifierFailsAtOnceWithoutARequest) {
  // Each entry joins domain, code and description into one text, so a single comparison checks all
  // three, and the order of the calls too.
  std::vector<std::string> errors;
  auto record = [&](const kit::OptError& e) {
    errors.push_back(e ? e->domain + std::to_string(e->code) + e->localizedDescription : "none");
  };
  auto year = std::make_shared<KSInterventionYearPlanModel>();
  // Only the year is given, so yearPlanId stays without a value when the page is asked for.
  year->setValuesForKeysWithDictionary({{"year", 2015}});
  year->fetchYearPlanDetailWithCompletionHandler(record);
  auto week = std::make_shared<KSInterventionWeekPlanModel>();
  week->fetchWeekPlanDetailWithCompletionHandler(record);
  // An empty identifier must be refused just like one that was not set, hence the same error twice
  // in the expected list.
  week->weekId = "";
  week->fetchWeekPlanDetailWithCompletionHandler(record);
  // Compared before settle(), which shows that the handlers run within the fetch call itself.
  EXPECT_EQ(errors, (std::vector<std::string>{"NODATA10YearPlanId不能为空", "NODATA10weekId不能为空",
                                              "NODATA10weekId不能为空"}));
  // Gives a request sent by mistake time to reach the server before the count is read.
  settle();
  EXPECT_EQ(server->requestCount(), 0u);
}

// The year sent is the calendar year of the date, while the week follows the locale's rules, so
// the two can belong to different years. 2 January 2010 sends year 2010 with week 53, because ISO
// weeks still count that Saturday to 2009. 8 March 2015 is a Sunday, which opens week 11 in the US
// calendar.
TEST_F(KSInterventionPlanModelsTest, TheCurrentWeekAsksForThisYearAndWeekOfTheYear) {
  struct Case {
    const char* name;
    int year, month, day;
    const char* locale;
    const char* expectedYear;
    const char* expectedWeek;
  };
  // On 31 December 2014 the US calendar already counts week 1.
  for (const Case& c :
       {Case{"march", 2015, 3, 8, "en_US", "2015", "11"}, Case{"new-year week", 2014, 12, 31, "en_US", "2014", "1"},
        Case{"iso week", 2014, 12, 31, "de_DE", "2014", "1"},
        Case{"iso late week", 2010, 1, 2, "de_DE", "2010", "53"}}) {
    const std::string locale = c.locale;
    KSInterventionWeekPlanModel::setCalendarMaker([locale] { return kit::Calendar(locale, "Asia/Shanghai"); });
    // The date is built at noon in the same time zone the calendar maker uses, so the day can't
    // shift between the two.
    clock().set(kit::Calendar("en_US", "Asia/Shanghai").date(c.year, c.month, c.day, 12).timeIntervalSince1970());
    // Without clearing, at(0) below would return the request of the first case in each later pass.
    server->clearRequests();
    auto week = std::make_shared<KSInterventionWeekPlanModel>();
    ASSERT_FALSE(run(Api::CurrentWeekPlan, data({{"weekPlan", "<p>now</p>"}}),
                     [&](auto done) { week->fetchCurrentWeekPlanForThisYearWithCompletionHandler(done); }));
    auto request = server->requestsTo(pathOf(Api::CurrentWeekPlan)).at(0);
    EXPECT_EQ(request.field("accountId"), "1024") << c.name;
    EXPECT_EQ(request.field("year"), c.expectedYear) << c.name;
    EXPECT_EQ(request.field("weekCount"), c.expectedWeek) << c.name;
    EXPECT_EQ(week->weekName, c.expectedWeek) << c.name;
    // No identifier comes with this reply; the week number that was sent serves as both name and
    // identifier.
    EXPECT_EQ(week->weekId, c.expectedWeek) << c.name;
    EXPECT_EQ(week->weekPlanHTMLText, "<p>now</p>") << c.name;
  }
}

TEST_F(KSInterventionPlanModelsTest, AFailedCurrentWeekKeepsThePage) {
  auto week = std::make_shared<KSInterventionWeekPlanModel>();
  week->weekPlanHTMLText = "<p>old</p>";
  // A dropped connection gives no envelope to read, unlike the refused replies in the tests above.
  EXPECT_TRUE(run(Api::CurrentWeekPlan, FakeReply::dropped(),
                  [&](auto done) { week->fetchCurrentWeekPlanForThisYearWithCompletionHandler(done); }));
  EXPECT_EQ(week->weekPlanHTMLText, "<p>old</p>");
}

}  // namespace
