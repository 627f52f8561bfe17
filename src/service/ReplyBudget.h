#pragma once
// The memory of the replies being made and written on all connections
// together. A thread making a reply sets its bytes aside as it goes; they
// return once the reply is written (or its connection ends). A reply that
// needs room the budget has not waits for it while the reply being written
// to the reader that has read least lately makes way (its connection ends),
// so slow readers cannot hold the memory a fresh read needs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

namespace service {

class ReplyBudget {
 public:
  explicit ReplyBudget(size_t bytes) : budget_(bytes) {}
  ~ReplyBudget();
  ReplyBudget(const ReplyBudget&) = delete;
  ReplyBudget& operator=(const ReplyBudget&) = delete;

  // Sets `bytes` aside for the reply this thread makes. With `wait`, past
  // the budget other replies make way until there is room (false only when
  // none is left to make way and nothing comes back within a while); without,
  // false at once when there is no room.
  bool take(size_t bytes, bool wait);
  size_t held() const { return held_.load(); }
  // The most held at once since the start.
  size_t peak() const { return peak_.load(); }

  // By the connection layer, on the thread that wrote the reply: it is out;
  // what it held returns.
  static void written();
  // While a reply is written: it made progress; whether it is to make way.
  static void progressed();
  static bool madeWay();

 private:
  struct Share {
    ReplyBudget* budget = nullptr;
    size_t bytes = 0;
    std::atomic<int64_t> progress{0};  // steady-clock ticks of its last progress
    std::atomic<bool> madeWay{false};
  };
  static Share& mine();
  // The reply whose reader has read least lately, other than `besides`.
  Share* furthestBehind(const Share* besides);
  void give(Share& share);

  const size_t budget_;
  std::atomic<size_t> held_{0}, peak_{0};
  std::mutex mutex_;
  std::condition_variable room_;
  std::list<Share*> shares_;
};

}  // namespace service
