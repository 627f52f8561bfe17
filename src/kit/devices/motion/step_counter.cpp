/*
 * Turns simulated walking into step reports on the caller's queue. A start stores the queue and
 * handler, checks the shared pedometer's availability and permission, and then attaches the
 * counter to it. From there walk() passes steps to the attached counters, and each one decides by
 * itself when enough have gathered for a report. Errors travel the same way, as a queued handler
 * call with a count of 0.
 */
#include "kit/devices/motion/step_counter.h"

#include <algorithm>

#include "kit/foundation/shared.h"

namespace kit {

bool StepCounter::isStepCountingAvailable() { return SimulatedPedometer::shared()->isAvailable(); }

StepCounter::~StepCounter() { SimulatedPedometer::shared()->detach(this); }

void StepCounter::startStepCountingUpdates(std::shared_ptr<Executor> queue, long stepCounts, UpdateHandler handler) {
  {
    // Stored before the checks below, because fail() needs the queue and handler to report
    // through. The lock ends with this block, as fail() takes the same mutex again.
    std::lock_guard lock(mutex_);
    queue_ = std::move(queue);
    handler_ = std::move(handler);
    // Zero or a negative count becomes 1, which reports after every walk of at least one step.
    every_ = std::max(1L, stepCounts);
    steps_ = 0;
    reported_ = 0;
  }
  auto pedometer = SimulatedPedometer::shared();
  if (!pedometer->isAvailable()) {
    fail(Error::make(kMotionErrorDomain, kMotionErrorNotAvailable, "Motion activity is not available"));
    return;
  }
  if (!pedometer->isAuthorized()) {
    fail(Error::make(kMotionErrorDomain, kMotionErrorNotAuthorized, "Motion activity is not authorized"));
    return;
  }
  pedometer->attach(sharedAs<StepCounter>());
}

void StepCounter::stopStepCountingUpdates() {
  // Detaching comes first, but a walk() already under way may still hold this counter; its
  // stepsTaken then finds no handler and returns.
  SimulatedPedometer::shared()->detach(this);
  std::lock_guard lock(mutex_);
  handler_ = nullptr;
  queue_.reset();
}

void StepCounter::stepsTaken(long steps) {
  std::lock_guard lock(mutex_);
  if (!handler_ || !queue_) return;
  steps_ += steps;
  // With every_ at 10, two walks of 7 steps give nothing and then one report of 14; the next comes
  // at 24 or more. A single walk of 35 steps gives one report, not three.
  if (steps_ - reported_ < every_) return;
  reported_ = steps_;
  queue_->execute([handler = handler_, count = steps_, when = Date::now()] { handler(count, when, std::nullopt); });
}

void StepCounter::fail(const Error& error) {
  std::lock_guard lock(mutex_);
  if (!handler_ || !queue_) return;
  queue_->execute([handler = handler_, error, when = Date::now()] { handler(0, when, error); });
}

std::shared_ptr<SimulatedPedometer> SimulatedPedometer::shared() { return SharedInstance<SimulatedPedometer>::get(); }

void SimulatedPedometer::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

bool SimulatedPedometer::isAvailable() const {
  std::lock_guard lock(mutex_);
  return available_;
}

void SimulatedPedometer::setAuthorized(bool authorized) {
  std::lock_guard lock(mutex_);
  authorized_ = authorized;
}

bool SimulatedPedometer::isAuthorized() const {
  std::lock_guard lock(mutex_);
  return authorized_;
}

void SimulatedPedometer::walk(long steps) {
  std::vector<std::shared_ptr<StepCounter>> counters;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : counting_)
      if (auto c = weak.lock()) counters.push_back(std::move(c));
  }
  // Called after the pedometer's lock is released: should one of these pointers be the last owner,
  // the counter's destructor calls detach, which needs that lock.
  for (auto& c : counters) c->stepsTaken(steps);
}

void SimulatedPedometer::attach(const std::shared_ptr<StepCounter>& counter) {
  std::lock_guard lock(mutex_);
  // An earlier entry for the same counter is removed first, otherwise a restarted counter would
  // hear every walk twice.
  std::erase_if(counting_, [&](auto& w) { return w.expired() || w.lock() == counter; });
  counting_.push_back(counter);
}

void SimulatedPedometer::detach(const StepCounter* counter) {
  std::lock_guard lock(mutex_);
  std::erase_if(counting_, [&](auto& w) {
    auto c = w.lock();
    // A counter in its destructor can no longer be locked, so its entry goes as an expired one; a
    // counter that merely stops is matched by address.
    return !c || c.get() == counter;
  });
}

}  // namespace kit
