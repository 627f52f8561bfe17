/*
 * Drives queued tasks and timers on the thread that runs the loop. execute and schedule change the
 * containers under mutex_, then wake the loop and call the host's handler. Work runs through
 * runUntilIdle, which alternates a batch of tasks with the due timers until a round does nothing;
 * run, runUntil and fastForwardBy add waiting or clock movement around it. Tasks and timer blocks
 * run with the mutex released, because they may post, schedule or cancel.
 */
#include "kit/runtime/run_loop.h"

#include <chrono>
#include <stdexcept>

#include "kit/foundation/clock.h"
#include "kit/runtime/timer.h"

namespace kit {

namespace {
// A task that queues itself forever would make "until idle" never end.
constexpr int kMaxIdleRounds = 1'000'000;
}  // namespace

RunLoop::RunLoop() : thread_(std::this_thread::get_id()) {}

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop();  // lives for the process; threads may post late
  return *loop;
}

namespace {
// Made while the process starts, so the main queue is its first thread's
// until a thread claims it, not whichever thread happened to ask first.
[[maybe_unused]] RunLoop& mainLoopMadeAtStart = RunLoop::main();
}  // namespace

void RunLoop::execute(Task task) {
  // Copied under the lock and called after it: the handler may call back into the loop, and mutex_
  // is not recursive.
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake = wakeHandler_;
  }
  wake_.notify_all();
  if (wake) wake();
}

void RunLoop::setWakeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  wakeHandler_ = std::move(handler);
}

void RunLoop::claimThread() {
  std::lock_guard lock(mutex_);
  thread_ = std::this_thread::get_id();
}

bool RunLoop::isCurrentThread() const {
  std::lock_guard lock(mutex_);
  return thread_ == std::this_thread::get_id();
}

bool RunLoop::runQueuedTasksOnce() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole batch leaves tasks posted meanwhile for the next round, so due timers get a
    // turn in between.
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
  return !batch.empty();
}

bool RunLoop::runDueTimersOnce() {
  // Read once, so timers due later than this wait for the next round even if blocks take long.
  const double now = Clock::current().now();
  bool ran = false;
  // Fire one at a time: a timer's block may schedule or invalidate others.
  for (;;) {
    std::shared_ptr<Timer> timer;
    {
      std::lock_guard lock(mutex_);
      if (timers_.empty() || timers_.begin()->first.first > now) break;
      timer = timers_.begin()->second;
      timerKeys_.erase(timer.get());
      timers_.erase(timers_.begin());
    }
    ran = true;
    timer->firedByLoop();
  }
  return ran;
}

void RunLoop::runUntilIdle() {
  claimThread();
  for (int round = 0;; ++round) {
    if (round > kMaxIdleRounds) throw std::runtime_error("RunLoop::runUntilIdle: tasks keep queueing");
    bool ran = runQueuedTasksOnce();
    // The call stands on the left of ||: the other way round, a round that ran tasks would skip
    // the timers.
    ran = runDueTimersOnce() || ran;
    if (!ran) return;
  }
}

void RunLoop::fastForwardBy(double seconds) {
  auto* clock = dynamic_cast<VirtualClock*>(&Clock::current());
  if (!clock) throw std::logic_error("RunLoop::fastForwardBy needs a virtual clock");
  const double target = clock->now() + seconds;
  runUntilIdle();
  // With the clock at 100 and 10 seconds asked, a timer due at 103 runs with the clock at 103, one
  // due at 112 stays scheduled, and the clock ends at 110. Timers scheduled on the way count too
  // if they fall due by 110.
  for (;;) {
    auto next = nextTimerDate();
    if (!next || next->timeIntervalSince1970() > target) break;
    if (next->timeIntervalSince1970() > clock->now()) clock->set(next->timeIntervalSince1970());
    runUntilIdle();
  }
  if (clock->now() < target) clock->set(target);
  runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realSeconds) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realSeconds));
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // The condition may change on another thread without a task being
    // posted (a counter dropping after its completion was queued), so look
    // again every few milliseconds.
    auto wakeAt = std::min(deadline, steady_clock::now() + milliseconds(5));
    // Real waiting brings no timer closer on a virtual clock, so timers shorten the sleep only on
    // a real one: a timer due in 3 ms ends it after 3 ms rather than 5.
    if (!Clock::current().isVirtual() && !timers_.empty()) {
      double wait = timers_.begin()->first.first - Clock::current().now();
      auto timerAt = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, wait)));
      wakeAt = std::min(wakeAt, timerAt);
    }
    // Tested under the lock, so a task posted since runUntilIdle returned is not slept through.
    if (tasks_.empty()) wake_.wait_until(lock, wakeAt);
    if (steady_clock::now() >= deadline && tasks_.empty()) {
      lock.unlock();
      runUntilIdle();
      return done();
    }
  }
}

