// The service under abusive connections and requests: idle and slow
// connections by the hundred, oversized heads, paths with a NUL, a Host
// header naming someone else, a flood of refused requests, heads and bodies
// from many addresses, clients reading the largest pages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "service/service_test.h"
#include "support/loopback_client.h"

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

  // The same read sent raw from the loopback address `from`, and its reply.
  RawReply rawRead(const char* from) {
    const std::string form = "accountId=" + demoMemberId() + "&recordType=history&dataType=xy&queryJson=" +
                             httplib::detail::encode_query_param(R"({"pageSize":20,"currentPage":1})");
    const int fd = openConnection(
        "POST /health/record/list HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(form.size()) + "\r\n\r\n" + form,
        from);
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string pending;
    RawReply reply = readReply(fd, pending);
    ::close(fd);
    return reply;
  }

  void expectAnswered(const RawReply& reply, const char* from) {
    EXPECT_EQ(reply.head.rfind("HTTP/1.1 200 ", 0), 0u) << from << ": " << reply.head;
    EXPECT_EQ(Value::parse(reply.body, nullptr, false)["result"], true) << from << ": " << reply.body;
  }

  // Room for thousands of connections, both of whose ends live in this
  // process; false when the system does not give it.
  bool roomForThousands() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
    if (files.rlim_cur < 8192 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
      if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return false;
    }
    if (files.rlim_cur < 5000) return false;
    restartService();  // sizes its connection cap by the new limit
    return true;
  }

  // Saves `count` oximeter records for `member`, each with three series of
  // `seriesBytes`, a day apart.
  void saveOximeterRecords(const std::string& member, int count, size_t seriesBytes) {
    const std::string series(seriesBytes, '5');
    httplib::Client saver = kstest::loopbackClient(peer().port());
    saver.set_read_timeout(60, 0);
    for (int i = 0; i < count; ++i) {
      const Value record{{"oxygenValue", series},
                         {"prValue", series},
                         {"piValue", series},
                         {"createTime", "2015-03-0" + std::to_string(i + 1) + " 09:00:00"}};
      auto saved =
          saver.Post("/health/record/save",
                     httplib::Params{{"accountId", member}, {"dataType", "xo"}, {"dataJson", kit::jsonText(record)}});
      ASSERT_TRUE(saved);
      ASSERT_EQ(Value::parse(saved->body, nullptr, false)["result"], true) << saved->body.substr(0, 300);
    }
  }

  // The demo member (`me`) holds three oximeter records of 2.5 MB, so a
  // page of them is about kLargePage, and the service restarts with a reply
  // budget of four such pages: a page being made counts twice its size,
  // room for two at once. `otherPhone` registers and signs in (`otherId`).
  static constexpr size_t kLargePage = 8u << 20;
  void largePagesBeside(const std::string& otherPhone, std::string& me, std::string& otherId) {
    harness().settings.replyBudgetBytes = 4 * kLargePage;
    restartService();
    me = demoMemberId();
    ASSERT_NO_FATAL_FAILURE(saveOximeterRecords(me, 3, 870 * 1024));
    registerAndSignIn(otherPhone);
    otherId = kit::stringValue(storedRows("SELECT id FROM members WHERE phone = ?", {otherPhone})[0]["id"]);
  }

  // A request for a page of 20 of `member`'s oximeter records.
  static std::string pageRequest(const std::string& member) {
    const std::string form = "accountId=" + member + "&recordType=history&dataType=xo&queryJson=" +
                             httplib::detail::encode_query_param(R"({"pageSize":20,"currentPage":1})");
    return "POST /health/record/list HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form;
  }

  // `count` readers, each from an address of its own, send `request` and
  // read nothing; their connections go to `readers`.
  void askForPages(const std::string& request, int count, std::vector<int>& readers) {
    for (int i = 0; i < count; ++i) {
      const std::string from = "127.4." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
      readers.push_back(openConnection({}, from.c_str()));
      // A small window: what the reader does not read stays with the service.
      const int window = 4096;
      ::setsockopt(readers.back(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
      ASSERT_EQ(::send(readers.back(), request.data(), request.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(request.size()));
    }
  }

  // While readers stall, a fresh small page of `member` and a read of
  // `other` (from `otherAddress`) are answered.
  void expectFreshReadsAnswered(const std::string& member, const std::string& other, const char* otherAddress) {
    const auto page = [](const std::string& id) {
      return httplib::Params{{"accountId", id},
                             {"recordType", "history"},
                             {"dataType", "xy"},
                             {"queryJson", R"({"pageSize":20,"currentPage":1})"}};
    };
    httplib::Client fresh = kstest::loopbackClient(peer().port());
    fresh.set_read_timeout(30, 0);
    auto mine = fresh.Post("/health/record/list", page(member));
    ASSERT_TRUE(mine) << httplib::to_string(mine.error());
    EXPECT_EQ(Value::parse(mine->body, nullptr, false)["result"], true) << mine->body.substr(0, 300);
    EXPECT_EQ(codeFrom(otherAddress, Api::RecordList, page(other)), "noRecord");
  }

  struct Closing {
    std::vector<int>& fds;
    ~Closing() {
      for (int fd : fds) ::close(fd);
    }
  };

  // A read of the demo member's history, as a fresh client.
  httplib::Result readRequest() {
    httplib::Client client = kstest::loopbackClient(peer().port());
    client.set_read_timeout(60, 0);
    return client.Post("/health/record/list", httplib::Params{{"accountId", demoMemberId()},
                                                              {"recordType", "history"},
                                                              {"dataType", "xy"},
                                                              {"queryJson", R"({"pageSize":20,"currentPage":1})"}});
  }

  httplib::Result signInRequest(const httplib::Headers& headers = {}) {
    httplib::Client client = kstest::loopbackClient(peer().port());
    client.set_read_timeout(60, 0);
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
  httplib::Client client = kstest::loopbackClient(peer().port());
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
  httplib::Client client = kstest::loopbackClient(peer().port());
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

// Bodies being received share one budget, held only by what has arrived:
// two bodies announcing more than it together are both let in, and a
// refused body gives its share back for the other.
TEST_F(ServiceConnectionsTest, AnnouncedBodiesHoldNothingAndARefusedBodyGivesItsShareBack) {
  harness().settings.maxBodyBytes = 64 * 1024;
  harness().settings.bodyBudgetBytes = 100 * 1024;
  restartService();
  const size_t length = 60 * 1024;
  const std::string head =
      "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(length) + "\r\n\r\n";
  const timeval wait{10, 0};
  int both[2];
  std::string pending[2];
  for (int i = 0; i < 2; ++i) {
    both[i] = openConnection(head);
    ::setsockopt(both[i], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(readReply(both[i], pending[i]).head.rfind("HTTP/1.1 100 ", 0), 0u) << "body " << i << " is let in";
  }
  // Each turns out to be a broken form: refused by the service, not by the
  // connection layer, the second once the first gave its share back.
  const std::string broken = "content=%zz" + std::string(length - 11, 'a');
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::send(both[i], broken.data(), broken.size(), MSG_NOSIGNAL), static_cast<ssize_t>(broken.size()));
    const RawReply refused = readReply(both[i], pending[i]);
    EXPECT_EQ(refused.head.rfind("HTTP/1.1 200 ", 0), 0u) << i << ": " << refused.head;
    EXPECT_EQ(Value::parse(refused.body, nullptr, false)["code"], "1001") << refused.head << refused.body;
    ::close(both[i]);
  }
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
  if (!roomForThousands()) GTEST_SKIP() << "too few file descriptors";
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
    std::vector<int> uploads, held;
    for (int i = 0; i < c.uploads; ++i) {
      const int fd = openConnection(c.head, "127.0.0.2");
      const timeval wait{60, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string pending;
      // The interim reply, or a refusal once past the peer's share.
      if (readReply(fd, pending).head.rfind("HTTP/1.1 100 ", 0) == 0) held.push_back(fd);
      ::send(fd, "a", 1, MSG_NOSIGNAL);
      uploads.push_back(fd);
    }
    EXPECT_FALSE(held.empty());
    // Each held upload has just sent a byte, so none is due to end.
    for (int fd : held) ::send(fd, "a", 1, MSG_NOSIGNAL);
    auto res = readRequest();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Value::parse(res->body, nullptr, false)["result"], true) << res->body;
    // Answered while the uploads still hold their connections, not once one ended.
    for (int fd : held) {
      pollfd p{fd, POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, 0), 0) << "an upload was answered or ended first";
    }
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
// request line passed over (within the head's size), chunk sizes with
// nothing but extensions after them and the line bound however it arrives,
// a chunked body held to the whole cap, no transfer coding in HTTP/1.0,
// "close" among any connection options, and HTTP/1.0 kept open only when it
// asks.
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
  std::string blankLines;
  while (blankLines.size() < peer().settings().maxHeadBytes) blankLines += "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* status;
  } cases[] = {
      {"no Host", post + length + "\r\n" + form, "400"},
      {"two Hosts", post + "Host: x\r\nHost: y\r\n" + length + "\r\n" + form, "400"},
      {"a bare CR in a header", post + "Host: x\r\nX-Note: a\rb\r\n" + length + "\r\n" + form, "400"},
      {"a NUL in a header value",
       post + "Host: x\r\nX-Note: a" + std::string(1, '\0') + "b\r\n" + length + "\r\n" + form, "400"},
      {"empty lines before the request line", "\r\n\r\n" + post + "Host: x\r\n" + length + "\r\n" + form, "200"},
      {"a chunk size", chunked(size), "200"},
      {"a chunk extension", chunked(size + " ; name=value;quoted=\"a b\""), "200"},
      {"junk after a chunk size", chunked(size + "x"), "400"},
      {"junk after an extension", chunked(size + ";name=value junk"), "400"},
      {"an extension past the bound in one piece", chunked(size + ";n=" + std::string(2000, 'v')), "400"},
      {"a transfer coding in HTTP/1.0",
       "POST /user/login HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: "
       "chunked\r\n\r\n" +
           size + "\r\n" + form + "\r\n0\r\n\r\n",
       "400"},
      {"empty lines past the head's size", blankLines + post + "Host: x\r\n" + length + "\r\n" + form, "431"},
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

  // "close" anywhere among the connection options closes after one reply.
  const std::string closing = "GET /static/download.html HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, close\r\n\r\n";
  const std::string once = exchange(closing + closing);
  EXPECT_EQ(once.rfind("HTTP/1.1 200 ", 0), 0u) << once.substr(0, 300);
  EXPECT_NE(once.find("\r\nConnection: close\r\n"), std::string::npos) << once.substr(0, 300);
  EXPECT_EQ(once.find("HTTP/1.1 ", 1), std::string::npos) << "a second reply";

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
  const RawReply second = readReply(fd, pending);
  EXPECT_EQ(second.head.rfind("HTTP/1.1 200 ", 0), 0u) << "the kept connection serves again";
  // Told, as HTTP/1.1 is, what the connection still takes.
  EXPECT_NE(kept.head.find("\r\nKeep-Alive: timeout=5, max=999\r\n"), std::string::npos) << kept.head;
  EXPECT_NE(second.head.find("\r\nKeep-Alive: timeout=5, max=998\r\n"), std::string::npos) << second.head;
  ::close(fd);
}

// Eight addresses each hold 256 connections whose heads announce the
// largest body and send none of it: an announced length holds nothing of
// the memory bodies share, so every head is let in and fresh reads from
// 127.0.0.1 and a ninth address are answered, not refused.
TEST_F(ServiceConnectionsTest, HeadsAnnouncingBodiesFromEightAddressesLeaveFreshReadsAnswered) {
  if (!roomForThousands()) GTEST_SKIP() << "too few file descriptors";
  const std::string head =
      "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(peer().settings().maxBodyBytes) + "\r\n\r\n";
  std::vector<int> heads;
  for (int address = 2; address < 10; ++address) {
    const std::string from = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 256; ++i) heads.push_back(openConnection(head, from.c_str()));
  }
  // Each head has been read once its interim reply is out.
  size_t letIn = 0;
  for (int fd : heads) {
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string pending;
    if (readReply(fd, pending).head.rfind("HTTP/1.1 100 ", 0) == 0) ++letIn;
  }
  EXPECT_EQ(letIn, heads.size());
  for (const char* from : {"127.0.0.1", "127.0.0.10"}) expectAnswered(rawRead(from), from);
  for (int fd : heads) ::close(fd);
}

// Bodies from eight addresses that send more than the memory bodies share:
// the ones whose last byte came longest ago make way (503), whatever their
// address, and fresh reads and the newest body are answered.
TEST_F(ServiceConnectionsTest, AtTheBodyBudgetTheBodiesFurthestBehindMakeWay) {
  harness().settings.maxBodyBytes = 64 * 1024;
  harness().settings.bodyBudgetBytes = 768 * 1024;
  restartService();
  const size_t length = 64 * 1024, part = 8 * 1024;
  const std::string head =
      "POST /app/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Expect: 100-continue\r\nContent-Length: " +
      std::to_string(length) + "\r\n\r\n";
  const std::string body = "content=" + std::string(length - 8, 'a');
  const timeval wait{10, 0};
  // 8 addresses × 16 bodies × 8 KB: a third more than the budget.
  std::vector<int> bodies;
  for (int address = 2; address < 10; ++address) {
    const std::string from = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 16; ++i) {
      const int fd = openConnection(head, from.c_str());
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string pending;
      const RawReply interim = readReply(fd, pending);
      EXPECT_EQ(interim.head.rfind("HTTP/1.1 100 ", 0), 0u) << from << " " << i << ": " << interim.head;
      ::send(fd, body.data(), part, MSG_NOSIGNAL);
      bodies.push_back(fd);
    }
  }
  for (const char* from : {"127.0.0.1", "127.0.0.10"}) expectAnswered(rawRead(from), from);

  std::string pending;
  const RawReply first = readReply(bodies.front(), pending);
  EXPECT_EQ(first.head.rfind("HTTP/1.1 503 ", 0), 0u) << first.head;
  EXPECT_NE(first.head.find("\r\nRetry-After: "), std::string::npos) << first.head;
  // The newest body comes whole and is answered (the form is the
  // service's to refuse, not the connection layer's).
  const int newest = bodies.back();
  ASSERT_EQ(::send(newest, body.data() + part, length - part, MSG_NOSIGNAL), static_cast<ssize_t>(length - part));
  pending.clear();
  const RawReply answered = readReply(newest, pending);
  EXPECT_EQ(answered.head.rfind("HTTP/1.1 200 ", 0), 0u) << answered.head;
  for (int fd : bodies) ::close(fd);
}

