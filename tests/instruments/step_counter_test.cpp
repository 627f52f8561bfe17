#include <gtest/gtest.h>

#include <vector>

#include "instruments/KSStepCouner.h"
#include "kit/devices/location/location_manager.h"
#include "kit/devices/motion/accelerometer.h"
#include "kit/runtime/run_loop.h"
#include "kit_test.h"

namespace {

// One call of the handler, stored as it came. A refused start arrives here too, with the error
// set, so the length of the list counts refusals as well as clock ticks.
struct Tick {
  long steps;
  double seconds;
  long state;
  double speed;
  kit::OptError error;
};

class StepCounterTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    source = std::make_shared<kit::RecordedAccelerationSource>();
    kit::Accelerometer::sharedAccelerometer()->setSource(source);
    location = std::make_shared<kit::SimulatedLocationBackend>();
    kit::LocationManager::setBackend(location);
    counter = KSStepCouner::sharedInstance();
    // The block holds a plain pointer to the fixture, so it may be called only while the fixture
    // lives.
    counter->setHandlerBlock([this](long steps, double seconds, long state, double speed, const kit::OptError& error) {
      ticks.push_back({steps, seconds, state, speed, error});
    });
  }

  // Samples go to whatever source the fixture points to at that moment, behind those already
  // queued. A test may call this while the counter is paused or stopped; the samples then wait.
  void feed(std::initializer_list<kit::Acceleration> samples) {
    for (auto& s : samples) source->append(s);
  }

  std::shared_ptr<kit::RecordedAccelerationSource> source;
  std::shared_ptr<kit::SimulatedLocationBackend> location;
  std::shared_ptr<KSStepCouner> counter;
  std::vector<Tick> ticks;
};

constexpr kit::Acceleration kDown{0, 0, -1};
// Both vectors have length 1, so the cosine is just the dot product: 0.6 * 0 + (-0.8) * (-1) =
// 0.8. The next constant has length about 1.003, which gives 0.87 / 1.003 = 0.867. The two lie on
// either side of the threshold and so bracket it.
constexpr kit::Acceleration kTurned{0, 0.6, -0.8};           // cosine 0.8 against kDown
constexpr kit::Acceleration kSlightlyTurned{0, 0.5, -0.87};  // cosine about 0.867

TEST_F(StepCounterTest, CountsTurnsPastTheThresholdOncePerRefractoryTime) {
  struct Case {
    const char* name;
    // In the 0.2 s case the step falls on the second sample, at 0.2 s, and the turn back on the
    // fourth, at 0.4 s. In the 0.4 s case the turn back is the sixth sample, at 0.6 s, and it
    // counts. The refractory time is thus held between those two gaps.
    std::vector<kit::Acceleration> samples;  // one every 0.1 s from 0.1 s on
    long steps;
  } cases[] = {
      {"the first sample never counts", {kTurned}, 0},
      {"a turn to cosine 0.8 is a step", {kDown, kTurned}, 1},
      {"a turn to cosine 0.867 is not", {kDown, kSlightlyTurned}, 0},
      {"a turn 0.1 s after a step counts nothing", {kDown, kTurned, kDown}, 1},
      {"a turn 0.2 s after a step counts nothing", {kDown, kTurned, kTurned, kDown}, 1},
      {"a turn 0.4 s after a step counts", {kDown, kTurned, kTurned, kTurned, kTurned, kDown}, 2},
      {"a steady phone counts nothing", {kDown, kDown, kDown, kDown}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one counter, and a start while it runs is ignored, so it must be stopped for
    // the next case to count from zero.
    counter->stopDetectingSteps();
    ticks.clear();
    source = std::make_shared<kit::RecordedAccelerationSource>(c.samples);
    kit::Accelerometer::sharedAccelerometer()->setSource(source);
    counter->startDetectingSteps();
    // The longest case has six samples and ends at 0.6 s, well before the tick at 1.0 s.
    fastForwardBy(1.0);  // the samples, then the first tick
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].steps, c.steps);
    EXPECT_FALSE(ticks[0].error);
  }
}

