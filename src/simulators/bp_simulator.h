#pragma once
// Simulated upper-arm blood-pressure monitors of both families, speaking
// their protocols byte for byte over the simulated Bluetooth backend. Each
// answers the start command as the real monitor does (or, when told, not at
// all or with a running frame first) and then sends the frames scripted for
// the measurement, split into notifications as given.
#include <memory>
#include <string>
#include <vector>

#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/foundation/bytes.h"
#include "simulators/notifications.h"

namespace simulators {

class BloodPressureMonitorSimulator {
 public:
  enum class Family { spple, bpm };
  enum class StartAnswer { acknowledge, silent, runningFirst };

  // A monitor advertising as "SZLSD SPPLE Module" or "BPM-<suffix>", offering
  // service FFF0 (FFF2 notify, FFF1 write) or, with `service18F0`, 18F0 (2AF0
  // notify, 2AF1 write).
  BloodPressureMonitorSimulator(kit::SimulatedBLEBackend& backend, Family family, std::string identifier = "bp-1",
                                bool service18F0 = false);
  ~BloodPressureMonitorSimulator();
  BloodPressureMonitorSimulator(const BloodPressureMonitorSimulator&) = delete;
  BloodPressureMonitorSimulator& operator=(const BloodPressureMonitorSimulator&) = delete;

  const std::shared_ptr<kit::SimulatedPeripheral>& peripheral() const { return peripheral_; }
  Family family() const { return family_; }
  void setStartAnswer(StartAnswer answer) { startAnswer_ = answer; }
  // Notifications sent right after the answer to each start command.
  void setMeasurement(std::vector<kit::Bytes> notifications) { measurement_ = std::move(notifications); }
  // Sends notifications now; false when one could not be sent.
  bool send(const std::vector<kit::Bytes>& notifications);
  // Start commands received, as written.
  std::vector<kit::SimulatedPeripheral::Write> startCommands() const;

  // SPPLE-module frames.
  static kit::Bytes sppleAcknowledgement();
  static kit::Bytes sppleRunning(uint8_t pressure = 0x20);
  static kit::Bytes sppleStopped();  // FF 01 01 and 8 more bytes
  static kit::Bytes sppleResult(uint8_t systolic, uint8_t diastolic, uint8_t pulse, int year, int month, int day,
                                int hour, int minute);
  static kit::Bytes sppleError(uint8_t code);
  static kit::Bytes sppleLowBattery();
  // BPM-prefix frames.
  static kit::Bytes bpmAcknowledgement();  // "bt start"
  static kit::Bytes bpmResult(uint16_t systolic, uint16_t diastolic, uint16_t pulse);
  static kit::Bytes bpmMeasuringError();  // FF FF systolic and diastolic

 private:
  void onWrite(const kit::Bytes& value);

  Family family_;
  kit::BLEUUID notify_;
  std::shared_ptr<kit::SimulatedPeripheral> peripheral_;
  StartAnswer startAnswer_ = StartAnswer::acknowledge;
  std::vector<kit::Bytes> measurement_;
};

}  // namespace simulators
