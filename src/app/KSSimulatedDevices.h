#pragma once
// What the desktop lacks, stood in for while the program runs: one simulated
// instrument of each family in range of the application's Bluetooth (their
// readings file under the data root) unless the system's Bluetooth serves, a
// walk for the phone's accelerometer (at the file's cadence), and one fixed
// position offered every few seconds. Installed on creation, removed on
// destruction.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "simulators/instruments_in_range.h"

namespace kit {
class SimulatedBLEBackend;
class SimulatedLocationBackend;
class Timer;
}  // namespace kit

class KSSimulatedDevices {
 public:
  KSSimulatedDevices(const std::filesystem::path& dataRoot, bool instrumentsInRange = true);
  ~KSSimulatedDevices();
  KSSimulatedDevices(const KSSimulatedDevices&) = delete;
  KSSimulatedDevices& operator=(const KSSimulatedDevices&) = delete;

  // The simulated instruments' radio; none without instruments in range.
  std::shared_ptr<kit::SimulatedBLEBackend> radio() const { return radio_; }
  // What the readings file got wrong, to be said on the console.
  std::optional<std::string> readingsError() const {
    return instruments_ ? instruments_->readingsError() : std::nullopt;
  }

 private:
  std::shared_ptr<kit::SimulatedBLEBackend> radio_;
  std::unique_ptr<simulators::InstrumentsInRange> instruments_;
  std::shared_ptr<kit::SimulatedLocationBackend> places_;
  std::shared_ptr<kit::Timer> fix_;
};