TEST_F(StepCounterTest, TicksOnceASecondWithElapsedSecondsStateAndSpeed) {
  counter->startDetectingSteps();
  EXPECT_EQ(counter->currentType(), KSStepCouner::kStateRunning);
  fastForwardBy(3.0);
  ASSERT_EQ(ticks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The first tick comes one second after the start but reports 0 seconds; the ticks at 1, 2 and
    // 3 s carry 0, 1 and 2.
    EXPECT_EQ(ticks[i].seconds, double(i));
    EXPECT_EQ(ticks[i].state, KSStepCouner::kStateRunning);
    EXPECT_EQ(ticks[i].speed, 0.0);  // no position yet
  }
  kit::Location walking;
  walking.speed = 1.4;
  location->sendLocation(walking);
  fastForwardBy(1.0);
  EXPECT_EQ(ticks.back().speed, 1.4);
  kit::Location noSpeed;
  location->sendLocation(noSpeed);
  fastForwardBy(1.0);
  // A location whose speed was never set reports -1.0, and the handler gets that value unchanged,
  // not 0 and not the earlier 1.4.
  EXPECT_EQ(ticks.back().speed, -1.0);
}

TEST_F(StepCounterTest, ASecondStartWhileRunningChangesNothing) {
  feed({kDown, kTurned});
  counter->startDetectingSteps();
  fastForwardBy(2.0);
  counter->startDetectingSteps();
  fastForwardBy(1.0);
  ASSERT_EQ(ticks.size(), 3u);
  // Had the second start begun a new run, the third tick would carry 0 seconds again.
  EXPECT_EQ(ticks[2].seconds, 2.0);
  EXPECT_EQ(ticks[2].steps, 1);
}

TEST_F(StepCounterTest, PauseKeepsTheCountAndResumeTicksAtOnce) {
  feed({kDown, kTurned});
  counter->startDetectingSteps();
  fastForwardBy(2.5);  // ticks 0 and 1
  counter->pauseDetectingSteps();
  EXPECT_EQ(counter->currentType(), KSStepCouner::kStatePaused);
  EXPECT_EQ(counter->cachedStepsUntillLastPause(), 1);
  // The first of these repeats the last sample heard before the pause, so it adds nothing; the
  // turn back to kDown then gives one more step.
  feed({kTurned, kDown});  // heard only after the resume
  fastForwardBy(5.0);
  EXPECT_EQ(ticks.size(), 2u);
  EXPECT_FALSE(kit::Accelerometer::sharedAccelerometer()->isSampling());

  counter->resumeDetectingSteps();
  // The clock does not move here, so the third tick can only come from the resume itself. Its 2.0
  // follows the 1.0 of the tick before: the 5 paused seconds are left out.
  runUntilIdle();
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[2].seconds, 2.0);
  EXPECT_EQ(ticks[2].steps, 1);
  EXPECT_EQ(ticks[2].state, KSStepCouner::kStateRunning);
  fastForwardBy(1.0);
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(ticks[3].seconds, 3.0);
  EXPECT_EQ(ticks[3].steps, 2);
}

TEST_F(StepCounterTest, PauseAndResumeOnlyFromTheirStates) {
  counter->pauseDetectingSteps();
  EXPECT_EQ(counter->currentType(), KSStepCouner::kStateStopped);
  counter->resumeDetectingSteps();
  EXPECT_EQ(counter->currentType(), KSStepCouner::kStateStopped);
  counter->startDetectingSteps();
  // Resuming a counter that already runs leaves it running.
  counter->resumeDetectingSteps();
  EXPECT_EQ(counter->currentType(), KSStepCouner::kStateRunning);
}

