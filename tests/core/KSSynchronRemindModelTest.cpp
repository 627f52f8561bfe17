/*
 * Checks reminders and their categories against scripted server replies, and what they do to the
 * local notifications. A fetch replaces the shared list and brings the scheduler in line with it:
 * what lies ahead is scheduled, the rest is cancelled, and notices already on screen are withdrawn
 * only if their reminder was deleted or changed. Adding and modifying talk to the server but
 * schedule nothing, while a successful delete cancels its notification at once. The tests use a
 * clock set to a fixed start, so whether a reminder is past or still to come is part of the data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/KSSynchronRemindModel.h"
#include "core/KSUserModel.h"
#include "core_test.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/foundation/date_formatter.h"
#include "kit/views/label.h"
#include "server/remind_replies.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace remind = kstest::remind;

// Signs a member in and gives the tests two helpers that queue a reply, run an operation and check
// that its block was called exactly once.
class KSSynchronRemindModelTest : public kstest::CoreTest {
 protected:
  // The account id set here goes out with the requests and is what the tests look for in them.
  void SetUp() override {
    CoreTest::SetUp();
    KSUserModel::currentUser()->accountId = Value("1024");
    KSUserModel::currentUser()->accountCode = Value("KS0001");
  }
  std::shared_ptr<KSSynchronRemindModel> shared() { return KSSynchronRemindModel::sharedInstance(); }
  std::shared_ptr<kit::LocalNotificationScheduler> scheduler() { return kit::LocalNotificationScheduler::shared(); }
  // Keeps the scheduler's own order, so comparing the result checks order as well as content. A
  // notification without a key shows as "?".
  std::vector<std::string> scheduledKeys() {
    std::vector<std::string> keys;
    for (auto& n : scheduler()->scheduledLocalNotifications()) keys.push_back(n.identifierKey.value_or("?"));
    return keys;
  }
  // Fetches all against the reply; answers the block's error (called once).
  kit::OptError fetchAll(FakeReply reply, KSSynchronRemindModel::Reminds* handed = nullptr) {
    // Queued before the call, so the request finds its answer when settle lets it run.
    server->enqueue(pathOf(Api::Reminders), std::move(reply));
    int calls = 0;
    kit::OptError error;
    shared()->fetchAllRemindsFromNetWithCompletionHandler([&](const kit::OptError& e, const auto& reminds) {
      ++calls;
      error = e;
      if (handed) *handed = reminds;
    });
    settle();
    // Catches a block that is never called as well as one called twice, for instance once for the
    // error and once for the end.
    EXPECT_EQ(calls, 1);
    return error;
  }
  // Runs one operation of a reminder or category and answers its error.
  kit::OptError run(Api api, FakeReply reply,
                    const std::function<void(std::function<void(const kit::OptError&)>)>& op) {
    // Takes the operation as a function that receives the completion block, so add, modify, detail
    // and delete share one way of being run and counted.
    server->enqueue(pathOf(api), std::move(reply));
    int calls = 0;
    kit::OptError error;
    op([&](const kit::OptError& e) {
      ++calls;
      error = e;
    });
    settle();
    EXPECT_EQ(calls, 1);
    return error;
  }
  // Schedules a notice ten minutes ahead that belongs to no reminder. Since it is still to come,
  // only a fetch that clears foreign entries makes it go away.
  void scheduleStray() {
    kit::LocalNotification n;
    n.fireDate = kit::Date::now().addingTimeInterval(600);
    n.identifierKey = "stray";
    ASSERT_TRUE(scheduler()->scheduleLocalNotification(n));
  }
};

// 2015-03-08 10:00 is now (kstest::kDefaultStart).
TEST_F(KSSynchronRemindModelTest, AFetchOfThreeWithOnePastSchedulesTwoAndCancelsTheRest) {
  scheduleStray();
  KSSynchronRemindModel::Reminds handed;
  ASSERT_FALSE(fetchAll(remind::list({remind::row(1, "2015-03-01", "08:00", "早饭"),
                                      remind::row(2, "2015-03-09", "08:00", "吃药", "饭后", "用药"),
                                      remind::row(3, "2015-03-08", "10:30", "散步")}),
                        &handed));
  // One request covers the whole list: page 1 with a size of 500.
  auto requests = server->requestsTo(pathOf(Api::Reminders));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].field("accountId"), "1024");
  EXPECT_EQ(requests[0].field("currentPage"), "1");
  EXPECT_EQ(requests[0].field("pageSize"), "500");

  ASSERT_TRUE(shared()->allNetReminds());
  const auto list = *shared()->allNetReminds();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(handed->size(), 3u);
  // The block gets the same reminder objects that the shared list holds, not copies of them.
  EXPECT_EQ((*handed)[0], list[0]);
  EXPECT_EQ(list[1]->remindTitle, "吃药");
  EXPECT_EQ(list[1]->remindContent, "饭后");
  EXPECT_EQ(list[1]->remindCategory->categoryName, "用药");
  // A row of the list carries only the category's name; the id arrives with the detail request.
  EXPECT_FALSE(list[1]->remindCategory->categoryId);
  // Earliest first; the past one and the stray are not there.
  EXPECT_EQ(scheduledKeys(), (std::vector<std::string>{"3", "2"}));

  // The same reply again schedules each once.
  ASSERT_FALSE(fetchAll(remind::list({remind::row(1, "2015-03-01", "08:00", "早饭"),
                                      remind::row(2, "2015-03-09", "08:00", "吃药", "饭后", "用药"),
                                      remind::row(3, "2015-03-08", "10:30", "散步")})));
  EXPECT_EQ(scheduledKeys(), (std::vector<std::string>{"3", "2"}));
  EXPECT_NE((*shared()->allNetReminds())[0], list[0]);  // new reminder objects
}

TEST_F(KSSynchronRemindModelTest, SeventyToComeScheduleTheSixtyFourEarliestAndKeepTheReplysOrder) {
  std::vector<Value> rows;
  // Later days first in the reply, so its first 64 are not the earliest.
  for (int i = 70; i >= 1; --i) {
    // Three reminders fall on each day, at 08:00, 09:00 and 10:00. Number 1 is 1 April 08:00,
    // number 4 is 2 April 08:00 and number 70 is 24 April 08:00, so a lower number always means an
    // earlier time.
    char date[16];
    std::snprintf(date, sizeof date, "2015-04-%02d", (i - 1) / 3 + 1);
    char time[8];
    std::snprintf(time, sizeof time, "%02d:00", 8 + (i - 1) % 3);
    rows.push_back(remind::row(i, date, time, "计划" + std::to_string(i)));
  }
  ASSERT_FALSE(fetchAll(remind::list(rows)));
  const auto& list = *shared()->allNetReminds();
  ASSERT_EQ(list.size(), 70u);
  // The list shown to the user keeps the server's order; only the choice of what to schedule sorts
  // by time.
  EXPECT_EQ(list.front()->remindId, "70");
  EXPECT_EQ(list.back()->remindId, "1");
  auto keys = scheduledKeys();
  ASSERT_EQ(keys.size(), 64u);
  std::vector<std::string> expected;
  for (int i = 1; i <= 64; ++i) expected.push_back(std::to_string(i));
  // Numbers 1 to 64 must be scheduled. Taking the first 64 rows of the reply would give 70 down to
  // 7 instead.
  EXPECT_EQ(keys, expected);
}

// Follows one reminder from the server's row to the fired notification, including the turn from
// local date and time texts into a moment in time.
TEST_F(KSSynchronRemindModelTest, AFutureReminderFiresAtItsLocalTimeWithItsValues) {
  std::vector<kit::LocalNotification> fired;
  scheduler()->setHandler([&](const kit::LocalNotification& n) { fired.push_back(n); });
  ASSERT_FALSE(fetchAll(remind::list({remind::row(57, "2030-03-08", "07:30", "晨跑", "五公里", "运动")})));
  auto remind = (*shared()->allNetReminds())[0];
  EXPECT_EQ(remind->remindId, "57");
  EXPECT_EQ(remind->remindDateTimeText(), "2030-03-08 07:30");

  auto list = scheduler()->scheduledLocalNotifications();
  ASSERT_EQ(list.size(), 1u);
  // Midnight UTC on that day is 1899158400. 07:30 in Shanghai is eight hours ahead of UTC, so it
  // falls half an hour, 1800 seconds, before that.
  const kit::Date expected(1899156600.0);  // 2030-03-08 07:30 in Asia/Shanghai
  EXPECT_EQ(list[0].fireDate, expected);
  EXPECT_EQ(list[0].alertBody, "晨跑");
  EXPECT_EQ(list[0].alertDetail, "五公里");
  EXPECT_EQ(list[0].applicationIconBadgeNumber, 0);
  EXPECT_EQ(list[0].soundName, "Default");
  EXPECT_FALSE(list[0].alertAction);
  EXPECT_EQ(list[0].identifierKey, "57");
  // The notification carries the reminder's texts, so whoever handles it needs no lookup in the
  // list. Values that are unset, like the category id here, are left out instead of being sent as
  // null.
  EXPECT_EQ(list[0].userInfo, Value::parse(R"({"remindId":"57","remindTitle":"晨跑","remindDateText":"2030-03-08",
      "remindTimeText":"07:30","remindContent":"五公里","categoryName":"运动"})"));
  EXPECT_FALSE(kit::find(list[0].userInfo, "categoryId"));

  // Jumps to five seconds before the time. Four seconds later nothing may have fired, and the
  // fifth brings it.
  clock().set(expected.timeIntervalSince1970() - 5);
  fastForwardBy(4);
  EXPECT_TRUE(fired.empty());
  fastForwardBy(1);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(kit::wireDateText(kit::Date::now(), "yyyy-MM-dd HH:mm"), "2030-03-08 07:30");
  EXPECT_EQ(fired[0].userInfo["remindTitle"], "晨跑");
}

// Tells two kinds of error apart. After a refusal, a lost connection or an unreadable answer the
// old list and its notifications stay. The noRecord answer is an error too, but it means the
// member has no reminders, so both are emptied.
TEST_F(KSSynchronRemindModelTest, FailedFetchesChangeNothingButNoRecordEmptiesTheList) {
  ASSERT_FALSE(fetchAll(remind::list({remind::row(2, "2015-03-09", "08:00", "吃药")})));
  auto before = *shared()->allNetReminds();

  struct Case {
    const char* name;
    FakeReply reply;
  } failures[] = {{"business", FakeReply::envelope(false, "1000")},
                  {"dropped", FakeReply::dropped()},
                  {"unreadable", FakeReply::htmlErrorPage(500)}};
  for (auto& c : failures) {
    // Starts as an empty list and not as nothing, so the check below proves that the block really
    // passed no list.
    KSSynchronRemindModel::Reminds handed = KSSynchronRemindModel::RemindList{};
    EXPECT_TRUE(fetchAll(c.reply, &handed)) << c.name;
    EXPECT_FALSE(handed) << c.name;
    // Compares pointers, so a list rebuilt with equal contents would fail here too.
    EXPECT_EQ(*shared()->allNetReminds(), before) << c.name;
    EXPECT_EQ(scheduledKeys(), std::vector<std::string>{"2"}) << c.name;
  }

  KSSynchronRemindModel::Reminds handed;
  auto error = fetchAll(remind::noRecord(), &handed);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failureReason, "noRecord");
  EXPECT_EQ(error->localizedDescription, "暂无自我计划");
  // The block gets no list, while the shared one is present and empty. A caller that looks only at
  // the block's list can't tell this from a failure and has to read the error's reason.
  EXPECT_FALSE(handed);
  ASSERT_TRUE(shared()->allNetReminds());
  EXPECT_TRUE(shared()->allNetReminds()->empty());
  EXPECT_EQ(scheduler()->scheduledCount(), 0u);
}

// An id can end in three ways: a number becomes text, a null becomes empty text and a missing key
// stays unset. The joined date and time is empty unless both parts are there, and it gives a date
// only if that day exists, so 30 February keeps its text but has no date.
TEST_F(KSSynchronRemindModelTest, ReadingARowAndItsDerivedValues) {
  struct Case {
    const char* name;
    Value row;
    std::optional<std::string> id;
    std::string dateTime;
    bool hasDate;
  } cases[] = {
      {"number id", remind::row(57, "2030-03-08", "07:30", "t"), "57", "2030-03-08 07:30", true},
      {"null id", Value{{"healthMyPlanId", nullptr}, {"healthMyPlanDate", "2030-03-08"}, {"healthMyPlanTime", "07:30"}},
       "", "2030-03-08 07:30", true},
      {"no id, no time", Value{{"healthMyPlanDate", "2030-03-08"}}, std::nullopt, "", false},
      {"empty date", remind::row(5, "", "07:30", "t"), "5", "", false},
      {"unreadable date", remind::row(6, "2030-02-30", "07:30", "t"), "6", "2030-02-30 07:30", false},
  };
  for (auto& c : cases) {
    KSSynchronRemindModel m;
    m.setValuesForKeysWithDictionary(c.row);
    EXPECT_EQ(m.remindId, c.id) << c.name;
    EXPECT_EQ(m.remindDateTimeText(), c.dateTime) << c.name;
    EXPECT_EQ(m.remindDateTimeDate().has_value(), c.hasDate) << c.name;
  }

  // Once read, the derived values stay when the texts change.
  KSSynchronRemindModel m;
  m.setValuesForKeysWithDictionary(remind::row(7, "2030-03-08", "07:30", "t"));
  // Only the date is read before the change, yet the joined text asked for afterwards keeps the
  // old day as well. New texts on a reminder already read don't reach its derived values.
  auto date = m.remindDateTimeDate();
  m.remindDateText = "2031-01-01";
  EXPECT_EQ(m.remindDateTimeText(), "2030-03-08 07:30");
  EXPECT_EQ(m.remindDateTimeDate(), date);
}

// The height is worked out once, when the row is read, so it can be compared as a plain field
// afterwards.
TEST_F(KSSynchronRemindModelTest, TheRowHeightIsTheWrappedContentPlusSixty) {
  auto measured = [](const std::string& text) {
    // 320 less 32 leaves 288 points for the text. Zero lines means no limit, and the font must
    // match the model's, or the heights would drift apart.
    kit::Label label({0, 0, 320 - 32, 1});
    label.setNumberOfLines(0);
    label.setFont(kit::Font::systemFontOfSize(13));
    label.setText(text);
    return label.sizeThatFits({288, 1}).height;
  };
  std::string longText;
  // Twelve times 13 characters make 156. At 13 points each about 22 fit on a line of 288, so the
  // text wraps several times.
  for (int i = 0; i < 12; ++i) longText += "每天早晨空腹测量血糖并记录";
  KSSynchronRemindModel shortOne, longOne, none;
  shortOne.setValuesForKeysWithDictionary(remind::row(1, "2030-03-08", "07:30", "t", "饭后吃药"));
  longOne.setValuesForKeysWithDictionary(remind::row(2, "2030-03-08", "07:30", "t", longText));
  none.setValuesForKeysWithDictionary(Value::object());
  EXPECT_DOUBLE_EQ(shortOne.cellHeightValue, measured("饭后吃药") + 60);
  EXPECT_DOUBLE_EQ(longOne.cellHeightValue, measured(longText) + 60);
  // Requires at least three more lines of 13 points, so a label that had stopped wrapping would be
  // noticed.
  EXPECT_GT(longOne.cellHeightValue, shortOne.cellHeightValue + 3 * 13);
  // Without content the text adds nothing and only the fixed 60 remains.
  EXPECT_DOUBLE_EQ(none.cellHeightValue, 60);
  EXPECT_DOUBLE_EQ(longOne.tempLabel()->frame().width(), 288);
}

// Both operations use the same endpoint; the presence of healthMyPlanId is what marks a change to
// an existing reminder.
TEST_F(KSSynchronRemindModelTest, AddAndModifySendTheirMembers) {
  auto remind = std::make_shared<KSSynchronRemindModel>();
  remind->remindTitle = "吃药";
  remind->remindContent = "饭后";
  remind->remindDateText = "2015-03-09";
  remind->remindTimeText = "08:30";
  remind->remindCategory = std::make_shared<KSSynchromRemindCategoryModel>();
  remind->remindCategory->categoryName = "用药";
  remind->remindCategory->categoryId = "12";

  ASSERT_FALSE(run(Api::SaveReminder, remind::recordId(58),
                   [&](auto done) { remind->addNewRemindToNetWithCompletionHandler(done); }));
  // The new id comes from the reply and is stored on the reminder. The modify that follows depends
  // on it.
  EXPECT_EQ(remind->remindId, "58");
  ASSERT_FALSE(run(Api::SaveReminder, FakeReply::envelope(true),
                   [&](auto done) { remind->modifyRemindToNetWithCompletionHandler(done); }));
  auto requests = server->requestsTo(pathOf(Api::SaveReminder));
  ASSERT_EQ(requests.size(), 2u);
  Value added = Value::parse(requests[0].field("dataJson"));
  Value modified = Value::parse(requests[1].field("dataJson"));
  EXPECT_EQ(added, Value::parse(R"({"healthMyPlanDate":"2015-03-09","healthMyPlanTime":"08:30",
      "healthMyPlanTitle":"吃药","healthMyPlanType":"用药","healthMyPlanRemark":"饭后",
      "healthMyPlanUserId":"1024","healthMyPlanCategory":"12"})"));
  // The seven members of an add plus the id. With the id erased the two must be equal, so a modify
  // sends the full reminder and not only what changed.
  EXPECT_EQ(modified.size(), 8u);
  EXPECT_EQ(modified["healthMyPlanId"], "58");
  modified.erase("healthMyPlanId");
  EXPECT_EQ(modified, added);
  for (auto& r : requests) {
    EXPECT_EQ(r.field("accountId"), "1024");
    // dataJson and accountId are the only fields, so nothing else slips into the request.
    EXPECT_EQ(r.fields.size(), 2u);
  }
  // Neither schedules.
  EXPECT_EQ(scheduler()->scheduledCount(), 0u);

  // A failed add leaves the reminder without an id.
  auto other = std::make_shared<KSSynchronRemindModel>();
  // Borrows the category of the first reminder, so the only thing that goes wrong in this add is
  // the server's refusal.
  other->remindCategory = remind->remindCategory;
  EXPECT_TRUE(run(Api::SaveReminder, FakeReply::envelope(false, "1001"),
                  [&](auto done) { other->addNewRemindToNetWithCompletionHandler(done); }));
  EXPECT_FALSE(other->remindId);
}

// The list gives a category's name but not its id, so the detail has to be fetched before the
// category can be matched with the full list.
TEST_F(KSSynchronRemindModelTest, DetailFillsTheCategoryIdAndTheCategoryList) {
  ASSERT_FALSE(fetchAll(remind::list({remind::row(57, "2030-03-08", "07:30", "晨跑", "五公里", "运动")})));
  auto remind = (*shared()->allNetReminds())[0];
  ASSERT_FALSE(run(Api::ReminderDetail,
                   remind::detail(12, {remind::category(11, "用药"), remind::category("12", "运动")}),
                   [&](auto done) { remind->fetchRemindDetailFromNetWithCompletionHandler(done); }));
  EXPECT_EQ(server->requestsTo(pathOf(Api::ReminderDetail))[0].field("healthMyPlanId"), "57");
  EXPECT_EQ(remind->remindCategory->categoryId, "12");
  EXPECT_EQ(remind->remindCategory->categoryName, "运动");
  ASSERT_TRUE(remind->allNetCategories);
  ASSERT_EQ(remind->allNetCategories->size(), 2u);
  EXPECT_EQ((*remind->allNetCategories)[0]->categoryName, "用药");
  EXPECT_EQ((*remind->allNetCategories)[1]->categoryId, "12");
  // The two are separate objects read from different parts of the reply; they match by id and
  // name.
  EXPECT_TRUE((*remind->allNetCategories)[1]->isEqual(remind->remindCategory));
  EXPECT_EQ(remind->remindTitle, "晨跑");  // not taken from the detail

  auto other = std::make_shared<KSSynchronRemindModel>();
  other->remindId = "9";
  EXPECT_TRUE(run(Api::ReminderDetail, FakeReply::envelope(false, "1000"),
                  [&](auto done) { other->fetchRemindDetailFromNetWithCompletionHandler(done); }));
  // After a failure the list stays unset, which differs from an empty list of categories.
  EXPECT_FALSE(other->allNetCategories);
}

// What the desktop was asked to show and to withdraw.
struct RecordingPresenter final : kit::LocalNotificationPresenter {
  // Keeps keys only, in the order of the calls, with "?" standing for a notification that has
  // none.
  std::vector<std::string> shown, withdrawn;
  void present(const kit::LocalNotification& n) override { shown.push_back(n.identifierKey.value_or("?")); }
  void withdraw(const std::string& key) override { withdrawn.push_back(key); }
  // The star matches no reminder's key, so withdrawing everything fails a test that expects single
  // keys.
  void withdrawAll() override { withdrawn.push_back("*"); }
};

// A notice already on screen should stay while its reminder is unchanged, even though a fetch
// sorts out the schedule each time.
TEST_F(KSSynchronRemindModelTest, AFetchWithdrawsOnlyTheShownRemindersThatWereDeletedOrChanged) {
  auto presenter = std::make_shared<RecordingPresenter>();
  scheduler()->setPresenter(presenter);
  const auto both =
      remind::list({remind::row(61, "2015-03-08", "10:10", "喝水"), remind::row(62, "2015-03-08", "10:20", "散步"),
                    remind::row(63, "2015-03-08", "10:40", "吃药")});
  ASSERT_FALSE(fetchAll(both));
  // Half an hour takes the clock from 10:00 to 10:30, past 10:10 and 10:20 but short of 10:40.
  fastForwardBy(30 * 60);  // 61 and 62 are shown, 63 waits
  EXPECT_EQ(presenter->shown, (std::vector<std::string>{"61", "62"}));

  // Replies are used up, and the objects read from this one are new, so a match with the shown
  // notices has to rest on their values and not on their identity.
  ASSERT_FALSE(fetchAll(
      remind::list({remind::row(61, "2015-03-08", "10:10", "喝水"), remind::row(62, "2015-03-08", "10:20", "散步"),
                    remind::row(63, "2015-03-08", "10:40", "吃药")})));
  EXPECT_TRUE(presenter->withdrawn.empty());  // the same list withdraws nothing
  EXPECT_EQ(scheduledKeys(), std::vector<std::string>{"63"});

  // 61 deleted elsewhere, 62 renamed: each of them goes, 63 still waits.
  ASSERT_FALSE(fetchAll(remind::list(
      {remind::row(62, "2015-03-08", "10:20", "散步半小时"), remind::row(63, "2015-03-08", "10:40", "吃药")})));
  // The order in which the two are withdrawn doesn't matter, so both sides are compared sorted.
  std::sort(presenter->withdrawn.begin(), presenter->withdrawn.end());
  EXPECT_EQ(presenter->withdrawn, (std::vector<std::string>{"61", "62"}));
  // The renamed 62 is not scheduled again, because its time has already passed.
  EXPECT_EQ(scheduledKeys(), std::vector<std::string>{"63"});
  // The scheduler is shared, so the recorder is taken off once the test is done with it.
  scheduler()->setPresenter(nullptr);
}

// Covers the delete together with the fetch that follows it: between them they must withdraw the
// deleted notice and leave its neighbour on screen.
TEST_F(KSSynchronRemindModelTest, DeletingOneOfTwoShownRemindersWithdrawsThatOneOnly) {
  auto presenter = std::make_shared<RecordingPresenter>();
  scheduler()->setPresenter(presenter);
  ASSERT_FALSE(fetchAll(
      remind::list({remind::row(71, "2015-03-08", "10:10", "喝水"), remind::row(72, "2015-03-08", "10:20", "散步")})));
  fastForwardBy(30 * 60);
  ASSERT_EQ(presenter->shown, (std::vector<std::string>{"71", "72"}));
  // A copy of the list, which keeps the deleted reminder alive after the next fetch replaces the
  // shared one.
  auto list = *shared()->allNetReminds();
  ASSERT_FALSE(run(Api::DeleteReminder, FakeReply::envelope(true),
                   [&](auto done) { list[0]->deleteRemindFromNetWithCompletionHandler(done); }));
  // The list screen fetches again after a delete.
  ASSERT_FALSE(fetchAll(remind::list({remind::row(72, "2015-03-08", "10:20", "散步")})));
  // One entry, so the fetch doesn't withdraw again what the delete had already taken away.
  EXPECT_EQ(presenter->withdrawn, std::vector<std::string>{"71"});
  scheduler()->setPresenter(nullptr);
}

// The notification goes only once the server has confirmed the delete. After a lost connection the
// reminder still exists there, so both stay scheduled.
TEST_F(KSSynchronRemindModelTest, ADeleteCancelsThatReminderAtOnceAndAFailedOneNothing) {
  ASSERT_FALSE(fetchAll(
      remind::list({remind::row(57, "2030-03-08", "07:30", "晨跑"), remind::row(58, "2030-03-09", "07:30", "晨跑")})));
  auto list = *shared()->allNetReminds();
  EXPECT_TRUE(run(Api::DeleteReminder, FakeReply::dropped(),
                  [&](auto done) { list[0]->deleteRemindFromNetWithCompletionHandler(done); }));
  EXPECT_EQ(scheduledKeys(), (std::vector<std::string>{"57", "58"}));
  // No fetch follows here, so the cancelled notification is the work of the delete itself.
  EXPECT_FALSE(run(Api::DeleteReminder, FakeReply::envelope(true),
                   [&](auto done) { list[0]->deleteRemindFromNetWithCompletionHandler(done); }));
  auto requests = server->requestsTo(pathOf(Api::DeleteReminder));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].field("healthMyPlanId"), "57");
  EXPECT_EQ(scheduledKeys(), std::vector<std::string>{"58"});
  EXPECT_EQ(shared()->allNetReminds()->size(), 2u);  // the list screen edits the list
}

// --- Categories ---

TEST_F(KSSynchronRemindModelTest, CategoryIdsAndNamesAreRead) {
  struct Case {
    const char* name;
    Value item;
    std::optional<std::string> id, categoryName;
  } cases[] = {{"number", {{"id", 12}, {"name", "用药"}}, "12", "用药"},
               {"text", {{"id", "12"}, {"name", " 用药 "}}, "12", " 用药 "},
               {"null", {{"id", nullptr}, {"name", "运动"}}, "", "运动"},
               {"missing", {{"name", "运动"}}, std::nullopt, "运动"},
               {"null name", {{"id", 3}, {"name", nullptr}}, "3", std::nullopt}};
  for (auto& c : cases) {
    KSSynchromRemindCategoryModel m;
    m.setValuesForKeysWithDictionary(c.item);
    EXPECT_EQ(m.categoryId, c.id) << c.name;
    EXPECT_EQ(m.categoryName, c.categoryName) << c.name;
  }
  KSSynchromRemindCategoryModel unnamedId;
  unnamedId.categoryName = "运动";
  // An unset id is left out of the dictionary instead of appearing as null or empty text.
  EXPECT_EQ(unnamedId.convertToDictionary(), Value::parse(R"({"categoryName":"运动"})"));
}

// Ids are compared by their number, so "12" equals "012", and an id that is missing or not a
// number counts as 0. Names must match exactly, including case and the form of the character. Two
// unset names are not equal, so a category without a name doesn't even match its twin.
TEST_F(KSSynchronRemindModelTest, CategoryEquality) {
  auto make = [](std::optional<std::string> id, std::optional<std::string> name) {
    auto c = std::make_shared<KSSynchromRemindCategoryModel>();
    c->categoryId = std::move(id);
    c->categoryName = std::move(name);
    return c;
  };
  struct Case {
    const char* name;
    std::shared_ptr<KSSynchromRemindCategoryModel> a, b;
    bool equal;
  } cases[] = {
      {"12 and 012", make("12", "用药"), make("012", "用药"), true},
      {"12 and 13", make("12", "用药"), make("13", "用药"), false},
      {"none and 0", make(std::nullopt, "用药"), make("0", "用药"), true},
      {"none and a word", make(std::nullopt, "用药"), make("abc", "用药"), true},
      {"none and 7", make(std::nullopt, "用药"), make("7", "用药"), false},
      {"names differ", make("1", "用药"), make("1", "用藥"), false},
      {"case", make("1", "Walk"), make("1", "walk"), false},
      {"nil names", make("1", std::nullopt), make("1", std::nullopt), false},
      {"nothing", make("1", "用药"), nullptr, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.a->isEqual(c.b), c.equal) << c.name;
    // The comparison is also made the other way round, since equality must not depend on which
    // side is asked. The row without a second category has no other side to ask.
    if (c.b) {
      EXPECT_EQ(c.b->isEqual(c.a), c.equal) << c.name;
    }
  }
}

// Runs a category through its life in order: fetch, add, delete. The id given by the add is the
// one the delete must send.
TEST_F(KSSynchronRemindModelTest, CategoryFetchAddAndDelete) {
  std::optional<KSSynchromRemindCategoryModel::CategoryList> got;
  kit::OptError error;
  // Each call overwrites both the error and the list, so the checks after it always concern the
  // latest reply.
  auto fetch = [&](FakeReply reply) {
    server->enqueue(pathOf(Api::ReminderCategories), std::move(reply));
    KSSynchromRemindCategoryModel::fetchAllRemindCategoriesFromNetWithCompletionHandler(
        [&](const kit::OptError& e, const auto& list) {
          error = e;
          got = list;
        });
    settle();
  };
  fetch(remind::categories({remind::category(2, "运动"), remind::category(1, "用药")}));
  ASSERT_FALSE(error);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0]->categoryName, "运动");
  EXPECT_EQ((*got)[1]->categoryId, "1");
  auto req = server->requestsTo(pathOf(Api::ReminderCategories))[0];
  EXPECT_EQ(req.field("accountId"), "1024");
  EXPECT_EQ(req.field("currentPage"), "1");
  EXPECT_EQ(req.field("pageSize"), "500");
  // An empty list is a success and hands over a list with nothing in it. The noRecord answer below
  // is an error and hands over no list at all.
  fetch(remind::categories({}));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  fetch(remind::noRecord());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failureReason, "noRecord");
  EXPECT_EQ(error->localizedDescription, "暂无提醒类别");
  EXPECT_FALSE(got);

  auto category = std::make_shared<KSSynchromRemindCategoryModel>();
  category->categoryName = "睡眠";
  ASSERT_FALSE(run(Api::AddReminderCategory, remind::recordId(31),
                   [&](auto done) { category->addNewRemindCategoryToNetWithCompletionHandler(done); }));
  // The request sends no id; the server assigns it and the category takes it from the reply.
  EXPECT_EQ(category->categoryId, "31");
  auto add = server->requestsTo(pathOf(Api::AddReminderCategory))[0];
  EXPECT_EQ(Value::parse(add.field("dataJson")), Value::parse(R"({"name":"睡眠","healthUserId":"1024"})"));

  ASSERT_FALSE(run(Api::DeleteReminderCategory, FakeReply::envelope(true),
                   [&](auto done) { category->deleteRemindCategoryFromNetWithCompletionHandler(done); }));
  auto del = server->requestsTo(pathOf(Api::DeleteReminderCategory))[0];
  EXPECT_EQ(del.field("healthMyPlanCategoryId"), "31");
  EXPECT_EQ(del.fields.size(), 2u);  // and the client's accountId
  // The object keeps its id after the delete, so a set id doesn't mean that the category still
  // exists on the server.
  EXPECT_EQ(category->categoryId, "31");

  auto failed = std::make_shared<KSSynchromRemindCategoryModel>();
  failed->categoryName = "饮食";
  EXPECT_TRUE(run(Api::AddReminderCategory, FakeReply::envelope(false, "1000"),
                  [&](auto done) { failed->addNewRemindCategoryToNetWithCompletionHandler(done); }));
  // A refused add must leave the id unset, or the category would look as if it had been saved.
  EXPECT_FALSE(failed->categoryId);
}

}  // namespace