// Clients reading the largest pages of records on kept-alive connections,
// one for each loop of the service, hold no loop: fresh reads, one after
// another on new connections, are answered many to each page one of them
// reads.
TEST_F(ServiceConnectionsTest, FreshReadsAreAnsweredWhileClientsReadLargePages) {
  const std::string me = demoMemberId();
  const std::string series(1 << 20, '5');
  ASSERT_NO_FATAL_FAILURE(saveOximeterRecords(me, 2, series.size()));
  constexpr int kReaders = 4;
  std::atomic<int> pages[kReaders] = {}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", peer().port()));
    clients.back()->set_keep_alive(true);
    clients.back()->set_read_timeout(60, 0);
  }
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&, r] {
      httplib::Client& client = *clients[static_cast<size_t>(r)];
      while (!stop) {
        auto res =
            client.Post("/health/record/list", httplib::Params{{"accountId", me},
                                                               {"recordType", "history"},
                                                               {"dataType", "xo"},
                                                               {"queryJson", R"({"pageSize":20,"currentPage":1})"}});
        if (!stop && (!res || res->status != 200 || res->body.size() < series.size())) ++failed;
        ++pages[r];
      }
    });
  // The pages under way are cut short at the end.
  struct Join {
    std::atomic<bool>& stop;
    std::vector<std::unique_ptr<httplib::Client>>& clients;
    std::vector<std::thread>& threads;
    ~Join() {
      stop = true;
      for (auto& client : clients) client->stop();
      for (auto& t : threads) t.join();
    }
  } join{stop, clients, readers};
  ASSERT_TRUE(waitFor([&] { return pages[0] > 0; }, 60)) << "the first large page";

  // The most fresh reads begun and answered while the first reader read one page.
  constexpr int kEnough = 8;
  int most = 0, run = 0, page = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);  // only a hang
  for (int i = 0; i < 500 && most < kEnough && std::chrono::steady_clock::now() < end; ++i) {
    const int before = pages[0];
    auto res = readRequest();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    ASSERT_EQ(res->status, 200);
    const int after = pages[0];
    run = before != after ? 0 : before == page ? run + 1 : 1;
    page = after;
    most = std::max(most, run);
  }
  EXPECT_GE(most, kEnough);
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace

// Clients ask for pages of about 8 MB of records, more than the memory of
// replies holds, read a few bytes and stop reading: the pages being written
// stay within the budget (those whose readers read least lately make way),
// fresh reads of the same member and of another are answered meanwhile,
// and once the readers leave the memory of their pages is given back.
TEST_F(ServiceConnectionsTest, StalledReadersOfLargePagesStayWithinTheReplyBudget) {
  std::string me, otherId;
  ASSERT_NO_FATAL_FAILURE(largePagesBeside("13912340071", me, otherId));

  const std::string request = pageRequest(me);
  std::vector<int> readers;
  Closing close{readers};
  ASSERT_NO_FATAL_FAILURE(askForPages(request, 6, readers));
  // Each page is made: its first bytes came, or it made way for another.
  for (int fd : readers) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 120000), 1) << "a page was never made";
    char few[16];
    (void)::recv(fd, few, sizeof few, 0);
  }

  ASSERT_NO_FATAL_FAILURE(expectFreshReadsAnswered(me, otherId, "127.5.0.1"));
  EXPECT_GT(peer().replyBytesPeak(), 2 * kLargePage) << "the pages were held together";
  EXPECT_LE(peer().replyBytesPeak(), harness().settings.replyBudgetBytes);

  for (int fd : readers) ::close(fd);
  readers.clear();
  EXPECT_TRUE(waitFor([&] { return peer().replyBytesHeld() == 0; }, 30)) << peer().replyBytesHeld();
}

