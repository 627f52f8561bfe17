#include "kit/net/http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#define KS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KS_LEAK_CHECKED 1
#endif
#endif
#if KS_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "child_program.h"
#include "kit/net/json_response.h"
#include "kit/net/request_manager.h"
#include "kit/runtime/run_loop.h"
#include "kit_test.h"
#include "server/dead_hosts.h"
#include "server/fake_server.h"

namespace {

using kit::Value;
using kstest::FakeReply;

class HttpClientTest : public kstest::KitTest {
 protected:
  struct Outcome {
    std::optional<Value> object;
    std::optional<kit::Error> error;
    kit::HttpResponse response;
    bool onMainThread = false;
  };

  // Posts the fields and runs the main loop until the reply is handled.
  Outcome post(const std::string& path, const Value& fields, double timeout = kit::kDefaultTimeoutInterval) {
    kit::HttpRequestManager manager(server.baseURL());
    manager.setTimeoutInterval(timeout);
    manager.responseSerializer().acceptableContentTypes = {"text/html", "text/plain"};
    auto request = manager.requestWithMethod("POST", server.baseURL() + path, fields);
    EXPECT_TRUE(request);
    Outcome out;
    bool done = false;
    manager.enqueue(
        *request,
        [&](const kit::HttpResponse& r, const Value& v) {
          out = {v, std::nullopt, r, kit::RunLoop::main().isCurrentThread()};
          done = true;
        },
        [&](const kit::HttpResponse& r, const kit::Error& e) {
          out = {std::nullopt, e, r, kit::RunLoop::main().isCurrentThread()};
          done = true;
        });
    waitFor([&] { return done; });
    return out;
  }

  // Sends a plain request to `url` through its own client and waits for
  // the error it ends with (none when it is answered).
  kit::OptError errorOf(const std::string& url) {
    kit::HttpClient client;
    kit::OptError error;
    bool done = false;
    kit::HttpRequest r;
    r.url = url;
    client.send(r, [&](const kit::HttpResponse&, const kit::OptError& e) {
      error = e;
      done = true;
    });
    waitFor([&] { return done; });
    return error;
  }

  kstest::FakeServer server;
};

TEST_F(HttpClientTest, PostsFormFieldsAndDecodesTheJsonReplyOnTheMainQueue) {
  server.setReply("/user/login", FakeReply::envelope(true, 0, {{"accountId", 9}}));
  Outcome out = post("/user/login", {{"loginName", "13800000000"}, {"postParameter", {{"a", "1"}, {"b", 2}}}});
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_TRUE(out.onMainThread);
  EXPECT_EQ((*out.object)["dataJson"]["accountId"], 9);
  ASSERT_EQ(server.requestCount(), 1u);
  auto req = server.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/user/login");
  EXPECT_EQ(req.contentType, "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(req.fields, (std::vector<std::pair<std::string, std::string>>{
                            {"loginName", "13800000000"}, {"postParameter[a]", "1"}, {"postParameter[b]", "2"}}));
}

TEST_F(HttpClientTest, CompletionWaitsForALaterTurnOfTheMainQueue) {
  kit::HttpClient client;
  bool called = false;
  kit::HttpRequest r;
  r.url = server.baseURL() + "/x";
  client.send(r, [&](const kit::HttpResponse&, const kit::OptError&) { called = true; });
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_FALSE(called);
  waitFor([&] { return called; });
}

struct ReplyCase {
  const char* name;
  FakeReply reply;
  const char* domain;  // nullptr: decoded without error
  long code;
};

