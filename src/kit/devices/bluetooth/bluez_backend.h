#pragma once
// The Bluetooth LE central's backend over BlueZ on the system D-Bus: the
// first adapter BlueZ offers, its power state, discovery with the advertised
// name and services, connections, GATT services and characteristics,
// notifications, reads and writes. Everything runs on the bus connection's
// thread and reaches the sink in the order BlueZ reports it. Peripherals are
// named by their Bluetooth address. The daemon leaving the bus, the adapter
// going away and a device removed each end a connection as a disconnection.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/devices/bluetooth/backend.h"

typedef struct _GVariant GVariant;

namespace kit {

class DBusConnection;

class BlueZBackend final : public BLEBackend, public std::enable_shared_from_this<BlueZBackend> {
 public:
  // Seconds a Connect is waited for before it is given up (and called off).
  static constexpr double kConnectTimeout = 30;
  static std::shared_ptr<BlueZBackend> make(std::shared_ptr<DBusConnection> bus,
                                            double connectTimeout = kConnectTimeout);
  // What the bus says of BlueZ: it offers an adapter; none (BlueZ is not on
  // the bus, has no adapter or refuses the user); or it owns its name on the
  // bus but did not answer in time (a daemon still starting).
  enum class Adapter { present, none, silent };
  // With why it could not tell (empty when BlueZ answered).
  using AdapterAnswer = std::function<void(Adapter adapter, const std::string& reason)>;
  // Asks BlueZ on `bus` without waiting; `answer` runs on the bus's thread
  // once BlueZ has answered or `seconds` have passed, and `named` before it
  // as soon as the bus says BlueZ owns its name. Nothing runs while the bus
  // has not connected, nor once the bus is let go.
  static void askAdapter(const std::shared_ptr<DBusConnection>& bus, double seconds, AdapterAnswer answer,
                         std::function<void()> named = {});
  explicit BlueZBackend(std::shared_ptr<DBusConnection> bus, double connectTimeout = kConnectTimeout);
  ~BlueZBackend() override;

  void attach(std::weak_ptr<BLEBackendEvents> sink) override;
  BLEManagerState state() const override { return static_cast<BLEManagerState>(state_.load()); }
  void scan(const std::vector<BLEUUID>& services, bool allowDuplicates) override;
  void stopScan() override;
  void connect(const std::string& peripheral) override;
  void cancelConnection(const std::string& peripheral) override;
  void discoverServices(const std::string& peripheral, const std::optional<std::vector<BLEUUID>>& services) override;
  void discoverCharacteristics(const std::string& peripheral, BLEUUID service,
                               const std::optional<std::vector<BLEUUID>>& characteristics) override;
  void setNotify(const std::string& peripheral, BLEUUID service, BLEUUID characteristic, bool enabled) override;
  void readValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic) override;
  void writeValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic, const Bytes& value,
                  BLEWriteType type) override;

  // A 16-bit UUID from BlueZ's 128-bit text on the Bluetooth base; nothing otherwise.
  static std::optional<BLEUUID> shortUUID(const std::string& text);
  static std::string longUUID(BLEUUID uuid);

 private:
  struct Device {
    std::string address, name, alias;
    std::vector<BLEUUID> uuids;
    std::optional<int> rssi;
    bool connected = false, servicesResolved = false;
  };
  struct Service {
    std::string device;
    BLEUUID uuid;
  };
  struct Characteristic {
    std::string service;
    BLEUUID uuid;
    uint32_t properties = 0;
  };
  struct PendingDiscovery {
    uint64_t ticket;
    std::optional<std::vector<BLEUUID>> services;
  };

  // Bus thread only, below.
  void start();
  void loadObjects();
  void load(GVariant* managedObjects);
  // BlueZ left the bus: everything it offered is gone.
  void daemonLeft();
  // Ends every connection as a disconnection with `error`.
  void endAllConnections(const OptError& error);
  void interfacesAdded(const std::string& path, GVariant* interfaces);
  void interfacesRemoved(const std::string& path, GVariant* interfaces);
  void propertiesChanged(const std::string& path, GVariant* parameters);
  void updateAdapter(const std::string& path, GVariant* properties);
  void updateDevice(const std::string& path, GVariant* properties, bool added);
  void setState(BLEManagerState state);
  void report(const std::string& devicePath, bool again);
  void ended(const std::string& devicePath, const OptError& error);
  void answerDiscovery(const std::string& devicePath);
  void syncDiscovery();
  void discoveryEnded();
  std::string devicePath(const std::string& identifier) const;
  std::string characteristicPath(const std::string& identifier, BLEUUID service, BLEUUID characteristic) const;
  std::shared_ptr<BLEBackendEvents> sink() const;
  void onBus(void (BlueZBackend::*method)());
  template <class F>
  void later(F&& task);

  std::shared_ptr<DBusConnection> bus_;
  const int connectTimeoutMs_;
  std::atomic<int> state_{static_cast<int>(BLEManagerState::unknown)};
  mutable std::mutex sinkMutex_;
  std::weak_ptr<BLEBackendEvents> sink_;
  std::vector<unsigned> subscriptions_;

  std::string adapter_;
  bool adapterPowered_ = false;
  std::map<std::string, Device> devices_;
  std::map<std::string, Service> services_;
  std::map<std::string, Characteristic> characteristics_;
  bool scanning_ = false;  // what the central wants
  // What BlueZ was told. One Start or Stop at a time: BlueZ refuses a
  // client's request while its previous one is still under way.
  enum class Discovery { off, starting, on, stopping } discovery_ = Discovery::off;
  uint64_t discoveryEpoch_ = 0;  // answers from before the adapter went are ignored
  std::vector<BLEUUID> scanServices_;
  bool allowDuplicates_ = false;
  std::set<std::string> reported_;       // device paths reported in this scan
  std::set<std::string> connected_;      // device paths the sink heard connect
  std::set<std::string> connecting_;     // asked to connect, not answered yet
  std::set<std::string> disconnecting_;  // asked to disconnect
  std::set<std::string> notifying_;      // characteristic paths
  std::map<std::string, std::vector<PendingDiscovery>> discoveries_;
  uint64_t nextTicket_ = 1;
};

}  // namespace kit
