/*
 * Fetches resources from a fake server and checks the body and error that the same-origin fetch
 * hands to its callback. The fixture's get turns the asynchronous call into a blocking one and
 * returns both as an Outcome. A second fake server stands for a foreign origin, and its request
 * count shows whether a redirect was followed there.
 */
#include "kit/net/resource_get.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kit_test.h"
#include "server/fake_server.h"

namespace {

using kstest::FakeReply;

class ResourceGetTest : public kstest::KitTest {
 protected:
  struct Outcome {
    std::optional<std::string> body;
    kit::OptError error;
  };
  Outcome get(const std::string& url, double limit = 5) {
    Outcome out;
    bool done = false;
    kit::getResourceWithinOrigin(*client, url, limit, [&](const auto& body, const kit::OptError& error) {
      out = {body, error};
      // Set after out, so that the wait ends only once the outcome is complete.
      done = true;
    });
    waitFor([&] { return done; });
    return out;
  }
  static FakeReply redirect(const std::string& to) {
    FakeReply r = FakeReply::text("", "text/plain", 302);
    r.headers.push_back({"Location", to});
    return r;
  }

  kstest::FakeServer server, elsewhere;
  std::shared_ptr<kit::HttpClient> client = std::make_shared<kit::HttpClient>();
};

TEST_F(ResourceGetTest, ReadsTheWholeBodyOfASuccessfulReply) {
  server.setReply("/js/base.js", FakeReply::text("var a = 1;", "application/javascript"));
  auto out = get(server.baseURL() + "/js/base.js");
  ASSERT_FALSE(out.error) << *out.error;
  EXPECT_EQ(out.body, "var a = 1;");
  EXPECT_EQ(server.requestsTo("/js/base.js").at(0).method, "GET");
}

TEST_F(ResourceGetTest, FollowsRedirectsOnlyWithinTheOrigin) {
  // A relative Location and an absolute one naming the same origin must both lead to base.js; only
  // the one naming the other server is refused.
  server.setReply("/old.js", redirect("/js/base.js"));
  server.setReply("/full.js", redirect(server.baseURL() + "/js/base.js"));
  server.setReply("/away.js", redirect(elsewhere.baseURL() + "/js/base.js"));
  server.setReply("/js/base.js", FakeReply::text("ok"));
  elsewhere.setReply("/js/base.js", FakeReply::text("taken over"));
  EXPECT_EQ(get(server.baseURL() + "/old.js").body, "ok");
  EXPECT_EQ(get(server.baseURL() + "/full.js").body, "ok");
  auto away = get(server.baseURL() + "/away.js");
  EXPECT_FALSE(away.body);
  ASSERT_TRUE(away.error);
  EXPECT_EQ(away.error->code, kit::kURLErrorBadServerResponse);
  // The error alone would not show that the other server was never contacted; a count of zero
  // does.
  EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(ResourceGetTest, ALoopOfRedirectsEnds) {
  server.setReply("/loop.js", redirect("/loop.js"));
  auto out = get(server.baseURL() + "/loop.js");
  EXPECT_FALSE(out.body);
  EXPECT_TRUE(out.error);
  // The first request plus one for each redirect followed: a maximum of N means N + 1 requests
  // before the fetch gives up.
  EXPECT_EQ(server.requestsTo("/loop.js").size(), static_cast<size_t>(kit::kMaximumSameOriginRedirects + 1));
}

TEST_F(ResourceGetTest, FailuresGiveNoBody) {
  server.setReply("/missing.js", FakeReply::text("not here", "text/html", 404));
  server.setReply("/slow.js", FakeReply::text("late").after(2));
  server.setReply("/cut.js", FakeReply::dropped());
  struct Case {
    std::string url;
    double limit;
    // Zero accepts whatever code the error carries, as for the dropped connection.
    long code;
  };
  // The slow reply is held back by 2 against a limit of 0.2, so the limit runs out first. The last
  // two URLs must fail as unsupported rather than yield a body.
  for (const Case& c :
       {Case{server.baseURL() + "/missing.js", 5, kit::kURLErrorBadServerResponse},
        Case{server.baseURL() + "/slow.js", 0.2, kit::kURLErrorTimedOut}, Case{server.baseURL() + "/cut.js", 5, 0},
        Case{"file:///etc/passwd", 5, kit::kURLErrorUnsupportedURL},
        Case{"not a url", 5, kit::kURLErrorUnsupportedURL}}) {
    auto out = get(c.url, c.limit);
    EXPECT_FALSE(out.body) << c.url;
    ASSERT_TRUE(out.error) << c.url;
    if (c.code) {
      EXPECT_EQ(out.error->code, c.code) << c.url;
    }
  }
}

}  // namespace
