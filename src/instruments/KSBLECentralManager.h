#pragma once
// The application's one Bluetooth LE central. It scans, tears connections
// down and forwards every central and peripheral event, unchanged, to one
// weak delegate: the accessory of the measurement screen being shown. It
// decides nothing about instruments.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/devices/bluetooth/central.h"
#include "kit/foundation/object.h"
#include "kit/runtime/dispatch.h"

// Every operation is optional. All but scanDidTimeout run on the central's
// queue; scanDidTimeout runs on the main queue.
class KSBLECentralManagerDelegate {
 public:
  virtual ~KSBLECentralManagerDelegate() = default;
  virtual void centralManagerDidDiscoverPeripheral(kit::BLECentral& /*central*/,
                                                   const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/,
                                                   const kit::Value& /*advertisementData*/, int /*RSSI*/) {}
  virtual void centralManagerDidConnectPeripheral(kit::BLECentral& /*central*/,
                                                  const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/) {}
  virtual void centralManagerDidFailToConnectPeripheral(kit::BLECentral& /*central*/,
                                                        const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/,
                                                        const kit::OptError& /*error*/) {}
  virtual void peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/,
                                             const kit::OptError& /*error*/) {}
  virtual void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/,
                                                              const std::shared_ptr<kit::BLEService>& /*service*/,
                                                              const kit::OptError& /*error*/) {}
  virtual void peripheralDidUpdateValueForCharacteristic(
      const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/,
      const std::shared_ptr<kit::BLECharacteristic>& /*characteristic*/, const kit::OptError& /*error*/) {}
  virtual void peripheralDidWriteValueForCharacteristic(
      const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/,
      const std::shared_ptr<kit::BLECharacteristic>& /*characteristic*/, const kit::OptError& /*error*/) {}
  virtual void centralManagerDidDisconnectPeripheral(kit::BLECentral& /*central*/,
                                                     const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/,
                                                     const kit::OptError& /*error*/) {}
  virtual void peripheralDidUpdateNotificationStateForCharacteristic(
      const std::shared_ptr<kit::BLEPeripheral>& /*peripheral*/,
      const std::shared_ptr<kit::BLECharacteristic>& /*characteristic*/, const kit::OptError& /*error*/) {}
  virtual void scanDidTimeout() {}
  virtual void centralManagerDidUpdateState(kit::BLECentral& /*central*/) {}
};

