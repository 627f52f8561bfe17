#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "kit/devices/motion/accelerometer.h"
#include "kit/devices/motion/step_counter.h"
#include "kit/runtime/dispatch.h"
#include "kit_test.h"

namespace {

struct MotionListener : kit::AccelerometerDelegate {
  std::vector<kit::Acceleration> heard;
  void accelerometerDidAccelerate(kit::Accelerometer&, const kit::Acceleration& a) override { heard.push_back(a); }
};

using AccelerometerTest = kstest::KitTest;

TEST_F(AccelerometerTest, SamplesItsSourceEveryIntervalWhileItHasADelegate) {
  auto accelerometer = kit::Accelerometer::sharedAccelerometer();
  accelerometer->setSource(std::make_shared<kit::RecordedAccelerationSource>(
      std::vector<kit::Acceleration>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}));
  auto listener = std::make_shared<MotionListener>();
  accelerometer->setDelegate(listener);
  accelerometer->setUpdateInterval(0.1);
  fastForwardBy(0.25);
  ASSERT_EQ(listener->heard.size(), 2u);
  EXPECT_EQ(listener->heard[1].y, 1.0);
  EXPECT_NEAR(listener->heard[1].timestamp - listener->heard[0].timestamp, 0.1, 1e-6);

  accelerometer->setDelegate({});
  fastForwardBy(1.0);
  EXPECT_EQ(listener->heard.size(), 2u);
  EXPECT_FALSE(accelerometer->isSampling());

  accelerometer->setDelegate(listener);
  fastForwardBy(1.0);  // two samples left, then the recording has run dry
  EXPECT_EQ(listener->heard.size(), 4u);
}

TEST_F(AccelerometerTest, AReleasedDelegateStopsTheSampling) {
  auto accelerometer = kit::Accelerometer::sharedAccelerometer();
  accelerometer->setSource(std::make_shared<kit::SimulatedWalkSource>());
  auto listener = std::make_shared<MotionListener>();
  accelerometer->setDelegate(listener);
  fastForwardBy(0.5);
  EXPECT_EQ(listener->heard.size(), 5u);
  listener.reset();
  fastForwardBy(0.5);
  EXPECT_FALSE(accelerometer->isSampling());
}

TEST_F(AccelerometerTest, ReadsASampleFileAndRejectsABadOneWithItsLine) {
  auto file = dataRoot() / "walk.txt";
  std::ofstream(file) << "# x y z in g\n0 0 -1\n\n0 0.6 -0.8\n";
  kit::OptError error;
  auto source = kit::RecordedAccelerationSource::fromFile(file, error);
  ASSERT_TRUE(source) << *error;
  EXPECT_EQ(source->remaining(), 2u);
  EXPECT_EQ(source->nextSample()->z, -1.0);
  EXPECT_EQ(source->nextSample()->y, 0.6);
  EXPECT_FALSE(source->nextSample());

  for (const char* bad : {"0 0 -1\n0 0.6\n", "0 0 -1\n0 0.6 -0.8 4\n", "0 0 -1\nx y z\n", "0 0 -1\n0 nan 1\n"}) {
    SCOPED_TRACE(bad);
    std::ofstream(file) << bad;
    EXPECT_FALSE(kit::RecordedAccelerationSource::fromFile(file, error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("line 2"), std::string::npos) << *error;
  }
  EXPECT_FALSE(kit::RecordedAccelerationSource::fromFile(dataRoot() / "missing.txt", error));
  EXPECT_TRUE(error);
}

struct StepUpdates {
  std::mutex mutex;
  std::vector<long> steps;
  std::vector<kit::OptError> errors;
};

class PedometerTest : public kstest::KitTest {
 protected:
  std::shared_ptr<kit::SerialQueue> queue = std::make_shared<kit::SerialQueue>("pedometer-test");
  std::shared_ptr<StepUpdates> updates = std::make_shared<StepUpdates>();
  kit::StepCounter::UpdateHandler handler() {
    return [u = updates](long steps, kit::Date, const kit::OptError& error) {
      std::lock_guard lock(u->mutex);
      u->steps.push_back(steps);
      u->errors.push_back(error);
    };
  }
  void drain() {
    queue->sync([] {});
  }
};

TEST_F(PedometerTest, ReportsStepsOnItsQueueEveryGivenCount) {
  auto pedometer = kit::SimulatedPedometer::shared();
  pedometer->setAvailable(true);
  auto counter = std::make_shared<kit::StepCounter>();
  counter->startStepCountingUpdates(queue, 2, handler());
  pedometer->walk(1);
  pedometer->walk(1);
  pedometer->walk(3);
  drain();
  EXPECT_EQ(updates->steps, (std::vector<long>{2, 5}));
  counter->stopStepCountingUpdates();
  pedometer->walk(4);
  drain();
  EXPECT_EQ(updates->steps.size(), 2u);
}

TEST_F(PedometerTest, ReportsMissingHardwareOrPermissionAsMotionErrors) {
  struct Case {
    bool available, authorized;
    long code;
  } cases[] = {{false, true, kit::kMotionErrorNotAvailable}, {true, false, kit::kMotionErrorNotAuthorized}};
  for (const auto& c : cases) {
    updates->errors.clear();
    auto pedometer = kit::SimulatedPedometer::shared();
    pedometer->setAvailable(c.available);
    pedometer->setAuthorized(c.authorized);
    EXPECT_EQ(kit::StepCounter::isStepCountingAvailable(), c.available);
    auto counter = std::make_shared<kit::StepCounter>();
    counter->startStepCountingUpdates(queue, 1, handler());
    pedometer->walk(3);
    drain();
    ASSERT_EQ(updates->errors.size(), 1u);
    ASSERT_TRUE(updates->errors[0]);
    EXPECT_TRUE(updates->errors[0]->is(kit::kMotionErrorDomain, c.code));
  }
}

}  // namespace
