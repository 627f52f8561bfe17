#pragma once
// Where the instruments are reached: the system's Bluetooth (BlueZ) when
// asked for or when it offers an adapter, otherwise the simulated
// instruments. The radio is the default of new centrals from start() on.
#include <memory>
#include <optional>
#include <string>

namespace kit {
class BLEBackend;
}

class KSBluetoothChoice final {
 public:
  // How long the system bus has to say whether BlueZ offers an adapter.
  static constexpr double kBound = 2;

  // `asked`: "bluez", "simulated" or nothing (BlueZ when it has an adapter);
  // `simulated`: the simulated instruments' radio, none when there are none.
  static std::shared_ptr<KSBluetoothChoice> start(const std::optional<std::string>& asked,
                                                  std::shared_ptr<kit::BLEBackend> simulated);

  // The radio new centrals get.
  std::shared_ptr<kit::BLEBackend> radio() const { return radio_; }
  // What it turned out to be; nothing until then.
  std::shared_ptr<kit::BLEBackend> chosen() const { return radio_; }

 private:
  std::shared_ptr<kit::BLEBackend> radio_;
};