TEST_F(HttpClientTest, RepliesAreJudgedByStatusContentTypeAndBody) {
  const ReplyCase cases[] = {
      {"envelope as text/html", FakeReply::envelope(true), nullptr, 0},
      {"text/plain", FakeReply::text(R"({"result":true})", "text/plain"), nullptr, 0},
      {"array top level", FakeReply::text("[1,2]"), nullptr, 0},
      {"blank body", FakeReply::text(""), nullptr, 0},
      {"application/json refused", FakeReply::json({{"result", true}}, "application/json"),
       kit::kResponseSerializationErrorDomain, kit::kURLErrorCannotDecodeContentData},
      {"status 404", FakeReply::text("{}", "text/html", 404), kit::kResponseSerializationErrorDomain,
       kit::kURLErrorBadServerResponse},
      {"status 500 html page", FakeReply::htmlErrorPage(500), kit::kResponseSerializationErrorDomain,
       kit::kURLErrorBadServerResponse},
      {"html page with 200", FakeReply::htmlErrorPage(200), kit::kCocoaErrorDomain, kit::kJSONReadingErrorCode},
      {"dropped connection", FakeReply::dropped(), kit::kURLErrorDomain, kit::kURLErrorNetworkConnectionLost},
  };
  for (const auto& c : cases) {
    server.setReply("/case", c.reply);
    Outcome out = post("/case", {{"n", 1}});
    if (!c.domain) {
      EXPECT_FALSE(out.error) << c.name << ": " << *out.error;
    } else {
      ASSERT_TRUE(out.error) << c.name;
      EXPECT_EQ(out.error->domain, c.domain) << c.name;
      EXPECT_EQ(out.error->code, c.code) << c.name;
    }
    EXPECT_TRUE(out.onMainThread) << c.name;
  }
}

TEST_F(HttpClientTest, RepliesUpToTheCapAreReadLargerOnesStopped) {
  const std::string body = R"({"a":")" + std::string(1000, 'x') + R"("})";
  for (size_t cap : {body.size(), body.size() - 1}) {
    for (bool chunked : {false, true}) {
      FakeReply reply = FakeReply::text(body);
      reply.chunked = chunked;
      server.setReply("/cap", reply);
      kit::HttpRequestManager manager(server.baseURL());
      manager.setMaximumReplyBytes(cap);
      manager.responseSerializer().acceptableContentTypes = {"text/html"};
      std::optional<kit::Error> error;
      int calls = 0;
      manager.enqueue(
          *manager.requestWithMethod("POST", server.baseURL() + "/cap", Value::object()),
          [&](const kit::HttpResponse&, const Value&) { ++calls; },
          [&](const kit::HttpResponse&, const kit::Error& e) {
            ++calls;
            error = e;
          });
      waitFor([&] { return calls > 0; });
      runUntilIdle();
      EXPECT_EQ(calls, 1);
      const std::string name = "cap " + std::to_string(cap) + (chunked ? " chunked" : "");
      if (cap == body.size()) {
        EXPECT_FALSE(error) << name;
      } else {
        ASSERT_TRUE(error) << name;
        EXPECT_TRUE(error->is(kit::kURLErrorDomain, kit::kURLErrorDataLengthExceedsMaximum)) << name << *error;
      }
    }
  }
}

TEST_F(HttpClientTest, PreparationRunsOnTheWorkerBeforeTheCompletion) {
  kit::HttpClient client;
  std::string prepared;  // written on the worker, read once the completion ran
  bool preparedOnMain = true;
  std::optional<std::string> seenByCompletion;
  kit::HttpRequest r;
  r.url = server.baseURL() + "/x";
  client.send(
      r, [&](const kit::HttpResponse&, const kit::OptError&) { seenByCompletion = prepared; },
      [&](const kit::HttpResponse& response, const kit::OptError&) {
        preparedOnMain = kit::RunLoop::main().isCurrentThread();
        prepared = "status " + std::to_string(response.statusCode);
      });
  waitFor([&] { return seenByCompletion.has_value(); });
  EXPECT_FALSE(preparedOnMain);
  EXPECT_EQ(*seenByCompletion, "status 200");
}

TEST_F(HttpClientTest, ASlowReplyEndsWithTheTimeOutError) {
  server.setReply("/slow", FakeReply::envelope(true).after(5));
  Outcome out = post("/slow", Value::object(), 0.2);
  ASSERT_TRUE(out.error);
  EXPECT_TRUE(out.error->is(kit::kURLErrorDomain, kit::kURLErrorTimedOut)) << *out.error;
}