class KSBLECentralManager final : public kit::Object,
                                  public kit::BLECentralDelegate,
                                  public kit::BLEPeripheralDelegate {
 public:
  // Seconds after a discovery report at which an unconnected peripheral is
  // given up and the scan stops.
  static constexpr double kScanTimeout = 120;

  // The one central, made on first use over the default Bluetooth backend.
  static std::shared_ptr<KSBLECentralManager> sharedInstance();

  std::shared_ptr<kit::BLECentral> centralManager() const { return centralManager_; }
  // The queue every event runs on: a strand, so one peripheral's events run
  // one at a time and in order.
  std::shared_ptr<kit::Strand> centralConnectQueue() const { return centralConnectQueue_; }

  std::shared_ptr<kit::BLEPeripheral> discoveredPeripheral() const;
  void setDiscoveredPeripheral(std::shared_ptr<kit::BLEPeripheral> peripheral);
  std::shared_ptr<KSBLECentralManagerDelegate> delegate() const;
  void setDelegate(std::weak_ptr<KSBLECentralManagerDelegate> delegate);
  std::optional<std::vector<std::string>> targetServiceStrings() const;
  void setTargetServiceStrings(std::optional<std::vector<std::string>> strings);

  // Scans with duplicates allowed; an empty or missing list sees every
  // advertising peripheral. While the radio is not on, only keeps the list.
  // Each call begins a new search: what an earlier one left running (its
  // timers, a connection it asked for) no longer stops the scan.
  void startSearchingWithServiceUUIDs(const std::optional<std::vector<std::string>>& serviceUUIDs);
  // The two halves of it: a new search begins (nothing asked for before it
  // is its own), then it scans.
  void beginSearch();
  void scanForServiceUUIDs(const std::optional<std::vector<std::string>>& serviceUUIDs);
  // Asks for a connection on behalf of the current search and its delegate.
  // One that comes in after another search has begun is let go at once,
  // unreported, and leaves that search's scan running.
  void connectPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral);
  // Ends the scan and the current connection: a notifying characteristic is
  // switched off first, and the connection ends when that is reported. Any
  // other connection ends at once, unreported.
  void cleanUpConnection();
  // Ends a connection its accessory found is none of its family's, without
  // reporting the end, and lets the current search scan on.
  void letGoPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral);
  // Ends a connection, asked for or made, that its accessory no longer
  // wants (its search has ended, or it gave the connection up): cancelled,
  // its end unreported, and a late answer let go too. No scan is started.
  void abandonPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral);

  KSBLECentralManager();

 private:
  // kit::BLECentralDelegate
  void centralManagerDidUpdateState(kit::BLECentral& central) override;
  void centralManagerDidDiscoverPeripheral(kit::BLECentral& central,
                                           const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                           const kit::Value& advertisementData, int rssi) override;
  void centralManagerDidConnectPeripheral(kit::BLECentral& central,
                                          const std::shared_ptr<kit::BLEPeripheral>& peripheral) override;
  void centralManagerDidFailToConnectPeripheral(kit::BLECentral& central,
                                                const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                const kit::OptError& error) override;
  void centralManagerDidDisconnectPeripheral(kit::BLECentral& central,
                                             const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                             const kit::OptError& error) override;
  // kit::BLEPeripheralDelegate
  void peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                     const kit::OptError& error) override;
  void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                      const std::shared_ptr<kit::BLEService>& service,
                                                      const kit::OptError& error) override;
  void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                 const std::shared_ptr<kit::BLECharacteristic>& characteristic,
                                                 const kit::OptError& error) override;
  void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                const std::shared_ptr<kit::BLECharacteristic>& characteristic,
                                                const kit::OptError& error) override;
  void peripheralDidUpdateNotificationStateForCharacteristic(
      const std::shared_ptr<kit::BLEPeripheral>& peripheral,
      const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) override;

  void scanTimerFired(const std::shared_ptr<kit::BLEPeripheral>& reported, uint64_t search);

  std::shared_ptr<kit::Strand> centralConnectQueue_;
  std::shared_ptr<kit::BLECentral> centralManager_;
  mutable std::mutex mutex_;
  std::shared_ptr<kit::BLEPeripheral> discoveredPeripheral_;
  // Every peripheral connected now, with the delegate it was connected for.
  // An accessory may connect more than one (every one its names accept);
  // all of them go in a clean-up.
  struct Connection {
    std::shared_ptr<kit::BLEPeripheral> peripheral;
    std::weak_ptr<KSBLECentralManagerDelegate> madeFor;
    uint64_t search = 0;  // the search it was asked for in
  };
  std::vector<Connection> connected_;
  // Held while a disconnection's clean-up runs for the delegate it was read
  // for: a delegate handed over meanwhile starts its scan after that stop.
  std::recursive_mutex handOver_;
  std::weak_ptr<KSBLECentralManagerDelegate> delegate_;
  std::optional<std::vector<std::string>> targetServiceStrings_;
  // The current search, counted from one; the connections asked for and not
  // yet made, by identifier, with the search that asked; those let go as
  // stale, whose end is nobody's to report.
  uint64_t search_ = 0;
  struct Asked {
    uint64_t search;
    std::weak_ptr<KSBLECentralManagerDelegate> madeFor;
  };
  std::map<std::string, Asked> asked_;
  std::set<std::string> letGo_;
  // Abandoned while asked for: a connection that comes in anyway is let go.
  std::set<std::string> abandoned_;
  // What the current search scans for, while the radio is on.
  std::vector<kit::BLEUUID> scannedServices_;
};
