#include "service/FairQueue.h"

#include <algorithm>

namespace service {

namespace {

// Keys remembered while idle; past it the idle ones are forgotten (and count
// as never served), so addresses seen once do not pile up.
constexpr size_t kMostIdleKeys = 4096;

// The queue and key of the job this thread runs, for holdCurrentKey.
thread_local FairQueue* currentQueue = nullptr;
thread_local std::string currentKey;

}  // namespace

FairQueue::FairQueue(size_t threads, size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {
  for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) threads_.emplace_back([this] { work(); });
}

FairQueue::~FairQueue() { shutdown(); }

size_t FairQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool FairQueue::submit(const std::string& key, Job run, Job refuse) {
  Job lost;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    forgetIdleKeys();
    Lane& lane = lanes_[key];
    const Rank mine{lane.jobs.size(), lane.lastTurn, arrivals_ + 1};
    if (waiting_ >= capacity_) {
      // The job that would be served last makes way, if the newcomer would
      // be served before it.
      Lane* last = nullptr;
      Rank worst{};
      for (auto& [k, l] : lanes_) {
        if (l.jobs.empty()) continue;
        const Rank r{l.jobs.size() - 1, l.lastTurn, l.jobs.back().arrival};
        if (!last || worst < r) last = &l, worst = r;
      }
      if (!last || !(mine < worst)) {
        if (lane.jobs.empty() && lane.lastTurn == 0 && lane.heldUntil <= Clock::now()) lanes_.erase(key);
        return false;
      }
      lost = std::move(last->jobs.back().refuse);
      last->jobs.pop_back();
      --waiting_;
    }
    lane.jobs.push_back(Entry{std::move(run), std::move(refuse), ++arrivals_});
    ++waiting_;
  }
  wake_.notify_one();
  if (lost) lost();
  return true;
}

void FairQueue::holdCurrentKey(std::chrono::milliseconds delay) {
  FairQueue* queue = currentQueue;
  if (!queue) return;
  std::lock_guard lock(queue->mutex_);
  Lane& lane = queue->lanes_[currentKey];
  lane.heldUntil = std::max(lane.heldUntil, Clock::now() + delay);
}

void FairQueue::shutdown() {
  std::vector<Job> refused;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [key, lane] : lanes_)
      for (auto& entry : lane.jobs) refused.push_back(std::move(entry.refuse));
    lanes_.clear();
    waiting_ = 0;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& refuse : refused) refuse();
  for (auto& t : threads) t.join();
}

void FairQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    // The next job: from the lane served longest ago, among those not held.
    const auto now = Clock::now();
    Lane* next = nullptr;
    const std::string* key = nullptr;
    Clock::time_point heldUntil = Clock::time_point::max();
    for (auto& [k, lane] : lanes_) {
      if (lane.jobs.empty()) continue;
      if (lane.heldUntil > now) {
        heldUntil = std::min(heldUntil, lane.heldUntil);
        continue;
      }
      const Rank r{0, lane.lastTurn, lane.jobs.front().arrival};
      if (!next || r < Rank{0, next->lastTurn, next->jobs.front().arrival}) next = &lane, key = &k;
    }
    if (!next) {
      if (heldUntil == Clock::time_point::max()) wake_.wait(lock);
      else wake_.wait_until(lock, heldUntil);
      continue;
    }
    Entry entry = std::move(next->jobs.front());
    next->jobs.pop_front();
    --waiting_;
    next->lastTurn = ++turns_;
    currentQueue = this;
    currentKey = *key;
    lock.unlock();
    entry.run();
    entry = Entry{};
    currentQueue = nullptr;
    lock.lock();
  }
}

void FairQueue::forgetIdleKeys() {
  if (lanes_.size() < kMostIdleKeys) return;
  const auto now = Clock::now();
  for (auto it = lanes_.begin(); it != lanes_.end();)
    it = it->second.jobs.empty() && it->second.heldUntil <= now ? lanes_.erase(it) : std::next(it);
}

}  // namespace service
