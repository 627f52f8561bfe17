#pragma once
// The one step counter: counts steps from the accelerometer, follows the
// position for the walking speed and hands the running totals to its
// handler once a second, all on the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kit/devices/location/location_manager.h"
#include "kit/devices/motion/accelerometer.h"
#include "kit/devices/motion/step_counter.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"

namespace kit {
class SerialQueue;
class Timer;
}  // namespace kit

// Steps, elapsed seconds, state (currentType), speed in m/s, error.
using KSStepCounerHandlerBlock =
    std::function<void(long totalSteps, double seconds, long currentType, double speed, const kit::OptError& error)>;

class KSStepCouner final : public kit::Object, public kit::AccelerometerDelegate, public kit::LocationManagerDelegate {
 public:
  enum : long { kStateRunning = 1, kStatePaused = 2, kStateStopped = 4 };

  static std::shared_ptr<KSStepCouner> sharedInstance();
  // Whether the motion hardware counts steps; the accelerometer does here.
  static bool isM7ChipAvailable();

  KSStepCouner();
  ~KSStepCouner() override;

  void startDetectingSteps();
  void pauseDetectingSteps();
  void resumeDetectingSteps();
  void stopDetectingSteps();
  // Why the position cannot be used, or the empty text.
  std::string startRequestLocation();

  void startM7StepCounter();
  void startNoM7StepCounter();
  void resetStepCounterVariables();
  void timerClickDidTriger();

  void accelerometerDidAccelerate(kit::Accelerometer& accelerometer, const kit::Acceleration& acceleration) override;
  void locationManagerDidUpdateLocations(kit::LocationManager& manager,
                                         const std::vector<kit::Location>& locations) override;
  void locationManagerDidFailWithError(kit::LocationManager& manager, const kit::Error& error) override;

  double sensitivity() const { return sensitivity_; }
  void setSensitivity(double sensitivity) { sensitivity_ = sensitivity; }
  const KSStepCounerHandlerBlock& handlerBlock() const { return handlerBlock_; }
  void setHandlerBlock(KSStepCounerHandlerBlock block) { handlerBlock_ = std::move(block); }
  long currentType() const { return currentType_; }
  long totalSteps() const { return totalSteps_.load(); }
  long cachedStepsUntillLastPause() const { return cachedStepsUntillLastPause_; }
  std::shared_ptr<kit::Timer> clicker() const { return clicker_; }
  kit::OptError occuredError() const;
  std::shared_ptr<kit::LocationManager> locationManager() const { return locationManager_; }
  std::optional<kit::Location> lastLocation() const { return lastLocation_; }
  std::shared_ptr<kit::StepCounter> stepCounter();
  std::shared_ptr<kit::SerialQueue> stepCounterQueue();

 private:
  void createLocationManager();
  double currentSpeed() const;

  double sensitivity_ = 0.82;
  KSStepCounerHandlerBlock handlerBlock_;
  long currentType_ = kStateStopped;
  // Written by the hardware updates on their own queue, read by the clicker.
  std::atomic<long> totalSteps_{0};
  long cachedStepsUntillLastPause_ = 0;
  std::shared_ptr<kit::Timer> clicker_;
  mutable std::mutex errorMutex_;
  kit::OptError occuredError_;
  std::shared_ptr<kit::LocationManager> locationManager_;
  std::optional<kit::Location> lastLocation_;
  std::shared_ptr<kit::StepCounter> stepCounter_;
  std::shared_ptr<kit::SerialQueue> stepCounterQueue_;

  // The previous acceleration vector and the 0.3 s refractory flag.
  double px_ = 0, py_ = 0, pz_ = 0;
  bool isSleeping_ = false;
};
