/*
 * Feeds an accelerometer's delegate from a replaceable sample source. Setting a delegate or an
 * interval rebuilds a repeating timer, and every tick takes one sample, stamps it with the current
 * clock and passes it on. The sources know nothing of time: a recording hands out its list once,
 * and the simulated walk computes its values from a running index. Delegate and timer are tied
 * together, so a delegate that has gone away ends the sampling at the next tick.
 */
#include "kit/devices/motion/accelerometer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "kit/foundation/clock.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/timer.h"

namespace kit {

RecordedAccelerationSource::RecordedAccelerationSource(std::vector<Acceleration> samples)
    : samples_(std::move(samples)) {}

std::optional<Acceleration> RecordedAccelerationSource::nextSample() {
  // next_ stops at the size and never passes it, so remaining() cannot wrap below zero, and
  // samples appended after the end are still played.
  if (next_ >= samples_.size()) return std::nullopt;
  return samples_[next_++];
}

std::shared_ptr<RecordedAccelerationSource> RecordedAccelerationSource::fromFile(const std::filesystem::path& file,
                                                                                 OptError& error) {
  error.reset();
  std::ifstream in(file);
  if (!in) {
    error = Error::make("kit.accelerometer", 1, "cannot read the sample file " + file.string());
    return nullptr;
  }
  std::vector<Acceleration> samples;
  std::string line;
  // Skipped lines are counted too, so the number in the error matches what a text editor shows.
  for (long number = 1; std::getline(in, line); ++number) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    // The classic locale keeps the decimal point a point, whatever the program's global locale is.
    fields.imbue(std::locale::classic());
    Acceleration a;
    std::string rest;
    // Reading into `rest` must fail: "0 0 -1" passes, while "0 0 -1 5" has a fourth field and is
    // refused.
    if (!(fields >> a.x >> a.y >> a.z) || (fields >> rest) || !std::isfinite(a.x) || !std::isfinite(a.y) ||
        !std::isfinite(a.z)) {
      error = Error::make(
          "kit.accelerometer", 2,
          file.filename().string() + " line " + std::to_string(number) + ": expected three numbers \"x y z\"");
      return nullptr;
    }
    samples.push_back(a);
  }
  return std::make_shared<RecordedAccelerationSource>(std::move(samples));
}

// With the defaults 2.0 * 0.1 gives 0.2 steps a sample, so the tilt holds for five samples; the
// upper bound of 1 allows a turn at every sample at most.
SimulatedWalkSource::SimulatedWalkSource(double stepsPerSecond, double sampleInterval, double tiltDegrees)
    : stepsPerSample_(std::clamp(stepsPerSecond * sampleInterval, 1e-6, 1.0)),
      tilt_(tiltDegrees * std::numbers::pi / 180.0) {}

std::optional<Acceleration> SimulatedWalkSource::nextSample() {
  // Steps need not fall on whole samples: the tilt turns whenever the walk
  // has gone on by another step, so the cadence holds on average.
  const auto steps = static_cast<long long>(std::floor(static_cast<double>(index_++) * stepsPerSample_ + 1e-9));
  const double side = steps % 2 == 0 ? 1.0 : -1.0;
  Acceleration a;
  a.y = side * std::sin(tilt_);
  a.z = -std::cos(tilt_);
  return a;
}

std::shared_ptr<Accelerometer> Accelerometer::sharedAccelerometer() { return SharedInstance<Accelerometer>::get(); }

Accelerometer::~Accelerometer() {
  if (timer_) timer_->invalidate();
}

void Accelerometer::setDelegate(std::weak_ptr<AccelerometerDelegate> delegate) {
  delegate_ = std::move(delegate);
  restart();
}

void Accelerometer::setUpdateInterval(double seconds) {
  // Zero, negative and NaN intervals all fail this test and fall back to the default.
  interval_ = seconds > 0 ? seconds : 0.1;
  restart();
}

// No restart is needed, because takeSample reads source_ afresh at each tick.
void Accelerometer::setSource(std::shared_ptr<AccelerationSource> source) { source_ = std::move(source); }

bool Accelerometer::isSampling() const { return timer_ && timer_->isValid(); }

void Accelerometer::restart() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (delegate_.expired()) return;
  // The accelerometer owns the timer, so a strong pointer in the callback would keep both alive in
  // a cycle.
  std::weak_ptr<Accelerometer> weak = sharedAs<Accelerometer>();
  timer_ = Timer::scheduledTimer(interval_, true, [weak](Timer&) {
    if (auto self = weak.lock()) self->takeSample();
  });
}

void Accelerometer::takeSample() {
  auto delegate = delegate_.lock();
  if (!delegate) {
    timer_->invalidate();
    timer_.reset();
    return;
  }
  if (!source_) return;
  auto sample = source_->nextSample();
  // A dry source leaves the timer running, so a new source or appended samples are picked up by a
  // later tick.
  if (!sample) return;
  sample->timestamp = Clock::current().now();
  delegate->accelerometerDidAccelerate(*this, *sample);
}

}  // namespace kit
