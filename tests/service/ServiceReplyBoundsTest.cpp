// What one member can make the service send: every list a member grows is
// bounded where it is stored, every stored text counts what a reply writes
// of it, and every reply takes its room from the reply budget before it is
// built. With the largest data a member can store, found through the
// service itself, each operation's reply stays within the budget, answered
// or refused, while another member's small read is answered meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "service/Call.h"
#include "service/Codes.h"
#include "service/Store.h"
#include "service/service_test.h"

namespace {

using kit::Value;

// The reply budget of these tests: room for the largest reply a member can
// make, and for another's beside it.
constexpr size_t kBudget = 12u << 20;

// Characters a text may be made of, each costing a reply differently: a
// control character (six bytes written), one a number may begin with (a
// vertical tab, also a control character), a quote (two), a letter, a
// digit and a space (one), a Chinese character (three bytes, written as
// they are) and a byte that is no UTF-8 (replaced by three).
const std::vector<std::string> kCharacters{"\x01", "\x0b", "\"", "a", "0", " ", "中", "\xff"};

std::string runOf(const std::string& c, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += c;
  return s;
}

size_t written(const std::string& text) { return kit::jsonText(Value(text)).size() - 2; }

class ServiceReplyBoundsTest : public kstest::ServiceTest {
 protected:
  void SetUp() override {
    kstest::ServiceTest::SetUp();
    harness().settings.replyBudgetBytes = kBudget;
    harness().settings.maxPageBytes = 1u << 20;
    restartService();
    me_ = demoMemberId();
  }

  // A request of the member: its answer.
  Answer ask(Api api, Value fields, const std::string& address = "127.0.0.1") {
    if (!fields.contains("accountId")) fields["accountId"] = me_;
    return answerFrom(address, api, fields, {});
  }
  std::string code(Api api, Value fields) { return ask(api, std::move(fields)).code; }

  // The costliest text a field takes: of each character, the longest run
  // (within `around`) that `saves` has the service keep, and of those the
  // one a reply writes longest.
  std::string costliest(const std::function<std::string(const std::string&)>& around,
                        const std::function<bool(const std::string&)>& saves) {
    std::string best;
    for (const std::string& c : kCharacters) {
      size_t kept = 0, refused = 1;
      // Doubling until refused (or past any body), then halving the gap.
      while (refused <= 16384 && saves(around(runOf(c, refused)))) kept = refused, refused *= 2;
      while (refused - kept > 1) {
        const size_t mid = kept + (refused - kept) / 2;
        (saves(around(runOf(c, mid))) ? kept : refused) = mid;
      }
      if (kept > 0 && written(around(runOf(c, kept))) > written(best)) best = around(runOf(c, kept));
    }
    return best;
  }

