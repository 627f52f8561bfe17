#include "kit/foundation/clock.h"

#include <chrono>
#include <mutex>

namespace kit {

namespace {
std::mutex gClockMutex;
std::shared_ptr<Clock> gOwned;
std::atomic<Clock*> gCurrent{nullptr};

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}
}  // namespace

double SystemClock::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

Clock& Clock::current() {
  Clock* c = gCurrent.load(std::memory_order_acquire);
  return c ? *c : systemClock();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(gClockMutex);
  // The previous clock stays alive until replaced again, so a thread that
  // just read it never sees it freed.
  static std::shared_ptr<Clock> previous;
  previous = gOwned;
  gOwned = std::move(clock);
  gCurrent.store(gOwned.get(), std::memory_order_release);
}

}  // namespace kit