// 160 clients ask for pages of about 8 MB, far more than the memory of
// replies and the workers hold, and stop reading: while they stand
// stalled, their requests parked or their pages held, a fresh small page of
// the same member and another member's read are answered, the memory held
// stays within the budget, and it is all given back once they leave.
TEST_F(ServiceConnectionsTest, FreshReadsAreAnsweredBesideHundredsOfStalledReadersOfLargePages) {
  std::string me, otherId;
  ASSERT_NO_FATAL_FAILURE(largePagesBeside("13912340072", me, otherId));

  std::vector<int> readers;
  Closing close{readers};
  ASSERT_NO_FATAL_FAILURE(askForPages(pageRequest(me), 160, readers));
  // Pages are being made for readers that do not read them.
  ASSERT_TRUE(waitFor([&] { return peer().replyBytesHeld() >= kLargePage; }, 120)) << "no page was made";

  ASSERT_NO_FATAL_FAILURE(expectFreshReadsAnswered(me, otherId, "127.5.0.2"));
  EXPECT_GE(peer().replyBytesHeld(), kLargePage) << "the stalled readers' pages stood held meanwhile";
  EXPECT_LE(peer().replyBytesPeak(), harness().settings.replyBudgetBytes);

  for (int fd : readers) ::close(fd);
  readers.clear();
  EXPECT_TRUE(waitFor([&] { return peer().replyBytesHeld() == 0; }, 60)) << peer().replyBytesHeld();
}

