#pragma once
// cpp-httplib's request handling behind a connection layer of our own: every
// connection has a thread of its own (threads come and go with connections,
// up to a bound), so idle and slow connections hold no worker another
// client needs; a request's head is read in full before the library parses
// it, refused past a size or line count with 431, and a head that does not
// arrive in time ends the connection; the listen backlog is the system's.
// A head is framed as RFC 9112 says or refused before its body is read:
// lengths past the cap (413, before any "100 Continue"), bodies past the
// memory shared by all bodies being received (503), and ambiguous framing
// (400). Every refusal closes the connection.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace service {

struct ConnectionLimits {
  size_t maxConnections = 512;               // open at once; more wait to be accepted
  size_t maxHeadBytes = 16384;               // request line and headers together
  size_t maxHeaderLines = 64;                // header lines of one request
  std::chrono::milliseconds idle{5000};      // a kept-alive connection waits this long for a request
  std::chrono::milliseconds head{5000};      // from a request's first byte to the end of its head
  std::chrono::milliseconds io{5000};        // one read or write of the body or the reply
  std::chrono::milliseconds request{30000};  // from the end of the head to the last byte of the body
  size_t requestsPerConnection = 1000;
  size_t maxBodyBytes = 8 * 1024 * 1024;  // one request's body
  size_t bodyBudget = 128 * 1024 * 1024;  // bodies being received on all connections together
};

// How a request head frames its body.
struct Framing {
  enum class Verdict { ok, malformed, tooLarge } verdict = Verdict::ok;
  size_t length = 0;  // the announced length, 0 when none
  bool chunked = false;
  std::string why;  // for the log when not ok
};
// Reads the framing headers of a complete head (request line included).
Framing inspectHead(std::string_view head, size_t maxBody);

class HttpServer : public httplib::Server {
 public:
  // `refusal` is the reply body of a refused head; `log` hears each refusal.
  HttpServer(ConnectionLimits limits, std::string refusal, std::function<void(const std::string&)> log);
  ~HttpServer() override;

  // Stops accepting and ends every connection waiting for a request; the
  // requests under way finish first.
  void shutdown();

  // As the library's, then widens the listen backlog to the system's limit.
  int bindToAnyPort(const std::string& host);
  bool bindToPort(const std::string& host, int port);

  size_t openConnections() const { return open_.load(); }
  // Body bytes set aside for requests being received.
  size_t bodyBytesHeld() const { return held_.load(); }

 private:
  bool process_and_close_socket(socket_t sock) override;
  void widenBacklog();
  void rearm();
  bool hold(size_t bytes);
  void release(size_t bytes);

  ConnectionLimits limits_;
  std::string refusal_;
  std::function<void(const std::string&)> log_;
  std::atomic<int> listening_{-1};
  std::atomic<size_t> open_{0};
  std::atomic<size_t> held_{0};
  int stopSignal_;
};

}  // namespace service
