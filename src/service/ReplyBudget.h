#pragma once
// The memory of the replies being made and written on all connections
// together. A thread making a reply takes room before it builds anything
// and more as the reply grows; the room stays taken, handed on with the
// reply to whoever writes it, until it is written (or its connection ends).
// A reply that finds no room to begin is not made: the replies whose
// readers have read least lately are asked to make way (their connections
// end), and its request is parked, holding no thread, until room comes
// back. Slow readers cannot hold the memory a fresh read needs.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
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
  // The reply is made and holds `bytes` from now on (less than its making
  // held: the rest returns).
  void holds(size_t bytes);

 private:
  friend class ReplyBudget;
  explicit ReplyShare(ReplyBudget& budget);
  ReplyBudget* budget_;
  size_t bytes_ = 0;
  std::atomic<int64_t> progress_;  // steady-clock ticks of its last progress
  std::atomic<bool> madeWay_{false};
};

// Thrown by an operation that found no room to begin its reply: its request
// is parked, to be made again when room comes back.
struct NoRoom {};

class ReplyBudget {
 public:
  explicit ReplyBudget(size_t bytes) : budget_(bytes) {}
  ~ReplyBudget();
  ReplyBudget(const ReplyBudget&) = delete;
  ReplyBudget& operator=(const ReplyBudget&) = delete;

  // Room to begin the reply this thread makes, before anything of it is
  // built. False when there is none: the replies furthest behind are asked
  // to make way, and the request is to be parked (refused() names this
  // budget as the one that refused it).
  bool begin(size_t bytes);
  // More room for the reply this thread makes; false at once when there is
  // none (the reply ends short of it), unless it is taken `anyway` (what a
  // reply already begun cannot do without).
  bool take(size_t bytes, bool anyway = false);
  size_t held() const { return held_.load(); }
  // The most held at once since the start, or since resetPeak() (from what
  // is held then).
  size_t peak() const { return peak_.load(); }
  void resetPeak() { peak_ = held_.load(); }

  // By the connection layer, on the thread that made a reply: the share it
  // took (none when it took nothing), to be kept until the reply is written.
  static std::unique_ptr<ReplyShare> made();
  // By the connection layer, on the thread that tried to make a reply: the
  // budget that found no room for it, if one did (asked once per reply).
  static ReplyBudget* refused();

  // A request refused room waits here, holding no thread: `resume` is
  // called (on whatever thread gives room back) to make it again. Parked
  // requests are resumed in their order of arrival (`order` keeps a place
  // across parkings; 0 takes a new one, set before any resume is called)
  // as far as the room returned may hold them.
  void park(uint64_t& order, std::function<void()> resume);
  // A resumed request went without taking room: the next ones are resumed.
  void wake();
  // The service stops: every parked request is resumed, and from now on
  // none finds room (its connection ends unanswered).
  void close();
  bool closed();

 private:
  friend class ReplyShare;
  struct Parked {
    size_t bytes;
    // A list of one: taken out by splicing, which allocates nothing, as a
    // reply's teardown gives room back.
    std::list<std::function<void()>> resume;
  };
  void admit(size_t bytes);
  // With the lock: the replies furthest behind are asked to make way for
  // the parked requests and `more`, as many as their room needs.
  void askWay(size_t more);
  // The reply whose reader has read least lately, other than `besides`.
  ReplyShare* furthestBehind(const ReplyShare* besides);
  void give(ReplyShare& share, size_t bytes);
  // With the lock: takes out the parked requests the free room holds.
  std::list<std::function<void()>> resumable();

  const size_t budget_;
  std::atomic<size_t> held_{0}, peak_{0};
  std::mutex mutex_;
  std::list<ReplyShare*> shares_;
  std::map<uint64_t, Parked> parked_;
  uint64_t nextOrder_ = 1;
  bool closed_ = false;
};

}  // namespace service
