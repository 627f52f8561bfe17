#pragma once
// Pausing and resuming a repeating timer without invalidating it. Each does
// nothing to a missing or invalidated timer. Main thread.
#include <memory>

#include "kit/runtime/thread_check.h"
#include "kit/runtime/timer.h"

namespace NSTimerAddition {

// Fire date in the distant future: the timer stays scheduled but is quiet.
inline void pauseTimer(const std::shared_ptr<kit::Timer>& timer) {
  KS_ASSERT_MAIN_QUEUE();
  if (timer) timer->setFireDate(kit::Date::distantFuture());
}
// Fires on the next turn of the run loop, then keeps its interval.
inline void resumeTimer(const std::shared_ptr<kit::Timer>& timer) {
  KS_ASSERT_MAIN_QUEUE();
  if (timer) timer->setFireDate(kit::Date::now());
}
inline void resumeTimerAfterTimeInterval(const std::shared_ptr<kit::Timer>& timer, double seconds) {
  KS_ASSERT_MAIN_QUEUE();
  if (timer) timer->setFireDate(kit::Date::now().addingTimeInterval(seconds));
}

}  // namespace NSTimerAddition
