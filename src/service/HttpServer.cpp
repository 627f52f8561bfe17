#include "service/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kit/foundation/url.h"
#include "service/ReplyBudget.h"

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string clientOf(const std::string& address) {
  in6_addr v6{};
  if (address.find(':') == std::string::npos || ::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  char text[INET6_ADDRSTRLEN];
  if (IN6_IS_ADDR_V4MAPPED(&v6))
    return ::inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text) ? std::string(text) : address;
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
  return ::inet_ntop(AF_INET6, &v6, text, sizeof text) ? std::string(text) + "/64" : address;
}

namespace {

// Whether the client of a request being answered has gone. The end of its
// input is not enough: a client may shut its sending side once its request
// is out and still read the reply. An HTTP/1.1 client is then sent one
// interim reply, which every HTTP/1.1 client reads past: a client that
// closed its socket answers it with a reset, seen at the next look. HTTP/1.0
// has no interim replies: its end of input is taken as gone.
bool clientGone(int fd, bool http10, bool& probed) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) != 1) return false;
  if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  if ((p.revents & POLLRDHUP) == 0) return false;
  if (http10) return true;
  if (!probed) {
    probed = true;
    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (::send(fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
        errno != EWOULDBLOCK)
      return true;
  }
  return false;
}

// The connection whose request this thread is answering, for clientLeft().
thread_local int answering = -1;
thread_local bool answeringHttp10 = false, answeringProbed = false;
// The same for holdMore().
thread_local ServerConnection* answeringConnection = nullptr;
thread_local HttpServer* answeringServer = nullptr;

// The library's accept loop hands each socket straight to ours.
class Inline : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

int remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// True when `fd` is ready before the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining(deadline));
    if (n > 0) return true;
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

// The library reads no longer line (it answers 400 past it).
constexpr size_t kMaxLineBytes = 8192;
// What a worker waiting for a connection's next request reads at once.
constexpr size_t kNextRead = 16384;
constexpr size_t kReadChunk = 65536;
// A chunk-size line and the trailer fields of a chunked body.
constexpr size_t kMaxChunkLine = 1024;
constexpr size_t kMaxTrailer = 8192;
// What a closing connection reads and drops, and how long it waits for more.
constexpr size_t kDropped = 1u << 20;
constexpr size_t kMaxDropped = 64u << 20;
// One client address may take this fraction of the connections and of the
// body budget: a few clients cannot shut out the rest.
constexpr size_t kPeerShare = 8;
// How long a worker that answered a request waits for the connection's
// next one before giving it back to its loop: a client's turn between a
// reply and its next request, on a busy machine.
constexpr int kNextRequestMs = 20;
// How many reads a worker makes for the rest of a request before the loop
// takes over: a client that trickles holds a worker this long at most.
constexpr int kNextReads = 8;
// A reply past this gives its memory back to the system once sent.
constexpr size_t kLargeReply = 1u << 20;
constexpr std::chrono::milliseconds kLinger{500};

// Sends all of `size` bytes of a short reply on a non-blocking socket,
// waiting for room up to `io` at a time; what was sent, or -1 when nothing
// could be.
ssize_t sendAll(int fd, const char* ptr, size_t size, std::chrono::milliseconds io) {
  size_t sent = 0;
  auto deadline = Clock::now() + io;
  while (sent < size) {
    const ssize_t n = ::send(fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) break;
      continue;
    }
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
    deadline = Clock::now() + io;
  }
  return sent ? static_cast<ssize_t>(sent) : -1;
}

std::string refusalReply(int status, const char* reason, const std::string& body, const std::string& headers = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The path a request's head names, escapes decoded, without its query.
std::string requestPath(std::string_view head) {
  const size_t start = head.find(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = head.find_first_of(" ?#", start + 1);
  if (end == std::string_view::npos) return {};
  return kit::percentDecode(head.substr(start + 1, end - start - 1)).value_or(std::string());
}

bool tokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// What may follow a chunk size (RFC 9112, 7.1.1): extensions, each
// `;name` or `;name=value` (a token or a quoted string), white space around.
bool chunkExtensions(std::string_view s) {
  size_t i = 0;
  auto space = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  auto token = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] != '\0' && tokenChar(s[i])) ++i;
    return i > from;
  };
  for (;;) {
    space();
    if (i == s.size()) return true;
    if (s[i++] != ';') return false;
    space();
    if (!token()) return false;
    space();
    if (i == s.size() || s[i] != '=') continue;
    ++i;
    space();
    if (i < s.size() && s[i] == '"') {
      for (++i;; ++i) {
        if (i >= s.size() || s[i] == '\r' || s[i] == '\n') return false;
        if (s[i] == '"') break;
        if (s[i] == '\\') ++i;
      }
      ++i;
    } else if (!token()) {
      return false;
    }
  }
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
  // A CR is only ever the first half of a line end.
  for (size_t cr = head.find('\r'); cr != std::string_view::npos; cr = head.find('\r', cr + 1))
    if (cr + 1 >= head.size() || head[cr + 1] != '\n') return malformed("a bare CR in the head");
  // A NUL would cut a value short wherever it is read as C text (RFC 9110, 5.5).
  if (head.find('\0') != std::string_view::npos) return malformed("a NUL in the head");
  const std::string_view requestLine = head.substr(0, head.find("\r\n"));
  f.http10 = requestLine.size() > 9 && requestLine.substr(requestLine.size() - 9) == " HTTP/1.0";
  bool hasLength = false, hasCoding = false;
  size_t hosts = 0;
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
    } else if (sameText(name, "Expect")) {
      f.expectsContinue = sameText(value, "100-continue");
    } else if (sameText(name, "Host")) {
      ++hosts;
    } else if (sameText(name, "Connection")) {
      // A list of options: "close" anywhere in it closes.
      for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const std::string_view option = trimmed(value.substr(at, comma - at));
        f.close = f.close || sameText(option, "close");
        f.keepAlive = f.keepAlive || sameText(option, "keep-alive");
        at = comma + 1;
      }
    }
  }
  if (hasCoding && hasLength) return malformed("both a length and a transfer coding");
  // HTTP/1.0 has no transfer codings: its framing cannot be trusted.
  if (hasCoding && f.http10) return malformed("a transfer coding in an HTTP/1.0 request");
  f.keepAlive = f.keepAlive && !f.close;
  // HTTP/1.1 asks for exactly one Host; more than one is refused in any version.
  if (hosts > 1 || (hosts == 0 && !f.http10)) return malformed(hosts ? "two Host headers" : "no Host header");
  f.chunked = hasCoding;
  if (f.length > maxBody) {
    f.verdict = Framing::Verdict::tooLarge;
    f.why = "announced body past the cap";
  }
  return f;
}

