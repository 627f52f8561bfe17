#pragma once
// Hosts that never answer, on loopback addresses of their own (any
// 127.x.y.z reaches this machine): one takes every connection and never
// replies, one takes none, so a connection to it is never made.
#include <string>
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

}  // namespace kstest