  std::string me_;
};

TEST_F(ServiceReplyBoundsTest, EveryReplyOfTheLargestDataAMemberCanStoreStaysWithinTheBudget) {
  // The other member, whose small read goes on meanwhile.
  registerAndSignIn("13912340088");
  const std::string other =
      kit::stringValue(storedRows("SELECT id FROM members WHERE phone = ?", {"13912340088"})[0]["id"]);
  const std::string doctor = kit::stringValue(storedRows("SELECT id FROM doctors ORDER BY id LIMIT 1")[0]["id"]);

  // ---- the costliest text of each field a member stores ----
  const std::string category = kit::stringValue(
      ask(Api::AddReminderCategory, {{"dataJson", kit::jsonText(Value{{"name", "类别"}, {"healthUserId", me_}})}})
          .reply["dataJson"]["recordId"]);
  Value reminder{{"healthMyPlanDate", "2015-03-10"}, {"healthMyPlanTime", "12:00"},  {"healthMyPlanTitle", "标题"},
                 {"healthMyPlanType", "类别"},       {"healthMyPlanRemark", "内容"}, {"healthMyPlanUserId", me_},
                 {"healthMyPlanCategory", category}};
  const std::string firstReminder =
      kit::stringValue(ask(Api::SaveReminder, {{"dataJson", kit::jsonText(reminder)}}).reply["dataJson"]["recordId"]);
  ASSERT_FALSE(firstReminder.empty());
  const auto same = [](const std::string& text) { return text; };
  for (const char* key : {"healthMyPlanTitle", "healthMyPlanRemark", "healthMyPlanType"}) {
    Value tried = reminder;
    tried["healthMyPlanId"] = firstReminder;
    reminder[key] = costliest(same, [&](const std::string& text) {
      tried[key] = text;
      return code(Api::SaveReminder, {{"dataJson", kit::jsonText(tried)}}) == "0";
    });
  }
  const std::string categoryName = costliest(same, [&](const std::string& text) {
    return code(Api::AddReminderCategory,
                {{"dataJson", kit::jsonText(Value{{"name", text}, {"healthUserId", me_}})}}) == "0";
  });
  Value fields = Value::object();
  for (const char* key : {"username", "sex", "height", "idNumber", "email", "weixinNo"})
    fields[key] = costliest(same, [&](const std::string& text) {
      return code(Api::UpdateMemberInfo, {{"dataJson", kit::jsonText(Value{{key, text}})}}) == "0";
    });
  ASSERT_EQ(code(Api::UpdateMemberInfo, {{"dataJson", kit::jsonText(fields)}}), "0");
  const auto answered = [&](const std::string& question, const std::string& option, const std::string& text,
                            size_t count) {
    Value answers = Value::array();
    for (size_t i = 0; i < count; ++i) answers.push_back({{"optionCode", option}, {"answer", text}});
    return code(Api::UploadQuestionnaireAnswers, {{"questionJson", kit::jsonText(Value::array({question}))},
                                                  {"dataJson", kit::jsonText(answers)}}) == "0";
  };
  const std::string answer = costliest(same, [&](const std::string& text) { return answered("L1", "L1_1", text, 1); });
  // An option's code begins with its question's: measured after the longest.
  const std::string option =
      costliest(same, [&](const std::string& text) { return answered("P10", "P10_" + text, "a", 1); });
  const std::string message = costliest(same, [&](const std::string& text) {
    return code(Api::SendMessage, {{"senderType", "mem"},
                                   {"revicerType", "doc"},
                                   {"senderId", me_},
                                   {"revicerId", doctor},
                                   {"content", text}}) == "0";
  });
  const std::string position = costliest([](const std::string& text) { return text + "1,1"; },
                                         [&](const std::string& text) {
                                           return code(Api::UploadPosition, {{"position", text}}) == "0";
                                         });

  // ---- as many of each as a member can keep ----
  // Reminders through the service, one by one until it keeps no more (or
  // until it has kept many times what it should).
  size_t reminders = storedRows("SELECT id FROM reminders WHERE account_id = ?", {me_}).size();
  while (reminders < 4 * peer().settings().maxReminders &&
         code(Api::SaveReminder, {{"dataJson", kit::jsonText(reminder)}}) == "0")
    ++reminders;
  // Categories made directly up to the service's limit, then through it
  // until it keeps no more.
  const size_t categories = storedRows("SELECT id FROM reminder_categories WHERE account_id = ?", {me_}).size();
  peer().store().write([&](service::Sql& sql) {
    for (size_t i = categories; i + 1 < peer().settings().maxReminderCategories; ++i)
      sql.exec("INSERT INTO reminder_categories (account_id, name) VALUES (?, ?)", {me_, categoryName});
  });
  for (int i = 0;
       i < 100 &&
       code(Api::AddReminderCategory,
            {{"dataJson", kit::jsonText(Value{{"name", "类别" + std::to_string(i)}, {"healthUserId", me_}})}}) == "0";
       ++i) {
  }
  // Every question's answers, as many as one upload takes.
  for (const auto& [letter, last] : {std::pair{'P', 12}, std::pair{'L', 11}, std::pair{'F', 2}})
    for (int n = 1; n <= last; ++n) {
      const std::string question = letter + std::to_string(n);
      EXPECT_TRUE(answered(question, question + "_" + option, answer, peer().settings().maxAnswers)) << question;
    }
  // A page of messages, the most one page shows.
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(code(Api::SendMessage, {{"senderType", "mem"},
                                      {"revicerType", "doc"},
                                      {"senderId", me_},
                                      {"revicerId", doctor},
                                      {"content", message}}),
              "0");
  ASSERT_EQ(code(Api::UploadPosition, {{"position", position}}), "0");
  // Readings enough for more than a history page holds, made directly
  // from one saved through the service.
  ASSERT_EQ(
      code(Api::SaveRecord,
           {{"dataType", "xy"},
            {"dataJson", kit::jsonText(Value{
                             {"sbp", "120"}, {"dbp", "80"}, {"pulse", "72"}, {"createTime", "2015-02-10 09:30:00"}})}}),
      "0");
  peer().store().write([&](service::Sql& sql) {
    const int64_t saved = sql.integer("SELECT MAX(id) FROM records WHERE account_id = ?", {me_});
    for (int i = 0; i < 5000; ++i)
      sql.exec(
          "INSERT INTO records (account_id, data_type, sub_type, create_time, body, result, risk_level, advice) "
          "SELECT account_id, data_type, sub_type, create_time, body, result, risk_level, advice FROM records "
          "WHERE id = ?",
          {saved});
  });
  std::string tiles;
  for (const Value& row : storedRows("SELECT id FROM tiles"))
    tiles += (tiles.empty() ? "" : ",") + kit::stringValue(row["id"]);
  ASSERT_EQ(code(Api::SaveSubscriptions, {{"senseIds", tiles}}), "0");

  // ---- every operation asked for its largest reply ----
  const auto page = [](int size) { return kit::jsonText(Value{{"pageSize", size}, {"currentPage", 1}}); };
  const std::string tile = kit::stringValue(storedRows("SELECT id FROM tiles ORDER BY id LIMIT 1")[0]["id"]);
  const std::string record = kit::stringValue(
      storedRows("SELECT id FROM records WHERE account_id = ? AND data_type = 'xy' LIMIT 1", {me_})[0]["id"]);
  const std::string yearPlan = kit::stringValue(storedRows("SELECT id FROM year_plans LIMIT 1")[0]["id"]);
  const std::string weekPlan = kit::stringValue(storedRows("SELECT id FROM week_plans LIMIT 1")[0]["id"]);
  const Value family = storedRows("SELECT family_id FROM members WHERE id = ?", {me_})[0]["family_id"];
  const std::string effect =
      kit::stringValue(storedRows("SELECT id, assess_type FROM evaluations WHERE account_id "
                                  "= ? ORDER BY length(report) DESC LIMIT 1",
                                  {me_})[0]["id"]);
  const std::string effectType =
      kit::stringValue(storedRows("SELECT assess_type FROM evaluations WHERE id = ?", {effect})[0]["assess_type"]);
  const std::map<Api, Value> asked{
      {Api::Login, {{"account", demoAccount()}, {"password", demoPassword()}}},
      {Api::ChangePassword, {{"oldPwd", "not-the-password"}, {"newPwd", "another1"}}},
      {Api::NewestVersion, {{"type", "iphone"}, {"version", "1.0"}}},
      {Api::RecordAdvice, {{"recordId", record}, {"dataType", "xy"}}},
      {Api::RecordList, {{"dataType", "xy"}, {"recordType", "history"}, {"queryJson", page(5000)}}},
      {Api::DoctorList, {{"dataJson", page(100)}}},
      {Api::DoctorDetail, {{"doctorId", doctor}}},
      {Api::KnowledgeTiles, {{"dataJson", page(1000)}}},
      {Api::TileArticles, {{"senseId", tile}, {"dataJson", page(1000)}}},
      {Api::KnowledgeSearch, {{"query", "的"}, {"dataJson", page(1000)}}},
      {Api::DoctorMessages, {{"account1Type", "doc"}, {"accountId1", doctor}, {"dataJson", page(100)}}},
      {Api::Conversation,
       {{"account1Type", "mem"},
        {"account2Type", "doc"},
        {"accountId1", me_},
        {"accountId2", doctor},
        {"dataJson", page(100)}}},
      {Api::NewestReport, {{"assessType", "baseInfo"}}},
      {Api::MethodDays, {{"startTime", "2000-01-01"}, {"endTime", "2099-12-31"}}},
      {Api::MethodGroups, {{"executeDate", service::values::dayText(harness().now.load())}}},
      {Api::QuestionnaireAnswers, {{"questionCode", "L1"}}},
      {Api::EffectList, {{"assessType", effectType}, {"queryJson", page(100)}}},
      {Api::EffectDetail, {{"assessType", effectType}, {"effectId", effect}}},
      {Api::YearPlan, {{"yearPlanId", yearPlan}}},
      {Api::WeekPlan, {{"weekPlanId", weekPlan}}},
      {Api::Reminders, {{"currentPage", "1"}, {"pageSize", "5000"}}},
      {Api::ReminderDetail, {{"healthMyPlanId", firstReminder}}},
      {Api::ReminderCategories, {{"currentPage", "1"}, {"pageSize", "5000"}}},
      {Api::FamilyMembers, {{"familyId", kit::stringValue(family)}}},
  };
  for (const auto& [api, registered] : service::allOperations()) {
    SCOPED_TRACE(apiNumber(api));
    const auto row = asked.find(api);
    const Value fields = row != asked.end() ? row->second : Value::object();
    peer().resetReplyBytesPeak();
    Answer answer;
    std::thread large([&] { answer = ask(api, fields); });
    const std::string small =
        code(Api::ReminderCategories, {{"accountId", other}, {"currentPage", "1"}, {"pageSize", "500"}});
    large.join();
    EXPECT_EQ(small, service::code::kNoRecord) << "another member's read";
    ASSERT_NE(answer.code, "no reply");
    EXPECT_TRUE(answer.code == "0" || service::code::answers(registered.codes, answer.code)) << answer.code;
    const size_t bytes = kit::jsonText(answer.reply).size();
    EXPECT_LE(bytes, kBudget);
    EXPECT_GE(peer().replyBytesPeak(), bytes) << "the reply took no room for itself";
    EXPECT_LE(peer().replyBytesPeak(), kBudget);
  }
  // The lists asked for were the largest the member keeps.
  EXPECT_EQ(reminders, peer().settings().maxReminders);
  EXPECT_EQ(storedRows("SELECT id FROM reminder_categories WHERE account_id = ?", {me_}).size(),
            peer().settings().maxReminderCategories);
}

// Both sides of the bounds on what a member stores: what the screens send
// (a title of 50 characters, a content of 200, any characters) is kept,
// a text that a reply would write past its bound is refused, and past
// the count a new reminder or category is refused while changing and
// deleting go on.
TEST_F(ServiceReplyBoundsTest, WhatTheScreensSendIsKeptAndWhatPassesTheBoundsIsRefused) {
  harness().settings.maxReminders = 3;
  harness().settings.maxReminderCategories = 2;
  restartService();
  me_ = demoMemberId();
  for (const Value& row : storedRows("SELECT id FROM reminders WHERE account_id = ?", {me_}))
    ASSERT_EQ(code(Api::DeleteReminder, {{"healthMyPlanId", kit::stringValue(row["id"])}}), "0");
  for (const Value& row : storedRows("SELECT id FROM reminder_categories WHERE account_id = ?", {me_}))
    ASSERT_EQ(code(Api::DeleteReminderCategory, {{"healthMyPlanCategoryId", kit::stringValue(row["id"])}}), "0");
  const auto addCategory = [&](const std::string& name) {
    return ask(Api::AddReminderCategory, {{"dataJson", kit::jsonText(Value{{"name", name}, {"healthUserId", me_}})}});
  };
  const Answer made = addCategory("类别");
  ASSERT_EQ(made.code, "0");
  const std::string category = kit::stringValue(made.reply["dataJson"]["recordId"]);
  const auto save = [&](const std::string& key, const std::string& text, const std::string& id = {}) {
    Value reminder{{"healthMyPlanDate", "2015-03-10"}, {"healthMyPlanTime", "12:00"},  {"healthMyPlanTitle", "标题"},
                   {"healthMyPlanType", "类别"},       {"healthMyPlanRemark", "内容"}, {"healthMyPlanUserId", me_},
                   {"healthMyPlanCategory", category}};
    if (!key.empty()) reminder[key] = text;
    if (!id.empty()) reminder["healthMyPlanId"] = id;
    return ask(Api::SaveReminder, {{"dataJson", kit::jsonText(reminder)}});
  };
  const struct {
    const char* what;
    const char* key;
    std::string text;
    const char* code;
  } rows[] = {
      {"a title of 50 Chinese characters", "healthMyPlanTitle", runOf("中", 50), "0"},
      {"a title of 50 quotes", "healthMyPlanTitle", runOf("\"", 50), "0"},
      {"a title written in 400 bytes", "healthMyPlanTitle", runOf("\"", 200), "0"},
      {"a title written in 402 bytes", "healthMyPlanTitle", runOf("\x01", 67), "1001"},
      {"a content of 100 emoji (200 characters)", "healthMyPlanRemark", runOf("😀", 100), "0"},
      {"a content of 200 lines", "healthMyPlanRemark", runOf("\n", 200), "0"},
      {"a content written in 4,002 bytes", "healthMyPlanRemark", runOf("\"", 2001), "1001"},
      {"a content of 1,334 Chinese characters", "healthMyPlanRemark", runOf("中", 1334), "1001"},
      {"a category name written in 120 bytes", "healthMyPlanType", runOf("a", 120), "0"},
      {"a category name written in 121 bytes", "healthMyPlanType", runOf("a", 119) + "\"", "1001"},
  };
  const std::string kept = kit::stringValue(save("", "").reply["dataJson"]["recordId"]);
  ASSERT_FALSE(kept.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(save(row.key, row.text, kept).code, row.code);
  }
  // The count: a new one past it is refused; changing and deleting go on.
  EXPECT_EQ(save("", "").code, "0");
  EXPECT_EQ(save("", "").code, "0");
  EXPECT_EQ(save("", "").code, "1001") << "a fourth reminder";
  EXPECT_EQ(save("healthMyPlanTitle", "改过", kept).code, "0");
  ASSERT_EQ(code(Api::DeleteReminder, {{"healthMyPlanId", kept}}), "0");
  EXPECT_EQ(save("", "").code, "0") << "a reminder in place of one deleted";
  EXPECT_EQ(addCategory("第二").code, "0");
  EXPECT_EQ(addCategory("第三").code, "1001") << "a third category";
  EXPECT_EQ(addCategory("类别").code, "0") << "a name kept already is the same category";
  EXPECT_EQ(addCategory(runOf("\x01", 21)).code, "1001");
}

}  // namespace