// One connection: read by the event loop until a whole request is in, then
// handed to a worker, which answers it and gives the socket back to the
// loop's watch. The socket is watched only while the loop owns the connection
// (one event at a time).
struct ServerConnection {
  enum class Phase { idle, head, body, busy, writing, draining };
  int fd = -1;
  std::atomic<Phase> phase = Phase::idle;  // busy while a worker has it
  // Held by a worker while it sets the socket watched again, and by the loop
  // while it closes the socket.
  std::mutex watched;
  Clock::time_point deadline;
  std::string in;  // read, not yet taken
  size_t scanned = 0, lineStart = 0, lines = 0;
  size_t blank = 0;  // bytes of empty lines passed over before the request line
  size_t served = 0;
  size_t dropped = 0, dropLimit = 0;  // while draining
  Clock::time_point drainEnd;
  // The request being read.
  std::string head, body;
  Framing framing;
  // Of the body budget, grown as the body arrives: guarded by the server's
  // lock, as a newer body on another loop may take it.
  size_t held = 0;
  // Of the budget beyond the body's bytes, for what reading it takes
  // (holdMore): not counted in the client's share.
  size_t charged = 0;
  // Among the bodies holding budget, by their last byte (the server's list).
  ServerConnection *older = nullptr, *newer = nullptr;
  bool listed = false;
  std::atomic<bool> madeWay{false};  // its budget went to a newer body: the loop ends it
  Clock::time_point bodyEnd;         // the whole body's deadline
  size_t limit = 0;                  // what the body may take: its length, or the cap when chunked
  // Chunked bodies: the state of the decoder.
  enum class Chunk { size, data, dataEnd, trailer } chunk = Chunk::size;
  size_t chunkLeft = 0, trailerBytes = 0;
  bool close = false;                   // set by the worker: end the connection
  std::atomic<bool> withWorker{false};  // a worker has it: its loop leaves it alone
  // The client's address, taken on admission; the local one looked up once.
  std::string remoteIp, localIp;
  int remotePort = 0, localPort = 0;
  bool localKnown = false;
  // The last time bytes came in or a request was answered: at the cap the
  // connection furthest behind makes way.
  Clock::time_point progress;
  // The reply the loop writes as its reader takes it, from `outAt` on, and
  // its share of the memory of replies.
  std::string out;
  size_t outAt = 0;
  std::unique_ptr<ReplyShare> share;
  uint64_t parkOrder = 0;  // its place among the requests parked for room
};

namespace {

// The whole request as the library's stream: read from memory, the reply
// written to the socket.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(ServerConnection& c, size_t requestsLeft) : c_(c), requestsLeft_(requestsLeft) {}

  bool is_readable() const override { return at_ < c_.head.size() + c_.body.size(); }
  // Replies are gathered whole and written as their reader takes them.
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    const std::string& from = at_ < c_.head.size() ? c_.head : c_.body;
    const size_t offset = at_ < c_.head.size() ? at_ : at_ - c_.head.size();
    const size_t n = std::min(size, from.size() - std::min(offset, from.size()));
    std::memcpy(ptr, from.data() + offset, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (replyStatus_ == 0 && size > 12 && std::memcmp(ptr, "HTTP/1.1 ", 9) == 0) {
      // The library writes a reply's head in one piece.
      const int status = std::atoi(std::string(ptr + 9, 3).c_str());
      if (status >= 200) {
        replyStatus_ = status;
        std::string head = amendHead(std::string(ptr, size));
        // The body follows: room for it at once, not grown by doubling.
        if (const size_t at = head.find("\r\nContent-Length: "); at != std::string::npos)
          out_.reserve(head.size() + std::strtoull(head.c_str() + at + 18, nullptr, 10));
        out_ += head;
        return static_cast<ssize_t>(size);
      }
    }
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  // The whole reply.
  std::string taken() { return std::move(out_); }
  int replyStatus() const { return replyStatus_; }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.remoteIp;
    port = c_.remotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    known();
    ip = c_.localIp;
    port = c_.localPort;
  }
  socket_t socket() const override { return c_.fd; }

 private:
  void known() const {
    if (c_.localKnown) return;
    addressOf(c_.fd, false, c_.localIp, c_.localPort);
    c_.localKnown = true;
  }

  // A refusal closes the connection, and says so; a reply on a connection
  // kept open tells how many more requests it takes.
  // HTTP/1.0 is kept only when it asked to be, and is told so.
  std::string amendHead(std::string head) const {
    const size_t at = head.find("\r\nKeep-Alive: ");
    if (at == std::string::npos) return head;
    const size_t end = head.find("\r\n", at + 2);
    if (replyStatus_ >= 400 || c_.framing.close || (c_.framing.http10 && !c_.framing.keepAlive))
      return head.replace(at + 2, end - at - 2, "Connection: close");
    // The count is replaced before anything is inserted ahead of it.
    const size_t max = head.find("max=", at);
    if (max != std::string::npos && max < end) head.replace(max + 4, end - max - 4, std::to_string(requestsLeft_));
    if (c_.framing.http10) head.insert(at + 2, "Connection: keep-alive\r\n");
    return head;
  }

  ServerConnection& c_;
  size_t requestsLeft_;
  size_t at_ = 0;
  std::string out_;
  int replyStatus_ = 0;
};

}  // namespace

