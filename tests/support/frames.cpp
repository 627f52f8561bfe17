#include "frames.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "kit/runtime/run_loop.h"

namespace kstest {
namespace {

// Seconds this thread has waited for a core so far (0 where the kernel does
// not say): time taken by other programs, not by the code under test.
double secondsWaitingForACore() {
  std::ifstream stat("/proc/thread-self/schedstat");
  unsigned long long running = 0, waiting = 0;
  if (!(stat >> running >> waiting)) return 0;
  return static_cast<double>(waiting) / 1e9;
}

}  // namespace

Frames turnFrames(const std::function<bool()>& done, double realSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(realSeconds));
  Frames frames;
  for (;;) {
    const auto start = Clock::now();
    const double waitedBefore = secondsWaitingForACore();
    kit::RunLoop::main().runUntilIdle();
    frames.done = done();
    const double ran =
        std::chrono::duration<double>(Clock::now() - start).count() - (secondsWaitingForACore() - waitedBefore);
    frames.longestRun = std::max(frames.longestRun, ran);
    ++frames.count;
    if (frames.done || Clock::now() >= deadline) break;
    std::this_thread::sleep_until(start + frame);
  }
  return frames;
}

}  // namespace kstest
