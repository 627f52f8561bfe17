#pragma once
// A fake BlueZ on a private bus: python3-dbusmock's bluez5 template holds the
// adapter (hci0) and one device per simulated peripheral; the GATT services
// and characteristics of each peripheral are objects this fake adds to the
// mock itself. It relays what the client does over D-Bus (connect,
// disconnect, switching notifications, writes) to the simulated peripheral,
// so the byte-exact simulators answer, and relays each of their
// notifications back as a change of the characteristic's value. The
// simulators run on the main thread: the test's loop must run.
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbus/private_bus.h"
#include "kit/devices/bluetooth/simulated_backend.h"

namespace kit {
class DBusConnection;
}

namespace kstest {

class FakeBlueZ final : public kit::BLEBackendEvents, public std::enable_shared_from_this<FakeBlueZ> {
 public:
  // Starts the template on `bus` and adds the peripherals of `simulated`
  // named by `identifiers`. Nothing, with the reason in `error`, when the
  // mock cannot start.
  static std::shared_ptr<FakeBlueZ> start(PrivateBus& bus, std::shared_ptr<kit::SimulatedBLEBackend> simulated,
                                          const std::vector<std::string>& identifiers, std::string* error);
  FakeBlueZ(PrivateBus& bus, std::shared_ptr<kit::SimulatedBLEBackend> simulated);
  ~FakeBlueZ() override;

  // The Bluetooth address the client knows the peripheral by.
  std::string address(const std::string& identifier) const;
  std::string devicePath(const std::string& identifier) const;
  std::string characteristicPath(const std::string& identifier, kit::BLEUUID characteristic) const;

  bool setPowered(bool powered);
  // A simulated peripheral comes in range after the start: BlueZ adds it
  // and hears it advertise.
  bool addPeripheral(const std::string& identifier);
  // The link of a connected device ends as BlueZ tells it when the device
  // is switched off or goes out of range: its Connected property turns
  // false; it stays listed.
  bool dropLink(const std::string& identifier);
  // The device leaves BlueZ's list (out of range, forgotten).
  bool removeDevice(const std::string& identifier);
  // The adapter goes away (unplugged); its devices are not removed first,
  // as when the daemon crashes.
  bool removeAdapter();
  // The daemon leaves the bus (killed); nothing answers for BlueZ after it.
  bool stopDaemon();
  // Every later Connect of the device is taken and never answered, as by a
  // device that stopped advertising as it was asked; each is still counted.
  bool neverAnswerConnect(const std::string& identifier);
  // The Connects taken so and never answered: a caller still waits for each
  // until its own bound.
  int heldCalls() const;
  // The Connects of the device taken so far are answered now, with the
  // failure BlueZ gives a link that ended before it was set up.
  bool failHeldConnects(const std::string& identifier);
  // From now on the adapter answers StopDiscovery only when released, and
  // refuses a StartDiscovery while a stop is held, as bluetoothd refuses a
  // client's request while its last one is under way.
  bool holdDiscoveryStops();
  bool releaseDiscoveryStops();
  // Whether the adapter says it is discovering.
  bool discovering();
  // Once true, whatever BlueZ sent before it, to this fake and to `client`,
  // has been handed to their handlers: a round trip to BlueZ on each
  // connection's own thread, whose answer comes after what was sent before.
  bool roundTrip(kit::DBusConnection& client);
  // How often the client called `method` on the object at `path`.
  int callsOf(const std::string& method, const std::string& path) const;
  // Sends the frames as value changes of one characteristic, in one request to the mock.
  bool replay(const std::string& identifier, kit::BLEUUID characteristic, const std::vector<kit::Bytes>& frames);

  // Events of the simulated backend: notifications go out through BlueZ.
  void backendDidUpdateState(kit::BLEManagerState) override {}
  void backendDidDiscover(const kit::BLEAdvertisement&) override {}
  void backendDidConnect(const std::string&) override {}
  void backendDidFailToConnect(const std::string&, const kit::OptError&) override {}
  void backendDidDisconnect(const std::string&, const kit::OptError&) override {}
  void backendDidDiscoverServices(const std::string&, const std::vector<kit::BLEUUID>&, const kit::OptError&) override {
  }
  void backendDidDiscoverCharacteristics(const std::string&, kit::BLEUUID,
                                         const std::vector<kit::BLECharacteristicInfo>&,
                                         const kit::OptError&) override {}
  void backendDidUpdateValue(const std::string& peripheral, kit::BLEUUID service, kit::BLEUUID characteristic,
                             const kit::Bytes& value, const kit::OptError& error) override;
  void backendDidWriteValue(const std::string&, kit::BLEUUID, kit::BLEUUID, const kit::OptError&) override {}
  void backendDidUpdateNotificationState(const std::string&, kit::BLEUUID, kit::BLEUUID, bool,
                                         const kit::OptError&) override {}

 private:
  struct Relay {
    std::string identifier;
    kit::BLEUUID service, characteristic;
  };
  bool addDevice(const std::string& identifier, int index, std::string* error);
  void offerReadValue(const Relay& relay);
  void signal(const std::string& path, const std::string& interface, const std::string& member, GVariant* parameters);
  bool mockCall(const std::string& path, const std::string& interface, const std::string& method, GVariant* parameters,
                std::string* error = nullptr);

  PrivateBus& bus_;
  std::shared_ptr<kit::SimulatedBLEBackend> simulated_;
  std::shared_ptr<kit::DBusConnection> connection_;
  std::vector<unsigned> subscriptions_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> devices_;                // identifier -> device path
  std::map<std::string, std::string> addresses_;              // identifier -> address
  std::map<std::string, Relay> characteristics_;              // path -> what it relays
  std::map<std::pair<std::string, std::string>, int> calls_;  // (method, path) -> count
  std::set<std::string> unanswered_;                          // identifiers whose Connect is not answered
  std::map<std::string, int> held_;                           // identifier -> Connects taken and not answered
};

}  // namespace kstest
