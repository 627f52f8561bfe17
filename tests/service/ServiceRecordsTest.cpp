// Records and error reports through the client's server client against the
// local service: a blood-pressure record saved (API 7), its advice (API 8),
// the history (API 9), and stored error reports uploaded (API 47).
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "core/KSErrorReportModel.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "nested_json.h"
#include "service/Store.h"
#include "service/service_test.h"
#include "support/loopback_client.h"

namespace {

using kit::Value;

class ServiceRecordsTest : public kstest::ServiceTest {
 protected:
  void SetUp() override {
    kstest::ServiceTest::SetUp();
    registerAndSignIn("13912340000");  // a member without the demo's records
  }
  // API 7 as the blood-pressure record posts it; the new record's id.
  Value saveBloodPressure(const std::string& sbp, const std::string& dbp, const std::string& time) {
    auto reply =
        post(Api::SaveRecord,
             {{"dataType", "xy"},
              {"dataJson", kit::jsonText(Value{{"sbp", sbp}, {"dbp", dbp}, {"pulse", "72"}, {"createTime", time}})},
              {"accountId", KSUserModel::text(KSUserModel::currentUser()->accountId)}});
    EXPECT_FALSE(reply.error) << reply.error->localizedDescription;
    return reply.object["dataJson"]["recordId"];
  }
  ServiceTest::Reply history(const std::string& type, const Value& query) {
    return post(Api::RecordList, {{"recordType", "history"}, {"dataType", type}, {"queryJson", kit::jsonText(query)}});
  }
};

TEST_F(ServiceRecordsTest, ABloodPressureRecordIsSavedAdvisedAndFoundInTheHistory) {
  const Value id = saveBloodPressure("145", "92", "2015-03-08 09:30:00");
  ASSERT_TRUE(id.is_number_integer());

  auto advice = post(Api::RecordAdvice, {{"recordId", kit::stringValue(id)}, {"dataType", "xy"}});
  ASSERT_FALSE(advice.error);
  const Value& a = advice.object["dataJson"];
  EXPECT_EQ(a["level"], "High");
  EXPECT_EQ(a["result"], "一级高血压");
  ASSERT_TRUE(a["contents"].is_array());
  ASSERT_FALSE(a["contents"].empty());
  EXPECT_TRUE(a["contents"][0].contains("type"));
  EXPECT_NE(a["contents"][0]["content"].get<std::string>().find("145/92"), std::string::npos);

  auto list = history("xy", {{"pageSize", 20}, {"currentPage", 1}});
  ASSERT_FALSE(list.error);
  const Value& page = list.object["dataJson"];
  EXPECT_EQ(page["pageNum"], 1);
  ASSERT_EQ(page["content"].size(), 1u);
  const Value& r = page["content"][0];
  EXPECT_EQ(r["entityId"], id);
  EXPECT_EQ(r["sbp"], "145");
  EXPECT_EQ(r["dbp"], "92");
  EXPECT_EQ(r["pulse"], "72");
  EXPECT_EQ(r["createTime"], "2015-03-08 09:30:00");
  EXPECT_EQ(r["riskLevel"], "High");
  EXPECT_EQ(r["result"], "一级高血压");
  EXPECT_EQ(r.size(), 7u);  // those members, and nothing else

  auto latest = post(Api::RecordList, {{"recordType", "lastest"},
                                       {"dataType", "xy"},
                                       {"queryJson", kit::jsonText(Value{{"pageSize", 5000}, {"currentPage", 1}})}});
  ASSERT_FALSE(latest.error);
  EXPECT_EQ(latest.object["dataJson"]["level"], "High");
}

TEST_F(ServiceRecordsTest, TheHistoryIsNewestFirstInPagesAndWindowedByDay) {
  for (int day = 1; day <= 25; ++day) {
    char time[32];
    std::snprintf(time, sizeof time, "2015-02-%02d 08:00:00", day);
    saveBloodPressure(std::to_string(100 + day), "70", time);
  }
  auto first = history("xy", {{"pageSize", 20}, {"currentPage", 1}});
  ASSERT_FALSE(first.error);
  EXPECT_EQ(first.object["dataJson"]["pageNum"], 2);
  ASSERT_EQ(first.object["dataJson"]["content"].size(), 20u);
  EXPECT_EQ(first.object["dataJson"]["content"][0]["createTime"], "2015-02-25 08:00:00");
  auto second = history("xy", {{"pageSize", 20}, {"currentPage", 2}});
  ASSERT_EQ(second.object["dataJson"]["content"].size(), 5u);
  EXPECT_EQ(second.object["dataJson"]["content"][4]["createTime"], "2015-02-01 08:00:00");

  auto window =
      history("xy", {{"pageSize", 5000}, {"currentPage", 1}, {"startTime", "2015-02-10"}, {"endTime", "2015-02-12"}});
  ASSERT_FALSE(window.error);
  ASSERT_EQ(window.object["dataJson"]["content"].size(), 3u);
  EXPECT_EQ(window.object["dataJson"]["content"][0]["createTime"], "2015-02-12 08:00:00");
}

TEST_F(ServiceRecordsTest, AnEmptyHistoryIsTheNoRecordFailure) {
  auto reply = history("tw", {{"pageSize", 20}, {"currentPage", 1}});
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->failureReason, "noRecord");
}

