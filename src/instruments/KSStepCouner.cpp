/*
 * Turns acceleration samples into a step count and reports it through a repeating one-second
 * timer. A start first settles the use of the position, then clears the totals, schedules the
 * timer and registers for samples; the samples only change the count, and the timer alone passes
 * it on. Pausing keeps the totals and the timer for a later resume, while stopping clears both.
 * The callbacks hold the counter weakly, through sharedAs, so the object must be owned by a shared
 * pointer before it is started.
 */
#include "instruments/KSStepCouner.h"

#include <cmath>

#include "kit/foundation/shared.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/runtime/timer.h"
#include "ui/base/NSTimer+Addition.h"

namespace {
// The elapsed seconds belong to the class, not to an instance.
double gElapsedSeconds = 0;

constexpr const char* kNoDataDomain = "NODATA";
constexpr long kNoUsablePositionCode = 45;
constexpr double kClickInterval = 1.0;
constexpr double kSampleInterval = 0.1;
// At ten samples a second this spans about three of them, so one jolt is not counted twice and the
// count can grow by little more than three a second.
constexpr double kRefractorySeconds = 0.3;
}  // namespace

std::shared_ptr<KSStepCouner> KSStepCouner::sharedInstance() { return kit::SharedInstance<KSStepCouner>::get(); }

// The constant answer sends start, pause and resume down the accelerometer branch.
bool KSStepCouner::isM7ChipAvailable() { return false; }

KSStepCouner::KSStepCouner() = default;

// The members are tested directly because the stepCounter() getter would create a counter just to
// stop it.
KSStepCouner::~KSStepCouner() {
  if (clicker_) clicker_->invalidate();
  if (stepCounter_) stepCounter_->stopStepCountingUpdates();
  if (locationManager_) locationManager_->stopUpdatingLocation();
}

kit::OptError KSStepCouner::occuredError() const {
  // The error is copied under the lock, since the motion updates write it from their own queue.
  std::lock_guard lock(errorMutex_);
  return occuredError_;
}

std::shared_ptr<kit::StepCounter> KSStepCouner::stepCounter() {
  if (!stepCounter_) stepCounter_ = std::make_shared<kit::StepCounter>();
  return stepCounter_;
}

std::shared_ptr<kit::SerialQueue> KSStepCouner::stepCounterQueue() {
  if (!stepCounterQueue_) stepCounterQueue_ = std::make_shared<kit::SerialQueue>("KSStepCouner.stepCounterQueue");
  return stepCounterQueue_;
}

double KSStepCouner::currentSpeed() const { return lastLocation_ ? lastLocation_->speed : 0.0; }

void KSStepCouner::createLocationManager() {
  if (locationManager_) return;
  locationManager_ = std::make_shared<kit::LocationManager>();
  locationManager_->setDesiredAccuracy(kit::kLocationAccuracyBest);
  locationManager_->setDistanceFilter(kit::kDistanceFilterNone);
  locationManager_->setDelegate(sharedAs<KSStepCouner>());
}

std::string KSStepCouner::startRequestLocation() {
  if (!kit::LocationManager::locationServicesEnabled()) return "请在设置中打开定位服务";
  // The manager exists before it asks, so the very first start reaches the user.
  createLocationManager();
  locationManager_->requestWhenInUseAuthorization();
  switch (kit::LocationManager::authorizationStatus()) {
    case kit::AuthorizationStatus::Restricted: return "由于某些限制，如家长控制、活跃限制等，暂不能获取您的位置。";
    case kit::AuthorizationStatus::Denied: return "请在系统设置中允许Kestova健康获取您的位置";
    default: return "";
  }
}

void KSStepCouner::startDetectingSteps() {
  // Only a running counter ignores a start. A start while paused begins afresh, with the totals
  // back at zero.
  if (currentType_ == kStateRunning) return;
  if (!isM7ChipAvailable()) {
    const std::string text = startRequestLocation();
    // On a refusal the state stays as it was and no timer is made; this one report, with the
    // reason as its error, is all the handler gets.
    if (!text.empty()) {
      if (auto handler = handlerBlock_)
        handler(totalSteps(), gElapsedSeconds, currentType_, currentSpeed(),
                kit::Error::make(kNoDataDomain, kNoUsablePositionCode, text));
      return;
    }
    createLocationManager();
    locationManager_->startUpdatingLocation();
  }
  currentType_ = kStateRunning;
  // Must come before the new clicker is made, because the reset invalidates and drops whatever
  // clicker_ holds.
  resetStepCounterVariables();
  std::weak_ptr<KSStepCouner> weak = sharedAs<KSStepCouner>();
  clicker_ = kit::Timer::scheduledTimer(kClickInterval, true, [weak](kit::Timer&) {
    if (auto self = weak.lock()) self->timerClickDidTriger();
  });
  if (isM7ChipAvailable()) startM7StepCounter();
  else startNoM7StepCounter();
}

void KSStepCouner::startM7StepCounter() {
  std::weak_ptr<KSStepCouner> weak = sharedAs<KSStepCouner>();
  stepCounter()->startStepCountingUpdates(stepCounterQueue(), 1,
                                          [weak](long numberOfSteps, kit::Date, const kit::OptError& error) {
                                            auto self = weak.lock();
                                            if (!self) return;
                                            // The reported number is added to the count kept at
                                            // the last pause: 120 kept and 5 reported give 125.
                                            self->totalSteps_.store(self->cachedStepsUntillLastPause_ + numberOfSteps);
                                            std::lock_guard lock(self->errorMutex_);
                                            self->occuredError_ = error;
                                          });
}