// A thread per job, kept for the next job a while after it ends; at `max`
// threads further jobs wait for one to come free.
class HttpServer::Workers : public httplib::TaskQueue {
 public:
  explicit Workers(size_t max) : max_(max < 1 ? 1 : max) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    reap();
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < max_) {
      try {
        startPooled(threads_, [this](Slot self) { work(self); });
      } catch (...) {
        // No thread could be started: the job waits for a thread there is,
        // or is not taken when there is none.
        if (threads_.empty()) {
          jobs_.pop_back();
          throw;
        }
        wake_.notify_one();
      }
      return;
    }
    // Woken after the lock is let go, so the worker does not wake only to
    // wait for it.
    lock.unlock();
    wake_.notify_one();
  }

  // No job waits, and one that comes finds a thread free or a new one: a
  // thread may wait on a connection a while.
  bool spare() {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && (idle_ > 0 || threads_.size() < max_);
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
      // A job ends its own failures (answer()); one that escapes ends the
      // job, never the thread and the service with it.
      try {
        job();
      } catch (...) {
      }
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

// One thread waits on every connection at once (epoll): idle and slow
// connections cost a buffer, not a thread. Whole requests go to the workers.
struct HttpServer::Loop {
  Loop(HttpServer& server, size_t share)
      : server(server),
        limits(server.limits_),
        cap(std::max<size_t>(1, limits.maxConnections / share)),
        epoll(::epoll_create1(EPOLL_CLOEXEC)),
        wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        workers(std::max<size_t>(8, limits.workers / share)) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &ev);
    thread = std::thread([this] { run(); });
  }

  ~Loop() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
      stoppingNow = true;
    }
    signal();
    if (thread.joinable()) thread.join();
    workers.shutdown();
    ::close(epoll);
    ::close(wake);
  }

  void signal() {
    const uint64_t one = 1;
    if (::write(wake, &one, sizeof one) < 0) {
      // A full counter is still readable, which is all the loop looks at.
    }
  }

  // From the accept thread. With no memory to queue it, the newcomer is
  // let go, as the loop would.
  void add(int fd) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        try {
          incoming.push_back(fd);
          fd = -1;
        } catch (const std::bad_alloc&) {
        }
      }
    }
    if (fd >= 0) ::close(fd);
    else signal();
  }

  // From a worker, when its request is answered: a connection kept open with
  // nothing more to take is watched again at once, without waking the loop.
  void done(ServerConnection& c) {
    if (c.close || !c.in.empty() || stoppingNow || c.phase == ServerConnection::Phase::writing) return giveBack(&c);
    release(c);
    c.progress = Clock::now();
    c.deadline = c.progress + limits.idle;
    {
      std::lock_guard lock(c.watched);
      c.phase = ServerConnection::Phase::idle;
      c.withWorker = false;
      rewatch(c);
    }
    --busy;
  }

  void giveBack(ServerConnection* c) {
    {
      std::lock_guard lock(mutex);
      returned.push_back(c);
    }
    signal();
  }

  // Whether a request of `c`'s has been read, whole or in part, and not
  // answered.
  static bool midRequest(const ServerConnection& c) {
    const auto phase = c.phase.load();
    return phase == ServerConnection::Phase::head || phase == ServerConnection::Phase::body ||
           phase == ServerConnection::Phase::busy;
  }

  // Runs a step of `c`'s; one that fails for want of memory ends the
  // connection, a request read whole or in part told so. Nothing here
  // allocates.
  template <class Step>
  void guarded(ServerConnection& c, const Step& step) {
    try {
      step();
    } catch (...) {
      if (ended || c.withWorker) return;  // gone already, or a worker's
      if (midRequest(c)) server.failed(c);
      end(c);
    }
  }

  void run() {
    std::vector<epoll_event> events(256);
    auto lastSweep = Clock::now();
    for (;;) {
      const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 50);
      for (int i = 0; i < n; ++i) {
        auto* c = static_cast<ServerConnection*>(events[i].data.ptr);
        if (!c) {
          uint64_t count;
          if (::read(wake, &count, sizeof count) < 0) {
            // Nothing was signalled.
          }
          continue;
        }
        if (c->withWorker || c->phase == ServerConnection::Phase::busy) continue;
        ended = false;
        guarded(*c, [&] {
          readFrom(*c);
          if (!ended && c->phase != ServerConnection::Phase::busy) rewatch(*c);
        });
      }
      bool stop;
      accepted.clear();
      back.clear();
      {
        std::lock_guard lock(mutex);
        accepted.swap(incoming);
        back.swap(returned);
        stop = stopping;
      }
      for (int fd : accepted) {
        try {
          admit(fd);
        } catch (...) {
          // No memory to take it in: the newcomer is let go.
          if (!conns.count(fd)) ::close(fd);
        }
      }
      for (ServerConnection* c : back) {
        ended = false;
        guarded(*c, [&] { resume(*c); });
      }
      const auto now = Clock::now();
      if (now - lastSweep >= std::chrono::milliseconds(50) || stop) {
        lastSweep = now;
        try {
          sweep(now, stop);
        } catch (...) {
          // Tried again at the next sweep.
        }
      }
      if (stop && busy == 0 && std::none_of(conns.begin(), conns.end(), [](const auto& c) {
            return c.second->phase == ServerConnection::Phase::writing;
          }))
        break;
    }
    for (auto& [fd, c] : conns) end(*c, false);
    conns.clear();
  }

  void admit(int fd) {
    std::string ip;
    int port = 0;
    addressOf(fd, true, ip, port);
    ip = clientOf(ip);
    // A client at its share of the connections makes way among its own; at
    // the cap, the connection furthest behind makes way, whoever holds it.
    const auto mine = peerConnections.find(ip);
    const bool peerFull = mine != peerConnections.end() && mine->second >= std::max<size_t>(1, cap / kPeerShare);
    if (peerFull ? !makeRoom(&ip) : conns.size() >= cap && !makeRoom(nullptr)) {
      // Every connection is at work: the newcomer is told to come back.
      const std::string reply = refusalReply(503, "Service Unavailable", server.refusal_, "Retry-After: 1\r\n");
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      server.log("connection refused: every connection is in use");
      return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<ServerConnection>();
    c->fd = fd;
    c->progress = Clock::now();
    c->deadline = c->progress + limits.idle;
    c->remoteIp = std::move(ip);
    c->remotePort = port;
    // Room for every connection to be given back, so a worker's giving
    // back never allocates (it may follow a failure for want of memory).
    {
      std::lock_guard lock(mutex);
      returned.reserve(conns.size() + 1);
    }
    back.reserve(conns.size() + 1);
    ServerConnection& ref = *c;
    const auto taken = conns.emplace(fd, std::move(c)).first;
    // Counted once taken in; where counting fails it is let go whole.
    try {
      ++peerConnections[ref.remoteIp];
    } catch (...) {
      conns.erase(taken);
      throw;
    }
    ++server.open_;
    watch(ref);
  }

  // The connection that has made the least progress (of `peer`'s, when
  // given) makes way: an idle or trickling one is shortened rather than a
  // newcomer left waiting. One being answered is left alone.
  bool makeRoom(const std::string* peer) {
    ServerConnection* behind = nullptr;
    for (auto& [fd, c] : conns)
      if (!c->withWorker && c->phase != ServerConnection::Phase::busy && (!peer || c->remoteIp == *peer) &&
          (!behind || c->progress < behind->progress))
        behind = c.get();
    if (!behind) return false;
    end(*behind);
    return true;
  }

  // Each event stops the watch until the connection is watched again: by the
  // loop when it waits for more, by a worker when a reply is out.
  void watch(ServerConnection& c, int op = EPOLL_CTL_ADD) {
    epoll_event ev{};
    ev.events = (c.phase == ServerConnection::Phase::writing ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
    ev.data.ptr = &c;
    ::epoll_ctl(epoll, op, c.fd, &ev);
  }
  void rewatch(ServerConnection& c) { watch(c, EPOLL_CTL_MOD); }

  void end(ServerConnection& c, bool erase = true) {
    ended = true;
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    release(c);
    if (server.replied(c)) trimLater();
    {
      // A worker still setting the watch is let finish first.
      std::lock_guard lock(c.watched);
      ::close(c.fd);
    }
    --server.open_;
    if (auto mine = peerConnections.find(c.remoteIp); mine != peerConnections.end() && --mine->second == 0)
      peerConnections.erase(mine);
    if (erase) conns.erase(c.fd);
  }

  void release(ServerConnection& c) {
    const size_t held = server.release(c);
    const bool large = held > (1u << 20) || c.body.capacity() > (1u << 20) || c.in.capacity() > (1u << 20);
    c.body = std::string();
    c.head = std::string();
    if (large) {
      c.in.shrink_to_fit();
      // A large body leaves its memory with the allocator; give it back.
      ::malloc_trim(0);
    }
  }

  // Ends the connection after a refusal: what the client still sends is read
  // and dropped for a moment, so a client still writing a refused body reads
  // the reply instead of a reset.
  // A body refused for its announced length is dropped whole (up to a
  // bound), as a client that sends it before reading would otherwise get a
  // reset instead of the refusal.
  void refuse(ServerConnection& c, int status, const char* reason, const std::string& headers = {},
              size_t drop = kDropped) {
    const std::string reply = refusalReply(status, reason, server.refusal_, headers);
    sendAll(c.fd, reply.data(), reply.size(), std::chrono::milliseconds(50));
    drain(c, drop);
  }

  void drain(ServerConnection& c, size_t drop = kDropped) {
    release(c);
    ::shutdown(c.fd, SHUT_WR);
    c.dropped = std::min(c.in.size(), drop);
    c.in = std::string();
    c.phase = ServerConnection::Phase::draining;
    c.dropLimit = drop;
    c.drainEnd = Clock::now() + limits.request;
    c.deadline = std::min(c.drainEnd, Clock::now() + kLinger);
  }

  void readFrom(ServerConnection& c) {
    if (c.phase == ServerConnection::Phase::writing) return writeTo(c);
    if (c.phase == ServerConnection::Phase::draining) {
      for (;;) {
        const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
        if (n > 0 && (c.dropped += static_cast<size_t>(n)) < c.dropLimit) {
          c.deadline = std::min(c.drainEnd, Clock::now() + kLinger);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        end(c);
        return;
      }
    }
    // Read into a buffer of the loop's: a connection keeps only what came.
    const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
    if (n > 0) {
      c.in.append(chunk.data(), static_cast<size_t>(n));
      c.progress = Clock::now();
      // A body loses its connection once its bytes stop coming for a while.
      if (c.phase == ServerConnection::Phase::body) c.deadline = std::min(c.bodyEnd, c.progress + limits.stall);
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The client is gone; a request it began is dropped with it.
      end(c);
      return;
    }
    advance(c);
  }

  // The socket has room for more of the reply being written. Once it is
  // out, requests sent meanwhile are taken in turn.
  void writeTo(ServerConnection& c) {
    if (!server.writeOut(c)) {
      if (server.replied(c)) trimLater();
      return end(c);
    }
    if (c.outAt < c.out.size()) return;
    if (server.replied(c)) trimLater();
    afterReply(c);
    if (c.phase == ServerConnection::Phase::idle) advance(c);
  }

  // A large reply left its memory with the allocator: a worker gives it
  // back to the system, once for any number of replies meanwhile.
  void trimLater() {
    if (trimming.exchange(true)) return;
    try {
      workers.enqueue([this] {
        trimming = false;
        ::malloc_trim(0);
      });
    } catch (...) {
      // No memory to queue it: given back here, as ending a connection
      // must not fail.
      trimming = false;
      ::malloc_trim(0);
    }
  }

  // Takes what was read as far as it goes: a head, a body, a whole request.
  void advance(ServerConnection& c) {
    for (;;) {
      if (c.phase == ServerConnection::Phase::idle && !c.in.empty()) {
        c.phase = ServerConnection::Phase::head;
        c.deadline = Clock::now() + limits.head;
        c.scanned = c.lineStart = c.lines = c.blank = 0;
      }
      if (c.phase == ServerConnection::Phase::head && !scanHead(c)) return;
      if (c.phase == ServerConnection::Phase::body && !readBody(c)) return;
      // Answered here: the next request may already be in.
      if (c.phase != ServerConnection::Phase::busy || !hand(c)) return;
    }
  }

  // False until the head is complete (or refused).
  bool scanHead(ServerConnection& c) {
    // Empty lines before the request line are passed over (RFC 9112, 2.2),
    // all that are in at once with one move, and count toward the head's size.
    if (c.lines == 0 && c.scanned <= 1) {
      size_t at = 0;
      while (at + 1 < c.in.size() && c.in[at] == '\r' && c.in[at + 1] == '\n') at += 2;
      if (at) {
        c.blank += at;
        c.in.erase(0, at);
        c.scanned = 0;
      }
    }
    for (; c.scanned < c.in.size(); ++c.scanned) {
      if (c.blank + c.scanned >= limits.maxHeadBytes || c.scanned - c.lineStart >= kMaxLineBytes ||
          c.lines > limits.maxHeaderLines + 1) {
        refuse(c, 431, "Request Header Fields Too Large");
        server.log("request head too large");
        return false;
      }
      if (c.in[c.scanned] != '\n') continue;
      // Lines end with CRLF; a bare LF is refused at once rather than left
      // waiting for an end of head that never comes.
      if (c.scanned == 0 || c.in[c.scanned - 1] != '\r') {
        refuse(c, 400, "Bad Request");
        server.log("request refused: a line of its head ends in a bare LF");
        return false;
      }
      if (c.scanned >= 3 && c.in[c.scanned - 2] == '\n') return startBody(c, c.scanned + 1);
      c.lineStart = c.scanned + 1;
      ++c.lines;
    }
    return false;
  }

  bool startBody(ServerConnection& c, size_t headEnd) {
    c.framing = inspectHead(std::string_view(c.in).substr(0, headEnd), limits.maxBodyBytes);
    if (c.framing.verdict != Framing::Verdict::ok) {
      const bool large = c.framing.verdict == Framing::Verdict::tooLarge;
      server.log("request refused: " + c.framing.why);
      refuse(c, large ? 413 : 400, large ? "Payload Too Large" : "Bad Request", {},
             large ? std::min(c.framing.length, kMaxDropped) : kDropped);
      return false;
    }
    // A chunked body names no length: it may take the whole cap.
    c.limit = c.framing.chunked ? limits.maxBodyBytes : c.framing.length;
    c.head = rewrittenHead(std::string_view(c.in).substr(0, headEnd), c.framing);
    c.in.erase(0, headEnd);
    if (!holdFor(c)) return false;
    c.body.clear();
    c.chunk = ServerConnection::Chunk::size;
    c.chunkLeft = c.trailerBytes = 0;
    c.phase = ServerConnection::Phase::body;
    c.bodyEnd = Clock::now() + limits.request;
    c.deadline = std::min(c.bodyEnd, Clock::now() + limits.stall);
    // The interim reply goes out only for a body that will be read.
    if (c.framing.expectsContinue && (c.framing.chunked || c.framing.length > 0) && c.in.empty()) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      sendAll(c.fd, kContinue.data(), kContinue.size(), std::chrono::milliseconds(50));
    }
    return true;
  }

  // The head the library reads: the body arrives whole, so its framing is a
  // plain length, and the interim reply has been sent here.
  static std::string rewrittenHead(std::string_view head, const Framing& f) {
    std::string out;
    size_t start = 0;
    bool first = true;
    for (;;) {
      const size_t end = head.find("\r\n", start);
      const std::string_view line = head.substr(start, end - start);
      start = end + 2;
      if (line.empty()) break;
      const std::string_view name = line.substr(0, line.find(':'));
      if (!first &&
          (sameText(name, "Transfer-Encoding") || sameText(name, "Content-Length") || sameText(name, "Expect")))
        continue;
      first = false;
      out.append(line).append("\r\n");
    }
    if (f.chunked || f.length > 0) out += "Content-Length: {}\r\n";  // filled in when the body is whole
    return out;
  }

  // Sets aside the budget for what of the body has come: what is announced
  // but has not come holds nothing. Past the budget the bodies that made the
  // least recent progress make way; when none can, the request is refused.
  bool holdFor(ServerConnection& c) {
    if (server.hold(c, std::min(c.limit, c.in.size() + c.body.size()))) return true;
    madeWay(c);
    return false;
  }

  void madeWay(ServerConnection& c) {
    server.log(c.madeWay ? "request refused: its body made way for one making progress"
                         : "request refused: the memory for bodies being received is taken");
    refuse(c, 503, "Service Unavailable", "Retry-After: 1\r\n", std::min(c.limit, kMaxDropped));
  }

  // False until the body is whole (or refused).
  bool readBody(ServerConnection& c) {
    if (!holdFor(c)) return false;
    if (!c.framing.chunked) {
      if (c.in.size() < c.framing.length) return false;
      if (c.in.size() == c.framing.length) c.body.swap(c.in), c.in.clear();
      else c.body.assign(c.in, 0, c.framing.length), c.in.erase(0, c.framing.length);
      return finish(c);
    }
    size_t at = 0;
    for (;;) {
      if (c.chunk == ServerConnection::Chunk::data) {
        const size_t n = std::min(c.chunkLeft, c.in.size() - at);
        c.body.append(c.in, at, n);
        at += n;
        c.chunkLeft -= n;
        if (c.chunkLeft) break;
        c.chunk = ServerConnection::Chunk::dataEnd;
      }
      if (c.chunk == ServerConnection::Chunk::dataEnd) {
        if (c.in.size() - at < 2) break;
        if (c.in.compare(at, 2, "\r\n") != 0) return badChunk(c, "chunk data without its line end");
        at += 2;
        c.chunk = ServerConnection::Chunk::size;
      }
      const size_t end = c.in.find("\r\n", at);
      if (c.chunk == ServerConnection::Chunk::size) {
        // The bound holds however the line arrives, in pieces or whole.
        if ((end == std::string::npos ? c.in.size() : end) - at > kMaxChunkLine)
          return badChunk(c, "a chunk size line too long");
        if (end == std::string::npos) break;
        const std::string_view line = std::string_view(c.in).substr(at, end - at);
        size_t size = 0, digits = 0;
        for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
          if (digits >= 15) return badChunk(c, "a chunk size too large");
          const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(line[digits])));
          size = size * 16 + static_cast<size_t>(d <= '9' ? d - '0' : d - 'a' + 10);
        }
        if (digits == 0 || !chunkExtensions(line.substr(digits))) return badChunk(c, "a malformed chunk size");
        at = end + 2;
        if (size == 0) {
          c.chunk = ServerConnection::Chunk::trailer;
          continue;
        }
        if (size > limits.maxBodyBytes - c.body.size()) {
          server.log("request refused: chunked body past the cap");
          refuse(c, 413, "Payload Too Large", {}, kMaxDropped);
          return false;
        }
        c.chunkLeft = size;
        c.chunk = ServerConnection::Chunk::data;
        continue;
      }
      // Trailer fields are read and dropped up to the empty line.
      if (end == std::string::npos) {
        if (c.trailerBytes + c.in.size() - at > kMaxTrailer) return badChunk(c, "trailer fields too long");
        break;
      }
      c.trailerBytes += end + 2 - at;
      if (c.trailerBytes > kMaxTrailer) return badChunk(c, "trailer fields too long");
      const bool last = end == at;
      at = end + 2;
      if (last) {
        c.in.erase(0, at);
        return finish(c);
      }
    }
    c.in.erase(0, at);
    return false;
  }

  bool badChunk(ServerConnection& c, const char* why) {
    server.log(std::string("request refused: ") + why);
    refuse(c, 400, "Bad Request");
    return false;
  }

  bool finish(ServerConnection& c) {
    // A body that made way just before it was whole is not answered.
    if (!server.settle(c)) {
      madeWay(c);
      return false;
    }
    const size_t at = c.head.rfind("{}\r\n");
    if (at != std::string::npos && at + 4 == c.head.size()) c.head.replace(at, 2, std::to_string(c.body.size()));
    c.head += "\r\n";
    c.phase = ServerConnection::Phase::busy;
    return true;
  }

  // A whole request goes to a worker, never answered here, where it would
  // hold every other connection of this loop for as long as it takes; the
  // socket stays unwatched (its event ended the watch) until the worker is
  // done with it. False: the connection may not take another request now.
  bool hand(ServerConnection& c) {
    ++busy;
    c.withWorker = true;
    try {
      switch (toSlowPool(c)) {
        case Slow::no: workers.enqueue([this, p = &c] { answer(*p); }); break;
        case Slow::queued: break;
        case Slow::refused: --busy, c.withWorker = false; break;
      }
    } catch (...) {
      // Not handed (no memory to queue it): the loop's to end.
      --busy, c.withWorker = false;
      throw;
    }
    return false;
  }

  // By whoever has the connection, its request whole: a request for a path
  // set apart waits for that pool's turn.
  enum class Slow { no, queued, refused };
  Slow toSlowPool(ServerConnection& c) {
    if (!server.slowQueue_ || !server.slowPaths_.count(requestPath(c.head))) return Slow::no;
    // Slow requests wait their turn across client addresses; one that finds
    // no place, or loses it to a client served less lately, is answered at
    // once, to be tried again.
    // Their operations make no reply that takes room, so none is parked.
    auto run = [this, p = &c, count = c.served++] {
      (void)server.serve(*p, count);
      done(*p);
    };
    const std::string key = c.remoteIp + " " + (server.slowMember_ ? server.slowMember_(c.body) : std::string());
    if (!server.slowQueue_->submit(key, run, [this, p = &c] { turnAway(*p); })) {
      server.log("request refused: its queue is full of clients served less lately");
      const std::string& reply = server.slowRefusalReply_;
      sendAll(c.fd, reply.data(), reply.size(), std::chrono::milliseconds(50));
      drain(c);
      return Slow::refused;
    }
    return Slow::queued;
  }

  // A worker answers the request, then the ones the client sends next: a
  // client waiting for each reply sends its next request within moments, so
  // while no other request would wait for a thread that moment is waited
  // for here (sparing two hand-offs, to the loop and back). Whatever else
  // comes (part of a request, a refusal, nothing) goes back to the loop.
  void answer(ServerConnection& c) {
    try {
      answerOn(c);
    } catch (...) {
      // Out of memory between requests: the connection ends, a request
      // read whole or in part told so.
      if (midRequest(c)) server.failed(c);
      if (c.phase != ServerConnection::Phase::writing) drain(c);
      c.close = true;
      done(c);
    }
  }

  void answerOn(ServerConnection& c) {
    for (;;) {
      if (ReplyBudget* budget = server.serve(c, c.served++)) return park(c, *budget);
      if (c.close || stoppingNow || c.phase == ServerConnection::Phase::writing) return done(c);
      release(c);
      if (c.in.empty() && (!workers.spare() || !readNext(c))) return done(c);
      c.progress = Clock::now();
      c.phase = ServerConnection::Phase::head;
      c.deadline = c.progress + limits.head;
      c.scanned = c.lineStart = c.lines = c.blank = 0;
      if (!takeRequest(c)) return giveBack(&c);
      switch (toSlowPool(c)) {
        case Slow::no: break;
        case Slow::queued: return;
        case Slow::refused: return giveBack(&c);
      }
    }
  }

  // A whole request in c.in, read on: clients often send a head and its
  // body apart, a moment apart, and the loop taking over between them
  // costs two hand-offs. False, for the loop to go on, when a read finds
  // nothing, after a few reads, when others need a worker, or when the
  // request was refused.
  bool takeRequest(ServerConnection& c) {
    for (int reads = 1;; ++reads) {
      if (c.phase == ServerConnection::Phase::head) scanHead(c);
      if (c.phase == ServerConnection::Phase::body && readBody(c)) return true;
      const bool partial = c.phase == ServerConnection::Phase::head || c.phase == ServerConnection::Phase::body;
      if (!partial || reads >= kNextReads || !workers.spare() || !readNext(c)) return false;
    }
  }

  // The request found no room for its reply: it waits, holding no worker,
  // and is made again by a worker when room comes back, unless its client
  // left meanwhile.
  void park(ServerConnection& c, ReplyBudget& budget) {
    --c.served;
    server.parkedIn_ = &budget;
    budget.park(c.parkOrder, [this, p = &c, b = &budget] {
      try {
        workers.enqueue([this, p, b] {
          if (!left(*p)) return answer(*p);
          p->close = true;
          done(*p);
          b->wake();
        });
      } catch (...) {
        // No memory to queue it (this may run inside a reply's teardown):
        // the connection ends unanswered rather than stay parked, and the
        // room it was woken for goes to the next.
        p->close = true;
        done(*p);
        b->wake();
      }
    });
  }

  // Whether the client of a parked request has gone: a second look sees
  // the reset the first one's interim reply may have drawn.
  static bool left(ServerConnection& c) {
    bool probed = false;
    return clientGone(c.fd, c.framing.http10, probed) || (probed && clientGone(c.fd, c.framing.http10, probed));
  }

  // A worker waits a moment for the next request on a kept-alive
  // connection: true when bytes came (in c.in); an end marks the connection
  // closed.
  bool readNext(ServerConnection& c) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, kNextRequestMs) != 1) return false;
    char buffer[kNextRead];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      c.in.append(buffer, static_cast<size_t>(n));
      c.progress = Clock::now();
      if (c.phase == ServerConnection::Phase::body) c.deadline = std::min(c.bodyEnd, c.progress + limits.stall);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) c.close = true;
    return n > 0;
  }

  // A waiting slow request that lost its place, from another thread.
  // Allocates nothing but the log line: it may run as another request is
  // queued, which must not fail once that one is in.
  void turnAway(ServerConnection& c) {
    try {
      server.log("request refused: a client served less lately took its place in the queue");
    } catch (...) {
    }
    const std::string& reply = server.slowRefusalReply_;
    sendAll(c.fd, reply.data(), reply.size(), std::chrono::milliseconds(50));
    c.close = true;
    done(c);
  }

  // After a request is answered: the connection waits for its next one, or
  // ends.
  void answered(ServerConnection& c) {
    --busy;
    afterReply(c);
  }

  void afterReply(ServerConnection& c) {
    release(c);
    c.progress = Clock::now();
    bool stop;
    {
      std::lock_guard lock(mutex);
      stop = stopping;
    }
    if (c.close || stop) return drain(c);
    c.phase = ServerConnection::Phase::idle;
    c.deadline = c.progress + limits.idle;
  }

  // A connection a worker gave back.
  void resume(ServerConnection& c) {
    c.withWorker = false;
    if (c.phase != ServerConnection::Phase::busy) {
      // Part of its next request came, or it was refused: watched again.
      --busy;
      if (c.phase != ServerConnection::Phase::draining || c.deadline > Clock::now()) return rewatch(c);
      return end(c);
    }
    answered(c);
    // Requests sent back to back are already here.
    ended = false;
    if (c.phase == ServerConnection::Phase::idle) advance(c);
    if (!ended && c.phase != ServerConnection::Phase::busy) rewatch(c);
  }

  void sweep(Clock::time_point now, bool stop) {
    std::vector<ServerConnection*> late;
    // Replies under way are written to the end at a stop.
    for (auto& [fd, c] : conns)
      if (!c->withWorker && c->phase != ServerConnection::Phase::busy &&
          (c->deadline <= now ||
           (stop && c->phase != ServerConnection::Phase::draining && c->phase != ServerConnection::Phase::writing) ||
           (c->phase == ServerConnection::Phase::body && c->madeWay) ||
           (c->phase == ServerConnection::Phase::writing && c->share && c->share->madeWay())))
        late.push_back(c.get());
    for (ServerConnection* c : late) {
      if (c->phase == ServerConnection::Phase::writing) {
        server.log(c->deadline <= now ? "reply given up: its reader stopped reading"
                                      : "reply given up: its memory went to a reply whose reader reads");
        end(*c);
        continue;
      }
      if (c->phase == ServerConnection::Phase::body && c->madeWay && !stop) {
        madeWay(*c);
        continue;
      }
      if (c->phase == ServerConnection::Phase::head || c->phase == ServerConnection::Phase::body) {
        // A head or body that does not arrive in time ends the connection.
        if (!stop)
          server.log(c->phase == ServerConnection::Phase::head ? "request head too slow" : "request body too slow");
        refuse(*c, 408, "Request Timeout");
        if (!stop) continue;
      }
      end(*c);
    }
  }

  HttpServer& server;
  const ConnectionLimits& limits;
  const size_t cap;  // this loop's share of the connections
  std::vector<char> chunk = std::vector<char>(kReadChunk);
  int epoll, wake;
  Workers workers;
  std::thread thread;
  std::mutex mutex;
  bool stopping = false;
  std::atomic<bool> stoppingNow{false};  // read by workers without the lock
  std::vector<int> incoming, accepted;
  std::vector<ServerConnection*> returned, back;
  std::unordered_map<int, std::unique_ptr<ServerConnection>> conns;  // by socket
  std::atomic<size_t> busy{0};                                       // connections with a worker
  std::atomic<bool> trimming{false};                                 // a trim is on its way
  bool ended = false;                                                // the connection at hand was ended
  std::unordered_map<std::string, size_t> peerConnections;           // by client address
};