TEST_F(ServiceRecordsTest, EachRecordTypeIsSavedWithItsRiskAndReadBackInItsShape) {
  struct Case {
    std::string type;
    Value record;
    std::string level;
    Value extraQuery;  // form fields beside queryJson
    std::string readKey;
    Value readValue;
  };
  const std::vector<Case> cases{
      {"tw", {{"temperature", "38.5"}, {"temperatureUnit", "℃"}}, "High", nullptr, "temperature", "38.5"},
      {"xt",
       {{"sugar", "6.5"}, {"sugarUnit", "mmol/L"}, {"sugarType", "fasting"}},
       "Medium",
       {{"type", "fasting"}},
       "sugarType",
       "fasting"},
      {"xo",
       {{"oxygenValue", "616263"}, {"prValue", "484848"}, {"piValue", "0a0b0c"}},
       "low",
       {{"seconds", 10000}},
       "averageOxygen",
       98},
      {"xd",
       {{"duration", 31},
        {"details",
         Value::array({{{"heartRate", "72"}, {"ecgValue", "0a0b"}}, {{"heartRate", "74"}, {"ecgValue", "0c"}}})}},
       "low",
       {{"segCount", 10}},
       "evgValue",
       "0a0b0c"},
      {"tcf",
       {{"height", "170"},
        {"heightUnit", "cm"},
        {"weight", "80"},
        {"weightUnit", "kg"},
        {"bmi", "27.7"},
        {"adiposerate", "25"},
        {"moisture", "55"},
        {"visceralfat", "9"},
        {"bone", "3"},
        {"muscle", "50"},
        {"basalRate", "1600"}},
       "High",
       nullptr,
       "bmi",
       "27.7"},
      {"jbq",
       {{"stepCount", "8000"}, {"calories", "300"}, {"distance", "5.6"}, {"distanceUnit", "km"}, {"duration", 3600}},
       "low",
       nullptr,
       "stepCount",
       "8000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Value record = c.record;
    record["createTime"] = "2015-03-07 20:00:00";
    auto saved = post(Api::SaveRecord, {{"dataType", c.type}, {"dataJson", kit::jsonText(record)}});
    ASSERT_FALSE(saved.error) << saved.error->localizedDescription;
    auto advice = post(Api::RecordAdvice,
                       {{"recordId", kit::stringValue(saved.object["dataJson"]["recordId"])}, {"dataType", c.type}});
    ASSERT_FALSE(advice.error);
    EXPECT_EQ(advice.object["dataJson"]["level"], c.level);

    Value fields{
        {"recordType", "history"},
        {"dataType", c.type == "xt" ? "xtType" : c.type},
        {"queryJson", kit::jsonText(Value{{"pageSize", 20}, {"currentPage", 1}, {"startTime", ""}, {"endTime", ""}})}};
    if (c.extraQuery.is_object())
      for (auto& [k, v] : c.extraQuery.items()) fields[k] = v;
    auto list = post(Api::RecordList, fields);
    ASSERT_FALSE(list.error) << list.error->localizedDescription;
    const Value& data = list.object["dataJson"];
    const Value& items = data.is_array() ? data : data["content"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0][c.readKey], c.readValue);
    EXPECT_EQ(items[0]["riskLevel"], c.level);
  }
}

