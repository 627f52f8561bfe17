// The service under abusive connections and requests: idle and slow
// connections by the hundred, oversized heads, paths with a NUL, a Host
// header naming someone else, a flood of refused requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "service/service_test.h"

namespace {

using kit::Value;

// A reply read off a raw connection: its head and its body (by its length).
struct RawReply {
  std::string head, body;
};
RawReply readReply(int fd, std::string& pending) {
  RawReply r;
  char chunk[4096];
  auto fill = [&] {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) pending.append(chunk, static_cast<size_t>(n));
    return n > 0;
  };
  size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return r;
  r.head = pending.substr(0, end + 4);
  pending.erase(0, end + 4);
  size_t length = 0;
  if (const size_t at = r.head.find("Content-Length: "); at != std::string::npos)
    length = std::stoul(r.head.substr(at + 16));
  while (pending.size() < length)
    if (!fill()) return r;
  r.body = pending.substr(0, length);
  pending.erase(0, length);
  return r;
}

class ServiceConnectionsTest : public kstest::ServiceTest {
 protected:
  // A connection to the service that sends `head` (maybe nothing) and
  // waits; from another loopback address `from`, another peer.
  int openConnection(const std::string& head = {}, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(peer().port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (!head.empty()) {
      EXPECT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    }
    return fd;
  }

  // One that sends `bytes` and reads what comes back until the service
  // closes it (bounded: a reply held back fails the test).
  std::string exchange(const std::string& bytes) {
    const int fd = openConnection(bytes);
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) got.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    return got;
  }

  // A read of the demo member's history, as a fresh client.
  httplib::Result readRequest() {
    httplib::Client client("127.0.0.1", peer().port());
    client.set_read_timeout(10, 0);
    return client.Post("/health/record/list", httplib::Params{{"accountId", demoMemberId()},
                                                              {"recordType", "history"},
                                                              {"dataType", "xy"},
                                                              {"queryJson", R"({"pageSize":20,"currentPage":1})"}});
  }

  httplib::Result signInRequest(const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", peer().port());
    client.set_read_timeout(10, 0);
    client.set_tcp_nodelay(true);
    return client.Post("/user/login", headers,
                       httplib::Params{{"account", demoAccount()}, {"password", demoPassword()}});
  }
};

TEST_F(ServiceConnectionsTest, HundredsOfIdleAndSlowConnectionsLeaveOtherClientsAnswered) {
  std::vector<int> held;
  for (int i = 0; i < 200; ++i) held.push_back(openConnection());
  // Slow ones: a head begun and never finished.
  for (int i = 0; i < 40; ++i) held.push_back(openConnection("POST /user/login HTTP/1.1\r\nHost: x\r\n"));
  for (int i = 0; i < 16; ++i) {
    auto res = signInRequest();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Value::parse(res->body, nullptr, false)["result"], true);
  }
  for (int fd : held) ::close(fd);
}

TEST_F(ServiceConnectionsTest, HeadsPastTheirSizeOrLineCountAreRefusedWith431) {
  const auto& settings = harness().settings;
  httplib::Headers fewLines, manyLines, oneHuge;
  for (size_t i = 0; i < 20; ++i) fewLines.emplace("X-Note-" + std::to_string(i), "a");
  for (size_t i = 0; i <= settings.maxHeaderLines; ++i) manyLines.emplace("X-Note-" + std::to_string(i), "a");
  oneHuge.emplace("X-Note", std::string(settings.maxHeadBytes, 'a'));
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  } cases[] = {{"a few headers", fewLines, 200}, {"too many lines", manyLines, 431}, {"too many bytes", oneHuge, 431}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = signInRequest(c.headers);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    const Value envelope = Value::parse(res->body, nullptr, false);
    EXPECT_EQ(envelope["result"], c.status == 200);
    if (c.status != 200) {
      EXPECT_EQ(envelope["code"], "1001");
    }
  }
  // A head of many megabytes is cut off early, and the service goes on.
  const int fd = openConnection("POST /user/login HTTP/1.1\r\n");
  std::string chunk;
  for (int i = 0; i < 1000; ++i) chunk += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'b') + "\r\n";
  size_t sent = 0;
  for (int i = 0; i < 100; ++i) {
    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  EXPECT_LT(sent, 100 * chunk.size()) << "the service read on";
  ::close(fd);
  auto res = signInRequest();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ServiceConnectionsTest, APathWithAnEscapedNulIsRefused) {
  httplib::Client client("127.0.0.1", peer().port());
  auto page = client.Get("/static/download.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  for (const char* path : {"/static/download.html%00.png", "/static/download.html%0a"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 400) << path;
    EXPECT_EQ(res->body.find("<html"), std::string::npos) << path;
  }
}

