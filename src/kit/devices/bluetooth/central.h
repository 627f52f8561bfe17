#pragma once
// A Bluetooth LE central over a backend. Every event runs on the central's
// queue, a strand: one event at a time and in arrival order, so the state a
// delegate keeps per connection needs no lock of its own. The objects below
// may be read from any thread (the main thread asks whether a peripheral is
// still connected); the central updates them on its queue before it calls a
// delegate.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/devices/bluetooth/backend.h"
#include "kit/devices/bluetooth/types.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/runtime/dispatch.h"

namespace kit {

class BLECentral;
class BLEPeripheral;
class BLEService;

class BLECharacteristic final : public Object {
 public:
  BLECharacteristic(std::weak_ptr<BLEService> service, BLEUUID uuid, uint32_t properties)
      : service_(std::move(service)), uuid_(uuid), properties_(properties) {}
  BLEUUID uuid() const { return uuid_; }
  uint32_t properties() const { return properties_; }
  std::shared_ptr<BLEService> service() const { return service_.lock(); }
  Bytes value() const;  // the latest value, a copy
  bool isNotifying() const;

 private:
  friend class BLECentral;
  std::weak_ptr<BLEService> service_;
  const BLEUUID uuid_;
  const uint32_t properties_;
  mutable std::mutex mutex_;
  Bytes value_;
  bool notifying_ = false;
};

class BLEService final : public Object {
 public:
  BLEService(std::weak_ptr<BLEPeripheral> peripheral, BLEUUID uuid) : peripheral_(std::move(peripheral)), uuid_(uuid) {}
  BLEUUID uuid() const { return uuid_; }
  std::shared_ptr<BLEPeripheral> peripheral() const { return peripheral_.lock(); }
  std::vector<std::shared_ptr<BLECharacteristic>> characteristics() const;
  std::shared_ptr<BLECharacteristic> characteristic(BLEUUID uuid) const;

 private:
  friend class BLECentral;
  std::weak_ptr<BLEPeripheral> peripheral_;
  const BLEUUID uuid_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<BLECharacteristic>> characteristics_;
};

// Receives a peripheral's events on its central's queue.
class BLEPeripheralDelegate {
 public:
  virtual ~BLEPeripheralDelegate() = default;
  virtual void peripheralDidDiscoverServices(const std::shared_ptr<BLEPeripheral>&, const OptError&) {}
  virtual void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<BLEPeripheral>&,
                                                              const std::shared_ptr<BLEService>&, const OptError&) {}
  virtual void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<BLEPeripheral>&,
                                                         const std::shared_ptr<BLECharacteristic>&, const OptError&) {}
  virtual void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<BLEPeripheral>&,
                                                        const std::shared_ptr<BLECharacteristic>&, const OptError&) {}
  virtual void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<BLEPeripheral>&,
                                                                     const std::shared_ptr<BLECharacteristic>&,
                                                                     const OptError&) {}
};

class BLEPeripheral final : public Object {
 public:
  BLEPeripheral(std::weak_ptr<BLECentral> central, std::string identifier)
      : central_(std::move(central)), identifier_(std::move(identifier)) {}

  const std::string& identifier() const { return identifier_; }
  std::string name() const;
  // The local name of the latest advertisement heard that carried one;
  // empty until then. Not the peripheral's own name: a peripheral may
  // advertise under another.
  std::string advertisedName() const;
  bool isConnected() const;
  std::vector<std::shared_ptr<BLEService>> services() const;
  std::shared_ptr<BLEService> service(BLEUUID uuid) const;

  std::shared_ptr<BLEPeripheralDelegate> delegate() const;
  void setDelegate(std::weak_ptr<BLEPeripheralDelegate> delegate);

  // Each request is answered by one delegate event. No list: all of them.
  void discoverServices(const std::optional<std::vector<BLEUUID>>& services = std::nullopt);
  void discoverCharacteristics(const std::optional<std::vector<BLEUUID>>& characteristics,
                               const std::shared_ptr<BLEService>& service);
  void setNotifyValue(bool enabled, const std::shared_ptr<BLECharacteristic>& characteristic);
  void readValue(const std::shared_ptr<BLECharacteristic>& characteristic);
  // With response, a write event follows; without, nothing does.
  void writeValue(const Bytes& value, const std::shared_ptr<BLECharacteristic>& characteristic, BLEWriteType type);

