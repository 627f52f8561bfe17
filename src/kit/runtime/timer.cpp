#include "kit/runtime/timer.h"

#include <algorithm>

#include "kit/runtime/run_loop.h"

namespace kit {

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
  // A repeating timer with no interval would fire forever; the platform uses 0.1 ms.
  if (repeats && interval <= 0) interval = 0.0001;
  auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
  timer->fireDate_ = Date::now().addingTimeInterval(std::max(0.0, interval));
  RunLoop::main().schedule(timer, timer->fireDate_);
  return timer;
}

void Timer::fire() {
  if (!valid_) return;
  auto self = std::static_pointer_cast<Timer>(shared_from_this());
  Block block = block_;  // the block may invalidate its own timer
  if (block) block(*this);
  if (!repeats_) invalidate();
}

void Timer::firedByLoop() {
  if (!valid_) return;
  auto self = std::static_pointer_cast<Timer>(shared_from_this());
  if (repeats_) {
    // The next firing keeps the rhythm of the scheduled one, skipping any
    // that were missed.
    Date next = fireDate_.addingTimeInterval(interval_);
    const Date now = Date::now();
    if (next <= now) next = now.addingTimeInterval(interval_);
    fireDate_ = next;
    RunLoop::main().schedule(self, fireDate_);
    Block block = block_;  // the block may invalidate its own timer
    if (block) block(*this);
  } else {
    valid_ = false;
    Block block = std::move(block_);
    if (block) block(*this);
  }
}

void Timer::invalidate() {
  if (!valid_) return;
  valid_ = false;
  RunLoop::main().unschedule(this);
  block_ = nullptr;
}

void Timer::setFireDate(Date date) {
  if (!valid_) return;
  fireDate_ = date;
  RunLoop::main().schedule(std::static_pointer_cast<Timer>(shared_from_this()), date);
}

}  // namespace kit
