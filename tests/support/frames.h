#pragma once
// Turns the main run loop frame by frame, as a display host does, while a
// service the code under test talks to hangs. Each frame runs what is queued
// and due on the main thread, then waits for the next frame.
//
// What a frame costs the main thread is told by two figures. Its own work
// (the thread's CPU time) must stay under kWorkSeconds: work that belongs off
// the main thread (a decode, a parse, a bus's handshake) costs hundreds of
// milliseconds in the sanitizer build, while on a loaded machine the kernel's
// time for the thread (page faults, the allocator's locks) can add a frame's
// worth to a frame that does nothing wrong; whether a frame fits in 1/60 s is
// measured by the benchmarks, in a Release build. Its time, less the time the
// thread stood ready without a core (and the longest another thread of the
// program did: it may hold a lock the frame wants), must stay under
// kWaitSeconds: a frame that waits for a service that hangs lasts until that
// wait's bound, 2 s at the least in this program (the radio's choice; calls
// over a bus 5 s and more), while on a busy machine a frame that never waits
// has been seen held up for a second (the program's pages read in, a lock's
// holder not running), which a bound of a few frames took for a wait.
#include <gtest/gtest.h>

#include <functional>

namespace kstest {

inline constexpr double kFrameSeconds = 1.0 / 60;
inline constexpr double kWorkSeconds = 4 * kFrameSeconds;
inline constexpr double kWaitSeconds = 1.5;

struct Frames {
  int count = 0;
  double longestWork = 0;  // seconds of CPU
  double longestRun = 0;   // seconds, less the wait for a core
  bool done = false;
};

// Turns until `done` holds or `realSeconds` have passed.
Frames turnFrames(const std::function<bool()>& done, double realSeconds);
// `work` on the main thread, measured as one frame.
Frames asOneFrame(const std::function<void()>& work);

// No frame worked or waited longer than its bound.
testing::AssertionResult heldUpNoFrame(const Frames& frames);

}  // namespace kstest