TEST_F(HttpClientTest, NoServerListeningIsACannotConnectError) {
  int port;
  {
    kstest::FakeServer gone;
    port = gone.port();
  }
  const kit::OptError error = errorOf("http://127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kit::kURLErrorDomain, kit::kURLErrorCannotConnectToHost)) << *error;
}

// A host that never takes the connection: a request that bounds the time
// a connection may take ends with the time-out error then, however long its
// whole time-out (the system itself gives up after minutes).
TEST_F(HttpClientTest, AConnectionNotMadeInTimeEndsWithTheTimeOutError) {
  kstest::UnreachableHost gone;
  kit::HttpClient client;
  kit::HttpRequest r;
  r.url = gone.baseURL() + "/x";
  r.timeoutInterval = 3600;
  r.connectTimeoutInterval = 0.2;
  std::optional<kit::OptError> error;
  client.send(r, [&](const kit::HttpResponse&, const kit::OptError& e) { error = e; });
  ASSERT_TRUE(waitFor([&] { return error.has_value(); }, 60));
  ASSERT_TRUE(*error);
  EXPECT_TRUE((*error)->is(kit::kURLErrorDomain, kit::kURLErrorTimedOut)) << **error;
}

// A transfer bounded by stalls and not by its whole time: a body sent
// slowly but steadily for longer than the stall bound comes whole, and a
// host that takes the connection and never answers ends with the time-out
// error; while it waits it has not answered, and a reply that came has.
TEST_F(HttpClientTest, ATransferEndsWhenItStallsNotWhileItMoves) {
  kstest::SilentHost silent("127.0.0.1");
  kstest::FakeReply steady = kstest::FakeReply::text(std::string(2u << 20, 'x'), "application/octet-stream");
  steady.pieceSeconds = 0.1;  // 32 pieces, more than the stall bound in all
  server.setReply("/steady", steady);
  struct Case {
    std::string url;
    bool timesOut;
  };
  const std::vector<Case> cases = {{server.baseURL() + "/steady", false}, {silent.baseURL() + "/never", true}};
  kit::HttpClient client;
  std::vector<std::optional<kit::OptError>> errors(cases.size());
  std::vector<std::string> bodies(cases.size());
  std::vector<uint64_t> transfers;
  for (size_t i = 0; i < cases.size(); ++i) {
    kit::HttpRequest r;
    r.url = cases[i].url;
    r.timeoutInterval = 0;
    r.stallTimeoutInterval = 2;
    r.maximumReplyBytes = 4u << 20;
    transfers.push_back(client.send(r, [&, i](kit::HttpResponse& response, const kit::OptError& e) {
      errors[i] = e;
      bodies[i] = std::move(response.body);
    }));
  }
  ASSERT_TRUE(waitFor([&] { return silent.connections() == 1 && server.requestCount() == 1; }));
  EXPECT_TRUE(waitFor([&] { return client.answered(transfers[0]); }));
  EXPECT_FALSE(client.answered(transfers[1]));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].url);
    // Bounded only so that a fault fails instead of hanging.
    ASSERT_TRUE(waitFor([&] { return errors[i].has_value(); }, 120));
    EXPECT_FALSE(client.answered(transfers[i]));
    if (cases[i].timesOut) {
      ASSERT_TRUE(*errors[i]);
      EXPECT_TRUE((*errors[i])->is(kit::kURLErrorDomain, kit::kURLErrorTimedOut)) << **errors[i];
    } else {
      EXPECT_FALSE(*errors[i]) << **errors[i];
      EXPECT_EQ(bodies[i].size(), 2u << 20);
    }
  }
}

