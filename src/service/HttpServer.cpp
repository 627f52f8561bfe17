#include "service/HttpServer.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

// A thread per job, kept for the next job a while after its connection
// closes; at `max` threads further jobs wait for one to come free.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t max) : max_(max < 1 ? 1 : max) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    reap();
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < max_) {
      threads_.emplace_back();
      auto self = std::prev(threads_.end());
      *self = std::thread([this, self] { work(self); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    std::list<std::thread> all;
    {
      std::lock_guard lock(mutex_);
      all.splice(all.end(), threads_);
      all.splice(all.end(), finished_);
    }
    for (auto& t : all)
      if (t.joinable()) t.join();
  }

 private:
  using Slot = std::list<std::thread>::iterator;

  void work(Slot self) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woken = wake_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (jobs_.empty()) {
        if (stopping_ || !woken) break;
        continue;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
    // Idle too long: hand our thread object over to be joined.
    if (!stopping_) finished_.splice(finished_.end(), threads_, self);
  }

  void reap() {
    for (auto& t : finished_) t.join();
    finished_.clear();
  }

  const size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_, finished_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

int remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// True when `fd` is ready before the deadline and `stop` (when given) is not.
bool waitFor(int fd, short events, Clock::time_point deadline, int stop = -1) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    const int n = ::poll(p, stop >= 0 ? 2 : 1, remaining(deadline));
    if (n > 0) return p[0].revents != 0 && (stop < 0 || p[1].revents == 0);
    if (n == 0 || errno != EINTR) return false;
  }
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(serv);
  }
}

enum class Head { ready, closed, tooLarge, late, bareLineFeed };

// The library reads no longer line (it answers 400 past it).
constexpr size_t kMaxLineBytes = 8192;
// Reply bytes gathered before they are sent.
constexpr size_t kGathered = 16384;
// What a closing connection reads and drops; a body refused for its
// announced length is dropped whole, up to a bound, so its client, which
// sends it before reading, reads the refusal.
constexpr size_t kDropped = 1u << 20;
constexpr size_t kMaxDropped = 64u << 20;

// One accepted socket as the library's stream: the head of each request is
// read ahead into a buffer of our own, the rest straight from the socket.
class Connection : public httplib::Stream {
 public:
  Connection(int fd, const ConnectionLimits& limits, int stop) : fd_(fd), stop_(stop), limits_(limits) {}

  // Waits for the next request's head; a stop of the server ends the wait.
  Head readHead() {
    compact();
    size_t lines = 0;
    Clock::time_point deadline = Clock::now() + limits_.idle;
    bool started = pos_ < buffer_.size();
    if (started) deadline = Clock::now() + limits_.head;
    size_t scanned = pos_, lineStart = pos_;
    for (;;) {
      // The head ends at the empty line; count lines on the way.
      for (; scanned < buffer_.size(); ++scanned) {
        if (scanned - pos_ >= limits_.maxHeadBytes || scanned - lineStart >= kMaxLineBytes) return Head::tooLarge;
        if (buffer_[scanned] != '\n') continue;
        // Lines end with CRLF; a bare LF is refused at once rather than
        // left waiting for an end of head that never comes.
        if (scanned == pos_ || buffer_[scanned - 1] != '\r') return Head::bareLineFeed;
        if (scanned >= pos_ + 3 && buffer_[scanned - 2] == '\n') {
          requestDeadline_ = Clock::now() + limits_.request;
          bodyBytes_ = 0;
          headEnd_ = scanned + 1;
          replyStatus_ = 0;
          return Head::ready;
        }
        lineStart = scanned + 1;
        if (++lines > limits_.maxHeaderLines + 1) return Head::tooLarge;  // the request line and the headers
      }
      if (!waitFor(fd_, POLLIN, deadline, stop_)) return started ? Head::late : Head::closed;
      const size_t have = buffer_.size();
      buffer_.resize(have + 4096);
      const ssize_t n = ::recv(fd_, buffer_.data() + have, 4096, 0);
      buffer_.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return started ? Head::late : Head::closed;
      if (!started) {
        started = true;
        deadline = Clock::now() + limits_.head;
      }
    }
  }

