/*
 * Checks how the day model merges the member's local reminders with the server's day list, and how
 * a day then loads its groups and marks a method done. The tests set the reminders, queue a server
 * reply, start a fetch and call settle so that the block has run before the results are read. A
 * fetcher keeps the merged list in allMethodModels, and dayOnDate searches that list. The days in
 * it fetch their own groups, which land in their methodDetailModels behind any reminder group.
 * Failure cases check what stays in place and that missing identifiers never reach the server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/KSNetController.h"
#include "kit/foundation/calendar.h"
#include "management/KSInterventionMethodModel.h"
#include "management_test.h"

namespace {

using kit::Value;
using kstest::FakeReply;
using Days = KSInterventionMethodModel::Days;

class KSInterventionMethodModelTest : public kstest::ManagementTest {
 protected:
  // Fetches the day list against the reply; answers the block's error.
  kit::OptError fetchDays(KSInterventionMethodModel& fetcher, FakeReply reply, Days* handed = nullptr) {
    // The reply is queued before the fetch so that it is ready when the request arrives.
    server->enqueue(pathOf(Api::MethodDays), std::move(reply));
    int calls = 0;
    kit::OptError error;
    fetcher.fetchAllMethodsFromTime("2010-12-30", "2054-12-30", [&](const kit::OptError& e, const auto& days) {
      ++calls;
      error = e;
      // Stays untouched on a failed fetch, which may hand over no list. The copied list still
      // points to the fetcher's own day objects, so a later change to a day shows in both.
      if (handed && days) *handed = *days;
    });
    settle();
    // Without this count, a block that never ran would leave error empty and look like a success.
    EXPECT_EQ(calls, 1);
    return error;
  }
  // Same pattern for one day's groups. The block's groups are ignored because the tests read them
  // from the day itself.
  kit::OptError fetchDetail(KSInterventionMethodModel& day, FakeReply reply) {
    server->enqueue(pathOf(Api::MethodGroups), std::move(reply));
    int calls = 0;
    kit::OptError error;
    day.fetchMethodDetailWithFinishedBlock([&](const kit::OptError& e, const auto&) {
      ++calls;
      error = e;
    });
    settle();
    EXPECT_EQ(calls, 1);
    return error;
  }
  static std::vector<std::string> texts(const Days& days) {
    // A missing text becomes "?", so it shows as a mismatch in the comparison instead of being
    // dropped.
    std::vector<std::string> out;
    for (auto& d : days) out.push_back(d->dateText.value_or("?"));
    return out;
  }
  static std::vector<std::string> groupNames(const KSInterventionMethodModel& day) {
    // A day whose groups were never loaded gives an empty list here, the same as a day with no
    // groups.
    std::vector<std::string> out;
    if (day.methodDetailModels)
      for (auto& g : *day.methodDetailModels) out.push_back(g->titleName.value_or("?"));
    return out;
  }
};

// Now is 2015-03-08 10:00 (Asia/Shanghai).
TEST_F(KSInterventionMethodModelTest, ReminderDaysComeFirstInTheOrderOfTheirFirstReminderThenTheServerDays) {
  // 10 March comes twice but makes one day, placed where its first reminder stands. 8 March is
  // also a server day, so it keeps its server position. The reminder-only days 10 and 5 March
  // therefore come first, followed by the server's 8 and 1 March.
  setReminders({reminder("2015-03-10", "08:00", "吃药"), reminder("2015-03-05", "08:00", "散步"),
                reminder("2015-03-10", "20:00", "量血压"), reminder("2015-03-08", "09:00", "早饭")});
  auto fetcher = std::make_shared<KSInterventionMethodModel>();
  Days days;
  ASSERT_FALSE(fetchDays(*fetcher, data(Value::array({day("2015-03-08", true), day("2015-03-01", false)})), &days));

  auto request = server->requestsTo(pathOf(Api::MethodDays)).at(0);
  EXPECT_EQ(request.field("startTime"), "2010-12-30");
  EXPECT_EQ(request.field("endTime"), "2054-12-30");
  EXPECT_EQ(request.field("accountId"), "1024");
  EXPECT_EQ(texts(days), (std::vector<std::string>{"2015-03-10", "2015-03-05", "2015-03-08", "2015-03-01"}));
  ASSERT_TRUE(fetcher->allMethodModels);
  EXPECT_EQ(texts(*fetcher->allMethodModels), texts(days));

  // A reminder-only day: one group of its reminders, in list order, marked
  // done by their time.
  const auto& march10 = *days[0];
  EXPECT_TRUE(march10.isLocalRemind);
  // Its reminders are due on 10 March, two days ahead of the test's clock.
  EXPECT_FALSE(march10.isDone);
  ASSERT_EQ(groupNames(march10), std::vector<std::string>{"自我计划"});
  const auto& items = *march10.methodDetailModels->front()->allDetailMethods;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->mainTitle, "吃药");
  EXPECT_EQ(items[0]->subTitle, "吃药的内容");
  // For a reminder this field carries a plain word such as 用药, not an address. With no detailId
  // either, a reminder cannot be marked done on the server.
  EXPECT_EQ(items[0]->contentUrlText, "用药");
  EXPECT_EQ(items[0]->type, "localRemind");
  EXPECT_FALSE(items[0]->detailId);
  EXPECT_FALSE(items[0]->titleImageUrlText);
  EXPECT_EQ(items[1]->mainTitle, "量血压");
  EXPECT_TRUE(days[1]->isLocalRemind);
  EXPECT_TRUE(days[1]->isDone);  // 5 March is past

  // A server day with reminders: the reminder group, done as AND, not loaded.
  const auto& march8 = *days[2];
  EXPECT_FALSE(march8.isLocalRemind);
  // The server says done and the 09:00 reminder has passed by 10:00, so both sides of the AND
  // hold.
  EXPECT_TRUE(march8.isDone);
  EXPECT_EQ(groupNames(march8), std::vector<std::string>{"自我计划"});
  EXPECT_FALSE(days[3]->isDone);
  // A server day without reminders has no group list at all until its detail is fetched.
  EXPECT_FALSE(days[3]->methodDetailModels);
}

TEST_F(KSInterventionMethodModelTest, DoneIsTheAndOfTheServerDayAndItsReminders) {
  struct Case {
    bool serverDone;
    double reminderDueIn;  // seconds from now
    bool expected;
  };
  // A reminder due exactly now counts as done, and one due a second later does not. In the third
  // case the reminder is past, but the server's false still decides the day.
  for (const Case& c : {Case{true, 0, true}, Case{true, 1, false}, Case{false, -60, false}, Case{true, -3600, true}}) {
    auto r = reminder("2015-03-08", "10:00", "早饭");
    // Replaces the due time made from the 10:00 text, so the offset alone decides.
    r->setRemindDateTimeDate(kit::Date::now().addingTimeInterval(c.reminderDueIn));
    setReminders({r});
    auto fetcher = std::make_shared<KSInterventionMethodModel>();
    Days days;
    ASSERT_FALSE(fetchDays(*fetcher, data(Value::array({day("2015-03-08", c.serverDone)})), &days));
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0]->isDone, c.expected) << c.serverDone << " " << c.reminderDueIn;
    // The reminder's own flag ignores the server. In the third case, due 60 s ago, the item is
    // done while its day is not.
    EXPECT_EQ(days[0]->methodDetailModels->front()->allDetailMethods->front()->isDone, c.reminderDueIn < 1);
  }
}

TEST_F(KSInterventionMethodModelTest, AReminderWithoutATimeIsNotDone) {
  // The date is a week past, yet with no time there is no due moment to compare with now, so the
  // item stays open.
  setReminders({reminder("2015-03-01", "", "无时间")});
  auto groups = KSInterventionMethodModel::allRemindMethodListModelByDateText("2015-03-01");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_FALSE(groups[0]->allDetailMethods->at(0)->isDone);
  // Another day still gets its (empty) group.
  auto none = KSInterventionMethodModel::allRemindMethodListModelByDateText("2015-03-02");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0]->titleName, "自我计划");
  EXPECT_TRUE(none[0]->allDetailMethods->empty());
}

TEST_F(KSInterventionMethodModelTest, AnEmptyDayListGivesOnlyTheReminderDays) {
  setReminders({reminder("2015-03-09", "08:00", "吃药")});
  auto fetcher = std::make_shared<KSInterventionMethodModel>();
  Days days;
  ASSERT_FALSE(fetchDays(*fetcher, data(Value::array()), &days));
  EXPECT_EQ(texts(days), std::vector<std::string>{"2015-03-09"});
}

TEST_F(KSInterventionMethodModelTest, AFailedDayListKeepsTheEarlierOne) {
  setReminders({});
  auto fetcher = std::make_shared<KSInterventionMethodModel>();
  ASSERT_FALSE(fetchDays(*fetcher, data(Value::array({day("2015-03-08", false)}))));
  // Same fetcher, second fetch: the error must reach the block without clearing the list from the
  // first.
  auto error = fetchDays(*fetcher, FakeReply::envelope(false, "9999"));
  ASSERT_TRUE(error);
  ASSERT_TRUE(fetcher->allMethodModels);
  EXPECT_EQ(texts(*fetcher->allMethodModels), std::vector<std::string>{"2015-03-08"});
}

TEST_F(KSInterventionMethodModelTest, ADetailAppendsTheServerGroupsAfterTheReminderGroupEachTimeItIsFetched) {
  setReminders({reminder("2015-03-08", "08:00", "早饭")});
  auto fetcher = std::make_shared<KSInterventionMethodModel>();
  Days days;
  ASSERT_FALSE(fetchDays(*fetcher, data(Value::array({day("2015-03-08", false)})), &days));
  // Mixes the shapes a reply can take: a numeric and a text identifier, a filled group, an empty
  // one, and one whose methods are not an array.
  auto reply = data(Value::array({group("饮食", Value::array({method(7, "少盐", "view", "/article/7.html", true),
                                                              method("m8", "量血糖", "data", "XT")})),
                                  group("运动", Value::array()), group("坏的", "不是数组")}));
  ASSERT_FALSE(fetchDetail(*days[0], reply));
  auto request = server->requestsTo(pathOf(Api::MethodGroups)).at(0);
  EXPECT_EQ(request.field("executeDate"), "2015-03-08");
  EXPECT_EQ(request.field("accountId"), "1024");
  // The day list leaves this flag false for a server day with reminders, as for 8 March in the
  // first test, but after the detail fetch it is true. Do not read it as meaning that the day has
  // no server groups.
  EXPECT_TRUE(days[0]->isLocalRemind);
  EXPECT_EQ(groupNames(*days[0]), (std::vector<std::string>{"自我计划", "饮食", "运动", "坏的"}));
  const auto& groups = *days[0]->methodDetailModels;
  EXPECT_EQ(groups[1]->imageUrlText, "/img/g.png");
  // Empty and malformed method lists both leave the field unset, so readers must check it before
  // use. The reminder group differs: its list is present even when empty.
  EXPECT_FALSE(groups[2]->allDetailMethods);
  EXPECT_FALSE(groups[3]->allDetailMethods);
  const auto& methods = *groups[1]->allDetailMethods;
  ASSERT_EQ(methods.size(), 2u);
  // The number 7 from the reply is stored as the text "7".
  EXPECT_EQ(methods[0]->detailId, "7");
  EXPECT_EQ(methods[0]->mainTitle, "少盐");
  EXPECT_TRUE(methods[0]->isDone);
  // The base URL is put in front of the content whatever the method's type. The code XT below
  // therefore gets it as well, with no slash between, while the picture address stays as the
  // server sent it.
  EXPECT_EQ(methods[0]->contentUrlText, server->baseURL() + "/article/7.html");
  EXPECT_EQ(methods[0]->titleImageUrlText, "/img/m.png");
  EXPECT_EQ(methods[0]->subTitle, "<p>少盐</p>");
  EXPECT_EQ(methods[1]->detailId, "m8");
  EXPECT_EQ(methods[1]->contentUrlText, server->baseURL() + "XT");

  // A second fetch adds the three server groups again, taking the day from four groups to seven.
  // Callers that want them once must check for loaded groups before fetching.
  ASSERT_FALSE(fetchDetail(*days[0], reply));
  EXPECT_EQ(groupNames(*days[0]),
            (std::vector<std::string>{"自我计划", "饮食", "运动", "坏的", "饮食", "运动", "坏的"}));
}

TEST_F(KSInterventionMethodModelTest, AMethodWithoutTextContentHasNoAddress) {
  for (const Value& content : {Value(), Value(12), Value::object()}) {
    KSInterventionMethodDetailModel m;
    Value record = method(nullptr, "t", "view", content);
    // Null stands for the missing key here, so the three cases are no content, a number and an
    // object.
    if (content.is_null()) record.erase("content");
    m.setValuesForKeysWithDictionary(record);
    EXPECT_FALSE(m.contentUrlText) << content.dump();
  }
  KSInterventionMethodDetailModel nullId;
  nullId.setValuesForKeysWithDictionary(method(nullptr, "t", "view", "/a"));
  // A null identifier turns into an empty text, which is not the same as the unset detailId of a
  // reminder.
  EXPECT_EQ(nullId.detailId, "");
}

TEST_F(KSInterventionMethodModelTest, MissingIdentifiersFailAtOnceWithoutARequest) {
  KSInterventionMethodDetailModel reminderItem;
  std::vector<std::string> errors;
  reminderItem.setCompletedWithFinishedBlock([&](const kit::OptError& e) {
    // Joins domain, code and description, so "NODATA", 10 and "detailId为空" are compared as one
    // string.
    errors.push_back(e ? e->domain + std::to_string(e->code) + e->localizedDescription : "none");
  });
  auto day = std::make_shared<KSInterventionMethodModel>();
  day->fetchMethodDetailWithFinishedBlock([&](const kit::OptError& e, const auto& groups) {
    EXPECT_FALSE(groups);
    errors.push_back(e ? e->domain + std::to_string(e->code) + e->localizedDescription : "none");
  });
  // Checked before settle, because both blocks must have run inside the calls themselves.
  EXPECT_EQ(errors, (std::vector<std::string>{"NODATA10detailId为空", "NODATA10dateText不能为空"}));
  // Gives a stray request the time to arrive before the count is read.
  settle();
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(KSInterventionMethodModelTest, MarkingDonePostsTheIdentifierAndLeavesTheFlagToTheCaller) {
  KSInterventionMethodDetailModel m;
  m.detailId = "42";
  for (bool ok : {true, false}) {
    server->enqueue(pathOf(Api::MarkMethodDone), ok ? data(nullptr) : FakeReply::envelope(false, "9999"));
    int calls = 0;
    kit::OptError error;
    m.setCompletedWithFinishedBlock([&](const kit::OptError& e) {
      ++calls;
      error = e;
    });
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(!error, ok);
    // Holds after the successful post too: the model does not set its own flag, so the screen has
    // to do it.
    EXPECT_FALSE(m.isDone);
  }
  auto requests = server->requestsTo(pathOf(Api::MarkMethodDone));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].field("detailId"), "42");
}

TEST_F(KSInterventionMethodModelTest, ADayReleasedBeforeItsDetailArrivesHearsNothing) {
  auto day = std::make_shared<KSInterventionMethodModel>();
  day->dateText = "2015-03-08";
  // The delay makes sure the day is gone before its reply comes in.
  server->enqueue(pathOf(Api::MethodGroups), data(Value::array()).after(0.05));
  int calls = 0;
  day->fetchMethodDetailWithFinishedBlock([&](const kit::OptError&, const auto&) { ++calls; });
  // Drops the test's only owning pointer while the request is still open.
  day.reset();
  settle();
  EXPECT_EQ(calls, 0);
}

TEST_F(KSInterventionMethodModelTest, DaysAreFoundByTheirLocalDayAndDescribeThemselves) {
  setReminders({});
  auto fetcher = std::make_shared<KSInterventionMethodModel>();
  ASSERT_FALSE(
      fetchDays(*fetcher, data(Value::array({day("2015-03-08", true), day("2015-03-08", false), day("bad", false)}))));
  auto calendar = kit::Calendar();
  // One minute before midnight still belongs to 8 March, so the lookup goes by calendar day and
  // not by exact time.
  auto found = fetcher->dayOnDate(calendar.date(2015, 3, 8, 23, 59));
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->isDone);  // the first of the two
  EXPECT_FALSE(fetcher->dayOnDate(calendar.date(2015, 3, 9)));
  // A day with an unreadable date stays in the list but has no date, so a lookup by date has
  // nothing to match.
  EXPECT_FALSE(fetcher->allMethodModels->at(2)->methodDate());
  // The flag is written as the number 1, not as true.
  EXPECT_EQ(found->convertToDictionary(),
            (Value{{"methodDate", "2015-03-08"}, {"dateText", "2015-03-08"}, {"isDone", 1}}));
}

}  // namespace

namespace {

// A reload of the same length reuses the list's buffer; the days must still
// be found where the new list has them.
TEST_F(KSInterventionMethodModelTest, AReloadOfTheSameLengthFindsTheDaysWhereTheNewListHasThem) {
  // The last field gives what dayOnDate must answer after the second load; nullopt means that no
  // day may be found.
  struct Case {
    const char* name;
    Value first, second;
    std::vector<std::pair<int, std::optional<bool>>> found;  // day of March → done, or none
  } cases[] = {
      {"a day moved",
       Value::array({day("2015-03-08", true), day("2015-03-09", false)}),
       Value::array({day("2015-03-08", true), day("2015-03-12", false)}),
       {{8, true}, {9, std::nullopt}, {12, false}}},
      {"days reordered",
       Value::array({day("2015-03-08", true), day("2015-03-09", false), day("2015-03-10", true)}),
       Value::array({day("2015-03-10", false), day("2015-03-08", false), day("2015-03-09", true)}),
       {{8, false}, {9, true}, {10, false}}},
  };
  setReminders({});
  auto calendar = kit::Calendar();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fetcher = std::make_shared<KSInterventionMethodModel>();
    ASSERT_FALSE(fetchDays(*fetcher, data(c.first)));
    // The answers are thrown away. The lookups make the fetcher remember anything it keeps for
    // finding days, so that a stale memory would show after the second load.
    for (int d = 8; d <= 12; ++d) fetcher->dayOnDate(calendar.date(2015, 3, d));  // the calendar draws its dots
    ASSERT_FALSE(fetchDays(*fetcher, data(c.second)));
    for (const auto& [dayOfMonth, done] : c.found) {
      auto found = fetcher->dayOnDate(calendar.date(2015, 3, dayOfMonth, 12, 0));
      EXPECT_EQ(found ? std::optional<bool>(found->isDone) : std::nullopt, done) << "March " << dayOfMonth;
      if (found) {
        // The flag alone would not catch every mix-up. In the reordered case 8 March was first,
        // and the new first entry is 10 March, also not done, so a stale position would give the
        // right flag with the wrong date. Days below 10 need the extra zero.
        EXPECT_EQ(found->dateText, (dayOfMonth < 10 ? "2015-03-0" : "2015-03-") + std::to_string(dayOfMonth));
      }
    }
  }
}

}  // namespace