HttpServer::HttpServer(ConnectionLimits limits, std::string refusal, std::function<void(const std::string&)> log)
    : limits_(limits), refusal_(std::move(refusal)), log_(std::move(log)) {
  new_task_queue = [] { return new Inline; };
  // What the Keep-Alive header of each reply says.
  set_keep_alive_max_count(limits_.requestsPerConnection);
  set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count()));
  set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listening_ = sock;
  });
  // A handler's failure goes on to serve(), which answers it; the library
  // would make a reply of its own for it, allocating as it does.
  set_exception_handler(
      [](const httplib::Request&, httplib::Response&, std::exception_ptr failure) { std::rethrow_exception(failure); });
  setFailureReply(refusal_);
}

HttpServer::~HttpServer() { shutdown(); }

void HttpServer::shutdown() {
  stop();
  std::vector<std::unique_ptr<Loop>> loops;
  {
    std::lock_guard lock(loopMutex_);
    loops.swap(loops_);
  }
  // Waiting slow requests are refused while their loops still run, and so
  // are requests parked for room.
  if (slowQueue_) slowQueue_->shutdown();
  if (ReplyBudget* budget = parkedIn_.exchange(nullptr)) budget->close();
  for (auto& loop : loops) loop->stop();
}

void HttpServer::setSlowPaths(const std::vector<std::string>& paths, size_t threads, size_t queue, std::string refusal,
                              std::function<std::string(std::string_view)> member, std::function<void()> prepare) {
  slowPaths_.insert(paths.begin(), paths.end());
  slowQueue_ = std::make_unique<FairQueue>(threads, queue, std::move(prepare));
  slowRefusal_ = std::move(refusal);
  slowRefusalReply_ = refusalReply(200, "OK", slowRefusal_);
  slowMember_ = std::move(member);
}

