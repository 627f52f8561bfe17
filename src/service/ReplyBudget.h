#pragma once
// The memory of the replies being made and written on all connections
// together. A thread making a reply sets its bytes aside as it goes; they
// stay set aside, handed on with the reply to whoever writes it, until it
// is written (or its connection ends). A reply that needs room the budget
// has not waits for it while the reply being written to the reader that has
// read least lately makes way (its connection ends), so slow readers cannot
// hold the memory a fresh read needs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace service {

class ReplyBudget;

// One reply's share of the budget, from its making to the end of its
// writing: what it holds returns when the share is dropped.
class ReplyShare {
 public:
  ~ReplyShare();
  ReplyShare(const ReplyShare&) = delete;
  ReplyShare& operator=(const ReplyShare&) = delete;

  // Its reader took bytes.
  void progressed();
  // It is to make way for another reply: its connection ends.
  bool madeWay() const { return madeWay_; }

 private:
  friend class ReplyBudget;
  explicit ReplyShare(ReplyBudget& budget);
  ReplyBudget* budget_;
  size_t bytes_ = 0;
  std::atomic<int64_t> progress_;  // steady-clock ticks of its last progress
  std::atomic<bool> madeWay_{false};
};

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

  // By the connection layer, on the thread that made a reply: the share it
  // took (none when it took nothing), to be kept until the reply is written.
  static std::unique_ptr<ReplyShare> made();

 private:
  friend class ReplyShare;
  // The reply whose reader has read least lately, other than `besides`.
  ReplyShare* furthestBehind(const ReplyShare* besides);
  void give(ReplyShare& share);

  const size_t budget_;
  std::atomic<size_t> held_{0}, peak_{0};
  std::mutex mutex_;
  std::condition_variable room_;
  std::list<ReplyShare*> shares_;
};

}  // namespace service
