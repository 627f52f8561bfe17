#include "frames.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "kit/runtime/run_loop.h"

namespace kstest {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds this thread has waited for a core so far (0 where the kernel does
// not say): time taken by other programs, not by the code under test.
double secondsWaitingForACore() {
  std::ifstream stat("/proc/thread-self/schedstat");
  unsigned long long running = 0, waiting = 0;
  if (!(stat >> running >> waiting)) return 0;
  return static_cast<double>(waiting) / 1e9;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs one frame's work and adds it to `frames`.
void frame(Frames& frames, const std::function<void()>& work) {
  const auto start = Clock::now();
  const double waitedBefore = secondsWaitingForACore();
  const double cpuBefore = cpuSeconds();
  work();
  const double ran =
      std::chrono::duration<double>(Clock::now() - start).count() - (secondsWaitingForACore() - waitedBefore);
  frames.longestWork = std::max(frames.longestWork, cpuSeconds() - cpuBefore);
  frames.longestRun = std::max(frames.longestRun, ran);
  ++frames.count;
}

}  // namespace

Frames turnFrames(const std::function<bool()>& done, double realSeconds) {
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(realSeconds));
  Frames frames;
  for (;;) {
    const auto start = Clock::now();
    frame(frames, [&] {
      kit::RunLoop::main().runUntilIdle();
      frames.done = done();
    });
    if (frames.done || Clock::now() >= deadline) break;
    std::this_thread::sleep_until(start + period);
  }
  return frames;
}

Frames asOneFrame(const std::function<void()>& work) {
  Frames frames;
  frame(frames, work);
  return frames;
}

testing::AssertionResult heldUpNoFrame(const Frames& frames) {
  if (frames.longestWork < kWorkSeconds && frames.longestRun < kWaitSeconds) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "in " << frames.count << " frames, the longest worked " << frames.longestWork
                                     << " s (at most " << kWorkSeconds << ") and ran " << frames.longestRun
                                     << " s (at most " << kWaitSeconds << ")";
}

}  // namespace kstest