TEST_F(ServiceRecordsTest, RecordsOfOneMemberAreInvisibleToAnother) {
  const Value id = saveBloodPressure("120", "80", "2015-03-08 09:30:00");
  // A second member, created by the service's own registration.
  auto code = post(Api::SendSmsCode, {{"phone", "13511112222"}, {"type", "register"}});
  ASSERT_FALSE(code.error);
  auto reg = post(Api::Register,
                  {{"phone", "13511112222"},
                   {"dataJson", kit::jsonText(Value{{"authCodeId", code.object["dataJson"]["authCodeId"]},
                                                    {"authCode", harness().lastCode("13511112222", "register")}})}});
  ASSERT_FALSE(reg.error);
  const std::string other = kit::stringValue(reg.object["dataJson"]["accountId"]);
  auto advice = post(Api::RecordAdvice, {{"accountId", other}, {"recordId", kit::stringValue(id)}, {"dataType", "xy"}});
  ASSERT_TRUE(advice.error);
  EXPECT_EQ(advice.error->localizedDescription, "暂无该记录的建议");
  auto list = post(Api::RecordList, {{"accountId", other},
                                     {"recordType", "history"},
                                     {"dataType", "xy"},
                                     {"queryJson", kit::jsonText(Value{{"pageSize", 20}, {"currentPage", 1}})}});
  ASSERT_TRUE(list.error);
  EXPECT_EQ(list.error->failureReason, "noRecord");
}

TEST_F(ServiceRecordsTest, ARecordWithImpossibleValuesIsRefusedAndNothingIsStored) {
  auto reply = post(
      Api::SaveRecord,
      {{"dataType", "xy"},
       {"dataJson",
        kit::jsonText(Value{{"sbp", "abc"}, {"dbp", "80"}, {"pulse", "70"}, {"createTime", "2015-03-08 09:30:00"}})}});
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->localizedDescription, "数据格式不正确");
  EXPECT_TRUE(storedRows("SELECT id FROM records WHERE account_id <> ?", {demoMemberId()}).empty());
}