void HttpServer::log(const std::string& line) {
  if (log_) log_(line);
}

void HttpServer::widenBacklog() {
  // The library listens with a backlog of 5: a burst of clients would be
  // turned away before the accept loop sees them.
  if (listening_ >= 0) ::listen(listening_, SOMAXCONN);
}

// One waiting thread competes for a core with every worker: under load the
// loops share the connections, each with its own workers.
constexpr size_t kLoops = 4;

void HttpServer::startLoop() {
  std::lock_guard lock(loopMutex_);
  for (size_t i = loops_.size(); i < kLoops; ++i) loops_.push_back(std::make_unique<Loop>(*this, kLoops));
}

int HttpServer::bindToAnyPort(const std::string& host) {
  const int port = bind_to_any_port(host);
  if (port > 0) widenBacklog(), startLoop();
  return port;
}

bool HttpServer::bindToPort(const std::string& host, int port) {
  const bool ok = bind_to_port(host, port);
  if (ok) widenBacklog(), startLoop();
  return ok;
}

// One client may hold an eighth of the budget (at least one whole body).
size_t HttpServer::peerShare() const { return std::max(limits_.maxBodyBytes, limits_.bodyBudget / kPeerShare); }

bool HttpServer::hold(ServerConnection& c, size_t bytes) {
  const size_t share = peerShare();
  std::lock_guard lock(heldMutex_);
  if (c.madeWay) return false;
  if (bytes == 0) return true;
  // The newest progress: last to make way.
  unlist(c);
  c.older = newestBody_;
  (newestBody_ ? newestBody_->newer : oldestBody_) = &c;
  newestBody_ = &c;
  c.listed = true;
  if (bytes <= c.held) return true;
  const size_t more = bytes - c.held;
  auto peerHeld = [this, &c] {
    const auto mine = heldByPeer_.find(c.remoteIp);
    return mine == heldByPeer_.end() ? 0 : mine->second;
  };
  // Past the client's share its own bodies make way, past the budget
  // anyone's, those furthest behind first.
  for (ServerConnection* v = oldestBody_; v != &c && peerHeld() + more > share;) {
    ServerConnection* next = v->newer;
    if (v->remoteIp == c.remoteIp) makeWay(*v);
    v = next;
  }
  while (held_ + more > limits_.bodyBudget && oldestBody_ != &c) makeWay(*oldestBody_);
  if (peerHeld() + more > share || held_ + more > limits_.bodyBudget) return false;
  heldByPeer_[c.remoteIp] += more;
  held_ += more;
  c.held = bytes;
  return true;
}

