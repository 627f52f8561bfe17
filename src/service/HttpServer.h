#pragma once
// cpp-httplib's request handling behind a connection layer of our own: a few
// threads each wait on their share of the connections at once (epoll) and
// read each request's head and body in full; whole requests go to a pool of
// workers that run the library's request handling and make the reply, so a
// request that takes long never holds a loop's other connections. What of
// a reply the socket does not take at once is written by the loop as its
// reader takes it: a slow reader holds its reply's memory, not a thread. A
// worker that answered a request waits a moment for the connection's next
// one and answers it too. Idle and slow connections hold a buffer, not a
// thread.
// Heads are refused past a size or line count (431); a head that does not
// arrive in time, or a body that stops coming, ends the connection (408). A
// head is framed as RFC 9112 says or refused before its body is read:
// ambiguous framing (400), lengths past the cap (413, before any "100
// Continue"). Bodies hold the memory shared by all bodies being received
// only for what has arrived; past it, or past a client address's share of
// it, the bodies that made the least recent progress make way (503), and
// at the connection cap (or a client's share of it) the connection that has
// made the least progress is closed for a newcomer. Every refusal closes the
// connection. Requests for the paths set apart (setSlowPaths) wait for a
// pool of their own, in a bounded queue served in turn across client
// addresses and the members they name (FairQueue), so slow ones never hold
// a worker the others need. A reply being written ends its connection when
// its memory is to make way for another's (ReplyBudget), or when its reader
// takes nothing for the write timeout; a request whose reply finds no room
// to begin waits parked, holding no worker, until room comes back. An IPv6
// client counts by its /64. One client address holds at most an eighth of
// the connections and of the body budget. The listen backlog is the
// system's.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "service/FairQueue.h"

namespace service {

struct ConnectionLimits {
  size_t maxConnections = 512;               // open at once, idle ones included
  size_t workers = 128;                      // requests handled at once; more wait their turn
  size_t maxHeadBytes = 16384;               // request line and headers together
  size_t maxHeaderLines = 64;                // header lines of one request
  std::chrono::milliseconds idle{5000};      // a kept-alive connection waits this long for a request
  std::chrono::milliseconds head{5000};      // from a request's first byte to the end of its head
  std::chrono::milliseconds io{5000};        // a reply's reader taking nothing
  std::chrono::milliseconds request{30000};  // from the end of the head to the last byte of the body
  std::chrono::milliseconds stall{10000};    // between two reads of a body
  size_t requestsPerConnection = 1000;
  size_t maxBodyBytes = 8 * 1024 * 1024;  // one request's body
  size_t bodyBudget = 128 * 1024 * 1024;  // bodies being received on all connections together
};

// How a request head frames its body.
struct Framing {
  enum class Verdict { ok, malformed, tooLarge } verdict = Verdict::ok;
  size_t length = 0;  // the announced length, 0 when none
  bool chunked = false;
  bool expectsContinue = false;
  bool http10 = false;     // an HTTP/1.0 request
  bool keepAlive = false;  // its Connection header asks for keep-alive
  bool close = false;      // its Connection header names "close"
  std::string why;         // for the log when not ok
};
// Reads the framing headers of a complete head (request line included);
// refuses what RFC 9112 has a server refuse: a bare CR, an HTTP/1.1 request
// without one Host header.
Framing inspectHead(std::string_view head, size_t maxBody);

// The client a peer's address stands for: an IPv4 address as it is, an IPv6
// one by its /64 (what one client is given), an IPv4-mapped one as IPv4.
std::string clientOf(const std::string& address);

struct ServerConnection;
class ReplyBudget;

class HttpServer : public httplib::Server {
 public:
  // `refusal` is the reply body of a refused head; `log` hears each refusal.
  HttpServer(ConnectionLimits limits, std::string refusal, std::function<void(const std::string&)> log);
  ~HttpServer() override;

  // Requests for `paths` run on a pool of `threads` of their own and wait
  // there for their turn, holding no worker; at most `queue` wait, and one
  // that finds no place or loses it (FairQueue) is answered at once (HTTP
  // 200) with the body `refusal`. Their turns go by client address and what
  // `member` reads in the body (the account it names), so members behind
  // one address take turns of their own. Each of the pool's threads runs
  // `prepare` as it starts (FairQueue). Set before binding.
  void setSlowPaths(const std::vector<std::string>& paths, size_t threads, size_t queue, std::string refusal,
                    std::function<std::string(std::string_view body)> member = nullptr,
                    std::function<void()> prepare = nullptr);