// Bodies held in a budget never hold more than it: one of known length
// waits, holding nothing, until the one before it is let go; one without a
// length that finds no room, and one that could never fit, fail.
TEST_F(HttpClientTest, BodiesInABudgetWaitForRoomAndNeverPassIt) {
  const size_t limit = 1u << 20;
  auto budget = std::make_shared<kit::ByteBudget>(limit);
  const std::string body(limit * 3 / 5, 'x');
  server.setReply("/known", kstest::FakeReply::text(body, "application/octet-stream"));
  kstest::FakeReply streamed = kstest::FakeReply::text(body, "application/octet-stream");
  streamed.chunked = true;
  server.setReply("/streamed", streamed);
  server.setReply("/too-large", kstest::FakeReply::text(std::string(limit + 1, 'x'), "application/octet-stream"));
  kit::HttpClient client;
  struct Outcome {
    kit::OptError error;
    kit::HttpResponse response;
    bool done = false;
  };
  const auto send = [&](const std::string& path, Outcome& out) {
    kit::HttpRequest r;
    r.url = server.baseURL() + path;
    r.bodyBudget = budget;
    client.send(r, [&out](kit::HttpResponse& response, const kit::OptError& e) {
      out = {e, std::move(response), true};  // the share stays with the response
    });
  };
  Outcome first, second, streamedOut, tooLarge;
  send("/known", first);
  ASSERT_TRUE(waitFor([&] { return first.done; }));
  ASSERT_FALSE(first.error) << *first.error;
  EXPECT_EQ(budget->held(), body.size());
  send("/known", second);
  send("/streamed", streamedOut);
  send("/too-large", tooLarge);
  ASSERT_TRUE(waitFor([&] { return streamedOut.done && tooLarge.done && server.requestCount() == 4; }));
  for (auto* failed : {&streamedOut, &tooLarge}) {
    ASSERT_TRUE(failed->error);
    EXPECT_TRUE(failed->error->is(kit::kURLErrorDomain, kit::kURLErrorDataLengthExceedsMaximum)) << *failed->error;
  }
  EXPECT_FALSE(second.done);  // waiting for room
  first.response = {};        // its body let go
  ASSERT_TRUE(waitFor([&] { return second.done; }));
  ASSERT_FALSE(second.error) << *second.error;
  EXPECT_EQ(second.response.body, body);
  EXPECT_LE(budget->peak(), limit);
  for (auto* out : {&second, &streamedOut, &tooLarge}) out->response = {};
  EXPECT_EQ(budget->held(), 0u);
}

// A body no longer than a request's small bodies' bound is held in their
// budget, a longer one in the body budget; one without a length moves
// there as it grows past the bound.
TEST_F(HttpClientTest, SmallBodiesAreHeldInTheirOwnBudgetAndLargerOnesInTheBodyBudget) {
  auto whole = std::make_shared<kit::ByteBudget>(4u << 20);
  auto small = std::make_shared<kit::ByteBudget>(1u << 20, whole);
  auto large = std::make_shared<kit::ByteBudget>(3u << 20, whole);
  const size_t bound = 64 * 1024;
  struct Case {
    const char* path;
    size_t bytes;
    bool chunked;
    kit::ByteBudget* heldIn;
  } cases[] = {{"/small", bound / 2, false, small.get()},
               {"/large", bound * 3, false, large.get()},
               {"/streamed-small", bound / 2, true, small.get()},
               {"/streamed-large", bound * 3, true, large.get()}};
  kit::HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakeReply reply = FakeReply::text(std::string(c.bytes, 'x'), "application/octet-stream");
    reply.chunked = c.chunked;
    server.setReply(c.path, reply);
    kit::HttpRequest r;
    r.url = server.baseURL() + c.path;
    r.bodyBudget = large;
    r.smallBodyBudget = small;
    r.smallBodyBytes = bound;
    std::optional<kit::HttpResponse> response;
    client.send(r, [&](kit::HttpResponse& got, const kit::OptError& e) {
      EXPECT_FALSE(e) << *e;
      response = std::move(got);
    });
    ASSERT_TRUE(waitFor([&] { return response.has_value(); }));
    ASSERT_EQ(response->body.size(), c.bytes);
    ASSERT_TRUE(response->bodyShare);
    EXPECT_EQ(&response->bodyShare->budget(), c.heldIn);
    EXPECT_EQ(c.heldIn->held(), response->bodyShare->bytes());
    EXPECT_EQ(whole->held(), response->bodyShare->bytes());  // held once, wherever it moved
    response.reset();
    EXPECT_EQ(whole->held(), 0u);
  }
}

