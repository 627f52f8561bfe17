#pragma once
// One simulated instrument of each family in range of the application's
// Bluetooth: a blood-pressure monitor, a glucose meter, a pulse oximeter,
// an ECG card, a thermometer and a body-composition scale, under the names
// their accessories accept. Each answers as its protocol says, with readings
// that vary around normal values from one measurement to the next; a
// readings file may fix any of them:
//
//   {"bloodPressure": {"systolic": 118, "diastolic": 76, "pulse": 70},
//    "glucose": {"mmolPerLitre": 5.4},
//    "oxygen": {"saturation": 98, "pulseRate": 72},
//    "ecg": {"heartRate": 75},
//    "temperature": {"celsius": 36.6, "mode": 2},
//    "body": {"weightKg": 65.2, "fatPercent": 22.5, "waterPercent": 55.1,
//             "muscleKg": 45.2, "boneKg": 3.0, "visceralFat": 7, "calories": 1530},
//    "walking": {"stepsPerMinute": 110}}
//
// The thermometer holds the one measurement it took, as a real one shows
// its last until the member measures again, and reports body mode (2)
// unless the file names another mode
// (1 is the mode the temperature screen asks the member to change). Beside
// the instruments, a walk for the phone's accelerometer keeps its cadence
// (110 steps a minute unless the file says otherwise).
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/devices/motion/accelerometer.h"
#include "kit/foundation/value.h"

namespace kit {
class Timer;
}

namespace simulators {

class BloodPressureMonitorSimulator;
class BodyScaleSimulator;
class ECGRecorderSimulator;
class GlucoseMeterSimulator;
class PulseOximeterSimulator;
class ThermometerSimulator;

class InstrumentsInRange {
 public:
  // The thermometer's body-temperature mode.
  static constexpr int kBodyMode = 2;

  struct Readings {
    int systolic = 118, diastolic = 76, pulse = 70;
    double glucose = 5.4;  // mmol/L
    int saturation = 98, pulseRate = 72;
    int heartRate = 75;
    double celsius = 36.6;
    double weightKg = 65.2, fatPercent = 22.5, waterPercent = 55.1, muscleKg = 45.2, boneKg = 3.0;
    int visceralFat = 7, calories = 1530;
    int thermometerMode = kBodyMode;
    double stepsPerMinute = 110;
  };

  // The readings file under a data root.
  static std::filesystem::path readingsFile(const std::filesystem::path& dataRoot);

  // Adds the six instruments to the backend. A readings file that cannot be
  // read or holds values out of an instrument's range is reported through
  // readingsError(), and those readings vary.
  InstrumentsInRange(std::shared_ptr<kit::SimulatedBLEBackend> backend, const std::filesystem::path& readingsFile,
                     unsigned seed = std::random_device{}());
  ~InstrumentsInRange();
  InstrumentsInRange(const InstrumentsInRange&) = delete;
  InstrumentsInRange& operator=(const InstrumentsInRange&) = delete;

  const std::optional<std::string>& readingsError() const { return readingsError_; }
  // What the instruments give now.
  const Readings& readings() const { return readings_; }
  // The next readings: the fixed ones and the thermometer's stay, the
  // others move around normal.
  void vary();

  const std::shared_ptr<kit::SimulatedBLEBackend>& backend() const { return backend_; }
  // The phone carried on a walk, for the accelerometer while it samples.
  const std::shared_ptr<kit::AccelerationSource>& walk() const { return walk_; }

 private:
  void loadFixed(const std::filesystem::path& file);
  void handOver();

  std::shared_ptr<kit::SimulatedBLEBackend> backend_;
  std::unique_ptr<BloodPressureMonitorSimulator> bloodPressure_;
  std::unique_ptr<GlucoseMeterSimulator> glucose_;
  std::unique_ptr<PulseOximeterSimulator> oximeter_;
  std::unique_ptr<ECGRecorderSimulator> ecg_;
  std::unique_ptr<ThermometerSimulator> thermometer_;
  std::unique_ptr<BodyScaleSimulator> scale_;
  std::shared_ptr<kit::AccelerationSource> walk_;
  kit::Value fixed_ = kit::Value::object();
  std::optional<std::string> readingsError_;
  Readings readings_;
  bool thermometerMeasured_ = false;
  std::mt19937 random_;
  void streamOnce();

  // Readings move on every ten seconds; the oximeter's stream is paced every
  // second only while it is connected and streaming, so an application with
  // the instruments merely in range has nothing due soon and can go idle.
  std::shared_ptr<kit::Timer> varyTimer_;
  std::shared_ptr<kit::Timer> streamTimer_;
};

}  // namespace simulators