  // Body bytes read for the current request beyond its head.
  size_t bodyBytes() const { return bodyBytes_; }
  // The head readHead() found, up to its empty line.
  std::string_view head() const { return std::string_view(buffer_).substr(pos_, headEnd_ - pos_); }
  // The status of the current request's final reply, 0 before it is written.
  int replyStatus() const { return replyStatus_; }
  // Requests this connection will still serve after the current one.
  void setRequestsLeft(size_t left) { requestsLeft_ = left; }

  // A refusal ends the connection.
  void refuse(int status, const char* reason, const std::string& body, const std::string& headers = {},
              size_t drop = kDropped) {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                        "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n" + headers +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    write(reply.data(), reply.size());
    flush();
    linger(drop);
  }

  // Ends a connection the server closes: what the client still sends is read
  // and dropped for a moment, so a client still writing a refused body reads
  // the reply instead of a reset.
  void linger(size_t drop = kDropped) {
    ::shutdown(fd_, SHUT_WR);
    buffer_.clear();
    buffer_.shrink_to_fit();
    char sink[16384];
    const auto end = Clock::now() + limits_.request;
    size_t dropped = 0;
    while (dropped < drop && waitFor(fd_, POLLIN, std::min(end, Clock::now() + std::chrono::milliseconds(500)))) {
      const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n <= 0) break;
      dropped += static_cast<size_t>(n);
    }
  }

  bool is_readable() const override {
    if (pos_ < buffer_.size()) return true;
    return const_cast<Connection*>(this)->flush() &&
           waitFor(fd_, POLLIN, std::min(Clock::now() + limits_.io, requestDeadline_));
  }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, Clock::now() + limits_.io); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < buffer_.size()) {
      const size_t n = std::min(size, buffer_.size() - pos_);
      std::memcpy(ptr, buffer_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    // What was written before (an interim "100 Continue") goes out first.
    if (!flush()) return -1;
    const auto deadline = std::min(Clock::now() + limits_.io, requestDeadline_);
    for (;;) {
      if (!waitFor(fd_, POLLIN, deadline)) return -1;
      const ssize_t n = ::recv(fd_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) bodyBytes_ += static_cast<size_t>(n);
      return n;
    }
  }

  // A reply's head and body are written apart: gathered here and sent
  // together (one segment, one wake-up of the client) by flush().
  ssize_t write(const char* ptr, size_t size) override {
    if (replyStatus_ == 0 && size > 12 && std::memcmp(ptr, "HTTP/1.1 ", 9) == 0) {
      // The library writes a reply's head in one piece.
      const int status = std::atoi(std::string(ptr + 9, 3).c_str());
      if (status >= 200) {
        replyStatus_ = status;
        std::string head = amendHead(std::string(ptr, size));
        return gather(head.data(), head.size()) < 0 ? -1 : static_cast<ssize_t>(size);
      }
    }
    return gather(ptr, size);
  }

  ssize_t gather(const char* ptr, size_t size) {
    if (out_.size() + size <= kGathered) {
      out_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!flush()) return -1;
    if (size <= kGathered) {
      out_.assign(ptr, size);
      return static_cast<ssize_t>(size);
    }
    return send(ptr, size);
  }

  // Sends what was gathered; false when the connection failed.
  bool flush() {
    if (out_.empty()) return true;
    const bool ok = send(out_.data(), out_.size()) == static_cast<ssize_t>(out_.size());
    out_.clear();
    return ok;
  }

  ssize_t send(const char* ptr, size_t size) {
    size_t sent = 0;
    const auto deadline = Clock::now() + limits_.io;
    while (sent < size) {
      // The socket buffer nearly always has room: wait only when it has none.
      const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!waitFor(fd_, POLLOUT, deadline)) return sent ? static_cast<ssize_t>(sent) : -1;
        continue;
      }
      if (n <= 0) return sent ? static_cast<ssize_t>(sent) : -1;
      sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(sent);
  }

  // Asked for each request: looked up once per connection.
  void get_remote_ip_and_port(std::string& ip, int& port) const override { remote_.get(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { local_.get(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // A refusal closes the connection, and says so; a reply on a connection
  // kept open tells how many more requests it takes.
  std::string amendHead(std::string head) const {
    const size_t at = head.find("\r\nKeep-Alive: ");
    if (at == std::string::npos) return head;
    const size_t end = head.find("\r\n", at + 2);
    if (replyStatus_ >= 400) return head.replace(at + 2, end - at - 2, "Connection: close");
    const size_t max = head.find("max=", at);
    if (max != std::string::npos && max < end) head.replace(max + 4, end - max - 4, std::to_string(requestsLeft_));
    return head;
  }

  void compact() {
    if (pos_ == buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
    } else if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    // A head that grew the buffer gives the memory back.
    if (buffer_.capacity() > 65536 && buffer_.size() < 4096) buffer_.shrink_to_fit();
  }

  struct Address {
    bool known = false;
    std::string ip;
    int port = 0;
    void get(int fd, bool peer, std::string& toIp, int& toPort) {
      if (!known) addressOf(fd, peer, ip, port), known = true;
      toIp = ip;
      toPort = port;
    }
  };

  int fd_;
  int stop_;
  const ConnectionLimits& limits_;
  mutable Address remote_, local_;
  std::string buffer_;
  std::string out_;  // written, not yet sent
  size_t pos_ = 0;
  size_t bodyBytes_ = 0;
  size_t headEnd_ = 0;
  size_t requestsLeft_ = 0;
  int replyStatus_ = -1;
  Clock::time_point requestDeadline_ = Clock::time_point::max();
};

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Framing inspectHead(std::string_view head, size_t maxBody) {
  Framing f;
  auto malformed = [&f](std::string why) {
    f.verdict = Framing::Verdict::malformed;
    f.why = std::move(why);
    return f;
  };
  bool hasLength = false, hasCoding = false;
  size_t start = head.find("\r\n");
  while (start != std::string_view::npos && start + 2 < head.size()) {
    start += 2;
    const size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
    start = end;
    if (line.empty()) break;
    // A folded line or a space before the colon could be read two ways.
    if (line.front() == ' ' || line.front() == '\t') return malformed("a folded header line");
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return malformed("a header line without a colon");
    const std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
    if (name.empty() || name.back() == ' ' || name.back() == '\t') return malformed("white space before a colon");
    if (sameText(name, "Transfer-Encoding")) {
      if (hasCoding || !sameText(value, "chunked")) return malformed("a transfer coding other than chunked");
      hasCoding = true;
    } else if (sameText(name, "Content-Length")) {
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return malformed("a malformed length");
      const size_t length = std::stoull(std::string(value));
      if (hasLength && length != f.length) return malformed("two different lengths");
      hasLength = true;
      f.length = length;
    }
  }
  if (hasCoding && hasLength) return malformed("both a length and a transfer coding");
  f.chunked = hasCoding;
  if (f.length > maxBody) {
    f.verdict = Framing::Verdict::tooLarge;
    f.why = "announced body past the cap";
  }
  return f;
}

HttpServer::HttpServer(ConnectionLimits limits, std::string refusal, std::function<void(const std::string&)> log)
    : limits_(limits),
      refusal_(std::move(refusal)),
      log_(std::move(log)),
      stopSignal_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  const size_t threads = limits_.maxConnections;
  new_task_queue = [threads] { return new ConnectionThreads(threads); };
  // What the Keep-Alive header of each reply says.
  set_keep_alive_max_count(limits_.requestsPerConnection);
  set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count()));
  set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listening_ = sock;
  });
}

