#pragma once
// The motion framework's step counter: counts steps with the phone's motion
// hardware and reports them on a queue. Linux phones have no such hardware;
// SimulatedPedometer plays its part (availability, the user's permission
// and the steps taken).
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/foundation/date.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/runtime/executor.h"

namespace kit {

// The motion framework's error domain and the codes the application meets.
inline constexpr const char* kMotionErrorDomain = "CMErrorDomain";
inline constexpr long kMotionErrorNotAvailable = 104;
inline constexpr long kMotionErrorNotAuthorized = 105;

class StepCounter final : public Object {
 public:
  // Steps since the updates started, when the last of them was taken, and
  // the error that stopped counting (the steps are 0 then).
  using UpdateHandler = std::function<void(long numberOfSteps, Date timestamp, const OptError& error)>;

  static bool isStepCountingAvailable();
  ~StepCounter() override;

  // Reports on `queue` every `stepCounts` steps (at least 1). A second call
  // replaces the first; the count starts again from 0.
  void startStepCountingUpdates(std::shared_ptr<Executor> queue, long stepCounts, UpdateHandler handler);
  void stopStepCountingUpdates();

 private:
  friend class SimulatedPedometer;
  void stepsTaken(long steps);
  void fail(const Error& error);

  mutable std::mutex mutex_;
  std::shared_ptr<Executor> queue_;
  UpdateHandler handler_;
  long every_ = 1;
  long steps_ = 0;
  long reported_ = 0;
};

// The motion hardware as the step counters see it; one per process.
class SimulatedPedometer final {
 public:
  static std::shared_ptr<SimulatedPedometer> shared();

  void setAvailable(bool available);
  bool isAvailable() const;
  // Whether the user allows motion data; starting while not allowed reports
  // the 105 error to the counter.
  void setAuthorized(bool authorized);
  bool isAuthorized() const;
  // The person takes `steps` steps: every counting step counter hears them.
  void walk(long steps);

 private:
  friend class StepCounter;
  void attach(const std::shared_ptr<StepCounter>& counter);
  void detach(const StepCounter* counter);

  mutable std::mutex mutex_;
  bool available_ = false;
  bool authorized_ = true;
  std::vector<std::weak_ptr<StepCounter>> counting_;
};

}  // namespace kit