void RunLoop::run() {
  using namespace std::chrono;
  {
    std::lock_guard lock(mutex_);
    stopped_ = false;
  }
  for (;;) {
    runUntilIdle();
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    if (!tasks_.empty()) continue;
    if (timers_.empty()) {
      wake_.wait(lock);
    } else {
      double wait = timers_.begin()->first.first - Clock::current().now();
      // Capped at an hour: for a timer paused until the distant future, the loop wakes, finds
      // nothing due and waits again.
      wake_.wait_for(lock, duration<double>(std::min(std::max(0.0, wait), 3600.0)));
    }
  }
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

void RunLoop::beginAwaited() {
  std::lock_guard lock(mutex_);
  ++awaited_;
}

void RunLoop::endAwaited() {
  {
    std::lock_guard lock(mutex_);
    // awaited_ is unsigned, so an extra call must not take it below zero.
    if (awaited_ > 0) --awaited_;
  }
  wake_.notify_all();
}

size_t RunLoop::awaitedCount() const {
  std::lock_guard lock(mutex_);
  return awaited_;
}

bool RunLoop::runUntilSettled(double realSeconds) {
  // A worker must post its answer before calling endAwaited. The awaited count is read first, so
  // when it is zero the answer is already queued, where the second test sees it, or has been taken
  // by the loop.
  return runUntil([this] { return awaitedCount() == 0 && pendingTaskCount() == 0; }, realSeconds);
}

void RunLoop::reset() {
  std::deque<Task> tasks;
  std::map<TimerKey, std::shared_ptr<Timer>> timers;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    timers.swap(timers_);
    timerKeys_.clear();
    wakeHandler_ = nullptr;
    thread_ = std::this_thread::get_id();
  }
  // Timers still held elsewhere then do nothing on fire() or invalidate().
  for (auto& [key, timer] : timers) timer->valid_ = false;
  // Destroyed here, outside the lock: their captures may post again.
}

size_t RunLoop::pendingTaskCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

size_t RunLoop::scheduledTimerCount() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

std::optional<Date> RunLoop::nextTimerDate() const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return Date(timers_.begin()->first.first);
}

void RunLoop::schedule(const std::shared_ptr<Timer>& timer, Date fireDate) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (auto it = timerKeys_.find(timer.get()); it != timerKeys_.end()) {
      timers_.erase(it->second);
      timerKeys_.erase(it);
    }
    // The sequence breaks ties: two timers due at 5.0 get keys such as (5.0, 7) and (5.0, 8) and
    // fire in the order they were scheduled.
    TimerKey key{fireDate.timeIntervalSince1970(), sequence_++};
    timers_.emplace(key, timer);
    timerKeys_.emplace(timer.get(), key);
    wake = wakeHandler_;
  }
  wake_.notify_all();
  if (wake) wake();
}

void RunLoop::unschedule(const Timer* timer) {
  std::shared_ptr<Timer> keep;  // released outside the lock
  std::lock_guard lock(mutex_);
  if (auto it = timerKeys_.find(timer); it != timerKeys_.end()) {
    auto t = timers_.find(it->second);
    keep = std::move(t->second);
    timers_.erase(t);
    timerKeys_.erase(it);
  }
}

void dispatchMainAfter(double seconds, Task task) {
  // The returned pointer can be dropped because the loop holds the timer until it fires.
  Timer::scheduledTimer(seconds, false, [task = std::move(task)](Timer&) { task(); });
}

}  // namespace kit
