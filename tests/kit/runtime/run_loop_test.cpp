/*
 * Checks the main run loop with its timers and posted tasks, and then the two executors that run
 * tasks one at a time, SerialQueue and Strand. The timer tests move the clock with fastForwardBy
 * and look at what has fired by then. The runUntil test instead waits for a task posted by a real
 * second thread.
 */
#include "kit/runtime/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/runtime/dispatch.h"
#include "kit/runtime/timer.h"
#include "kit_test.h"

namespace {

using kit::Date;
using kit::RunLoop;
using kit::Timer;

class RunLoopTest : public kstest::KitTest {};

TEST_F(RunLoopTest, PostedTasksRunInOrderOnALaterTurn) {
  std::vector<int> order;
  kit::dispatchMain([&] {
    order.push_back(1);
    // Posted while 2 is already queued, so it lands behind it: the result is 1, 2, 3 and not 1, 3,
    // 2.
    kit::dispatchMain([&] { order.push_back(3); });
  });
  kit::dispatchMain([&] { order.push_back(2); });
  // Posting from the main thread only queues the task; nothing runs before the loop turns.
  EXPECT_TRUE(order.empty());
  runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, TimersFireAtTheirTimesInOrder) {
  std::vector<std::pair<std::string, double>> fired;
  const double t0 = clock().now();
  auto note = [&](std::string name) { fired.emplace_back(name, clock().now() - t0); };
  // Scheduled longest first, so that firing in order of scheduling would show: the due times are
  // 120, 0.4 and 5.
  Timer::scheduledTimer(120, false, [&](Timer&) { note("long"); });
  Timer::scheduledTimer(0.4, false, [&](Timer&) { note("short"); });
  kit::dispatchMainAfter(5, [&] { note("after"); });
  fastForwardBy(119.9);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].first, "short");
  EXPECT_NEAR(fired[0].second, 0.4, 1e-6);
  EXPECT_EQ(fired[1].first, "after");
  // 119.9 + 0.1 brings the clock to 120, when the long timer is due.
  fastForwardBy(0.1);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_NEAR(fired[2].second, 120, 1e-6);
  EXPECT_EQ(RunLoop::main().scheduledTimerCount(), 0u);
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsRhythmUntilInvalidated) {
  int count = 0;
  auto timer = Timer::scheduledTimer(1, true, [&](Timer& t) {
    // Invalidates the timer from within its own block; the ten intervals that follow would
    // otherwise allow more than three firings.
    if (++count == 3) t.invalidate();
  });
  fastForwardBy(10);
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, FireDateDistantFuturePausesAndNowResumesAtOnce) {
  int count = 0;
  auto timer = Timer::scheduledTimer(1, true, [&](Timer&) { ++count; });
  fastForwardBy(2);
  EXPECT_EQ(count, 2);
  // Moving the fire date far ahead pauses the timer but leaves it valid, so a later fire date can
  // bring it back.
  timer->setFireDate(Date::distantFuture());
  fastForwardBy(5);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(timer->isValid());
  timer->setFireDate(Date::now());
  runUntilIdle();
  EXPECT_EQ(count, 3);  // at once
  fastForwardBy(1);
  EXPECT_EQ(count, 4);  // and then the interval again
}

TEST_F(RunLoopTest, InvalidatedTimerIgnoresFireDateChanges) {
  int count = 0;
  auto timer = Timer::scheduledTimer(1, true, [&](Timer&) { ++count; });
  timer->invalidate();
  // Unlike a paused timer, an invalidated one cannot be revived by a new fire date.
  timer->setFireDate(Date::now());
  fastForwardBy(3);
  EXPECT_EQ(count, 0);
}

TEST_F(RunLoopTest, RunUntilWaitsForAnotherThreadAndTimesOut) {
  std::atomic<bool> arrived = false;
  // The worker only posts; the flag is set by a task on the main loop, so runUntil has to notice
  // work from another thread and run it.
  std::thread worker([&] { kit::dispatchMain([&] { arrived = true; }); });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return arrived.load(); }, 60));
  worker.join();
  EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 0.05));
}

TEST(SerialQueueTest, SyncRunsOnTheQueueAndNestedSyncIsRefused) {
  kit::SerialQueue queue("db");
  bool onQueue = false;
  kit::OptError nested;
  auto err = queue.sync([&] {
    onQueue = queue.isCurrent();
    // Waiting here for the queue's own thread would never end, so the nested call returns an error
    // while the outer one still succeeds.
    nested = queue.sync([] {});
  });
  EXPECT_FALSE(err);
  EXPECT_TRUE(onQueue);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->domain, "kit.dispatch");
}

TEST(StrandTest, TasksRunOneAtATimeInOrder) {
  auto strand = kit::Strand::make();
  std::vector<int> seen;
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  std::vector<std::thread> producers;
  for (int i = 0; i < 1000; ++i) {
    strand->execute([&, i] {
      // Counts the tasks now running: a second one entering before the first has left would raise
      // it to 2.
      if (++inside > 1) overlapped = true;
      seen.push_back(i);
      --inside;
    });
  }
  // The tasks use this test's locals by reference, so they are drained before the results are
  // read.
  strand->drain();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
}

}  // namespace
