// Requests no client of ours sends: each gets its clear error, nothing is
// half written, and the service keeps answering with an intact database.
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/KSUserModel.h"
#include "nested_json.h"
#include "service/Store.h"
#include "service/service_test.h"
#include "support/loopback_client.h"

namespace {

using kit::Value;

// Sends hand-made HTTP requests to the service, past the client's models, and checks the error
// envelope each one gets. One test walks a table of malformed requests, the other a table of JSON
// values nested far too deep. Both count the stored rows before and after their cases to show that
// nothing was kept, and both end with a normal sign-in to show that the service still answers. The
// cases of a test share one HTTP client and one database, so damage done by an early case would
// also reach the later ones.
struct BadRequest {
  const char* name;
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;
  int status;
  std::string code;  // the envelope's code, empty when no envelope is expected
};

class ServiceBadInputTest : public kstest::ServiceTest {
 protected:
  // Builds a form body with percent-encoded values and keys as they stand, so senseIds with
  // "3,999" becomes senseIds=3%2C999. Keys therefore must not need escaping.
  std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
    std::string body;
    for (const auto& [k, v] : fields)
      body += (body.empty() ? "" : "&") + k + "=" + httplib::detail::encode_query_param(v);
    return body;
  }
};

TEST_F(ServiceBadInputTest, EachBadRequestGetsItsErrorAndTheServiceStaysWhole) {
  const std::string me = demoMemberId();
  // A record with nothing wrong in it, for the rows whose fault lies elsewhere: the one without
  // dataType, and the one from member 424242, which can then get 1002 and not the 3001 of a bad
  // record.
  const std::string goodRecord =
      kit::jsonText(Value{{"sbp", "120"}, {"dbp", "80"}, {"pulse", "70"}, {"createTime", "2015-03-08 10:00:00"}});
  // Faults in the fields come back with status 200 and are told only by the envelope; the unknown
  // path, the wrong method and the oversized body also have their own status, 404, 405 and 413.
  // The rows with bad escapes spell out their body, because form would turn each % into %25 and so
  // make it valid. The large body holds 20 << 20, that is 20,971,520, letters besides its fields.
  const std::vector<BadRequest> table{
      {"missing field", "POST", "/health/record/save", "application/x-www-form-urlencoded",
       form({{"accountId", me}, {"dataJson", goodRecord}}), 200, "1001"},
      {"wrong-typed page size", "POST", "/health/record/list", "application/x-www-form-urlencoded",
       form({{"accountId", me},
             {"recordType", "history"},
             {"dataType", "xy"},
             {"queryJson", R"({"pageSize":"many","currentPage":1})"}}),
       200, "1001"},
      {"number where a text belongs", "POST", "/user/info/update", "application/x-www-form-urlencoded",
       form({{"accountId", me}, {"dataJson", R"({"username":["a"]})"}}), 200, "1001"},
      {"text that is not UTF-8", "POST", "/app/feedback", "application/x-www-form-urlencoded",
       "accountId=1&content=%FF%FEabc", 200, "1001"},
      {"broken escape", "POST", "/app/feedback", "application/x-www-form-urlencoded", "accountId=1&content=%zz", 200,
       "1001"},
      {"field given twice", "POST", "/app/feedback", "application/x-www-form-urlencoded",
       "accountId=1&content=a&content=b", 200, "1001"},
      {"JSON body", "POST", "/app/feedback", "application/json", R"({"accountId":1,"content":"a"})", 200, "1001"},
      {"malformed dataJson", "POST", "/health/record/save", "application/x-www-form-urlencoded",
       form({{"accountId", me}, {"dataType", "xy"}, {"dataJson", "{\"sbp\": \"120\","}}), 200, "3001"},
      {"unknown member", "POST", "/health/record/save", "application/x-www-form-urlencoded",
       form({{"accountId", "424242"}, {"dataType", "xy"}, {"dataJson", goodRecord}}), 200, "1002"},
      {"half-valid subscription list", "POST", "/app/service/31", "application/x-www-form-urlencoded",
       form({{"accountId", me}, {"senseIds", "3,999"}}), 200, "1001"},
      {"unknown path", "POST", "/user/unknown", "application/x-www-form-urlencoded", "accountId=1", 404, "1001"},
      {"GET instead of POST", "GET", "/health/record/list", "", "", 405, "1001"},
      {"20 MB body", "POST", "/app/feedback", "application/x-www-form-urlencoded",
       "accountId=1&content=" + std::string(20 << 20, 'a'), 413, "1001"},
  };
  std::string tooMany = "accountId=1&content=x";
  // With accountId and content this makes 302 fields. The names f0 to f299 all differ, so the
  // refusal is for their number and not for a repeated name.
  for (int i = 0; i < 300; ++i) tooMany += "&f" + std::to_string(i) + "=1";
  std::vector<BadRequest> cases = table;
  cases.push_back(
      {"too many fields", "POST", "/app/feedback", "application/x-www-form-urlencoded", tooMany, 200, "1001"});

  // The three subselects give a single row, so one comparison at the end covers all three tables;
  // a feedback row left by a refused body, for instance, would change f.
  const auto before = storedRows(
      "SELECT (SELECT COUNT(*) FROM records) AS r, (SELECT COUNT(*) FROM feedback) AS f, "
      "(SELECT COUNT(*) FROM subscriptions) AS s")[0];
  httplib::Client client = kstest::loopbackClient(peer().port());
  // Lets a read wait up to 30 seconds before the request counts as failed, which leaves room for
  // the 20 MB case.
  client.set_read_timeout(30, 0);
  for (const auto& c : cases) {
    // The same checks run for each row, so a failure needs the name to tell which one it was.
    SCOPED_TRACE(c.name);
    httplib::Result res =
        c.method == "GET" ? client.Get(c.path.c_str()) : client.Post(c.path.c_str(), c.body, c.contentType.c_str());
    // The result is false when no response arrived at all, and res-> must not be used then. Being
    // fatal, this also skips the remaining rows.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    // With false as the last argument, text that is no JSON gives a discarded value instead of an
    // exception, and the is_object check then reports it.
    Value envelope = Value::parse(res->body, nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << res->body.substr(0, 200);
    EXPECT_EQ(envelope["result"], false);
    EXPECT_EQ(kit::stringValue(envelope["code"]), c.code);
    // The envelope is JSON but is sent as text/plain; only the start is compared, so a charset may
    // follow.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
  }
  const auto after = storedRows(
      "SELECT (SELECT COUNT(*) FROM records) AS r, (SELECT COUNT(*) FROM feedback) AS f, "
      "(SELECT COUNT(*) FROM subscriptions) AS s")[0];
  EXPECT_EQ(after, before);
  EXPECT_EQ(storedRows("PRAGMA integrity_check")[0]["integrity_check"], "ok");
  // Still answering.
  EXPECT_FALSE(signInAsDemo());
}

// Values nested far past what the service reads: each is refused as the
// malformed field it is, a record before its member is looked at, nothing
// is stored, and the service keeps answering.
TEST_F(ServiceBadInputTest, ValuesNestedTooDeepAreRefusedAndTheServiceStaysUp) {
  using kstest::nestedJson;
  const std::string me = demoMemberId();
  // Left without its closing brace, so that a case can append one more member and then close the
  // dictionary itself.
  const std::string reading = R"({"sbp":"120","dbp":"80","pulse":"70","createTime":"2015-03-08 10:00:00")";
  // The cases from no member expect 3001 and not 1002: the depth is refused before the account
  // matters. A member the record would drop is refused as well, so the whole value is held to the
  // bound. In the case just past it, nestedJson supplies kMaxJsonDepth levels and the dictionary
  // around them adds one more. History queries get 1001, the code for a bad field, where records
  // get 3001.
  const struct {
    const char* name;
    std::string path, accountId, type, field, value, code;
  } cases[] = {
      {"a record 100000 lists deep", "/health/record/save", me, "xy", "dataJson", nestedJson(100000), "3001"},
      {"a record 150000 dictionaries deep, from no member", "/health/record/save", "1", "xy", "dataJson",
       nestedJson(150000, "zz"), "3001"},
      {"a member the record does not keep, 100000 deep, from no member", "/health/record/save", "424242", "xy",
       "dataJson", reading + R"(,"zz":)" + nestedJson(100000) + "}", "3001"},
      {"a member the record does not keep, 150000 deep", "/health/record/save", me, "xy", "dataJson",
       reading + R"(,"zz":)" + nestedJson(150000, "zz") + "}", "3001"},
      {"a member the record does not keep, one level past the bound", "/health/record/save", me, "xy", "dataJson",
       reading + R"(,"zz":)" + nestedJson(kit::kMaxJsonDepth) + "}", "3001"},
      {"a series the record keeps, 100000 deep", "/health/record/save", me, "xo", "dataJson",
       R"({"createTime":"2015-03-08 10:00:00","oxygenValue":)" + nestedJson(100000) + "}", "3001"},
      {"a series the record keeps, 150000 deep, from no member", "/health/record/save", "1", "xo", "dataJson",
       R"({"createTime":"2015-03-08 10:00:00","oxygenValue":)" + nestedJson(150000, "zz") + "}", "3001"},
      {"a history query 100000 deep", "/health/record/list", me, "xy", "queryJson",
       nestedJson(100000, "pageSize", "20"), "1001"},
      {"a history query with a member 150000 deep", "/health/record/list", me, "xy", "queryJson",
       R"({"pageSize":20,"currentPage":1,"zz":)" + nestedJson(150000) + "}", "1001"},
  };
  const auto before = storedRows("SELECT COUNT(*) AS n FROM records")[0];
  httplib::Client client = kstest::loopbackClient(peer().port());
  client.set_read_timeout(60, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same set of fields goes to both paths; c.field decides whether the nested text travels
    // as dataJson or as queryJson.
    auto res = client.Post(
        c.path, form({{"accountId", c.accountId}, {"dataType", c.type}, {"recordType", "history"}, {c.field, c.value}}),
        "application/x-www-form-urlencoded");
    // A service brought down by the nesting would show here, as a request without any response.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    const Value envelope = kit::readJson(res->body);
    ASSERT_TRUE(envelope.is_object()) << res->body.substr(0, 200);
    EXPECT_EQ(envelope["result"], false);
    EXPECT_EQ(kit::stringValue(envelope["code"]), c.code);
  }
  // Counted once after all cases, so a difference shows that something was stored but not which
  // case did it.
  EXPECT_EQ(storedRows("SELECT COUNT(*) AS n FROM records")[0], before);
  EXPECT_FALSE(signInAsDemo());
}

}  // namespace
