#include "service/FairQueue.h"

#include <algorithm>
#include <vector>

namespace service {

namespace {

// The queue of the job this thread runs, for awaitCurrent.
thread_local FairQueue* currentQueue = nullptr;

}  // namespace

FairQueue::FairQueue(size_t threads, size_t capacity, std::function<void()> prepare)
    : threads_(std::max<size_t>(threads, 1)), capacity_(std::max<size_t>(capacity, 1)), prepare_(std::move(prepare)) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < threads_; ++i) startThread();
}

FairQueue::~FairQueue() { shutdown(); }

size_t FairQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

size_t FairQueue::awaiting() const {
  std::lock_guard lock(mutex_);
  return awaiting_;
}

void FairQueue::startThread() {
  for (auto& t : finished_) t.join();
  finished_.clear();
  try {
    startPooled(pool_, [this](Thread self) { work(self); });
    ++running_;
  } catch (...) {
    // No memory for a thread: the queue goes on with the threads it has.
  }
}

bool FairQueue::submit(const std::string& key, Job run, Job refuse) {
  Job lost;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    forgetIdleKeys();
    auto [at, fresh] = lanes_.try_emplace(key);
    Lane& lane = at->second;
    // A newcomer has been served as of now: behind every lane waiting.
    if (fresh) lane.stamp = ++clock_;
    const Rank mine{lane.jobs.size(), lane.stamp, arrivals_ + 1};
    Lane* last = nullptr;
    if (waiting_ >= capacity_) {
      // The job that would be served last makes way, if the newcomer would
      // be served before it.
      Rank worst{};
      for (auto& [k, l] : lanes_) {
        if (l.jobs.empty()) continue;
        const Rank r{l.jobs.size() - 1, l.stamp, l.jobs.back().arrival};
        if (!last || worst < r) last = &l, worst = r;
      }
      // The refused lane keeps its stamp: coming again, it goes ahead of
      // those that came after it, so it is not the one to make way forever.
      if (!last || !(mine < worst)) return false;
    }
    // Queued before the other makes way (never in the same lane): queuing
    // may fail, and then the other still waits to be served or refused.
    lane.jobs.push_back(Entry{std::move(run), std::move(refuse), ++arrivals_});
    ++waiting_;
    if (last) {
      lost = std::move(last->jobs.back().refuse);
      last->jobs.pop_back();
      --waiting_;
    }
  }
  wake_.notify_one();
  if (lost) lost();
  return true;
}

bool FairQueue::awaitCurrent(const std::function<bool()>& ready, std::chrono::milliseconds poll) {
  FairQueue* queue = currentQueue;
  if (!queue) return false;
  if (ready()) return true;
  std::unique_lock lock(queue->mutex_);
  // The queue goes on with its full count of threads meanwhile.
  ++queue->awaiting_;
  if (queue->running_ - queue->awaiting_ < queue->threads_ && !queue->stopping_) queue->startThread();
  bool ok = false;
  for (;;) {
    if (queue->stopping_) break;
    lock.unlock();
    ok = ready();
    lock.lock();
    if (ok || queue->stopping_) break;
    queue->awaited_.wait_for(lock, poll);
  }
  --queue->awaiting_;
  return ok && !queue->stopping_;
}

void FairQueue::shutdown() {
  // Taken whole, not gathered: stopping may follow memory running out.
  decltype(lanes_) refused;
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    refused.swap(lanes_);
    waiting_ = 0;
  }
  wake_.notify_all();
  awaited_.notify_all();
  for (auto& [key, lane] : refused)
    for (auto& entry : lane.jobs) entry.refuse();
  // Threads started meanwhile join the list under the lock; none start once
  // stopping.
  {
    std::lock_guard lock(mutex_);
    threads.splice(threads.end(), pool_);
    threads.splice(threads.end(), finished_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void FairQueue::work(Thread self) {
  // Failing, the thread serves all the same: its jobs answer their own.
  if (prepare_) {
    try {
      prepare_();
    } catch (...) {
    }
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    // A thread that came back from awaiting leaves once others took its place.
    if (stopping_ || running_ - awaiting_ > threads_) break;
    // The next job: from the lane served longest ago.
    Lane* next = nullptr;
    for (auto& [k, lane] : lanes_) {
      if (lane.jobs.empty()) continue;
      if (!next || Rank{0, lane.stamp, lane.jobs.front().arrival} < Rank{0, next->stamp, next->jobs.front().arrival})
        next = &lane;
    }
    if (!next) {
      wake_.wait(lock);
      continue;
    }
    Entry entry = std::move(next->jobs.front());
    next->jobs.pop_front();
    --waiting_;
    next->stamp = ++clock_;
    next->served = true;
    currentQueue = this;
    lock.unlock();
    // A job answers its own failures; one that escapes ends the job, never
    // the thread and the service with it.
    try {
      entry.run();
    } catch (...) {
    }
    entry = Entry{};
    currentQueue = nullptr;
    lock.lock();
  }
  --running_;
  // Handed over to be joined by the next thread started, or at shutdown.
  if (!stopping_) finished_.splice(finished_.end(), pool_, self);
}

void FairQueue::forgetIdleKeys() {
  if (lanes_.size() < kMostLanes) return;
  // A quarter at a time, so a flood of new keys costs a sort per thousand.
  // A key forgotten counts as served when it comes again: forgetting the
  // ones served most lately moves them little; the ones never served are
  // mostly addresses seen once.
  std::vector<decltype(lanes_)::iterator> idle;
  for (auto it = lanes_.begin(); it != lanes_.end(); ++it)
    if (it->second.jobs.empty()) idle.push_back(it);
  std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) {
    const Lane &x = a->second, &y = b->second;
    if (x.served != y.served) return !x.served;
    return x.served ? x.stamp > y.stamp : x.stamp < y.stamp;
  });
  const size_t keep = kMostLanes - kMostLanes / 4;
  for (auto it = idle.begin(); it != idle.end() && lanes_.size() > keep; ++it) lanes_.erase(*it);
}

}  // namespace service
