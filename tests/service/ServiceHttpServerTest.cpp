// The connection layer on its own: requests for paths set apart wait for a
// pool of their own, in a bounded queue, and hold none of the workers the
// other requests need; a body whose bytes stop coming loses its connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kit_test.h"
#include "service/HttpServer.h"
#include "service/ReplyBudget.h"
#include "support/loopback_client.h"

namespace {

class ServiceHttpServerTest : public kstest::KitTest {
 protected:
  // A client connected to `port` that takes at most a small window of what
  // it is sent until it reads.
  static int narrowConnection(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int window = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }
};

// More held slow requests than there are workers in all loops (the escaped
// spelling of the path among them): a plain request is still answered, only
// the set-apart pool's threads ever run slow ones, and those past its queue
// are answered at once.
TEST_F(ServiceHttpServerTest, SlowPathsWaitForTheirOwnPoolWhileOtherRequestsAreAnswered) {
  service::ConnectionLimits limits;
  limits.workers = 8;
  service::HttpServer server(limits, "{}", nullptr);
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> running{0}, mostRunning{0};
  server.Post("/user/slow", [&](const httplib::Request&, httplib::Response& res) {
    const int now = ++running;
    for (int most = mostRunning; now > most && !mostRunning.compare_exchange_weak(most, now);) {
    }
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
    --running;
    res.set_content("slow", "text/plain");
  });
  server.Post("/user/plain",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  constexpr int kQueue = 30;  // past it, slow requests are answered at once with the refusal
  server.setSlowPaths({"/user/slow"}, 2, kQueue, "busy");
  const int port = server.bindToAnyPort("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listening([&] { server.listen_after_bind(); });

  constexpr int kSlow = 64;
  std::atomic<int> slowAnswered{0}, slowRefused{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < kSlow; ++i)
    slow.emplace_back([&, i] {
      httplib::Client client = kstest::loopbackClient(port);
      client.set_read_timeout(300, 0);  // held until the test lets them go
      auto res = client.Post(i % 2 ? "/user/slow" : "/user/%73low", "", "text/plain");
      if (res && res->body == "slow") ++slowAnswered;
      if (res && res->body == "busy") ++slowRefused;
    });
  // Whatever the outcome, the held requests are let go and the server stopped.
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
    for (auto& t : slow)
      if (t.joinable()) t.join();
    server.shutdown();
    if (listening.joinable()) listening.join();
  };
  struct Finally {
    std::function<void()> f;
    ~Finally() { f(); }
  } finally{finish};
  // At most two run and kQueue wait while they are held, so the others are
  // refused, however late they arrive.
  EXPECT_TRUE(waitFor([&] { return running.load() == 2 && slowRefused.load() >= kSlow - 2 - kQueue; }, 300))
      << "the slow requests are under way";

  httplib::Client client = kstest::loopbackClient(port);
  client.set_read_timeout(300, 0);
  auto plain = client.Post("/user/plain", "", "text/plain");
  ASSERT_TRUE(plain) << "the plain request waited behind the slow ones";
  EXPECT_EQ(plain->body, "plain");
  EXPECT_EQ(running.load(), 2);

  finish();
  // Slow requests still arriving once the first are let go may find room
  // again: what counts is that the queue was bounded while they waited.
  EXPECT_GE(slowAnswered.load(), (2 + kQueue) / 8);
  EXPECT_GE(slowRefused.load(), kSlow - 2 - kQueue);
  EXPECT_EQ(slowAnswered.load() + slowRefused.load(), kSlow);
  EXPECT_EQ(mostRunning.load(), 2);
}

// A body whose bytes stop coming for the stall bound loses its connection
// (408), long before the whole body's deadline.
TEST_F(ServiceHttpServerTest, ABodyWhoseBytesStopComingLosesItsConnection) {
  service::ConnectionLimits limits;
  limits.stall = std::chrono::milliseconds(300);
  limits.request = std::chrono::minutes(10);
  service::HttpServer server(limits, "{}", nullptr);
  server.Post("/echo",
              [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  const int port = server.bindToAnyPort("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listening([&] { server.listen_after_bind(); });

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string begun = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nten bytes.";
  ASSERT_EQ(::send(fd, begun.data(), begun.size(), MSG_NOSIGNAL), static_cast<ssize_t>(begun.size()));
  const timeval wait{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char reply[256] = {};
  const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
  EXPECT_GT(n, 0);
  EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 408 ", 0), 0u) << reply;
  ::close(fd);
  server.shutdown();
  listening.join();
}

// 160 clients ask for replies of 8 MB, read a few bytes and stall,
// far more than the workers of every loop: the replies being written stay
// within their budget, the ones whose readers read least lately making way,
// and fresh requests on every loop are answered while the readers still
// stand stalled (the write timeout is longer than the test). Once they
// leave, the memory of their replies is given back.
TEST_F(ServiceHttpServerTest, StalledReadersHoldTheirRepliesMemoryNotTheWorkers) {
  service::ConnectionLimits limits;
  limits.workers = 32;  // eight for each of the server's loops
  limits.io = std::chrono::minutes(10);
  limits.idle = std::chrono::minutes(10);
  // Past what the system's socket buffers take, and room for more stalled
  // replies than the workers of any loop.
  constexpr size_t kReply = 8u << 20, kBudget = 40 * kReply;
  service::ReplyBudget budget(kBudget);
  service::HttpServer server(limits, "{}", nullptr);
  server.Post("/page", [&](const httplib::Request&, httplib::Response& res) {
    if (!budget.begin(kReply)) return;  // parked until room comes back
    res.set_content(std::string(kReply, 'p'), "text/plain");
  });
  server.Post("/fresh",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("fresh", "text/plain"); });
  const int port = server.bindToAnyPort("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listening([&] { server.listen_after_bind(); });
  std::vector<int> readers;
  struct Finally {
    std::function<void()> f;
    ~Finally() { f(); }
  } finally{[&] {
    for (int fd : readers) ::close(fd);
    readers.clear();
    server.shutdown();
    if (listening.joinable()) listening.join();
  }};

  const std::string request = "POST /page HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
  constexpr int kReaders = 160;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(narrowConnection(port));
    ASSERT_EQ(::send(readers.back(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  // Every reply is made: its first bytes came, or its connection ended
  // making way for another.
  for (int fd : readers) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "a reply was never made";
    char few[16];
    (void)::recv(fd, few, sizeof few, 0);
  }
  EXPECT_LE(budget.peak(), kBudget);
  EXPECT_GE(budget.held(), kBudget / 2) << "the stalled readers hold their replies";

  // One fresh request for each loop the server runs, each on a new connection.
  for (int i = 0; i < 8; ++i) {
    httplib::Client client = kstest::loopbackClient(port);
    client.set_read_timeout(30, 0);
    auto fresh = client.Post("/fresh", "", "text/plain");
    ASSERT_TRUE(fresh) << "request " << i << ": " << httplib::to_string(fresh.error());
    EXPECT_EQ(fresh->body, "fresh");
  }
  EXPECT_GE(budget.held(), kBudget / 2) << "the readers stood stalled meanwhile";

  for (int fd : readers) ::close(fd);
  readers.clear();
  EXPECT_TRUE(waitFor([&] { return budget.held() == 0; }, 30)) << budget.held();
}

// A reader that stops taking its reply for the write bound loses it: the
// connection ends and the reply's memory comes back, though the reader
// never closes its end.
TEST_F(ServiceHttpServerTest, AReaderThatStopsReadingLosesItsReply) {
  service::ConnectionLimits limits;
  limits.io = std::chrono::milliseconds(300);
  limits.idle = std::chrono::minutes(10);
  constexpr size_t kReply = 8u << 20;  // past what the system's socket buffers take
  service::ReplyBudget budget(4 * kReply);
  std::mutex mutex;
  std::vector<std::string> log;
  service::HttpServer server(limits, "{}", [&](const std::string& line) {
    std::lock_guard lock(mutex);
    log.push_back(line);
  });
  server.Post("/page", [&](const httplib::Request&, httplib::Response& res) {
    if (!budget.begin(kReply)) return;
    res.set_content(std::string(kReply, 'p'), "text/plain");
  });
  const int port = server.bindToAnyPort("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listening([&] { server.listen_after_bind(); });
  const int reader = narrowConnection(port);
  struct Finally {
    std::function<void()> f;
    ~Finally() { f(); }
  } finally{[&] {
    ::close(reader);
    server.shutdown();
    if (listening.joinable()) listening.join();
  }};

  const std::string request = "POST /page HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
  ASSERT_EQ(::send(reader, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  pollfd p{reader, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60000), 1) << "the reply was never made";
  char few[16];
  ASSERT_GT(::recv(reader, few, sizeof few, 0), 0);
  EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; }, 60)) << "the stalled reader kept its reply";
  EXPECT_EQ(budget.held(), 0u);
  std::lock_guard lock(mutex);
  EXPECT_NE(std::find(log.begin(), log.end(), "reply given up: its reader stopped reading"), log.end());
}

}  // namespace