void HttpServer::makeWay(ServerConnection& c) {
  c.madeWay = true;
  giveBack(c);
}

bool HttpServer::settle(ServerConnection& c) {
  std::lock_guard lock(heldMutex_);
  unlist(c);
  return !c.madeWay;
}

size_t HttpServer::release(ServerConnection& c) {
  std::lock_guard lock(heldMutex_);
  return giveBack(c);
}

size_t HttpServer::giveBack(ServerConnection& c) {
  unlist(c);
  const size_t bytes = c.held;
  letGoReading(c);
  if (!bytes) return 0;
  c.held = 0;
  held_ -= bytes;
  if (auto mine = heldByPeer_.find(c.remoteIp); mine != heldByPeer_.end()) {
    mine->second -= std::min(bytes, mine->second);
    if (!mine->second) heldByPeer_.erase(mine);
  }
  return bytes;
}

void HttpServer::letGoReading(ServerConnection& c) {
  const size_t bytes = std::exchange(c.charged, 0);
  if (!bytes) return;
  held_ -= bytes;
  if (auto mine = readingByPeer_.find(c.remoteIp); mine != readingByPeer_.end()) {
    mine->second -= std::min(bytes, mine->second);
    if (!mine->second) readingByPeer_.erase(mine);
  }
}

void HttpServer::unlist(ServerConnection& c) {
  if (!c.listed) return;
  (c.older ? c.older->newer : oldestBody_) = c.newer;
  (c.newer ? c.newer->older : newestBody_) = c.older;
  c.older = c.newer = nullptr;
  c.listed = false;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  std::lock_guard lock(loopMutex_);
  if (loops_.empty()) ::close(sock);
  else loops_[nextLoop_++ % loops_.size()]->add(sock);
  return true;
}