// A running transfer's body given another budget takes its share there
// (what both lie within holding it once); when it does not fit there, the
// transfer ends holding nothing, saying the room it needs to be asked again.
TEST_F(HttpClientTest, ABodyMovedToAnotherBudgetTakesItsShareThereOrEnds) {
  const std::string body(256 * 1024, 'x');
  server.setDefaultReply(FakeReply::text(body, "application/octet-stream").cutAs("cut"));
  kit::HttpClient client;
  for (bool room : {true, false}) {
    SCOPED_TRACE(room ? "room there" : "no room there");
    auto whole = std::make_shared<kit::ByteBudget>(1u << 20);
    auto first = std::make_shared<kit::ByteBudget>(512 * 1024, whole);
    auto other = std::make_shared<kit::ByteBudget>(512 * 1024, whole);
    if (!room) {
      ASSERT_TRUE(other->tryTake(other->limit() - body.size() + 1));
    }
    const size_t others = other->held();
    kit::HttpRequest r;
    r.url = server.baseURL() + "/moved";
    r.bodyBudget = first;
    std::optional<kit::OptError> error;
    kit::HttpResponse response;
    const uint64_t transfer = client.send(r, [&](kit::HttpResponse& got, const kit::OptError& e) {
      response = std::move(got);
      error = e;
    });
    ASSERT_TRUE(waitFor([&] { return first->held() == body.size(); }));  // its first piece came
    client.holdBodyIn(transfer, other);
    if (room) {
      ASSERT_TRUE(waitFor([&] { return other->held() == body.size(); }));
      EXPECT_EQ(first->held(), 0u);
      EXPECT_EQ(whole->held(), body.size());
      EXPECT_FALSE(error);
      client.cancel(transfer);
      ASSERT_TRUE(waitFor([&] { return error.has_value(); }));
    } else {
      ASSERT_TRUE(waitFor([&] { return error.has_value(); }));
      ASSERT_TRUE(*error);
      EXPECT_EQ(response.roomWaitedFor, body.size());
      EXPECT_EQ(other->held(), others);
    }
    response = {};
    EXPECT_EQ(first->held(), 0u);
    EXPECT_EQ(whole->held(), others);
  }
  server.release("cut");
}

// A server that answers a TLS greeting in plain HTTP: the handshake fails,
// and nothing OpenSSL kept for it is left once the client is gone (under
// LeakSanitizer, whose suppressions, scripts/lsan.supp, apply here too).
TEST_F(HttpClientTest, AFailedTlsHandshakeIsASecureConnectionErrorAndLeavesNothing) {
  const kit::OptError error = errorOf("https://127.0.0.1:" + std::to_string(server.port()) + "/x");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kit::kURLErrorDomain, kit::kURLErrorSecureConnectionFailed)) << *error;
#if KS_LEAK_CHECKED
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer's report is above";
#endif
}

// The program's shared client lives until the process exits: what OpenSSL
// kept for a failed handshake is gone by LeakSanitizer's check at exit,
// which fails the exit status of a process that leaks. The program runs on
// its own, so OpenSSL is first set up by the client, as in the application.
TEST_F(HttpClientTest, AFailedTlsHandshakeThroughTheSharedClientLeavesNothingAtExit) {
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
  const kstest::ChildOutcome child = kstest::runChild(KS_SHARED_CLIENT_EXIT_PROGRAM, {url});
  const std::string& said = child.output;
  EXPECT_TRUE(child.exitedWith(0)) << "status " << child.status << ":\n" << said;
  EXPECT_NE(said.find("SSL"), std::string::npos) << said;  // the handshake did fail
}

FakeReply redirectTo(const std::string& target, int status = 302) {
  FakeReply reply = FakeReply::text("", "text/html", status);
  reply.headers.emplace_back("Location", target);
  return reply;
}