HttpServer::~HttpServer() {
  if (stopSignal_ >= 0) ::close(stopSignal_);
}

void HttpServer::shutdown() {
  const uint64_t one = 1;
  if (stopSignal_ >= 0 && ::write(stopSignal_, &one, sizeof one) < 0) {
    // Full counter: it is readable, which is all the waits look at.
  }
  stop();
}

void HttpServer::widenBacklog() {
  // The library listens with a backlog of 5: a burst of clients would be
  // turned away before the accept loop sees them.
  if (listening_ >= 0) ::listen(listening_, SOMAXCONN);
}

void HttpServer::rearm() {
  uint64_t count = 0;
  if (stopSignal_ >= 0 && ::read(stopSignal_, &count, sizeof count) < 0) {
    // Not signalled: nothing to clear.
  }
}

int HttpServer::bindToAnyPort(const std::string& host) {
  rearm();
  const int port = bind_to_any_port(host);
  if (port > 0) widenBacklog();
  return port;
}

bool HttpServer::bindToPort(const std::string& host, int port) {
  rearm();
  const bool ok = bind_to_port(host, port);
  if (ok) widenBacklog();
  return ok;
}

bool HttpServer::hold(size_t bytes) {
  size_t held = held_.load();
  do {
    if (bytes > limits_.bodyBudget - std::min(held, limits_.bodyBudget)) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

void HttpServer::release(size_t bytes) { held_ -= bytes; }

bool HttpServer::process_and_close_socket(socket_t sock) {
  ++open_;
  int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  bool served = false;
  {
    Connection connection(sock, limits_, stopSignal_);
    for (size_t count = 0; count < limits_.requestsPerConnection && is_running(); ++count) {
      const Head head = connection.readHead();
      if (head == Head::closed) break;
      if (head == Head::bareLineFeed) {
        connection.refuse(400, "Bad Request", refusal_);
        if (log_) log_("request refused: a line of its head ends in a bare LF");
        break;
      }
      if (head != Head::ready) {
        const bool large = head == Head::tooLarge;
        connection.refuse(large ? 431 : 408, large ? "Request Header Fields Too Large" : "Request Timeout", refusal_);
        if (log_) log_(large ? "request head too large" : "request head too slow");
        break;
      }
      const Framing framing = inspectHead(connection.head(), limits_.maxBodyBytes);
      if (framing.verdict != Framing::Verdict::ok) {
        const bool large = framing.verdict == Framing::Verdict::tooLarge;
        connection.refuse(large ? 413 : 400, large ? "Payload Too Large" : "Bad Request", refusal_, {},
                          large ? std::min(framing.length, kMaxDropped) : kDropped);
        if (log_) log_("request refused: " + framing.why);
        break;
      }
      // A chunked body names no length: it may take the whole cap.
      const size_t body = framing.chunked ? limits_.maxBodyBytes : framing.length;
      if (!hold(body)) {
        connection.refuse(503, "Service Unavailable", refusal_, "Retry-After: 1\r\n", std::min(body, kMaxDropped));
        if (log_) log_("request refused: the memory for bodies being received is taken");
        break;
      }
      bool closed = false;
      connection.setRequestsLeft(limits_.requestsPerConnection - count - 1);
      served = process_request(connection, count + 1 == limits_.requestsPerConnection, closed, nullptr);
      release(body);
      // The reply goes out whether the request was served or refused.
      if (!connection.flush()) served = false;
      // What follows a refused request is not read as one.
      if (connection.replyStatus() >= 400) closed = true;
      // A large body leaves its memory with the allocator; give it back.
      if (connection.bodyBytes() > (1u << 20)) ::malloc_trim(0);
      if (!served || closed) {
        connection.linger();
        break;
      }
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  --open_;
  return served;
}

}  // namespace service
