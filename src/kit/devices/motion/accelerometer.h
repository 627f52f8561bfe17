#pragma once
// The phone's shared accelerometer: while it has a delegate it takes one
// sample from its source every update interval, on the main run loop, and
// hands it over. Sources stand in for the sensor: a recorded series (tests,
// sample files) or a simulated walk.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"

namespace kit {

class Timer;

// One sample in units of g; the timestamp is seconds on the run-loop clock.
struct Acceleration {
  double x = 0;
  double y = 0;
  double z = 0;
  double timestamp = 0;
};

class AccelerationSource {
 public:
  virtual ~AccelerationSource() = default;
  // The next sample, or nothing when the source has run dry.
  virtual std::optional<Acceleration> nextSample() = 0;
};

// A recorded series played once, in order.
class RecordedAccelerationSource final : public AccelerationSource {
 public:
  RecordedAccelerationSource() = default;
  explicit RecordedAccelerationSource(std::vector<Acceleration> samples);

  void append(Acceleration sample) { samples_.push_back(sample); }
  size_t remaining() const { return samples_.size() - next_; }
  std::optional<Acceleration> nextSample() override;

  // A text file of samples, one "x y z" line each (blank lines and lines
  // starting with '#' are skipped). A malformed line fails the whole file
  // with its line number, so a bad recording is never played in part.
  static std::shared_ptr<RecordedAccelerationSource> fromFile(const std::filesystem::path& file, OptError& error);

 private:
  std::vector<Acceleration> samples_;
  size_t next_ = 0;
};

// A phone carried by someone walking: gravity tipped one way, then the other,
// once per step, never running dry.
class SimulatedWalkSource final : public AccelerationSource {
 public:
  // stepsPerSecond at samples `sampleInterval` apart (at most one step a
  // sample); the tilt swings by twice `tiltDegrees` at each step.
  explicit SimulatedWalkSource(double stepsPerSecond = 2.0, double sampleInterval = 0.1, double tiltDegrees = 25.0);
  std::optional<Acceleration> nextSample() override;

 private:
  double stepsPerSample_;
  double tilt_;
  long long index_ = 0;
};

class Accelerometer;

class AccelerometerDelegate {
 public:
  virtual ~AccelerometerDelegate() = default;
  virtual void accelerometerDidAccelerate(Accelerometer& accelerometer, const Acceleration& acceleration) {
    (void)accelerometer;
    (void)acceleration;
  }
};

class Accelerometer final : public Object {
 public:
  static std::shared_ptr<Accelerometer> sharedAccelerometer();
  ~Accelerometer() override;

  // Held weakly; sampling runs while a live delegate is set.
  void setDelegate(std::weak_ptr<AccelerometerDelegate> delegate);
  std::shared_ptr<AccelerometerDelegate> delegate() const { return delegate_.lock(); }
  // Seconds between samples; 0.1 unless set.
  void setUpdateInterval(double seconds);
  double updateInterval() const { return interval_; }
  void setSource(std::shared_ptr<AccelerationSource> source);
  std::shared_ptr<AccelerationSource> source() const { return source_; }
  bool isSampling() const;

 private:
  void restart();
  void takeSample();

  std::weak_ptr<AccelerometerDelegate> delegate_;
  double interval_ = 0.1;
  std::shared_ptr<AccelerationSource> source_;
  std::shared_ptr<Timer> timer_;
};

}  // namespace kit