// Pages and pictures follow a redirect as browsers do and keep the last
// address; a loop, more than ten steps and a scheme other than http(s) fail.
TEST_F(HttpClientTest, RedirectsAreFollowedWhereAskedToTheLastAddress) {
  server.setReply("/final", FakeReply::text("the page"));
  server.setReply("/loop", redirectTo("/loop"));
  server.setReply("/ftp", redirectTo("ftp://127.0.0.1/x"));
  server.setReply("/file", redirectTo("file:///etc/passwd"));
  std::string chain = "/final";
  for (int i = 0; i < 12; ++i) {
    server.setReply("/step" + std::to_string(i), redirectTo(chain));
    chain = "/step" + std::to_string(i);
  }
  struct Case {
    std::string path;
    long code;  // 0: the page at /final
  };
  std::vector<Case> cases = {
      {"/loop", kit::kURLErrorHTTPTooManyRedirects},   {"/ftp", kit::kURLErrorUnsupportedURL},
      {"/file", kit::kURLErrorUnsupportedURL},         {"/step9", 0},  // ten redirects
      {"/step10", kit::kURLErrorHTTPTooManyRedirects}, {"/step11", kit::kURLErrorHTTPTooManyRedirects}};
  for (int status : {301, 302, 303, 307, 308}) {
    server.setReply("/moved" + std::to_string(status), redirectTo(server.baseURL() + "/final", status));
    cases.push_back({"/moved" + std::to_string(status), 0});
  }
  kit::HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    kit::HttpRequest r;
    r.url = server.baseURL() + c.path;
    r.followsRedirects = true;
    std::optional<kit::HttpResponse> response;
    kit::OptError error;
    client.send(r, [&](kit::HttpResponse& got, const kit::OptError& e) {
      response = std::move(got);
      error = e;
    });
    waitFor([&] { return response.has_value(); });
    if (c.code == 0) {
      ASSERT_FALSE(error) << *error;
      EXPECT_EQ(response->statusCode, 200);
      EXPECT_EQ(response->body, "the page");
      EXPECT_EQ(response->url, server.baseURL() + "/final");
    } else {
      ASSERT_TRUE(error);
      EXPECT_TRUE(error->is(kit::kURLErrorDomain, c.code)) << *error;
      EXPECT_FALSE(error->localizedDescription.empty());
    }
  }
}

// A service call's redirect is its reply: never followed into another
// request, and a failure the caller is told of.
TEST_F(HttpClientTest, AServiceCallIsNeverRedirected) {
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    server.setReply("/user/login", redirectTo(server.baseURL() + "/elsewhere", status));
    Outcome out = post("/user/login", {{"loginName", "13800000000"}});
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(kit::kResponseSerializationErrorDomain, kit::kURLErrorBadServerResponse)) << *out.error;
    EXPECT_EQ(out.response.statusCode, status);
  }
  EXPECT_TRUE(server.requestsTo("/elsewhere").empty());
}

// A transfer stopped while it waits for its reply, and one stopped before it
// started, each end once with the cancelled error.
TEST_F(HttpClientTest, ACancelledTransferEndsOnceWithTheCancelledError) {
  server.setReply("/held", FakeReply::text("late").heldAs("held"));
  kit::HttpClient client;
  std::vector<kit::OptError> ends(2);
  int calls = 0;
  kit::HttpRequest r;
  r.url = server.baseURL() + "/held";
  const uint64_t waiting = client.send(r, [&](const kit::HttpResponse&, const kit::OptError& e) {
    ends[0] = e;
    ++calls;
  });
  ASSERT_TRUE(server.waitForRequests(1));
  client.cancel(waiting);
  client.cancel(client.send(r, [&](const kit::HttpResponse&, const kit::OptError& e) {
    ends[1] = e;
    ++calls;
  }));
  waitFor([&] { return calls == 2 && client.activeCount() == 0; });
  server.release("held");
  client.cancel(waiting);  // ended already: nothing more happens
  runUntilIdle();
  EXPECT_EQ(calls, 2);
  for (const auto& e : ends) {
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->is(kit::kURLErrorDomain, kit::kURLErrorCancelled)) << *e;
  }
}

