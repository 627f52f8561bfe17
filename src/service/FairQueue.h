#pragma once
// Jobs that wait for a few threads of their own, served in turn across keys
// (a client address and the account it names) rather than in order of
// arrival: each key's jobs wait in a lane, and the next job comes from the
// lane served longest ago. A lane never served (or forgotten) counts as
// served when it arrives, so a flood of new keys goes behind every lane
// already waiting, and a key sending many jobs, or many keys sending at once,
// delay a newcomer by about one turn per waiting key. At most `capacity`
// jobs wait; when the queue is full, a newcomer that would be served before
// the job served last takes that job's place and that job is refused;
// otherwise the newcomer is refused, and its lane keeps its place in the
// turns, so the same key coming back goes ahead of the keys that came after
// it. Nobody holds a place by coming first. At most kMostLanes keys are
// remembered: past it, idle keys are forgotten where it costs least, the
// keys never served first (those that came longest ago first), then those
// served most lately (coming again, they stand about where they stood); a key
// with a job waiting is never forgotten, so a member that was served before,
// or that comes again within a few thousand new keys, keeps its place
// through a flood of new keys.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace service {

// Starts a thread running `work` given its own place in `pool`, where it is
// kept (to hand itself over to be joined as it ends). Where none can be
// started it throws, `pool` as it was.
template <class Work>
void startPooled(std::list<std::thread>& pool, Work work) {
  const auto self = pool.emplace(pool.end());
  try {
    *self = std::thread([work, self] { work(self); });
  } catch (...) {
    pool.erase(self);
    throw;
  }
}

class FairQueue {
 public:
  using Job = std::function<void()>;
  // Keys remembered at most, waiting or idle.
  static constexpr size_t kMostLanes = 4096;

  // Each thread serving the queue runs `prepare` as it starts, before any
  // job: what its jobs need from the system is taken while there is room.
  FairQueue(size_t threads, size_t capacity, std::function<void()> prepare = nullptr);
  ~FairQueue();
  FairQueue(const FairQueue&) = delete;
  FairQueue& operator=(const FairQueue&) = delete;

  // Queues `run` for `key`. False when it is refused at once (neither job is
  // called then). A job that loses its place later has `refuse` called, on
  // the thread of the job that took the place; after shutdown() began, every
  // waiting job is refused.
  bool submit(const std::string& key, Job run, Job refuse);
  // From inside a job: waits until `ready()` holds (asked again every
  // `poll`), while another thread serves the queue in its place. False when
  // the queue shuts down first, or outside a job.
  static bool awaitCurrent(const std::function<bool()>& ready,
                           std::chrono::milliseconds poll = std::chrono::milliseconds(20));
  // Refuses every waiting job and refuses new ones; returns once the running
  // jobs have ended.
  void shutdown();

  size_t waiting() const;
  // Jobs waiting inside awaitCurrent.
  size_t awaiting() const;

 private:
  struct Entry {
    Job run, refuse;
    uint64_t arrival;
  };
  struct Lane {
    std::deque<Entry> jobs;
    uint64_t stamp = 0;  // when its key was last served, or first came
    bool served = false;
  };
  // Where a job of a lane waiting at `position` stands among the waiting:
  // smaller is served sooner.
  struct Rank {
    size_t position;
    uint64_t stamp, arrival;
    bool operator<(const Rank& o) const {
      return position != o.position ? position < o.position : stamp != o.stamp ? stamp < o.stamp : arrival < o.arrival;
    }
  };
  using Thread = std::list<std::thread>::iterator;
  void work(Thread self);
  void startThread();
  void forgetIdleKeys();

  const size_t threads_, capacity_;
  const std::function<void()> prepare_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, awaited_;
  std::unordered_map<std::string, Lane> lanes_;
  size_t waiting_ = 0;
  uint64_t clock_ = 0, arrivals_ = 0;
  // Threads serving the queue, and those of them inside awaitCurrent.
  size_t running_ = 0, awaiting_ = 0;
  bool stopping_ = false;
  std::list<std::thread> pool_, finished_;
};

}  // namespace service
