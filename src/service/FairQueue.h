#pragma once
// Jobs that wait for a few threads of their own, served in turn across keys
// (client addresses) rather than in order of arrival: each key's jobs wait in
// a lane, and the next job comes from the lane whose key was served longest
// ago (one never served first), so a key sending many jobs, or many keys
// sending at once, delay a newcomer by about one turn per waiting key. At
// most `capacity` jobs wait; when the queue is full, a newcomer that would be
// served before the job served last takes that job's place and that job is
// refused; otherwise the newcomer is refused. Nobody holds a place by coming
// first.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace service {

class FairQueue {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  FairQueue(size_t threads, size_t capacity);
  ~FairQueue();
  FairQueue(const FairQueue&) = delete;
  FairQueue& operator=(const FairQueue&) = delete;

  // Queues `run` for `key`. False when it is refused at once (neither job is
  // called then). A job that loses its place later has `refuse` called, on
  // the thread of the job that took the place; after shutdown() began, every
  // waiting job is refused.
  bool submit(const std::string& key, Job run, Job refuse);
  // From inside a job: the next jobs of its key wait at least `delay` (no
  // effect elsewhere). Other keys are served meanwhile.
  static void holdCurrentKey(std::chrono::milliseconds delay);
  // Refuses every waiting job and refuses new ones; returns once the running
  // jobs have ended.
  void shutdown();

  size_t waiting() const;

 private:
  struct Entry {
    Job run, refuse;
    uint64_t arrival;
  };
  struct Lane {
    std::deque<Entry> jobs;
    uint64_t lastTurn = 0;  // the turn its key was last served in; 0: never
    Clock::time_point heldUntil{};
  };
  // Where a job of `lane` waiting at `position` stands among the waiting:
  // smaller is served sooner.
  struct Rank {
    size_t position;
    uint64_t lastTurn, arrival;
    bool operator<(const Rank& o) const {
      return position != o.position   ? position < o.position
             : lastTurn != o.lastTurn ? lastTurn < o.lastTurn
                                      : arrival < o.arrival;
    }
  };
  void work();
  void forgetIdleKeys();

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<std::string, Lane> lanes_;
  size_t waiting_ = 0;
  uint64_t turns_ = 0, arrivals_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace service
