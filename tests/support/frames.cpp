#include "frames.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "kit/runtime/run_loop.h"

namespace kstest {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds a thread has waited for a core so far (0 where the kernel does
// not say): time taken by other programs, not by the code under test.
double secondsWaitingForACore(const std::string& schedstat) {
  std::ifstream stat(schedstat);
  unsigned long long running = 0, waiting = 0;
  if (!(stat >> running >> waiting)) return 0;
  return static_cast<double>(waiting) / 1e9;
}

// The same for every thread of the program, by thread id.
std::map<std::string, double> threadsWaitingForACore() {
  std::map<std::string, double> waits;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    waits[task.path().filename().string()] = secondsWaitingForACore((task.path() / "schedstat").string());
  return waits;
}

// How long the main thread was held up by the machine meanwhile: its own
// waits for a core, and the longest wait of another thread of the program
// (one holding a lock the main thread wants may stand ready without a core).
double secondsHeldUpByTheMachine(const std::map<std::string, double>& before, const std::string& self,
                                 const std::map<std::string, double>& after) {
  double own = 0, other = 0;
  for (const auto& [thread, waited] : after) {
    const auto was = before.find(thread);
    const double during = waited - (was == before.end() ? 0 : was->second);
    if (thread == self) own = during;
    else other = std::max(other, during);
  }
  return own + other;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs one frame's work and adds it to `frames`.
void frame(Frames& frames, const std::function<void()>& work) {
  static const std::string self = std::to_string(::gettid());
  const auto start = Clock::now();
  const auto waitedBefore = threadsWaitingForACore();
  const double cpuBefore = cpuSeconds();
  work();
  const double ran = std::chrono::duration<double>(Clock::now() - start).count() -
                     secondsHeldUpByTheMachine(waitedBefore, self, threadsWaitingForACore());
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