 private:
  friend class BLECentral;
  std::shared_ptr<BLEBackend> backend() const;
  std::weak_ptr<BLECentral> central_;
  const std::string identifier_;
  mutable std::mutex mutex_;
  std::string name_;
  std::string advertisedName_;
  bool connected_ = false;
  std::vector<std::shared_ptr<BLEService>> services_;
  std::weak_ptr<BLEPeripheralDelegate> delegate_;
};

// Receives the central's own events on its queue.
class BLECentralDelegate {
 public:
  virtual ~BLECentralDelegate() = default;
  virtual void centralManagerDidUpdateState(BLECentral&) {}
  virtual void centralManagerDidDiscoverPeripheral(BLECentral&, const std::shared_ptr<BLEPeripheral>&,
                                                   const Value& /*advertisementData*/, int /*rssi*/) {}
  virtual void centralManagerDidConnectPeripheral(BLECentral&, const std::shared_ptr<BLEPeripheral>&) {}
  virtual void centralManagerDidFailToConnectPeripheral(BLECentral&, const std::shared_ptr<BLEPeripheral>&,
                                                        const OptError&) {}
  virtual void centralManagerDidDisconnectPeripheral(BLECentral&, const std::shared_ptr<BLEPeripheral>&,
                                                     const OptError&) {}
};

class BLECentral final : public Object, public BLEBackendEvents {
 public:
  // Events run on `queue`; without a backend the default one is used.
  static std::shared_ptr<BLECentral> make(std::weak_ptr<BLECentralDelegate> delegate, std::shared_ptr<Strand> queue,
                                          std::shared_ptr<BLEBackend> backend = nullptr);

  BLEManagerState state() const { return static_cast<BLEManagerState>(state_.load()); }
  const std::shared_ptr<Strand>& queue() const { return queue_; }
  const std::shared_ptr<BLEBackend>& backend() const { return backend_; }
  std::shared_ptr<BLECentralDelegate> delegate() const;
  void setDelegate(std::weak_ptr<BLECentralDelegate> delegate);

  // Ignored unless the radio is powered on. Once a scan is stopped, none of
  // its reports is delivered, also those heard before and not yet run.
  void scanForPeripherals(const std::vector<BLEUUID>& services, bool allowDuplicates);
  void stopScan();
  void connectPeripheral(const std::shared_ptr<BLEPeripheral>& peripheral);
  void cancelPeripheralConnection(const std::shared_ptr<BLEPeripheral>& peripheral);

  // The peripheral object for a backend identifier, once it was reported.
  std::shared_ptr<BLEPeripheral> peripheral(const std::string& identifier) const;

  BLECentral(std::shared_ptr<Strand> queue, std::shared_ptr<BLEBackend> backend);

 private:
  // Backend events: the state is taken at once; everything else on the queue.
  void backendDidUpdateState(BLEManagerState state) override;
  void backendDidDiscover(const BLEAdvertisement& advertisement) override;
  void backendDidConnect(const std::string& peripheral) override;
  void backendDidFailToConnect(const std::string& peripheral, const OptError& error) override;
  void backendDidDisconnect(const std::string& peripheral, const OptError& error) override;
  void backendDidDiscoverServices(const std::string& peripheral, const std::vector<BLEUUID>& services,
                                  const OptError& error) override;
  void backendDidDiscoverCharacteristics(const std::string& peripheral, BLEUUID service,
                                         const std::vector<BLECharacteristicInfo>& characteristics,
                                         const OptError& error) override;
  void backendDidUpdateValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic, const Bytes& value,
                             const OptError& error) override;
  void backendDidWriteValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                            const OptError& error) override;
  void backendDidUpdateNotificationState(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                                         bool notifying, const OptError& error) override;

  void onQueue(std::function<void(BLECentral&)> task);
  std::shared_ptr<BLEPeripheral> peripheralFor(const std::string& identifier);
  void forgetConnection(BLEPeripheral& peripheral);
  std::shared_ptr<BLECharacteristic> characteristicFor(const std::shared_ptr<BLEPeripheral>& peripheral,
                                                       BLEUUID service, BLEUUID characteristic) const;

  std::shared_ptr<Strand> queue_;
  std::shared_ptr<BLEBackend> backend_;
  std::atomic<int> state_{0};
  int toldState_ = -1;  // on the queue: the last state the delegate heard
  std::atomic<unsigned> scanStops_{0};
  mutable std::mutex mutex_;
  std::weak_ptr<BLECentralDelegate> delegate_;
  std::map<std::string, std::shared_ptr<BLEPeripheral>> peripherals_;
};

}  // namespace kit
