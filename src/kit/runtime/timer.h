#pragma once
#include <functional>
#include <memory>

#include "kit/foundation/date.h"
#include "kit/foundation/object.h"

namespace kit {

// A one-shot or repeating timer on the main run loop. The loop keeps a
// scheduled timer alive until it is invalidated (or a one-shot has fired).
class Timer final : public Object {
 public:
  using Block = std::function<void(Timer&)>;

  static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

  // Runs the block now; a one-shot timer is invalidated afterwards.
  void fire();
  void invalidate();
  bool isValid() const { return valid_; }
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }
  Date fireDate() const { return fireDate_; }
  // Moves the next firing: the distant future pauses; now fires on the next
  // turn of the loop and then keeps the interval.
  void setFireDate(Date date);

  Timer(double interval, bool repeats, Block block);

 private:
  friend class RunLoop;
  void firedByLoop();

  double interval_;
  bool repeats_;
  Block block_;
  bool valid_ = true;
  Date fireDate_;
};

}  // namespace kit