ReplyBudget* HttpServer::serve(ServerConnection& c, size_t count) {
  const bool last = count + 1 >= limits_.requestsPerConnection;
  RequestStream stream(c, limits_.requestsPerConnection - count - 1);
  bool closed = false;
  answering = c.fd;
  answeringHttp10 = c.framing.http10;
  answeringProbed = false;
  answeringConnection = &c;
  answeringServer = this;
  bool served = false;
  try {
    served = process_request(stream, last, closed, nullptr);
  } catch (...) {
    // The answer failed where the handler could not say so, most often for
    // want of memory: the request is told from memory set aside and its
    // connection ends. Nothing here allocates but the log line.
    answering = -1;
    answeringConnection = nullptr;
    answeringServer = nullptr;
    ReplyBudget::refused();
    ReplyBudget::made().reset();
    release(c);
    failed(c);
    try {
      log("request failed: its answer ran out of memory or failed in the service");
    } catch (...) {
    }
    return nullptr;
  }
  answering = -1;
  answeringConnection = nullptr;
  answeringServer = nullptr;
  if (ReplyBudget* budget = ReplyBudget::refused()) {
    ReplyBudget::made().reset();
    // What reading it took is let go: made again, it is read again.
    {
      std::lock_guard lock(heldMutex_);
      letGoReading(c);
    }
    // At the end nothing waits for room: the connection ends unanswered.
    if (!budget->closed()) return budget;
    c.close = true;
    release(c);
    return nullptr;
  }
  c.parkOrder = 0;
  // The library closes HTTP/1.0 unless it wrote "Keep-Alive" in that case.
  if (c.framing.http10) closed = !c.framing.keepAlive;
  closed = closed || c.framing.close;
  // The body has been taken: its share of the budget returns before the
  // reply goes out.
  release(c);
  c.out = stream.taken();
  c.outAt = 0;
  c.share = ReplyBudget::made();
  // Made, the reply holds only its own bytes.
  if (c.share) c.share->holds(c.out.capacity());
  // What follows a refused request is not read as one.
  c.close = !served || closed || last || stream.replyStatus() >= 400;
  // Most replies go out at once; the rest is written by the loop as the
  // reader takes it, holding no thread.
  if (!writeOut(c)) c.close = true, c.outAt = c.out.size();  // the reader is gone
  if (c.outAt < c.out.size()) {
    c.phase = ServerConnection::Phase::writing;
    c.deadline = Clock::now() + limits_.io;
    return nullptr;
  }
  // A large reply leaves its memory with the allocator; give it back.
  if (replied(c)) ::malloc_trim(0);
  return nullptr;
}

