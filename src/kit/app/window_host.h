#pragma once
// What runs an application: a desktop window (SDL2) or no display at all
// (headless, pictures). A host launches the application, runs the main loop
// and answers the exit status when the run ends.
#include <functional>
#include <optional>

#include "kit/foundation/value.h"

namespace kit {

class Application;

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Launches the application with the options and runs until the end.
  virtual int run(Application& application, const Value& launchOptions) = 0;
};

// Runs the main loop until the application has settled: nothing queued, no
// animation running, no transfer in flight and no timer due within
// `quietSeconds`; or until `stop` holds. On a virtual clock, time is moved on
// to the timers due within `quietSeconds`. False when `limitSeconds` of real
// time pass first.
bool settleMainLoop(double quietSeconds, double limitSeconds, const std::function<bool()>& stop = {});

}  // namespace kit
