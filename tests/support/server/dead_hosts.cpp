/*
 * Opens local listening sockets that misbehave in a chosen way, to test how a client copes.
 * SilentHost listens but never accepts: the kernel completes the handshake and the client then
 * waits for an answer. UnreachableHost builds on it, filling the accept queue itself so that later
 * connections cannot complete. ResettingHost does accept, on its own thread, and resets a set
 * number of connections before it answers properly.
 */
#include "server/dead_hosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kstest {

namespace {

sockaddr_in addressOf(const std::string& address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) throw std::runtime_error("bad address " + address);
  return addr;
}

// The listener's accept queue: connections waiting, and its bound (Linux
// reports both in TCP_INFO for a listening socket).
std::pair<size_t, size_t> acceptQueue(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  // A failed query reads as an empty queue with bound 0, which UnreachableHost takes as not yet
  // full.
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return {0, 0};
  return {info.tcpi_unacked, info.tcpi_sacked};
}

}  // namespace

SilentHost::SilentHost(const std::string& address) : SilentHost(address, 64) {}

SilentHost::SilentHost(const std::string& address, int backlog) : address_(address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system pick a free port; getsockname() below finds out which, for baseURL().
  sockaddr_in addr = addressOf(address, 0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, backlog) != 0)
    throw std::runtime_error("cannot listen on " + address);
  socklen_t length = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
}

SilentHost::~SilentHost() { ::close(fd_); }

std::string SilentHost::baseURL() const { return "http://" + address_ + ":" + std::to_string(port_); }

size_t SilentHost::connections() const { return acceptQueue(fd_).first; }

UnreachableHost::UnreachableHost(const std::string& address) : SilentHost(address, 0) {
  // Connections of its own until the queue is full (the system counts the
  // one that completes a handshake a moment after the connecting side).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto [waiting, bound] = acceptQueue(fd_);
    // Linux lets the queue hold one connection more than its bound, so full means waiting is
    // greater than bound: with bound 0, one connection is enough.
    if (waiting > bound) return;
    if (std::chrono::steady_clock::now() > giveUp) throw std::runtime_error("the accept queue does not fill");
    // Opens at most bound + 1 connections. After that it sleeps and looks again, since one more
    // connect would itself hang on the full queue.
    if (filling_.size() <= bound) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr = addressOf(address, port_);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot fill the accept queue of " + address);
      filling_.push_back(fd);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

UnreachableHost::~UnreachableHost() {
  // These sockets stay open for the life of the host, as they are what keeps the queue full. The
  // base destructor closes the listener afterwards.
  for (int fd : filling_) ::close(fd);
}

ResettingHost::ResettingHost(size_t resets, std::string body, std::string contentType) : resets_(resets) {
  reply_ = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = addressOf("127.0.0.1", 0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t length = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() uses the listener and the finished reply from its first moment.
  thread_ = std::thread([this] { serve(); });
}

ResettingHost::~ResettingHost() {
  // Set before the shutdown, so that when accept fails serve() already sees the flag and returns;
  // join() would otherwise risk waiting on a running loop.
  stopping_ = true;
  ::shutdown(fd_, SHUT_RDWR);  // ends the accept under way
  thread_.join();
  ::close(fd_);
}

std::string ResettingHost::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ResettingHost::serve() {
  while (!stopping_) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // An interrupted accept is tried again; any other failure ends the thread.
      if (stopping_ || errno != EINTR) return;
      continue;
    }
    // The request, up to its blank line (a GET has no body).
    std::string request;
    char buffer[4096];
    // The whole text is searched each time, since the blank line may be split between two reads.
    // Reading also stops at 64 KiB, or when the peer closes.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // With resets_ at 2, the first two connections are reset and the third and later ones get the
    // reply.
    if (reset_ < resets_) {
      linger hard{1, 0};  // closed with a reset, nothing sent
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ++reset_;
    } else {
      // send() may take part of the reply, so the rest is offered again. MSG_NOSIGNAL turns a
      // vanished client into an error instead of a SIGPIPE that would end the process.
      for (size_t sent = 0; sent < reply_.size();) {
        const ssize_t n = ::send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ++answered_;
    }
    ::close(client);
  }
}

}  // namespace kstest