TEST_F(HttpClientTest, MultipartUploadsReachTheServerAsFieldsAndAFile) {
  kit::HttpRequestManager manager(server.baseURL());
  manager.responseSerializer().acceptableContentTypes = {"text/html"};
  auto request = manager.multipartRequest(server.baseURL() + "/upload", {{"accountId", "5"}}, "file", "a.png",
                                          "image/png", std::string("\x89PNG", 4));
  ASSERT_TRUE(request);
  bool done = false;
  manager.enqueue(
      *request, [&](const kit::HttpResponse&, const Value&) { done = true; },
      [&](const kit::HttpResponse&, const kit::Error&) { done = true; });
  waitFor([&] { return done; });
  auto req = server.requests().at(0);
  EXPECT_EQ(req.field("accountId"), "5");
  ASSERT_EQ(req.files.size(), 1u);
  EXPECT_EQ(req.files[0].fileName, "a.png");
  EXPECT_EQ(req.files[0].contentType, "image/png");
  EXPECT_EQ(req.files[0].data, std::string("\x89PNG", 4));
}

TEST_F(HttpClientTest, TransfersStillRunningAtShutdownEndCancelled) {
  server.setReply("/slow", FakeReply::envelope(true).after(5));
  kit::OptError error;
  int calls = 0;
  {
    kit::HttpClient client;
    kit::HttpRequest r;
    r.url = server.baseURL() + "/slow";
    client.send(r, [&](const kit::HttpResponse&, const kit::OptError& e) {
      error = e;
      ++calls;
    });
    ASSERT_TRUE(server.waitForRequests(1));
  }
  runUntilIdle();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kit::kURLErrorCancelled);
}

TEST_F(HttpClientTest, RequestsThatCannotBeBuiltSayWhy) {
  kit::HttpRequestManager manager(server.baseURL());
  kit::Error error;
  EXPECT_FALSE(manager.requestWithMethod("POST", "ftp://127.0.0.1/x", Value::object(), &error));
  EXPECT_EQ(error.domain, kit::kRequestSerializationErrorDomain);
  EXPECT_FALSE(manager.requestWithMethod("POST", server.baseURL() + "/x", Value{{"b", Value::binary({1})}}, &error));
  EXPECT_EQ(error.domain, kit::kRequestSerializationErrorDomain);
}

// Cookies are kept per host as replies set them and sent back with the
// next requests; those with an expiry outlive the client in its jar (0600),
// a session cookie does not, and a client without a jar keeps none.
TEST_F(HttpClientTest, CookiesAreSentBackAndThoseWithAnExpiryOutliveTheClientInItsJar) {
  FakeReply setting = FakeReply::text("set");
  setting.headers = {{"Set-Cookie", "device=abc; Max-Age=3600; Path=/"}, {"Set-Cookie", "session=xyz; Path=/"}};
  server.setReply("/set", setting);
  server.setReply("/echo", FakeReply::text("echo"));
  const auto jar = dataRoot() / "Cookies.txt";
  // The Cookie header the server saw for a request to `path`.
  auto cookieSent = [&](kit::HttpClient& client, const std::string& path) {
    kit::HttpRequest r;
    r.url = server.baseURL() + path;
    bool done = false;
    client.send(r, [&](const kit::HttpResponse&, const kit::OptError& e) {
      EXPECT_FALSE(e);
      done = true;
    });
    waitFor([&] { return done; });
    const auto requests = server.requests();
    return requests.empty() ? std::string("none") : requests.back().cookie;
  };
  {
    kit::HttpClient client;
    client.setCookieJar(jar);
    EXPECT_EQ(cookieSent(client, "/set"), "");
    const std::string sent = cookieSent(client, "/echo");
    EXPECT_NE(sent.find("device=abc"), std::string::npos) << sent;
    EXPECT_NE(sent.find("session=xyz"), std::string::npos) << sent;
  }
  ASSERT_TRUE(std::filesystem::exists(jar));
  EXPECT_EQ(std::filesystem::status(jar).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    kit::HttpClient client;
    client.setCookieJar(jar);
    EXPECT_EQ(cookieSent(client, "/echo"), "device=abc");
  }
  kit::HttpClient withoutJar;
  EXPECT_EQ(cookieSent(withoutJar, "/set"), "");
  EXPECT_EQ(cookieSent(withoutJar, "/echo"), "");
}

}  // namespace