// Replies are gathered and sent whole: an interim "100 Continue" still goes
// out before the service waits for the body it invites, and requests sent
// back to back on one connection each get their whole reply.
TEST_F(ServiceConnectionsTest, AnInterimContinueGoesOutBeforeTheBodyAndEachReplyWhole) {
  const std::string body = "account=" + httplib::detail::encode_query_param(demoAccount()) +
                           "&password=" + httplib::detail::encode_query_param(demoPassword());
  const std::string head =
      "POST /user/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n";
  const int fd = openConnection(head + "Expect: 100-continue\r\n\r\n");
  const timeval wait{10, 0};  // a reply held back fails the test instead of hanging it
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string pending;
  const RawReply interim = readReply(fd, pending);
  EXPECT_EQ(interim.head.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << interim.head;
  ASSERT_EQ(::send(fd, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
  auto expectSignedIn = [&](const char* which) {
    const RawReply reply = readReply(fd, pending);
    EXPECT_EQ(reply.head.rfind("HTTP/1.1 200 ", 0), 0u) << which << ": " << reply.head;
    EXPECT_EQ(Value::parse(reply.body, nullptr, false)["result"], true) << which << ": " << reply.body;
  };
  expectSignedIn("after the interim reply");
  const std::string both = head + "\r\n" + body + head + "\r\n" + body;
  ASSERT_EQ(::send(fd, both.data(), both.size(), MSG_NOSIGNAL), static_cast<ssize_t>(both.size()));
  expectSignedIn("the first of two sent together");
  expectSignedIn("the second of two sent together");
  EXPECT_TRUE(pending.empty());
  ::close(fd);
}

TEST_F(ServiceConnectionsTest, AddressesInRepliesNameTheServiceNotTheHostHeader) {
  auto res = signInRequest({{"Host", "evil.example:80"}});
  ASSERT_TRUE(res);
  const Value reply = Value::parse(res->body, nullptr, false);
  ASSERT_EQ(reply["result"], true) << res->body;
  const std::string image = reply["dataJson"]["image"];
  EXPECT_EQ(image.rfind(peer().baseURL() + "/", 0), 0u) << image;
}

TEST_F(ServiceConnectionsTest, AFloodOfRefusedRequestsWritesAFewLogLines) {
  const size_t before = harness().log.size();
  const auto start = std::chrono::steady_clock::now();
  httplib::Client client("127.0.0.1", peer().port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  for (int i = 0; i < 500; ++i) {
    auto res = client.Post("/app/feedback", "content=%zz", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
  }
  // At most 20 lines and one count of the rest per ten seconds begun.
  const auto windows =
      1 + std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() / 10;
  std::lock_guard lock(harness().mutex);
  const size_t lines = harness().log.size() - before;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, static_cast<size_t>(21 * windows));
}

// Framing that two readers could take two ways is refused and the
// connection closed: what follows it is never run as a request.
TEST_F(ServiceConnectionsTest, AmbiguousFramingIsRefusedAndNothingAfterItIsRead) {
  // A feedback row the demo member never sent.
  const std::string body = "accountId=" + demoMemberId() + "&content=smuggled";
  const std::string length = "Content-Length: " + std::to_string(body.size());
  const std::string hidden =
      "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" + length +
      "\r\n\r\n" + body;
  const std::string smuggled =
      "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: chunked\r\nContent-Length: " +
      std::to_string(5 + hidden.size()) + "\r\n\r\n0\r\n\r\n" + hidden;
  auto post = [](const std::string& headers, const std::string& body) {
    return "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" + headers +
           "\r\n" + body;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a length and a transfer coding", smuggled},
      {"a transfer coding other than chunked", post("Transfer-Encoding: gzip\r\n", "") + hidden},
      {"chunked twice", post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n") + hidden},
      {"a length that is not a number", post(length + "x\r\n", body) + hidden},
      {"a signed length", post("Content-Length: +" + std::to_string(body.size()) + "\r\n", body) + hidden},
      {"two different lengths", post(length + "\r\nContent-Length: 0\r\n", body) + hidden},
      {"a space before the colon", post("Content-Length : " + std::to_string(body.size()) + "\r\n", body) + hidden},
      {"a folded header", post("X-Note: a\r\n b\r\n" + length + "\r\n", body) + hidden},
      {"bare LF line ends", "POST /app/feedback HTTP/1.1\nHost: x\n" + length + "\n\n" + body + hidden},
      {"a malformed request line", "POST  /app/feedback HTTP/1.1 x\r\nHost: x\r\n\r\n" + hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = exchange(c.bytes);
    EXPECT_EQ(got.rfind("HTTP/1.1 400 ", 0), 0u) << got;
    EXPECT_NE(got.find("\r\nConnection: close\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("HTTP/1.1 ", 1), std::string::npos) << "a second reply: " << got;
  }
  EXPECT_TRUE(storedRows("SELECT id FROM feedback").empty());
  auto res = signInRequest();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(ServiceConnectionsTest, ALengthPastTheCapIsRefusedBeforeAnyContinue) {
  const std::string got = exchange(
      "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(peer().settings().maxBodyBytes + 1) + "\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 413 ", 0), 0u) << got;
  EXPECT_EQ(got.find("100 Continue"), std::string::npos) << got;
}

// Bodies being received share one budget: past it a request is turned away
// with 503 before its body is read, and a refused body gives its share back.
TEST_F(ServiceConnectionsTest, BodiesPastTheSharedBudgetAreTurnedAwayUntilMemoryIsReturned) {
  harness().settings.maxBodyBytes = 64 * 1024;
  harness().settings.bodyBudgetBytes = 100 * 1024;
  restartService();
  const size_t length = 60 * 1024;
  const std::string head =
      "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(length) + "\r\n\r\n";
  const timeval wait{10, 0};
  const int holder = openConnection(head);
  ::setsockopt(holder, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string pending;
  ASSERT_EQ(readReply(holder, pending).head.rfind("HTTP/1.1 100 ", 0), 0u) << "the first body is let in";

  const std::string turnedAway = exchange(head);
  EXPECT_EQ(turnedAway.rfind("HTTP/1.1 503 ", 0), 0u) << turnedAway;
  EXPECT_NE(turnedAway.find("\r\nRetry-After: "), std::string::npos) << turnedAway;

  // The first body turns out to be a broken form: refused, its share returned.
  const std::string broken = "content=%zz" + std::string(length - 11, 'a');
  ASSERT_EQ(::send(holder, broken.data(), broken.size(), MSG_NOSIGNAL), static_cast<ssize_t>(broken.size()));
  const RawReply refused = readReply(holder, pending);
  EXPECT_EQ(Value::parse(refused.body, nullptr, false)["code"], "1001") << refused.head << refused.body;
  ::close(holder);

  const int next = openConnection(head);
  ::setsockopt(next, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  pending.clear();
  EXPECT_EQ(readReply(next, pending).head.rfind("HTTP/1.1 100 ", 0), 0u) << "let in once memory is back";
  ::close(next);
}

TEST_F(ServiceConnectionsTest, TheKeepAliveHeaderTellsWhatTheConnectionStillTakes) {
  const std::string request = "GET /static/download.html HTTP/1.1\r\nHost: x\r\n\r\n";
  const int fd = openConnection(request + request);
  const timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string pending;
  const RawReply first = readReply(fd, pending), second = readReply(fd, pending);
  EXPECT_NE(first.head.find("\r\nKeep-Alive: timeout=5, max=999\r\n"), std::string::npos) << first.head;
  EXPECT_NE(second.head.find("\r\nKeep-Alive: timeout=5, max=998\r\n"), std::string::npos) << second.head;
  ::close(fd);
}

// Idle connections by the thousand and connections that trickle their head
// cost the service a buffer each, not a thread: a newcomer is answered.
TEST_F(ServiceConnectionsTest, ThousandsOfIdleAndTricklingConnectionsLeaveANewcomerAnswered) {
  // Both ends of every connection live in this process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 8192 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  if (files.rlim_cur < 5000) GTEST_SKIP() << "too few file descriptors: " << files.rlim_cur;
  restartService();  // sizes its connection cap by the new limit
  std::vector<int> idle, trickling;
  for (int i = 0; i < 2000; ++i) idle.push_back(openConnection());
  const std::string head = "POST /health/record/list HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  for (int i = 0; i < 200; ++i) trickling.push_back(openConnection(head));
  for (int fd : trickling) ::send(fd, "s", 1, MSG_NOSIGNAL);
  auto res = signInRequest();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(Value::parse(res->body, nullptr, false)["result"], true);
  for (int fd : idle) ::close(fd);
  for (int fd : trickling) ::close(fd);
}

// Uploads that announce the largest body and then trickle hold only what
// has arrived, and one peer holds at most its share: a fresh read from
// another peer is answered at once however many there are.
TEST_F(ServiceConnectionsTest, SlowUploadsFromOnePeerLeaveAFreshReadAnswered) {
  const std::string start =
      "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Expect: 100-continue\r\n";
  struct Case {
    int uploads;
    std::string head;
  } cases[] = {
      {16, start + "Content-Length: " + std::to_string(peer().settings().maxBodyBytes) + "\r\n\r\n"},
      {64, start + "Content-Length: " + std::to_string(peer().settings().maxBodyBytes) + "\r\n\r\n"},
      {16, start + "Transfer-Encoding: chunked\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.uploads) + " " + c.head);
    std::vector<int> uploads;
    for (int i = 0; i < c.uploads; ++i) {
      const int fd = openConnection(c.head, "127.0.0.2");
      const timeval wait{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string pending;
      readReply(fd, pending);  // the interim reply, or a refusal once past the peer's share
      ::send(fd, "a", 1, MSG_NOSIGNAL);
      uploads.push_back(fd);
    }
    const auto before = std::chrono::steady_clock::now();
    auto res = readRequest();
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Value::parse(res->body, nullptr, false)["result"], true) << res->body;
    EXPECT_LT(took, std::chrono::seconds(1));
    for (int fd : uploads) ::close(fd);
  }
}

// At the connection cap with every connection trickling its head, the
// one that has made the least progress makes way for a newcomer.
TEST_F(ServiceConnectionsTest, AtTheCapWithEveryConnectionTricklingANewcomersReadIsAnswered) {
  harness().settings.maxConnections = 64;
  restartService();
  std::vector<int> trickling;
  const std::string head = "POST /health/record/list HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  for (int peerNumber = 2; peerNumber < 10; ++peerNumber) {
    const std::string from = "127.0.0." + std::to_string(peerNumber);
    for (int i = 0; i < 8; ++i) trickling.push_back(openConnection(head, from.c_str()));
  }
  for (int round = 0; round < 2; ++round) {
    for (int fd : trickling) ::send(fd, "s", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int i = 0; i < 3; ++i) {
    auto res = readRequest();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << i;
    EXPECT_EQ(Value::parse(res->body, nullptr, false)["result"], true) << res->body;
  }
  for (int fd : trickling) ::close(fd);
}

// Framing as RFC 9112 asks: one Host, no bare CR, empty lines before the
// request line passed over, chunk sizes with nothing but extensions after
// them and the line bound however it arrives, a chunked body held to the
// whole cap, and HTTP/1.0 kept open only when it asks.
TEST_F(ServiceConnectionsTest, FramingIsReadAsTheRfcSays) {
  const std::string form = "account=" + httplib::detail::encode_query_param(demoAccount()) +
                           "&password=" + httplib::detail::encode_query_param(demoPassword());
  const std::string post =
      "POST /user/login HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n";
  const std::string length = "Content-Length: " + std::to_string(form.size()) + "\r\n";
  auto chunked = [&](const std::string& sizeLine) {
    return post + "Host: x\r\nTransfer-Encoding: chunked\r\n\r\n" + sizeLine + "\r\n" + form + "\r\n0\r\n\r\n";
  };
  auto hex = [](size_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%zx", n);
    return std::string(text);
  };
  const std::string size = hex(form.size());
  const std::string half(peer().settings().maxBodyBytes / 2 + 1, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    const char* status;
  } cases[] = {
      {"no Host", post + length + "\r\n" + form, "400"},
      {"two Hosts", post + "Host: x\r\nHost: y\r\n" + length + "\r\n" + form, "400"},
      {"a bare CR in a header", post + "Host: x\r\nX-Note: a\rb\r\n" + length + "\r\n" + form, "400"},
      {"empty lines before the request line", "\r\n\r\n" + post + "Host: x\r\n" + length + "\r\n" + form, "200"},
      {"a chunk size", chunked(size), "200"},
      {"a chunk extension", chunked(size + " ; name=value;quoted=\"a b\""), "200"},
      {"junk after a chunk size", chunked(size + "x"), "400"},
      {"junk after an extension", chunked(size + ";name=value junk"), "400"},
      {"an extension past the bound in one piece", chunked(size + ";n=" + std::string(2000, 'v')), "400"},
      {"chunks past the cap together",
       post + "Host: x\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(half.size()) + "\r\n" + half + "\r\n" +
           hex(half.size()) + "\r\n" + half + "\r\n0\r\n\r\n",
       "413"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = exchange(c.bytes);
    EXPECT_EQ(got.rfind(std::string("HTTP/1.1 ") + c.status + " ", 0), 0u) << got.substr(0, 300);
  }

  // HTTP/1.0: closed and told so, unless it asks to be kept.
  const std::string get = "GET /static/download.html HTTP/1.0\r\n";
  const std::string closed = exchange(get + "\r\n");
  EXPECT_EQ(closed.rfind("HTTP/1.1 200 ", 0), 0u) << closed.substr(0, 300);
  EXPECT_NE(closed.find("\r\nConnection: close\r\n"), std::string::npos) << closed.substr(0, 300);
  EXPECT_EQ(closed.find("Keep-Alive"), std::string::npos) << closed.substr(0, 300);
  const int fd = openConnection(get + "Connection: keep-alive\r\n\r\n");
  const timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string pending;
  const RawReply kept = readReply(fd, pending);
  EXPECT_NE(kept.head.find("\r\nConnection: keep-alive\r\n"), std::string::npos) << kept.head;
  const std::string again = get + "Connection: keep-alive\r\n\r\n";
  ASSERT_EQ(::send(fd, again.data(), again.size(), MSG_NOSIGNAL), static_cast<ssize_t>(again.size()));
  EXPECT_EQ(readReply(fd, pending).head.rfind("HTTP/1.1 200 ", 0), 0u) << "the kept connection serves again";
  ::close(fd);
}

}  // namespace