// A number the record cannot hold is refused with words about the value,
// not the format, and nothing is stored.
TEST_F(ServiceRecordsTest, AValueOutsideWhatARecordHoldsIsRefusedByItsValue) {
  const struct {
    const char* type;
    Value record;
  } cases[] = {
      {"xy", {{"sbp", "500"}, {"dbp", "80"}, {"pulse", "70"}}},
      {"xy", {{"sbp", "20"}, {"dbp", "10"}, {"pulse", "70"}}},
      {"xy", {{"sbp", "120"}, {"dbp", "120"}, {"pulse", "70"}}},
      {"tw", {{"temperature", "29.9"}}},
      {"xt", {{"sugar", "0.4"}, {"sugarType", "fasting"}}},
      {"tcf", {{"weight", "0.5"}, {"bmi", "5"}}},
      {"tcf", {{"weight", "6.5"}, {"bmi", "2.2"}}},
      {"tcf", {{"weight", "150"}, {"bmi", "100.1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kit::jsonText(c.record));
    Value record = c.record;
    record["createTime"] = "2015-03-08 09:30:00";
    auto reply = post(Api::SaveRecord, {{"dataType", c.type}, {"dataJson", kit::jsonText(record)}});
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->failureReason, "3003");
    EXPECT_EQ(reply.error->localizedDescription, "测量值超出可记录的范围，请核对后重新输入");
  }
  EXPECT_TRUE(storedRows("SELECT id FROM records WHERE account_id <> ?", {demoMemberId()}).empty());
}

TEST_F(ServiceRecordsTest, StoredErrorReportsAreUploadedKeptByTheServiceAndDeletedOnTheDevice) {
  // A request to a path the service does not serve fails in transport and
  // leaves a report on the device.
  auto failed = post(Api::Reserved, {{"password", "secret-pass"}, {"note", "x"}});
  ASSERT_TRUE(failed.error);
  auto reporter = KSErrorReportModel::sharedInstance();
  ASSERT_EQ(reporter->errorReportsCount(), 1);

  reporter->reportsSubmit();
  settle();
  EXPECT_EQ(reporter->errorReportsCount(), 0);
  auto rows = storedRows("SELECT account_id, url_text, report FROM error_reports");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["account_id"], kit::integerValue(KSUserModel::text(KSUserModel::currentUser()->accountId)));
  EXPECT_NE(rows[0]["url_text"].get<std::string>().find("/app/reserved"), std::string::npos);
  const Value report = Value::parse(rows[0]["report"].get<std::string>());
  EXPECT_EQ(report["postParameter"]["note"], "x");
  EXPECT_FALSE(report["postParameter"].contains("password"));
  EXPECT_TRUE(report.contains("callbackErrorDescription"));
  EXPECT_EQ(rows[0]["report"].get<std::string>().find("secret-pass"), std::string::npos);
}

// A record keeps the members of its type only, each within its length, and
// a time no clock of a member's could give is refused.
TEST_F(ServiceRecordsTest, ARecordKeepsItsOwnMembersWithinTheirLengthAndASaneTime) {
  const std::string member = KSUserModel::text(KSUserModel::currentUser()->accountId);
  auto save = [&](const std::string& type, const Value& record) {
    return post(Api::SaveRecord, {{"dataType", type}, {"dataJson", kit::jsonText(record)}, {"accountId", member}});
  };
  const Value pressure{{"sbp", "120"}, {"dbp", "80"}, {"pulse", "70"}, {"createTime", "2015-03-08 09:00:00"}};
  Value extra = pressure;
  extra["note"] = std::string(100000, 'n');
  extra["sugar"] = "5.5";
  auto saved = save("xy", extra);
  ASSERT_FALSE(saved.error) << saved.error->localizedDescription;
  const Value body = Value::parse(kit::stringValue(storedRows("SELECT body FROM records WHERE id = ?",
                                                              {saved.object["dataJson"]["recordId"]})[0]["body"]),
                                  nullptr, false);
  EXPECT_EQ(body, pressure);

  auto with = [&](const char* key, const Value& value) {
    Value r = pressure;
    r[key] = value;
    return r;
  };
  struct Case {
    const char* name;
    std::string type;
    Value record;
    std::string failure;  // "none" when saved
  } cases[] = {
      {"a member past its length", "xy", with("pulse", std::string(65, '7')), "3001"},
      {"a member that is a list", "tw",
       Value{{"temperature", "36.5"}, {"temperatureUnit", Value::array({"a"})}, {"createTime", "2015-03-08 09:00:00"}},
       "3001"},
      {"a series past its length", "xo",
       Value{
           {"oxygenValue", std::string((1 << 20) + 2, '6')}, {"prValue", "48"}, {"createTime", "2015-03-08 09:00:00"}},
       "3001"},
      {"before 1900", "xy", with("createTime", "1899-12-31 23:59:59"), "3001"},
      {"in the year 9999", "xy", with("createTime", "9999-12-31 23:59:59"), "3001"},
      {"more than a day ahead", "xy", with("createTime", "2015-03-09 10:00:01"), "3001"},
      {"less than a day ahead", "xy", with("createTime", "2015-03-09 09:59:59"), "none"},
      {"early in 1900", "xy", with("createTime", "1900-01-01 00:00:00"), "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = save(c.type, c.record);
    EXPECT_EQ(reply.error ? reply.error->failureReason : "none", c.failure);
  }
}

// The oximeter's pulse series is stored once, at about the size of the
// series posted, and read back once, under the name the history gives it.
TEST_F(ServiceRecordsTest, AnOximeterRecordIsStoredAtTheSizeOfItsSeriesOnce) {
  const std::string series(200000, '5');  // 85 % a sample
  auto saved = post(Api::SaveRecord, {{"dataType", "xo"},
                                      {"dataJson", kit::jsonText(Value{{"oxygenValue", series},
                                                                       {"prValue", std::string(200000, '4')},
                                                                       {"piValue", series},
                                                                       {"createTime", "2015-03-08 09:00:00"}})}});
  ASSERT_FALSE(saved.error) << saved.error->localizedDescription;
  const std::string body = kit::stringValue(
      storedRows("SELECT body FROM records WHERE id = ?", {saved.object["dataJson"]["recordId"]})[0]["body"]);
  EXPECT_LT(body.size(), 3 * series.size() + 1000);
  auto list = history("xo", {{"pageSize", 20}, {"currentPage", 1}});
  ASSERT_FALSE(list.error);
  ASSERT_EQ(list.object["dataJson"].size(), 1u);
  EXPECT_EQ(list.object["dataJson"][0]["pulseValue"], std::string(200000, '4'));
  EXPECT_FALSE(list.object["dataJson"][0].contains("prValue")) << "the pulse series once";
}

// A page of large records stops before the record that would take its
// reply past the bound, newest first, and always holds one record.
TEST_F(ServiceRecordsTest, AHistoryPageOfLargeRecordsStaysWithinItsByteBound) {
  harness().settings.maxPageBytes = 400000;
  restartService();
  registerAndSignIn("13912340099");
  const std::string series(40000, '5');
  for (int i = 0; i < 6; ++i) {
    auto saved =
        post(Api::SaveRecord,
             {{"dataType", "xo"},
              {"dataJson", kit::jsonText(Value{{"oxygenValue", series},
                                               {"prValue", series},
                                               {"piValue", series},
                                               {"createTime", "2015-03-0" + std::to_string(i + 1) + " 09:00:00"}})}});
    ASSERT_FALSE(saved.error) << saved.error->localizedDescription;
  }
  auto list = history("xo", {{"pageSize", 20}, {"currentPage", 1}});
  ASSERT_FALSE(list.error);
  const Value& page = list.object["dataJson"];
  ASSERT_TRUE(page.is_array());
  EXPECT_LE(page.dump().size(), 400000u);
  ASSERT_EQ(page.size(), 3u);  // three series of 40,000 characters each
  EXPECT_EQ(page[0]["createTime"], "2015-03-06 09:00:00");
  EXPECT_EQ(page[1]["createTime"], "2015-03-05 09:00:00");
  EXPECT_EQ(page[2]["createTime"], "2015-03-04 09:00:00");

  harness().settings.maxPageBytes = 1000;
  restartService();
  ASSERT_FALSE(signIn("13912340099", "340099"));
  list = history("xo", {{"pageSize", 20}, {"currentPage", 1}});
  ASSERT_FALSE(list.error);
  EXPECT_EQ(list.object["dataJson"].size(), 1u) << "a record past the bound alone";
}

// A page cut at its reply's byte bound says where it goes on; asked with
// that, the service answers the rest of the page from the first record not
// sent, so the page and the next one hold every record once, newest first
// (records of one time by their order of saving).
TEST_F(ServiceRecordsTest, APageCutAtItsByteBoundGoesOnFromTheFirstRecordNotSent) {
  constexpr size_t kBound = 2000;
  harness().settings.maxPageBytes = kBound;
  restartService();
  registerAndSignIn("13912340098");
  struct Case {
    std::string type;
    Value record;  // without its time
  } cases[] = {
      {"xy", {{"sbp", "128"}, {"dbp", "82"}, {"pulse", "70"}}},
      {"xo",
       {{"oxygenValue", std::string(200, '5')},
        {"prValue", std::string(200, '4')},
        {"piValue", std::string(200, '0')}}},
      {"xd",
       {{"duration", 600}, {"details", Value::array({{{"heartRate", "72"}, {"ecgValue", std::string(400, '8')}}})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<Value> saved;  // newest first
    for (int i = 0; i < 25; ++i) {
      Value record = c.record;
      char time[32];
      std::snprintf(time, sizeof time, "2015-02-%02d 08:00:00", 1 + i / 2);  // two records a time
      record["createTime"] = time;
      auto reply = post(Api::SaveRecord, {{"dataType", c.type}, {"dataJson", kit::jsonText(record)}});
      ASSERT_FALSE(reply.error) << reply.error->localizedDescription;
      saved.insert(saved.begin(), reply.object["dataJson"]["recordId"]);
    }
    // A page as a client reads it, following each reply's nextPage: the
    // records' ids and the number of replies.
    auto readPage = [&](int number) {
      std::vector<Value> ids;
      int replies = 0;
      Value query{{"pageSize", 20}, {"currentPage", number}};
      for (;;) {
        auto reply = history(c.type, query);
        EXPECT_FALSE(reply.error);
        if (reply.error || ++replies > 25) break;
        const Value& data = reply.object["dataJson"];
        const Value& records = data.is_array() ? data : data["content"];
        if (c.type == "xy") {
          EXPECT_EQ(data["pageNum"], 2);
        }
        EXPECT_TRUE(records.size() == 1 || records.dump().size() <= kBound) << records.dump().size();
        for (const Value& r : records) ids.push_back(r["entityId"]);
        if (!reply.object.contains("nextPage")) break;
        query["nextPage"] = reply.object["nextPage"];
      }
      return std::make_pair(ids, replies);
    };
    auto [first, firstReplies] = readPage(1);
    EXPECT_GT(firstReplies, 1) << "the page is cut";
    EXPECT_EQ(first, std::vector<Value>(saved.begin(), saved.begin() + 20));
    auto [second, secondReplies] = readPage(2);
    EXPECT_EQ(second, std::vector<Value>(saved.begin() + 20, saved.end()));
  }

  // A place no reply named is refused.
  for (const char* bad : {"", "x", "21,1,2015-02-01 08:00:00", "0,1,2015-02-01 08:00:00", "3,1,2015-02-30 08:00:00",
                          "3,-1,2015-02-01 08:00:00", "3,1"}) {
    SCOPED_TRACE(bad);
    auto reply = history("xd", {{"pageSize", 20}, {"currentPage", 1}, {"nextPage", bad}});
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->failureReason, "1001");
  }
}

// Blood-pressure rows of the member written straight into the store with
// the cases' bodies, as an older database or another origin holds them.
template <class Cases>
void storeBloodPressures(service::Service& peer, const std::string& member, const std::string& time,
                         const Cases& cases) {
  peer.store().write([&](service::Sql& sql) {
    for (const auto& c : cases)
      sql.exec(
          "INSERT INTO records (account_id, data_type, sub_type, create_time, body, result, risk_level, advice) "
          "VALUES (?, 'xy', '', ?, ?, 'normal', '1', '[]')",
          {std::stoll(member), time, c.body});
  });
}

}  // namespace

namespace {

// Stored records whose bodies are not what the service writes (an older
// database, odd JSON): the history reply stays valid JSON, each record with
// the members the history gives (its body read and written again, or, when
// it is no JSON object, its members alone).
TEST_F(ServiceRecordsTest, StoredRecordsWithOddBodiesLeaveTheHistoryReplyValid) {
  const std::string time = "2015-05-01 08:00:00";
  const std::string member = KSUserModel::text(KSUserModel::currentUser()->accountId);
  struct Case {
    const char* name;
    std::string body;
    const char* sbp;  // what the record gives back, "" for none
  } cases[] = {
      {"two objects", R"({"sbp":"121","createTime":")" + time + R"("} {"x":1})", ""},
      {"a trailing comma", R"({"sbp":"122","createTime":")" + time + R"(",})", ""},
      {"the time only inside a text", R"({"note":"\"createTime\":\")" + time + R"(\"","sbp":"123"})", "123"},
      {"a list", R"([{"createTime":")" + time + R"("}])", ""},
      {"text that is not UTF-8", "{\"sbp\":\"\xff\",\"createTime\":\"" + time + "\"}", ""},
      {"a nested time", R"({"sbp":"124","createTime":{"createTime":")" + time + R"("}})", "124"},
      // Members the history adds: given once, as the service has them.
      {"its own entityId", R"({"sbp":"125","createTime":")" + time + R"(","entityId":"forged"})", "125"},
      {"its own result", R"({"sbp":"126","createTime":")" + time + R"(","result":"forged"})", "126"},
      {"its own risk level", R"({"sbp":"127","createTime":")" + time + R"(","riskLevel":"forged"})", "127"},
  };
  storeBloodPressures(peer(), member, time, cases);
  httplib::Client client = kstest::loopbackClient(peer().port());
  auto res = client.Post(pathOf(Api::RecordList), httplib::Params{{"accountId", member},
                                                                  {"recordType", "history"},
                                                                  {"dataType", "xy"},
                                                                  {"queryJson", R"({"pageSize":20,"currentPage":1})"}});
  ASSERT_TRUE(res);
  const Value reply = kit::readJson(res->body);
  ASSERT_FALSE(reply.is_discarded()) << res->body;
  EXPECT_EQ(res->body.find("forged"), std::string::npos) << "a member given twice";
  const Value& content = reply["dataJson"]["content"];
  ASSERT_EQ(content.size(), std::size(cases));
  std::vector<std::string> sbps;
  for (const Value& record : content) {
    EXPECT_EQ(record["createTime"], time) << record;
    EXPECT_TRUE(record["entityId"].is_number_integer()) << record;
    EXPECT_EQ(record["riskLevel"], "1") << record;
    sbps.push_back(record.contains("sbp") ? kit::stringValue(record["sbp"]) : "");
  }
  std::sort(sbps.begin(), sbps.end());
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.sbp);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sbps, expected);
}

// Stored bodies nested deeper than a history reply can carry and its reader
// read (an older database, another program): each such record is left out,
// and the reply is one the client reads, with every other record.
TEST_F(ServiceRecordsTest, StoredBodiesNestedTooDeepAreLeftOutOfTheHistory) {
  using kstest::nestedJson;
  const std::string time = "2015-05-01 08:00:00";
  const std::string member = KSUserModel::text(KSUserModel::currentUser()->accountId);
  // A record lies three levels down in the reply: the envelope, its
  // dataJson and the page's content.
  const size_t deepest = kit::kMaxJsonDepth - 3;
  // A body that is spliced as stored, or read and written again (a renamed
  // member), with a member nested to make it `depth` deep.
  auto body = [&](const char* sbp, size_t depth, bool rewritten = false, const std::string& key = "") {
    return std::string(R"({"sbp":")") + sbp + R"(","createTime":")" + time + "\"" +
           (rewritten ? R"(,"prValue":"00")" : "") + R"(,"zz":)" + nestedJson(depth - 1, key) + "}";
  };
  const struct {
    const char* name;
    std::string body;
    const char* sbp;  // what the reply gives, "" when the record is left out
  } cases[] = {
      {"a member 100000 lists deep", body("121", 100000), ""},
      {"a member 150000 dictionaries deep, read again", body("122", 150000, true, "zz"), ""},
      {"a list 100000 deep", nestedJson(100000), ""},
      {"150000 dictionaries without a time", nestedJson(150000, "zz"), ""},
      {"as deep as a reply carries", body("123", deepest), "123"},
      {"as deep as a reply carries, read again", body("124", deepest, true), "124"},
      {"a level deeper", body("125", deepest + 1), ""},
      {"a level deeper, read again", body("126", deepest + 1, true), ""},
      {"a plain body", body("127", 1), "127"},
  };
  storeBloodPressures(peer(), member, time, cases);
  auto reply = history("xy", {{"pageSize", 20}, {"currentPage", 1}});
  ASSERT_FALSE(reply.error) << *reply.error;
  std::vector<std::string> given, expected;
  for (const Value& record : reply.object["dataJson"]["content"]) given.push_back(kit::stringValue(record["sbp"]));
  for (const auto& c : cases)
    if (*c.sbp) expected.push_back(c.sbp);
  std::sort(given.begin(), given.end());
  EXPECT_EQ(given, expected);
  EXPECT_EQ(reply.object["dataJson"]["pageNum"], 1);
}

}  // namespace

