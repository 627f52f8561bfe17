#pragma once
// Hosts that never answer, on loopback addresses of their own (any
// 127.x.y.z reaches this machine): one takes every connection and never
// replies, one takes none, so a connection to it is never made.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kstest {

// Listens on `address` and never accepts: the system takes the
// connections, and requests sent on them wait for ever.
class SilentHost {
 public:
  explicit SilentHost(const std::string& address = "127.0.0.2");
  ~SilentHost();
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;
  std::string baseURL() const;
  // Connections made to it so far (waiting to be accepted).
  size_t connections() const;

 protected:
  SilentHost(const std::string& address, int backlog);
  int fd_ = -1;
  std::string address_;
  int port_ = 0;
};

// Listens with its one place for a connection taken: the system drops every
// later connection request unanswered, as a host that is gone does.
class UnreachableHost : public SilentHost {
 public:
  explicit UnreachableHost(const std::string& address = "127.0.0.3");
  ~UnreachableHost();

 private:
  std::vector<int> filling_;
};

// Resets its first `resets` connections once their request came (the
// client sees an empty reply), then answers every request with `body`
// (status 200, of `contentType`), one connection each.
class ResettingHost {
 public:
  ResettingHost(size_t resets, std::string body, std::string contentType = "image/png");
  ~ResettingHost();
  ResettingHost(const ResettingHost&) = delete;
  ResettingHost& operator=(const ResettingHost&) = delete;
  std::string baseURL() const;
  // Connections reset so far, and answered.
  size_t resets() const { return reset_; }
  size_t answered() const { return answered_; }

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  size_t resets_;
  std::string reply_;
  std::atomic<size_t> reset_{0}, answered_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kstest