  // Stops accepting and ends every connection waiting for a request; the
  // requests under way finish first.
  void shutdown();

  // As the library's, then widens the listen backlog to the system's limit.
  int bindToAnyPort(const std::string& host);
  bool bindToPort(const std::string& host, int port);

  // From a request handler: whether the client of the request this thread
  // answers has closed its connection (one that only shut its sending side
  // has not).
  static bool clientLeft();

  // From a request handler: sets `bytes` more of the body budget aside for
  // the request this thread answers, for what reading its body takes
  // beyond its bytes (its copies, the values read); given back with them
  // once it is answered. Bodies still arriving make way for it while its
  // client's bodies and reading stay within the client's share; `taken`
  // when no room is left for it, `beyond` when the request would hold more
  // than the whole budget.
  enum class Room { held, taken, beyond };
  static Room holdMore(size_t bytes);

  // The reply body of a request whose answer failed for want of memory (or
  // any failure its handler let through): sent whole from memory set aside,
  // and the connection ends. Set before binding.
  void setFailureReply(const std::string& body);

  size_t openConnections() const { return open_.load(); }
  // Body bytes set aside for requests being received.
  size_t bodyBytesHeld() const { return held_.load(); }

 private:
  struct Loop;
  class Workers;
  bool process_and_close_socket(socket_t sock) override;
  // Answers the request `c` holds, its `count`th on the connection: makes
  // the reply and writes what the socket takes at once; the rest is left
  // for the loop (the connection's phase is then `writing`). Null, or the
  // budget of replies that found no room for it: the request is kept whole,
  // unanswered, to be parked there.
  ReplyBudget* serve(ServerConnection& c, size_t count);
  // Writes what the socket takes of the reply `c` holds; false when the
  // connection failed.
  bool writeOut(ServerConnection& c);
  // The reply is out or given up: its memory returns. True when it was large.
  bool replied(ServerConnection& c);
  void widenBacklog();
  void startLoop();
  void log(const std::string& line);
  // Sets body bytes aside for `c` until it holds `bytes`; past the budget,
  // or the client's share of it, the bodies that made the least recent
  // progress (the client's own, for its share) make way. False when none
  // can, or when `c` itself has made way.
  bool hold(ServerConnection& c, size_t bytes);
  // The body is whole: it keeps its share but makes way no more. False when
  // it made way before.
  bool settle(ServerConnection& c);
  // Gives back what `c` holds; how much.
  size_t release(ServerConnection& c);
  // With heldMutex_ held.
  void makeWay(ServerConnection& c);
  size_t giveBack(ServerConnection& c);
  // Gives back what reading the request `c` holds took; allocates nothing.
  void letGoReading(ServerConnection& c);
  // What one client address may hold of the body budget.
  size_t peerShare() const;
  void unlist(ServerConnection& c);

  // Sends the failure reply on `c` and marks it to close; allocates nothing.
  void failed(ServerConnection& c) noexcept;

  ConnectionLimits limits_;
  std::string refusal_;
  std::string failureReply_;  // a whole HTTP reply
  std::function<void(const std::string&)> log_;
  std::atomic<int> listening_{-1};
  std::atomic<size_t> open_{0};
  std::atomic<size_t> held_{0};
  std::mutex heldMutex_;
  std::unordered_map<std::string, size_t> heldByPeer_;
  // What reading the requests being answered takes (holdMore), by client.
  std::unordered_map<std::string, size_t> readingByPeer_;
  // The bodies holding budget, by their last byte.
  ServerConnection *oldestBody_ = nullptr, *newestBody_ = nullptr;
  std::mutex loopMutex_;
  std::vector<std::unique_ptr<Loop>> loops_;
  size_t nextLoop_ = 0;
  std::unordered_set<std::string> slowPaths_;
  std::unique_ptr<FairQueue> slowQueue_;
  std::string slowRefusal_;
  std::string slowRefusalReply_;  // whole, sent without allocating
  std::function<std::string(std::string_view)> slowMember_;
  // Where requests were parked for room: resumed, and refused, at the end.
  std::atomic<ReplyBudget*> parkedIn_{nullptr};
};

}  // namespace service
