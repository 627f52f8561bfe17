#pragma once
// Where the instruments are reached: the system's Bluetooth (BlueZ) when
// asked for, when it offers an adapter or when it owns its name on the
// system bus without answering yet (waited for: its radio stays "unknown"),
// otherwise the simulated instruments. Nothing here waits: asked for one of
// them, that is the radio at once; otherwise the radio is "unknown" until
// the system bus says, or until kBound passes without the bus connecting
// (the simulated instruments then, and a later answer changes nothing). The
// centrals hear the choice as a change of the radio's state.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {
class BLEBackend;
class DBusConnection;
class PendingBLEBackend;
class Timer;
}  // namespace kit

class KSBluetoothChoice final : public std::enable_shared_from_this<KSBluetoothChoice> {
 public:
  // How long the system bus has to say whether BlueZ offers an adapter, on
  // the main loop's clock.
  static constexpr double kBound = 2;

  // On the main thread. `asked`: "bluez", "simulated" or nothing (BlueZ when
  // it has an adapter); `simulated`: the simulated instruments' radio, none
  // when there are none; `systemBus`: the system bus's address, read before
  // the process's first thread started. The radio is the default of new
  // centrals from now on.
  static std::shared_ptr<KSBluetoothChoice> start(const std::optional<std::string>& asked,
                                                  std::shared_ptr<kit::BLEBackend> simulated,
                                                  const std::string& systemBus);

  ~KSBluetoothChoice();

  // Whether the system bus has connected: past the bound, its answer is then
  // waited for within the bus's own call bound.
  bool systemBusConnected() const;
  // The radio new centrals get.
  std::shared_ptr<kit::BLEBackend> radio() const;
  // What it turned out to be; nothing until then.
  std::shared_ptr<kit::BLEBackend> chosen() const;
  // The simulated instruments serve though they were not asked for: said on
  // the console as they are chosen, by every screen naming one, and to the
  // handler (on the main queue).
  bool simulatedInPlaceOfBlueZ() const;
  void setSimulatedInPlaceHandler(std::function<void()> handler) { simulatedInPlaceHandler_ = std::move(handler); }
  // Added to the window's title then.
  static constexpr const char* kSimulatedTitle = "（模拟设备）";
  static constexpr const char* kSimulatedNotice =
      "no Bluetooth adapter is reachable: the instruments are simulated (--bluetooth bluez waits for BlueZ)";

 private:
  // On the main queue; the first call decides: BlueZ, or the simulated instruments.
  void decide(bool blueZ);

  std::shared_ptr<kit::PendingBLEBackend> radio_;
  std::shared_ptr<kit::BLEBackend> simulated_;
  std::shared_ptr<kit::DBusConnection> systemBus_;
  std::shared_ptr<kit::Timer> bound_;
  bool blueZNamed_ = false;  // the bus said BlueZ owns its name
  bool simulatedInPlaceOfBlueZ_ = false;
  std::function<void()> simulatedInPlaceHandler_;
};