// Checks of an account that wait after wrong passwords hold every waiting
// place; as their clients leave, the places are given up, the clock
// standing, and a check from another address takes one.
TEST_F(ServiceConnectionsTest, APasswordCheckWhoseClientLeftGivesUpItsPlace) {
  const Value wrong{{"account", demoAccount()}, {"password", "wrong"}};
  for (int i = 0; i <= harness().settings.wrongPasswordsPerAccount; ++i)
    EXPECT_EQ(codeFrom("127.6.0." + std::to_string(i + 1), Api::Login, wrong), "2005") << i;
  const std::string form = "account=" + demoAccount() + "&password=wrong";
  const std::string request = "POST " + peer().pathOf(Api::Login) +
                              " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form;
  std::vector<int> waiting;
  Closing closing{waiting};
  const size_t places = harness().settings.passwordQueue;
  for (size_t i = 0; i < places; ++i)
    waiting.push_back(openConnection(request, ("127.6.1." + std::to_string(i + 1)).c_str()));
  ASSERT_TRUE(waitFor([&] { return peer().passwordChecksWaiting() == places; }, 60));
  EXPECT_EQ(codeFrom("127.6.2.1", Api::Login, wrong), "2010") << "every place is held";
  for (int fd : waiting) ::close(fd);
  waiting.clear();
  EXPECT_TRUE(waitFor([&] { return peer().passwordChecksWaiting() == 0; }, 60)) << "the clock standing";
  EXPECT_EQ(codeWaiting("127.6.2.1", Api::Login, {{"account", demoAccount()}, {"password", demoPassword()}}).first,
            "0");
}