TEST_F(StepCounterTest, StopEndsCountingAndAStartBeginsAgainFromZero) {
  feed({kDown, kTurned});
  counter->startDetectingSteps();
  fastForwardBy(2.0);
  ASSERT_EQ(ticks.back().steps, 1);
  counter->stopDetectingSteps();
  EXPECT_EQ(counter->currentType(), KSStepCouner::kStateStopped);
  EXPECT_EQ(location->updatingManagerCount(), 0u);
  feed({kDown, kTurned});  // heard only after the next start
  fastForwardBy(3.0);
  EXPECT_EQ(ticks.size(), 2u);  // no tick after the stop
  // The stop clears the total, and the samples queued since have not been heard.
  EXPECT_EQ(counter->totalSteps(), 0);

  ticks.clear();
  counter->startDetectingSteps();
  fastForwardBy(1.0);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].seconds, 0.0);
  EXPECT_EQ(ticks[0].steps, 1);  // the new turn alone, counted from 0
}

TEST_F(StepCounterTest, AnUnusablePositionRefusesTheStartWithItsText) {
  struct Case {
    const char* name;
    bool enabled;
    kit::AuthorizationStatus status;
    const char* text;
  } cases[] = {
      {"services off", false, kit::AuthorizationStatus::AuthorizedWhenInUse, "请在设置中打开定位服务"},
      {"restricted", true, kit::AuthorizationStatus::Restricted,
       "由于某些限制，如家长控制、活跃限制等，暂不能获取您的位置。"},
      {"denied", true, kit::AuthorizationStatus::Denied, "请在系统设置中允许Kestova健康获取您的位置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ticks.clear();
    location->setServicesEnabled(c.enabled);
    location->setAuthorizationStatus(c.status);
    feed({kDown, kTurned});
    counter->startDetectingSteps();
    // The clock has not moved yet: the refusal is reported within the start call.
    ASSERT_EQ(ticks.size(), 1u);
    ASSERT_TRUE(ticks[0].error);
    EXPECT_EQ(ticks[0].error->domain, "NODATA");
    EXPECT_EQ(ticks[0].error->code, 45);
    EXPECT_EQ(ticks[0].error->localizedDescription, c.text);
    EXPECT_EQ(ticks[0].state, KSStepCouner::kStateStopped);
    EXPECT_EQ(counter->currentType(), KSStepCouner::kStateStopped);
    EXPECT_FALSE(counter->clicker());
    EXPECT_FALSE(kit::Accelerometer::sharedAccelerometer()->isSampling());
    fastForwardBy(3.0);
    EXPECT_EQ(ticks.size(), 1u);  // no clicker started
  }
}

TEST_F(StepCounterTest, TheFirstStartAsksForPermissionAndFollowsThePosition) {
  counter->startDetectingSteps();
  EXPECT_EQ(location->requestCount(), 1);
  ASSERT_TRUE(counter->locationManager());
  EXPECT_TRUE(counter->locationManager()->isUpdatingLocation());
  // The status is read after pending work has run, since the answer to the request need not be
  // there when the start returns.
  runUntilIdle();
  EXPECT_EQ(kit::LocationManager::authorizationStatus(), kit::AuthorizationStatus::AuthorizedWhenInUse);
}

TEST_F(StepCounterTest, ASimulatedWalkCountsEveryStep) {
  // Two steps a second: the tilt swings every fifth sample, from 0.6 s on.
  kit::Accelerometer::sharedAccelerometer()->setSource(std::make_shared<kit::SimulatedWalkSource>(2.0));
  counter->startDetectingSteps();
  fastForwardBy(10.0);
  ASSERT_EQ(ticks.size(), 10u);
  EXPECT_EQ(ticks.back().seconds, 9.0);
  // Swings fall at 0.6, 1.1, 1.6 s and so on up to 9.6 s, which makes 19 within the 10 seconds.
  EXPECT_EQ(ticks.back().steps, 19);
}

}  // namespace
