/*
 * Runs an application without a display until its start-up has gone quiet, then pictures its key
 * window. The settling loop alternates between running what is due and asking whether timers,
 * animations, transfers or tasks remain. An exit status recorded on the way ends the settling
 * early and takes the place of the picture.
 */
#include "kit/app/headless_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "kit/app/application.h"
#include "kit/foundation/clock.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/animation.h"
#include "kit/views/window.h"

namespace kit {

// True when the loop went quiet or `stop` asked for an end, false when the limit ran out first.
bool settleMainLoop(double quietSeconds, double limitSeconds, const std::function<bool()>& stop) {
  using namespace std::chrono;
  auto& loop = RunLoop::main();
  // Measured on the steady clock, because a virtual clock is moved forward below and would use up
  // the limit at once.
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(limitSeconds));
  auto stopped = [&] { return stop && stop(); };
  for (;;) {
    loop.runUntilIdle();
    if (stopped()) return true;
    const double now = Clock::current().now();
    const auto next = loop.nextTimerDate();
    // With quietSeconds 2, a timer due in 1.5 s is waited for and one due in 5 s is not; an
    // overdue one gives a negative difference and counts as soon.
    const bool timerSoon = next && next->timeIntervalSince1970() - now <= quietSeconds;
    const bool animating = AnimationEngine::shared()->runningCount() > 0;
    // A page painted in its worker counts as a transfer.
    const bool transferring = HttpClient::shared()->activeCount() > 0 || loop.awaitedCount() > 0;
    if (!timerSoon && !animating && !transferring && loop.pendingTaskCount() == 0) return true;
    if (steady_clock::now() >= deadline) return false;
    // A virtual clock jumps straight to the next timer instead of waiting for it, but not during
    // transfers, which take real time.
    if (Clock::current().isVirtual() && !transferring && next) {
      loop.fastForwardBy(std::max(0.0, next->timeIntervalSince1970() - now));
    } else {
      // Short turns of 0.02 s, so that the conditions and the deadline are looked at again.
      loop.runUntil(stopped, 0.02);
    }
  }
}

int HeadlessHost::run(Application& application, const Value& launchOptions) {
  std::optional<int> exitStatus;
  // Only records the status, so the code that asked for the end runs on. The handler refers to a
  // local variable and must be removed before this function returns.
  application.setExitHandler([&exitStatus](int status) { exitStatus = status; });
  application.launch(launchOptions);
  // Laid out between turns as a display would before each frame, so what
  // layout starts (cells, their animations) runs before the picture.
  auto settled = [&] {
    if (auto window = application.keyWindow()) window->layoutIfNeeded();
    return exitStatus.has_value();
  };
  if (!settleMainLoop(options_.quietSeconds, options_.limitSeconds, settled)) {
    std::fprintf(stderr, "start-up did not settle within %.0f s; the picture shows it as it is\n",
                 options_.limitSeconds);
  }
  application.setExitHandler(nullptr);
  // An application that ended itself gets no picture, even when one was asked for.
  if (exitStatus) return *exitStatus;
  if (options_.picture.empty()) return 0;
  auto window = application.keyWindow();
  if (!window) {
    std::fprintf(stderr, "the application has no key window to picture\n");
    return 1;
  }
  if (auto error = window->renderImage()->writePNG(options_.picture)) {
    std::fprintf(stderr, "cannot write %s: %s\n", options_.picture.c_str(), error->localizedDescription.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kit
