#pragma once
// The main run loop: the main queue, timers and every UI and model callback.
// It reads time from Clock::current(); with a virtual clock, tests advance
// time explicitly (fastForwardBy) and nothing waits for real.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kit/foundation/date.h"
#include "kit/runtime/executor.h"

namespace kit {

class Timer;

class RunLoop final : public Executor {
 public:
  static RunLoop& main();

  // Queues a task for a later turn of the loop; callable from any thread.
  void execute(Task task) override;
  void post(Task task) { execute(std::move(task)); }

  // Runs queued tasks and due timers until none is left. Time does not move.
  void runUntilIdle();
  // Virtual clock: runs everything due within the next `seconds`, moving the
  // clock from one due time to the next, and ends at now + seconds.
  void fastForwardBy(double seconds);
  // Runs the loop until `done` holds or `realSeconds` of real time pass
  // (waiting for another thread's event); false on time-out.
  bool runUntil(const std::function<bool()>& done, double realSeconds);
  // The application's loop: runs until stop().
  void run();
  void stop();

  // Work another thread will answer with a post (a page being painted in
  // its worker). run() never waits for it; hosts that settle the loop (a
  // headless picture, tests) do, with runUntilSettled.
  void beginAwaited();
  void endAwaited();
  size_t awaitedCount() const;
  // Runs until idle with nothing awaited; false when `realSeconds` pass first.
  bool runUntilSettled(double realSeconds);

  // Told (on the posting thread) whenever a task is queued or a timer
  // scheduled, so a host waiting on its own event source can wake up.
  void setWakeHandler(std::function<void()> handler);

  // True on the thread that last ran the loop (or made it, before any run).
  bool isCurrentThread() const;
  // Test hook: drops every queued task and scheduled timer, and the wake handler.
  void reset();

  size_t pendingTaskCount() const;
  size_t scheduledTimerCount() const;
  // Due time of the earliest scheduled timer, if any.
  std::optional<Date> nextTimerDate() const;

 private:
  friend class Timer;
  RunLoop();
  void schedule(const std::shared_ptr<Timer>& timer, Date fireDate);
  void unschedule(const Timer* timer);
  bool runDueTimersOnce();
  bool runQueuedTasksOnce();
  void claimThread();

  using TimerKey = std::pair<double, uint64_t>;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::map<TimerKey, std::shared_ptr<Timer>> timers_;
  std::map<const Timer*, TimerKey> timerKeys_;
  uint64_t sequence_ = 0;
  size_t awaited_ = 0;
  bool stopped_ = false;
  std::function<void()> wakeHandler_;
  std::thread::id thread_;
};

// Main-queue shorthands.
inline void dispatchMain(Task task) { RunLoop::main().post(std::move(task)); }
void dispatchMainAfter(double seconds, Task task);

}  // namespace kit
