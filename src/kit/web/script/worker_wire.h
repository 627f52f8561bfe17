#pragma once
// What the application and its worker program (kestova-page-script) say to
// each other, named and encoded once for both. Every message is a frame: an
// 8-byte length, then that many bytes. The worker's first message is not
// framed: the two bytes of greeting(), which the application checks before
// it sends anything. A request starts with its tag; answers (a script's
// answer, a page's frames) are known by the request they follow.
//
// Inside a message a number is 8 bytes, a real the 8 bytes of a double and
// a text its length then its bytes, in the machine's order (both ends are
// one build, checked by the greeting).
#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kit::workerwire {

// Raised whenever a message changes, so a worker of another build is refused.
inline constexpr char kVersion = 3;

enum Tag : char {
  kReady = 'R',   // the greeting
  kScript = 'S',  // a page script and the copy of the page it runs over
  kPage = 'P',    // a page to hold (pagerender::OpenRequest)
  kUpdate = 'U',  // what changed for the held page (pagerender::UpdateRequest)
};

// Bytes of a request the worker reads; the application never sends a longer
// one (an update too long is sent in parts).
inline constexpr uint64_t kMaxRequestBytes = 256u << 20;
// Descriptors (pictures in shared memory) one request carries.
inline constexpr size_t kMaxRequestDescriptors = 64;

inline std::string greeting() { return {kReady, kVersion}; }

class Writer {
 public:
  std::string out;
  void number(uint64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }
  void real(double d) { out.append(reinterpret_cast<const char*>(&d), sizeof d); }
  void text(std::string_view s) {
    number(s.size());
    out.append(s);
  }
};

// Reads what a Writer wrote; every call is false once the bytes do not hold
// what is asked for.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool number(uint64_t& n) { return raw(&n, sizeof n); }
  bool real(double& d) { return raw(&d, sizeof d) && std::isfinite(d); }
  // A count of items of at least `each` bytes that the rest can hold.
  bool count(size_t& n, size_t each) {
    uint64_t v = 0;
    if (!number(v) || v > in_.size() / (each > 0 ? each : 1)) return false;
    n = static_cast<size_t>(v);
    return true;
  }
  bool text(std::string& s) {
    uint64_t n = 0;
    if (!number(n) || n > in_.size()) return false;
    s.assign(in_.substr(0, n));
    in_.remove_prefix(n);
    return true;
  }
  bool done() const { return in_.empty(); }

 private:
  std::string_view in_;
  bool raw(void* to, size_t n) {
    if (in_.size() < n) return false;
    std::memcpy(to, in_.data(), n);
    in_.remove_prefix(n);
    return true;
  }
};

// The frame around a message.
inline std::string frame(std::string_view message) {
  Writer w;
  w.out.reserve(sizeof(uint64_t) + message.size());
  w.number(message.size());
  w.out.append(message);
  return std::move(w.out);
}

// One request, framed (the body is copied once).
inline std::string request(Tag tag, std::string_view body) {
  Writer w;
  w.out.reserve(sizeof(uint64_t) + 1 + body.size());
  w.number(body.size() + 1);
  w.out += static_cast<char>(tag);
  w.out.append(body);
  return std::move(w.out);
}

// Sends the first byte of `bytes` with the descriptors attached (at most
// kMaxRequestDescriptors; they stay open here): whether it went.
inline bool sendFirstByteWith(int socket, std::string_view bytes, const std::vector<int>& descriptors) {
  if (bytes.empty() || descriptors.empty() || descriptors.size() > kMaxRequestDescriptors) return false;
  struct iovec iov = {const_cast<char*>(bytes.data()), 1};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRequestDescriptors)] = {};
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
  struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
  std::memcpy(CMSG_DATA(c), descriptors.data(), sizeof(int) * descriptors.size());
  ssize_t n = -1;
  while ((n = ::sendmsg(socket, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return n == 1;
}

// Receives up to `size` bytes and the descriptors sent with them (added to
// `descriptors`, close-on-exec), as recvmsg answers; `cut` tells that more
// descriptors came than kMaxRequestDescriptors (the rest were closed).
inline ssize_t receiveWithDescriptors(int socket, void* to, size_t size, std::vector<int>& descriptors, bool& cut) {
  struct iovec iov = {to, size};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRequestDescriptors)];
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  cut = n >= 0 && (msg.msg_flags & MSG_CTRUNC);
  for (struct cmsghdr* c = n < 0 ? nullptr : CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      descriptors.push_back(fd);
    }
  }
  return n;
}

}  // namespace kit::workerwire
