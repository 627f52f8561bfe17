/*
 * Keeps a list of reset callbacks and, on request, runs those registered so far, in the order they
 * were added.
 */
#include "kit/foundation/shared.h"

#include <vector>

namespace kit {

namespace {
std::mutex gMutex;
std::vector<std::function<void()>>& hooks() {
  static std::vector<std::function<void()>> h;
  return h;
}
}  // namespace

void registerSharedReset(std::function<void()> reset) {
  std::lock_guard lock(gMutex);
  hooks().push_back(std::move(reset));
}

void resetSharedInstances() {
  std::vector<std::function<void()>> copy;
  {
    // Callbacks run from a copy after gMutex is released, so one that registers another hook does
    // not deadlock.
    std::lock_guard lock(gMutex);
    copy = hooks();
  }
  for (auto& reset : copy) reset();
}

}  // namespace kit
