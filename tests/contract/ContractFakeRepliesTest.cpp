// The scripted replies the screen tests give through the fake server hold
// the fields, and the JSON types, that the local service answers for the
// same request, so the fake cannot drift from its peer. Each scripted reply
// is compared with the service's dataJson: the same members in every object
// (arrays by their first element), each of the same JSON type. A scripted
// null stands for a value the client must tolerate missing and matches any
// type; every other difference is listed by path, but for the few the
// scripted reports make on purpose.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "contract_test.h"
#include "core/KSUserModel.h"
#include "server/content_replies.h"
#include "server/family_replies.h"
#include "server/health_replies.h"
#include "server/knowledge_replies.h"
#include "server/remind_replies.h"
#include "server/report_replies.h"

namespace {

using kit::Value;
using kstest::FakeReply;

// Checks scripted replies by walking two JSON trees side by side and collecting every difference
// as a line of text. A test gets the real answer through served, which posts to the local service,
// and hands it with the scripted reply to expectSameShape, which unwraps dataJson, runs compare
// and drops the differences allowed for reports. Values are not compared, only member names and
// types, so scripted ids, dates and readings are free to differ from the stored ones. Ids that a
// later request needs are taken from an earlier served answer.
std::string typeOf(const Value& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  return "object";
}

// Appends to out and goes on, so one run lists all differences found. The rule for null is
// one-sided: a scripted null matches anything, but a served null against a scripted string is
// reported.
void compare(const Value& scripted, const Value& served, const std::string& path, std::vector<std::string>& out) {
  if (scripted.is_null()) return;
  // Integers and fractions are both "number", so 97 against 36.6 is no difference. After a
  // mismatch the walk stops here, as the two values have no common members to compare.
  if (typeOf(scripted) != typeOf(served)) {
    out.push_back(path + ": scripted " + typeOf(scripted) + ", served " + typeOf(served));
    return;
  }
  if (scripted.is_object()) {
    for (const auto& [key, value] : scripted.items()) {
      // Presence is tested before the value, so a member scripted as null must still be served by
      // name; only its type is free.
      if (!served.contains(key)) out.push_back(path + "." + key + ": not served");
      else compare(value, served[key], path + "." + key, out);
    }
    // The second pass runs the other way and finds members the script lacks. It does not descend,
    // because shared members were compared in the first pass.
    for (const auto& [key, value] : served.items())
      if (!scripted.contains(key)) out.push_back(path + "." + key + ": served, not scripted");
  } else if (scripted.is_array() && !scripted.empty() && !served.empty()) {
    // Elements are paired by index, and scripted elements past the end of the served array are
    // held to its last one: with three scripted and one served, all three meet served[0]. Served
    // elements beyond the scripted count are not looked at, and an empty array on either side
    // matches, which the condition above needs so that size() - 1 cannot wrap around.
    for (size_t i = 0; i < scripted.size(); ++i)
      compare(scripted[i], served[std::min(i, served.size() - 1)], path + "[" + std::to_string(i) + "]", out);
  }
}

// What the scripted reports hold on purpose, to show that a report is read
// the way a server may write it: numbers where the service writes texts (and
// the other way round), and members left out.
const std::set<std::string> kDeliberate{
    "checkPoints[0].value: scripted number, served string",
    "checkPoints[0].prevValue: scripted number, served string",
    "checkPoints[1].value: scripted number, served string",
    "checkPoints[1].change: served, not scripted",
    "checkPoints[2].refValue: served, not scripted",
    "foodIntakes[2].value: scripted number, served string",
    "idealAge: scripted string, served number",
};

// Each test makes its requests in order against the same service, so records it saves can appear
// in the lists it asks for later.
class ContractFakeRepliesTest : public kstest::ContractTest {
 protected:
  std::string account() { return KSUserModel::text(KSUserModel::currentUser()->accountId); }
  // The service's dataJson for a request; fails the test on a refusal.
  Value served(Api api, Value fields) {
    // The signed-in account is filled in only when the caller named none, so a request about
    // another person keeps the accountId it was given.
    if (!fields.contains("accountId")) fields["accountId"] = account();
    Reply reply = post(api, fields);
    // An EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. After a refusal the test therefore goes on and compares what is
    // left.
    EXPECT_FALSE(reply.error) << "API " << apiNumber(api) << ": " << refusal(reply.error);
    return reply.object["dataJson"];
  }
  static Value scripted(const FakeReply& reply) { return Value::parse(reply.body)["dataJson"]; }

  // Pass report as true only for bodies built from the scripted reports; every other reply must
  // match without exception.
  void expectSameShape(const char* name, const FakeReply& fake, const Value& real, bool report = false) {
    std::vector<std::string> differences;
    compare(scripted(fake), real, "", differences);
    // The walk starts from an empty path, so a member's line begins with a dot: ".idealAge:
    // scripted string, served number" loses its first character and then equals the entry in
    // kDeliberate. The whole line must match, so the same member with another type is still
    // reported. An allowed difference that does not occur is no failure.
    std::erase_if(differences, [&](const std::string& d) { return report && kDeliberate.contains(d.substr(1)); });
    EXPECT_TRUE(differences.empty()) << name << ": " << ::testing::PrintToString(differences);
  }