void KSStepCouner::startNoM7StepCounter() {
  auto accelerometer = kit::Accelerometer::sharedAccelerometer();
  accelerometer->setDelegate(sharedAs<KSStepCouner>());
  accelerometer->setUpdateInterval(kSampleInterval);
}

void KSStepCouner::pauseDetectingSteps() {
  if (currentType_ != kStateRunning) return;
  currentType_ = kStatePaused;
  cachedStepsUntillLastPause_ = totalSteps();
  NSTimerAddition::pauseTimer(clicker_);
  if (isM7ChipAvailable()) stepCounter()->stopStepCountingUpdates();
  else kit::Accelerometer::sharedAccelerometer()->setDelegate({});
}

void KSStepCouner::resumeDetectingSteps() {
  if (currentType_ != kStatePaused) return;
  currentType_ = kStateRunning;
  // The state is already running here, so the report from this firing does not say paused.
  NSTimerAddition::resumeTimer(clicker_);  // fires at once
  if (isM7ChipAvailable()) startM7StepCounter();
  else startNoM7StepCounter();
}

void KSStepCouner::stopDetectingSteps() {
  // The totals are zero from here on and no last report is sent, so a caller that wants the final
  // count must read it before stopping.
  resetStepCounterVariables();
  currentType_ = kStateStopped;
  stepCounter()->stopStepCountingUpdates();
  kit::Accelerometer::sharedAccelerometer()->setDelegate({});
  if (locationManager_) locationManager_->stopUpdatingLocation();
}

void KSStepCouner::resetStepCounterVariables() {
  totalSteps_.store(0);
  gElapsedSeconds = 0;
  // With a zero previous vector, the first sample of a new run is only remembered and cannot count
  // as a step.
  px_ = py_ = pz_ = 0;
  isSleeping_ = false;
  if (clicker_ && clicker_->isValid()) clicker_->invalidate();
  clicker_.reset();
}

void KSStepCouner::timerClickDidTriger() {
  KS_ASSERT_MAIN_QUEUE();
  // The handler is copied, so it may replace handlerBlock_ while it runs. It gets the seconds
  // before this tick is added: the first tick reports 0, the second 1.
  if (auto handler = handlerBlock_) {
    const long steps = totalSteps();
    const double seconds = gElapsedSeconds;
    const long state = currentType_;
    const double speed = currentSpeed();
    const kit::OptError error = occuredError();
    // Without permission there is nothing to count, so the handler gets a readable message and the
    // run ends. The clicker must go too, or the same message would return every second.
    if (error && error->is(kit::kMotionErrorDomain, kit::kMotionErrorNotAuthorized)) {
      handler(steps, seconds, state, speed,
              kit::Error::make(kit::kMotionErrorDomain, kit::kMotionErrorNotAuthorized,
                               "请在设置中允许Kestova健康获取您的运动记录"));
      if (clicker_) clicker_->invalidate();
      currentType_ = kStateStopped;
      clicker_.reset();
      return;
    }
    handler(steps, seconds, state, speed, error);
  }
  gElapsedSeconds += 1.0;
}

// Counts a step when the acceleration has turned far enough since the previous sample. The cosine
// of the angle is the dot product over the product of the lengths, so strength alone counts for
// nothing. From (0, 0, 1) to (0.8, 0, 0.6) it is 0.6, below the default 0.82, and a step is
// counted; to (0.1, 0, 1) it is about 0.995 and none is. The default means a turn of roughly 35
// degrees, and a higher sensitivity_ accepts smaller turns.
void KSStepCouner::accelerometerDidAccelerate(kit::Accelerometer&, const kit::Acceleration& acceleration) {
  const float x = static_cast<float>(acceleration.x);
  const float y = static_cast<float>(acceleration.y);
  const float z = static_cast<float>(acceleration.z);
  const float px = static_cast<float>(px_), py = static_cast<float>(py_), pz = static_cast<float>(pz_);
  const float dot = x * px + y * py + z * pz;
  const float lengths = std::fabs(std::sqrt(x * x + y * y + z * z)) * std::fabs(std::sqrt(px * px + py * py + pz * pz));
  // Against a zero previous vector there is no angle, so no step.
  if (lengths > 0 && std::isfinite(lengths)) {
    const float cosine = dot / lengths;
    if (cosine <= sensitivity_ && !isSleeping_) {
      isSleeping_ = true;
      totalSteps_.fetch_add(1);
      std::weak_ptr<KSStepCouner> weak = sharedAs<KSStepCouner>();
      kit::dispatchMainAfter(kRefractorySeconds, [weak] {
        if (auto self = weak.lock()) self->isSleeping_ = false;
      });
    }
  }
  // Stored for every sample, also during the refractory time, so the angle is always between
  // neighbouring samples and not measured from the last step.
  px_ = x;
  py_ = y;
  pz_ = z;
}

void KSStepCouner::locationManagerDidUpdateLocations(kit::LocationManager&,
                                                     const std::vector<kit::Location>& locations) {
  // The last entry is taken as the current position; an empty update keeps the earlier one and its
  // speed.
  if (!locations.empty()) lastLocation_ = locations.back();
}

// A position failure does not disturb the counting: the speed stays that of the last known
// location.
void KSStepCouner::locationManagerDidFailWithError(kit::LocationManager&, const kit::Error&) {}
