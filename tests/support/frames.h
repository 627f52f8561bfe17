#pragma once
// Turns the main run loop frame by frame, as a display host does, while a
// service the code under test talks to hangs. Each frame runs what is queued
// and due on the main thread, then waits for the next frame; the time a frame
// spends running (not the wait) is what it costs the main thread, so a wait
// on the service shows as a frame that runs long, on a busy machine as on an
// idle one (neither the wait between frames nor time the thread spent ready
// but without a core is counted).
#include <functional>

namespace kstest {

inline constexpr double kFrameSeconds = 1.0 / 60;

struct Frames {
  int count = 0;
  double longestRun = 0;  // seconds
  bool done = false;
};

// Turns until `done` holds or `realSeconds` have passed.
Frames turnFrames(const std::function<bool()>& done, double realSeconds);

}  // namespace kstest