  // Returns text, not an object, because the service takes the paging as JSON inside a string
  // field. A member of extra replaces a default of the same name.
  static std::string query(const Value& extra = Value::object()) {
    Value q{{"pageSize", 20}, {"currentPage", 1}};
    for (const auto& [k, v] : extra.items()) q[k] = v;
    return kit::jsonText(q);
  }
  // Posts one record of a type; its id.
  int64_t saveRecord(const std::string& type, const Value& record) {
    return kit::integerValue(
        served(Api::SaveRecord, {{"dataType", type}, {"dataJson", kit::jsonText(record)}})["recordId"]);
  }
};

TEST_F(ContractFakeRepliesTest, HealthRecords) {
  // The id is kept because the advice request below asks about this very record.
  const int64_t id =
      saveRecord("xy", {{"sbp", "118"}, {"dbp", "76"}, {"pulse", "66"}, {"createTime", "2015-03-08 09:45:00"}});
  // An empty served array would match any script, so one record of xo and one of xd are posted
  // before their histories are compared.
  saveRecord(
      "xo", {{"oxygenValue", "6162"}, {"prValue", "4748"}, {"piValue", "0505"}, {"createTime", "2015-03-08 09:46:00"}});
  saveRecord("xd", {{"duration", 2},
                    {"details", Value::array({{{"heartRate", "75"}, {"ecgValue", "8081"}}})},
                    {"createTime", "2015-03-08 09:47:00"}});
  namespace h = kstest::health;
  // The comparison itself saves a tw record, so the tw history asked for further down has at least
  // this entry.
  expectSameShape("API 7", h::savedRecord(id),
                  served(Api::SaveRecord, {{"dataType", "tw"},
                                           {"dataJson", kit::jsonText({{"temperature", "36.6"},
                                                                       {"temperatureUnit", "℃"},
                                                                       {"createTime", "2015-03-08 09:48:00"}})}}));
  expectSameShape("API 8", h::advice("血压正常", "low", {{"结果分析", "正常"}}),
                  served(Api::RecordAdvice, {{"recordId", id}, {"dataType", "xy"}}));
  // The extra members go beside queryJson at the top level of the request, not into the paging
  // text.
  auto history = [&](const std::string& type, const Value& extra = Value::object()) {
    Value fields{{"recordType", "history"}, {"dataType", type}, {"queryJson", query()}};
    for (const auto& [k, v] : extra.items()) fields[k] = v;
    return served(Api::RecordList, fields);
  };
  const std::string t = "2015-03-08 09:45:00";
  expectSameShape("API 9 xy", h::historyPage(Value::array({h::bloodPressureRecord(1, t, "118", "76", "66")})),
                  history("xy"));
  expectSameShape("API 9 tw", h::historyPage(Value::array({h::temperatureRecord(1, t, "36.6")})), history("tw"));
  // Here dataType is "xtType" and the separate type field picks the kind of reading, unlike the
  // other histories, which need dataType alone.
  expectSameShape("API 9 xt", h::historyPage(Value::array({h::glucoseRecord(1, t, "5.8", "fasting")})),
                  history("xtType", {{"type", "fasting"}}));
  expectSameShape("API 9 tcf", h::historyPage(Value::array({h::bodyCompositionRecord(1, t, "66.5", "165", "24.4")})),
                  history("tcf"));
  expectSameShape("API 9 jbq", h::historyPage(Value::array({h::stepRecord(1, t, "6500", "250", "4.2")})),
                  history("jbq"));
  // The xo and xd histories are scripted with recordArray instead of historyPage, and each request
  // carries a field of its own, seconds or segCount.
  expectSameShape("API 9 xo", h::recordArray(Value::array({h::oxygenRecord(1, t, 97, 71, "6162", "4748")})),
                  history("xo", {{"seconds", 10000}}));
  expectSameShape("API 9 xd", h::recordArray(Value::array({h::ecgRecord(t, "8081", 75)})),
                  history("xd", {{"segCount", 10}}));
  expectSameShape("API 9 lastest", h::latestLevel("low"),
                  served(Api::RecordList, {{"recordType", "lastest"}, {"dataType", "xy"}, {"queryJson", query()}}));
}

TEST_F(ContractFakeRepliesTest, DoctorsAndMessages) {
  const std::string doctor = kit::stringValue(storedRows("SELECT id FROM doctors WHERE job_no = '1001'")[0]["id"]);
  // The paging goes into dataJson here and queryJson holds an empty object, whereas the record and
  // report lists carry their paging in queryJson.
  expectSameShape("API 10", kstest::contentPage({kstest::doctorRecord("7", "1007")}, 1),
                  served(Api::DoctorList, {{"dataJson", query()}, {"queryJson", kit::jsonText(Value::object())}}));
  // One scripted message serves both requests below, so the conversation and the doctor's board
  // must answer with the same members.
  const Value message = kstest::messageRecord(account(), "mem", doctor, "doc", "2015-03-08 09:00:00", "您好");
  expectSameShape("API 24", kstest::contentPage({message}, 1),
                  served(Api::Conversation, {{"accountId1", account()},
                                             {"account1Type", "mem"},
                                             {"accountId2", doctor},
                                             {"account2Type", "doc"},
                                             {"dataJson", query()}}));
  expectSameShape(
      "API 16", kstest::contentPage({message}, 1),
      served(Api::DoctorMessages, {{"accountId1", doctor}, {"account1Type", "doc"}, {"dataJson", query()}}));
}

TEST_F(ContractFakeRepliesTest, Knowledge) {
  namespace k = kstest::knowledge;
  // Fetched first and kept, because the articles and the subscription both need a senseId the
  // service knows.
  const Value tiles = served(Api::KnowledgeTiles, {{"dataJson", query()}});
  expectSameShape("API 14", k::page(k::tiles(1, 1, true), 1), tiles);
  const std::string tile = kit::stringValue(tiles["content"][0]["senseId"]);
  expectSameShape("API 15", k::page(k::articles(1, 1), 1),
                  served(Api::TileArticles, {{"senseId", tile}, {"dataJson", query()}}));
  expectSameShape("API 26", k::page(k::articles(1, 1), 1),
                  served(Api::KnowledgeSearch, {{"query", "血压"}, {"dataJson", query()}}));
  expectSameShape("API 31", k::saved(), served(Api::SaveSubscriptions, {{"senseIds", tile}}));
}

TEST_F(ContractFakeRepliesTest, Reports) {
  namespace r = kstest::reports;
  const std::pair<const char*, Value> types[] = {{"hypertension", r::diseaseReport("hypertension")},
                                                 {"diabetes", r::diseaseReport("diabetes")},
                                                 {"lifeInfo", r::lifestyleReport()},
                                                 {"baseInfo", r::personalReport()}};
  // One scripted report per type is held to two answers, the newest report and the detail of an
  // evaluation, so both must have the same shape.
  for (const auto& [type, report] : types) {
    SCOPED_TRACE(type);
    expectSameShape("API 17", r::report(report), served(Api::NewestReport, {{"assessType", type}}), true);
    const Value page = served(Api::EffectList, {{"assessType", type}, {"queryJson", query()}});
    // The deliberate differences are not allowed for this list, as the flag is left false.
    expectSameShape("API 29", r::effectPage(Value::array({r::effectRow(1, "2015年3月8日评估")})), page);
    // The id comes from the first row of the page just served, so each type needs at least one
    // stored evaluation.
    expectSameShape("API 30", r::report(report),
                    served(Api::EffectDetail,
                           {{"assessType", type}, {"effectId", kit::stringValue(page["content"][0]["effectId"])}}),
                    true);
  }
}

TEST_F(ContractFakeRepliesTest, RemindersAndFamily) {
  namespace r = kstest::remind;
  // The answer is an array itself, with no content member around it, and its first row supplies
  // the id for the detail request.
  const Value list = served(Api::Reminders, {{"currentPage", 1}, {"pageSize", 500}});
  expectSameShape("API 40", r::list({r::row(1, "2015-03-08", "08:00", "服用降压药", "早餐后", "用药")}), list);
  expectSameShape("API 41", r::detail(1, {r::category(1, "用药")}),
                  served(Api::ReminderDetail, {{"healthMyPlanId", kit::stringValue(list[0]["healthMyPlanId"])}}));
  const Value categories = served(Api::ReminderCategories, {{"currentPage", 1}, {"pageSize", 500}});
  expectSameShape("API 46", r::categories({r::category(1, "用药")}), categories);
  // The category is the third of those served, so at least three must exist. The scripted 9 is
  // only a number to compare types with.
  expectSameShape(
      "API 42", r::recordId(9),
      served(Api::SaveReminder,
             {{"dataJson", kit::jsonText({{"healthMyPlanDate", "2015-03-09"},
                                          {"healthMyPlanTime", "07:30"},
                                          {"healthMyPlanTitle", "散步"},
                                          {"healthMyPlanType", "运动"},
                                          {"healthMyPlanRemark", ""},
                                          {"healthMyPlanUserId", account()},
                                          {"healthMyPlanCategory", kit::stringValue(categories[2]["id"])}})}}));
  expectSameShape(
      "API 45", r::recordId(9),
      served(Api::AddReminderCategory, {{"dataJson", kit::jsonText({{"name", "复诊"}, {"healthUserId", account()}})}}));

  namespace f = kstest::family;
  const Value members =
      served(Api::FamilyMembers, {{"familyId", KSUserModel::text(KSUserModel::currentUser()->familyId)}});
  expectSameShape("API 48", f::members({f::member("2001", "林建华")}), members);
  // This accountId is the first family member's, so served does not put the user's own in its
  // place.
  expectSameShape("API 50", f::position("120.153576,30.287459"),
                  served(Api::LastPosition, {{"accountId", kit::stringValue(members[0]["accountId"])}}));
}

}  // namespace