bool HttpServer::clientLeft() { return answering >= 0 && clientGone(answering, answeringHttp10, answeringProbed); }

HttpServer::Room HttpServer::holdMore(size_t bytes) {
  ServerConnection* c = answeringConnection;
  HttpServer* server = answeringServer;
  if (!c || !server || bytes == 0) return Room::held;
  const size_t budget = server->limits_.bodyBudget;
  std::lock_guard lock(server->heldMutex_);
  if (bytes > budget - std::min(budget, c->held + c->charged)) return Room::beyond;
  // Made before any body makes way for it: making it may fail.
  size_t& reading = server->readingByPeer_[c->remoteIp];
  const auto mine = [&] {
    const auto bodies = server->heldByPeer_.find(c->remoteIp);
    return (bodies == server->heldByPeer_.end() ? 0 : bodies->second) + reading;
  };
  // A request read whole goes before bodies still arriving, within what its
  // client may hold (its bodies and what reading them takes): those that
  // made the least recent progress make way, as for a newer body. Past
  // that it takes only room that is free.
  while (server->held_ + bytes > budget && server->oldestBody_ && mine() + bytes <= server->peerShare())
    server->makeWay(*server->oldestBody_);
  if (server->held_ + bytes > budget) {
    if (!reading) server->readingByPeer_.erase(c->remoteIp);
    return Room::taken;
  }
  server->held_ += bytes;
  c->charged += bytes;
  reading += bytes;
  return Room::held;
}

void HttpServer::setFailureReply(const std::string& body) { failureReply_ = refusalReply(200, "OK", body); }

void HttpServer::failed(ServerConnection& c) noexcept {
  sendAll(c.fd, failureReply_.data(), failureReply_.size(), std::chrono::milliseconds(50));
  c.close = true;
}

bool HttpServer::writeOut(ServerConnection& c) {
  while (c.outAt < c.out.size()) {
    const ssize_t n = ::send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    c.outAt += static_cast<size_t>(n);
    c.progress = Clock::now();
    c.deadline = c.progress + limits_.io;
    if (c.share) c.share->progressed();
  }
  return true;
}

bool HttpServer::replied(ServerConnection& c) {
  const bool large = c.out.capacity() > kLargeReply;
  c.out = std::string();
  c.outAt = 0;
  c.share.reset();
  return large;
}

}  // namespace service