namespace {

// Every place whose stored JSON a reply carries, holding text as deep as the
// reader takes: a reply never nests deeper than its client reads. What fits
// is given whole; what does not is left out (an advice's contents, a record
// of the history) or, where it is the whole reply, refused as unreadable.
TEST_F(ServiceRecordsTest, StoredJsonInEveryReplyStaysWithinTheClientsBound) {
  using kstest::nestedJson;
  const std::string member = KSUserModel::text(KSUserModel::currentUser()->accountId);
  const std::string time = "2015-05-01 08:00:00";
  // Stores `text` in its place and asks for the reply that carries it.
  using Place = std::function<ServiceTest::Reply(const std::string& text)>;
  const Place advice = [&](const std::string& text) {
    int64_t id = 0;
    peer().store().write([&](service::Sql& sql) {
      id = sql.insert(
          "INSERT INTO records (account_id, data_type, sub_type, create_time, body, result, risk_level, advice) "
          "VALUES (?, 'xy', '', ?, '{}', 'normal', '1', ?)",
          {std::stoll(member), time, text});
    });
    return post(Api::RecordAdvice, {{"recordId", std::to_string(id)}, {"dataType", "xy"}});
  };
  const Place effect = [&](const std::string& text) {
    int64_t id = 0;
    peer().store().write([&](service::Sql& sql) {
      id = sql.insert(
          "INSERT INTO evaluations (account_id, assess_type, name, created_at, report) VALUES (?, 'diabetes', 'x', ?, "
          "?)",
          {std::stoll(member), time, text});
    });
    return post(Api::EffectDetail, {{"effectId", std::to_string(id)}, {"assessType", "diabetes"}});
  };
  const Place record = [&](const std::string& text) {
    peer().store().write([&](service::Sql& sql) {
      sql.exec("DELETE FROM records WHERE account_id = ?", {std::stoll(member)});
      sql.exec(
          "INSERT INTO records (account_id, data_type, sub_type, create_time, body, result, risk_level, advice) "
          "VALUES (?, 'xy', '', ?, ?, 'normal', '1', '[]')",
          {std::stoll(member), time, text});
    });
    return history("xy", {{"pageSize", 20}, {"currentPage", 1}});
  };
  // A record's body as deep as `depth` counts.
  auto body = [&](size_t depth) { return R"({"createTime":")" + time + R"(","zz":)" + nestedJson(depth - 1) + "}"; };
  const int most = kit::kMaxJsonDepth;
  const struct {
    const char* name;
    const Place& place;
    std::string text;
    const char* failure;  // the service's refusal, "" for a reply
    const char* at;       // where in dataJson the stored value is looked for
    Value given;          // what stands there
  } cases[] = {
      {"advice that fits", advice, nestedJson(most - 2), "", "/contents", Value::parse(nestedJson(most - 2))},
      {"advice as deep as the reader takes", advice, nestedJson(most), "", "/contents", Value::array()},
      {"a report that fits", effect, nestedJson(most - 1), "", "", Value::parse(nestedJson(most - 1))},
      {"a report as deep as the reader takes", effect, nestedJson(most), "1000", "", nullptr},
      {"a record that fits", record, body(most - 3), "", "/content/0/zz", Value::parse(nestedJson(most - 4))},
      {"a record as deep as the reader takes", record, body(most), "", "/content", Value::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ServiceTest::Reply reply = c.place(c.text);
    if (*c.failure) {
      // Refused by the service, not a reply the client could not read.
      ASSERT_TRUE(reply.error);
      EXPECT_EQ(reply.error->failureReason, c.failure);
      continue;
    }
    ASSERT_FALSE(reply.error) << reply.error->localizedDescription;
    const Value& data = reply.object["dataJson"];
    const Value::json_pointer at(c.at);
    ASSERT_TRUE(data.contains(at)) << c.at;
    EXPECT_EQ(data[at], c.given);
  }
}

}  // namespace
