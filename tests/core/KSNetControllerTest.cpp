/*
 * Checks how the shared net controller turns a posted call into a single completion: which account
 * id goes out, how the reply becomes a value or an error, and which failures leave a stored
 * report. The tests post through one helper, which lets the call finish and hands back what the
 * completion saw. A fake server supplies replies and records requests, and the report table is
 * read back afterwards. A refusal by the service or a request that cannot be built leaves no
 * report; a broken transfer or an unreadable reply leaves one, unless the report upload itself
 * failed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "child_program.h"
#include "core/KSDBManager.h"
#include "core/KSErrorReportModel.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "core_test.h"
#include "kit/foundation/paths.h"
#include "kit/runtime/run_loop.h"
#include "nested_json.h"

namespace {

using kit::Value;
using kstest::FakeReply;

class KSNetControllerTest : public kstest::CoreTest {
 protected:
  // What the completion saw, kept so that a test can check it after the call. The calls are
  // counted rather than flagged, so a completion that runs twice shows up as well as one that
  // never runs.
  struct Outcome {
    int calls = 0;
    Value reply;
    kit::OptError error;
    bool onMain = false;
    // Starts at -1 so that a completion that never ran cannot pass for one that found zero
    // reports.
    int64_t reportsWhenCalled = -1;
  };

  // The completion writes to a local through a reference, so it has to run before this method
  // returns; settle() is what gives it the time to do so.
  Outcome post(Api api, const Value& fields) {
    Outcome out;
    KSNetController::sharedInstance()->postHttpsWithAPI(api, fields, [&](const Value& r, const kit::OptError& e) {
      ++out.calls;
      out.reply = r;
      out.error = e;
      out.onMain = kit::RunLoop::main().isCurrentThread();
      // Read inside the completion, because a count taken after settle() could not tell a report
      // stored beforehand from one stored later.
      out.reportsWhenCalled = KSErrorReportModel::sharedInstance()->errorReportsCount();
    });
    settle();
    return out;
  }

  int64_t reports() { return KSErrorReportModel::sharedInstance()->errorReportsCount(); }
};

// The signed-in user's id replaces an accountId that is empty, null or missing, while an id given
// by the caller wins: "77" goes out although "1024" is signed in. With nobody signed in, an empty
// accountId is taken out of the request rather than sent empty.
TEST_F(KSNetControllerTest, TheAccountIdRule) {
  struct Case {
    const char* name;
    const char* signedIn;  // nullptr: nobody
    Value fields;
    std::optional<std::string> sent;  // nothing: no accountId field at all
  } cases[] = {
      {"empty text, signed in", "1024", {{"accountId", ""}}, "1024"},
      {"null, signed in", "1024", {{"accountId", nullptr}}, "1024"},
      {"missing, signed in", "1024", Value::object(), "1024"},
      {"empty text, nobody", nullptr, {{"accountId", ""}}, std::nullopt},
      {"missing, nobody", nullptr, Value::object(), std::nullopt},
      {"caller's own id", "1024", {{"accountId", "77"}}, "77"},
  };
  for (const auto& c : cases) {
    auto user = KSUserModel::currentUser();
    // The current user outlives an iteration, so the id is set or cleared for each case; otherwise
    // the "nobody" cases would still see "1024".
    user->accountId = c.signedIn ? std::optional<Value>(c.signedIn) : std::nullopt;
    // Without this the requests of earlier cases would add up and the check for exactly one would
    // fail from the second case on.
    server->clearRequests();
    post(Api::Login, c.fields);
    auto reqs = server->requests();
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].path, pathOf(Api::Login)) << c.name;
    if (c.sent) EXPECT_EQ(reqs[0].field("accountId"), *c.sent) << c.name;
    else EXPECT_FALSE(reqs[0].has("accountId")) << c.name;
    // The id must replace the caller's empty field, not join it as a second accountId.
    EXPECT_EQ(reqs[0].count("accountId"), c.sent ? 1u : 0u) << c.name;
  }
  // The doctor withdrawal's misspelt key travels beside the added one.
  KSUserModel::currentUser()->accountId = Value("5");
  server->clearRequests();
  // The misspelt key does not count as an account id, so the rule for a missing accountId applies
  // and both fields arrive.
  post(Api::CancelDoctorApplication, {{"acountId", "5"}});
  EXPECT_EQ(server->requests().at(0).field("acountId"), "5");
  EXPECT_EQ(server->requests().at(0).field("accountId"), "5");
}

// The code is looked up alike as number or text: 2005 and "2005" give the same message. A code
// with no entry, such as 9999, gets the general message but keeps its own text as the reason; a
// null code gives an empty reason.
TEST_F(KSNetControllerTest, BusinessFailuresCarryTheMapMessageAndStoreNoReport) {
  struct Case {
    Value code;
    const char* description;
    const char* reason;
  } cases[] = {
      {2005, "用户名或密码错误", "2005"}, {"2005", "用户名或密码错误", "2005"}, {1001, "请求参数错误", "1001"},
      {9999, "未知错误类型", "9999"},     {nullptr, "未知错误类型", ""},
  };
  for (const auto& c : cases) {
    server->setReply(pathOf(Api::Login), FakeReply::envelope(false, c.code, {{"x", 1}}));
    Outcome out = post(Api::Login, {{"loginName", "a"}});
    ASSERT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, kKSErrorCodeBusinessErrorDomain);
    // The error's own code stays 0; the server's code is found in failureReason.
    EXPECT_EQ(out.error->code, 0);
    EXPECT_EQ(out.error->localizedDescription, c.description) << c.code;
    EXPECT_EQ(out.error->failureReason, c.reason) << c.code;
    // A refused call still hands over the reply beside the error, unlike a transport failure,
    // where the reply is null.
    EXPECT_EQ(out.reply["dataJson"]["x"], 1);
  }
  EXPECT_EQ(reports(), 0);
}

// "result" is read as a truth value; a reply without one is a failure, never
// a success with nothing in it.
TEST_F(KSNetControllerTest, OnlyATrueResultIsASuccess) {
  // The number 1 counts as true and 0 as false. Null and a missing key both fail, even when code
  // is 0 or dataJson holds data.
  const struct {
    const char* body;
    bool success;
  } cases[] = {
      {R"({"result": true, "code": 0})", true},  {R"({"result": 1, "code": 0})", true},
      {R"({"result": 0, "code": 0})", false},    {R"({"result": false, "code": 0})", false},
      {R"({"result": null, "code": 0})", false}, {R"({"code": 0, "dataJson": {"x": 1}})", false},
      {R"({"dataJson": {"x": 1}})", false},      {"{}", false},
  };
  for (const auto& c : cases) {
    server->setReply(pathOf(Api::NewestVersion), FakeReply::json(Value::parse(c.body)));
    Outcome out = post(Api::NewestVersion, Value::object());
    ASSERT_EQ(out.calls, 1) << c.body;
    EXPECT_EQ(!out.error, c.success) << c.body;
    // The expectation above does not stop the test, so the error is checked again before it is
    // dereferenced.
    if (!c.success && out.error) {
      EXPECT_EQ(out.error->domain, kKSErrorCodeBusinessErrorDomain) << c.body;
    }
    EXPECT_EQ(out.reply, Value::parse(c.body)) << c.body;
  }
  EXPECT_EQ(reports(), 0);
}

TEST_F(KSNetControllerTest, SuccessGivesTheWholeReplyOnTheMainQueue) {
  server->setReply(pathOf(Api::NewestVersion), FakeReply::envelope(true, 0, {{"version", "1.3"}}));
  Outcome out = post(Api::NewestVersion, Value::object());
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(out.onMain);
  EXPECT_EQ(out.reply["dataJson"]["version"], "1.3");
}

// Whatever bytes a reply carries: one error, one stored report, one completion.
TEST_F(KSNetControllerTest, TransportFailuresStoreOneReportBeforeTheCompletion) {
  // A small cap lets modest replies go over it: the text in the envelope below is 8192 bytes,
  // twice the limit.
  KSNetController::sharedInstance()->httpsClient().setMaximumReplyBytes(4096);
  const std::string bigEnvelope = R"({"result":true,"dataJson":")" + std::string(8192, 'x') + R"("})";
  FakeReply manyHeaders = FakeReply::envelope(true);
  // The body here is small, so only the headers can break the cap; their values alone come to 2000
  // * 60 = 120000 bytes.
  for (int i = 0; i < 2000; ++i)
    manyHeaders.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(60, 'h'));
  // The same oversized body sent in chunks, which in HTTP carries no total length up front, so the
  // limit has to hold while the bytes arrive.
  FakeReply streamed = FakeReply::text(bigEnvelope);
  streamed.chunked = true;
  // The status is judged before the content type: the 500 reply with an unreadable type gives the
  // bad response code, while the same kind of type with status 200 gives the cannot-decode code. A
  // well-formed JSON body does not help if its type is application/json, which is refused here.
  struct Case {
    const char* name;
    FakeReply reply;
    const char* domain;
    long code;
  } cases[] = {
      {"html page", FakeReply::htmlErrorPage(200), kit::kCocoaErrorDomain, 3840},
      {"array top level", FakeReply::text("[1,2,3]"), kit::kCocoaErrorDomain, 3840},
      {"empty body", FakeReply::text(""), kit::kCocoaErrorDomain, 3840},
      {"application/json", FakeReply::json({{"result", true}}, "application/json"),
       kit::kResponseSerializationErrorDomain, kit::kURLErrorCannotDecodeContentData},
      {"status 502", FakeReply::text("{}", "text/html", 502), kit::kResponseSerializationErrorDomain,
       kit::kURLErrorBadServerResponse},
      {"dropped", FakeReply::dropped(), kit::kURLErrorDomain, kit::kURLErrorNetworkConnectionLost},
      {"content type not UTF-8", FakeReply::text("{}", "text/\xff\xfe\xc3(", 200),
       kit::kResponseSerializationErrorDomain, kit::kURLErrorCannotDecodeContentData},
      {"status 500, content type not UTF-8", FakeReply::text("{}", "\xc0\xaf/\xed\xa0\x80", 500),
       kit::kResponseSerializationErrorDomain, kit::kURLErrorBadServerResponse},
      {"body over the cap", FakeReply::text(bigEnvelope), kit::kURLErrorDomain, kit::kURLErrorDataLengthExceedsMaximum},
      {"streamed body over the cap", streamed, kit::kURLErrorDomain, kit::kURLErrorDataLengthExceedsMaximum},
      {"headers over the cap", manyHeaders, kit::kURLErrorDomain, kit::kURLErrorDataLengthExceedsMaximum},
  };
  // Reports pile up over the cases, so the expected count grows by one per case, from 1 after the
  // HTML page to 11 after the oversized headers.
  int64_t stored = 0;
  for (const auto& c : cases) {
    server->setReply(pathOf(Api::RecordList), c.reply);
    Outcome out = post(Api::RecordList, {{"queryJson", "{}"}});
    ++stored;
    ASSERT_EQ(out.calls, 1) << c.name;
    ASSERT_TRUE(out.error) << c.name;
    EXPECT_EQ(out.error->domain, c.domain) << c.name;
    EXPECT_EQ(out.error->code, c.code) << c.name;
    // Replies that cannot be read as a JSON object carry a fixed message fit for the user.
    if (c.code == 3840) {
      EXPECT_EQ(out.error->localizedDescription, "服务器内部错误，请稍后重试。");
    }
    EXPECT_TRUE(out.reply.is_null()) << c.name;
    // The two counts together fix the order: the report is already there when the completion runs,
    // and none is added after it.
    EXPECT_EQ(out.reportsWhenCalled, stored) << c.name;
    EXPECT_EQ(reports(), stored) << c.name;
  }
  auto rows = KSDBManager::sharedInstance()->queryTable(KSErrorReportModel::tableName());
  // The column holds the report as JSON text. The first row must come from one of the leading
  // cases, since its description is searched for 3840 below.
  Value report = Value::parse(rows.at(0)["errorReportText"].get<std::string>());
  EXPECT_EQ(report["urlText"], server->baseURL() + pathOf(Api::RecordList));
  EXPECT_EQ(report["postParameter"]["queryJson"], "{}");
  EXPECT_NE(report["callbackErrorDescription"].get<std::string>().find("3840"), std::string::npos);
  // Content types with invalid UTF-8 are among the cases, and their reports must still be readable
  // JSON objects.
  for (const auto& row : rows)
    EXPECT_TRUE(Value::parse(row["errorReportText"].get<std::string>(), nullptr, false).is_object());
}

// A reply nested deeper than the client reads is a failed request, like any
// reply that is not JSON, however deep it goes.
TEST_F(KSNetControllerTest, RepliesNestedTooDeepAreFailedRequests) {
  // The envelope around dataJson is a level of its own. If the bound were 10, nestedJson(10) would
  // make a reply 11 deep and be refused, while nestedJson(9) would make one exactly 10 deep.
  const struct {
    const char* name;
    std::string dataJson;
  } cases[] = {
      {"100000 lists", kstest::nestedJson(100000)},
      {"150000 dictionaries", kstest::nestedJson(150000, "zz")},
      {"one level past the bound", kstest::nestedJson(kit::kMaxJsonDepth)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->setReply(pathOf(Api::RecordList),
                     FakeReply::text(R"({"result":true,"code":"0","dataJson":)" + c.dataJson + "}"));
    Outcome out = post(Api::RecordList, {{"queryJson", "{}"}});
    ASSERT_EQ(out.calls, 1);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, kit::kCocoaErrorDomain);
    EXPECT_EQ(out.error->code, 3840);
    EXPECT_TRUE(out.reply.is_null());
  }
  // A reply as deep as the bound is read.
  server->setReply(pathOf(Api::RecordList), FakeReply::text(R"({"result":true,"code":"0","dataJson":)" +
                                                            kstest::nestedJson(kit::kMaxJsonDepth - 1) + "}"));
  // Only the absence of an error is checked, which guards against a limit that is one level too
  // strict.
  EXPECT_FALSE(post(Api::RecordList, {{"queryJson", "{}"}}).error);
}

// A report about a failed report upload would be one more report to upload, so this call is the
// exception to the rule for transport failures.
TEST_F(KSNetControllerTest, FailuresOfTheReportUploadStoreNoReport) {
  server->setReply(pathOf(Api::ErrorReport), FakeReply::htmlErrorPage(500));
  Outcome out = post(Api::ErrorReport, {{"urlText", "x"}});
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.error);
  EXPECT_EQ(reports(), 0);
}

TEST_F(KSNetControllerTest, ARequestThatCannotBeBuiltStillAnswersOnce) {
  // Api numbers start at 0, so kApiCount is the first one past the end of the map.
  Outcome beyondMap = post(static_cast<Api>(kApiCount), Value::object());
  EXPECT_EQ(beyondMap.calls, 1);
  ASSERT_TRUE(beyondMap.error);
  EXPECT_EQ(beyondMap.error->domain, kit::kRequestSerializationErrorDomain);
  // Raw binary is not a value a form field can carry, so the request fails while its fields are
  // being encoded.
  Outcome badField = post(Api::Login, {{"image", Value::binary({1, 2})}});
  EXPECT_EQ(badField.calls, 1);
  EXPECT_TRUE(badField.error);
  // Both calls failed before anything was sent, and neither left a report although the caller got
  // an error.
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_EQ(reports(), 0);
}

TEST_F(KSNetControllerTest, ReportsNeverHoldSecrets) {
  // An HTML answer makes the call fail, which stores a report holding the posted fields.
  server->setReply(pathOf(Api::Register), FakeReply::htmlErrorPage());
  post(Api::Register, {{"phone", "13800000000"},
                       {"password", "hunter22"},
                       {"oldPwd", "old123"},
                       {"newPwd", "new123"},
                       {"base64Image", std::string(40, 'A')},
                       {"dataJson", R"({"authCodeId":"9","authCode":"123456"})"}});
  auto rows = KSDBManager::sharedInstance()->queryTable(KSErrorReportModel::tableName());
  ASSERT_EQ(rows.size(), 1u);
  const std::string text = rows[0]["errorReportText"].get<std::string>();
  // The whole text is searched, not single fields, so a secret copied elsewhere in the report is
  // found too. Ten letters A are enough to catch even a shortened piece of the image.
  for (const char* secret : {"hunter22", "old123", "new123", "123456", "AAAAAAAAAA"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  Value report = Value::parse(text);
  EXPECT_EQ(report["postParameter"]["phone"], "13800000000");
  EXPECT_EQ(report["postParameter"]["password"], KSErrorReportModel::kMaskedText);
  // The image is replaced by its length, so the report still tells that one was sent and how big
  // it was.
  EXPECT_EQ(report["postParameter"]["base64Image"], "(40 characters)");
  // dataJson is JSON inside a text field, so masking has to reach into it: authCode is hidden,
  // authCodeId stays, and the result must still parse.
  EXPECT_EQ(Value::parse(report["postParameter"]["dataJson"].get<std::string>())["authCodeId"], "9");
}

TEST_F(KSNetControllerTest, TheApiMapHasAnElementForEveryApiNumber) {
  auto net = KSNetController::sharedInstance();
  // The map is indexed by Api number, so both sizes are asserted before the loop; a new Api needs
  // its map element and a new count here.
  ASSERT_EQ(net->url_rootMaps().size(), 51u);
  ASSERT_EQ(kApiCount, 51);
  for (int api = 0; api < kApiCount; ++api) {
    EXPECT_FALSE(kit::stringValue(net->url_rootMaps()[api]["url"]).empty()) << api;
    EXPECT_TRUE(net->url_rootMaps()[api]["errorCode"].is_object()) << api;
  }
  EXPECT_EQ(net->fetchTotalURLPathWithAPIType(Api::Login, "http://h"), "http://h/user/login");
}

}  // namespace

namespace {

// A service call and the upload of the error report it left, each failing
// its TLS handshake (the server answers in plain HTTP), in a program of its
// own that exits with both still alive: nothing OpenSSL kept for them is
// left at the exit (LeakSanitizer's check there fails the exit status).
TEST_F(KSNetControllerTest, FailedTlsHandshakesOfTheProgramsOwnRequestsLeaveNothingAtExit) {
  const std::string host = "https://127.0.0.1:" + std::to_string(server->port());
  // The child gets a data directory of its own inside this test's data root, so the two programs
  // do not write to the same files.
  const auto root = kit::paths::dataRoot() / "child";
  std::filesystem::create_directories(root);
  const kstest::ChildOutcome child = kstest::runChild(KS_NET_CONTROLLER_EXIT_PROGRAM, {host, root.string()});
  EXPECT_TRUE(child.exitedWith(0)) << "status " << child.status << ":\n" << child.output;
  EXPECT_NE(child.output.find("SSL"), std::string::npos) << child.output;  // the handshake did fail
  // The server never saw a complete HTTP request, so the failure came before any fields were sent.
  EXPECT_EQ(server->requestCount(), 0u);
}

}  // namespace
