#include "frames.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "kit/runtime/run_loop.h"

namespace kstest {

Frames turnFrames(const std::function<bool()>& done, double realSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(realSeconds));
  Frames frames;
  for (;;) {
    const auto start = Clock::now();
    kit::RunLoop::main().runUntilIdle();
    frames.done = done();
    frames.longestRun = std::max(frames.longestRun, std::chrono::duration<double>(Clock::now() - start).count());
    ++frames.count;
    if (frames.done || Clock::now() >= deadline) break;
    std::this_thread::sleep_until(start + frame);
  }
  return frames;
}

}  // namespace kstest
