#pragma once
// What a central needs of the radio underneath it. A backend reports events
// to one sink, in order, from any thread; the central moves them onto its own
// queue. Peripherals are named by the backend's identifier; services and
// characteristics by their UUIDs within that peripheral.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/devices/bluetooth/types.h"
#include "kit/foundation/error.h"
#include "kit/foundation/value.h"

namespace kit {

struct BLEAdvertisement {
  std::string identifier;
  std::string name;  // the peripheral's own (GAP) name
  Value advertisementData = Value::object();
  int rssi = 0;
};

struct BLECharacteristicInfo {
  BLEUUID uuid;
  uint32_t properties = 0;
};

class BLEBackendEvents {
 public:
  virtual ~BLEBackendEvents() = default;
  virtual void backendDidUpdateState(BLEManagerState state) = 0;
  virtual void backendDidDiscover(const BLEAdvertisement& advertisement) = 0;
  virtual void backendDidConnect(const std::string& peripheral) = 0;
  virtual void backendDidFailToConnect(const std::string& peripheral, const OptError& error) = 0;
  virtual void backendDidDisconnect(const std::string& peripheral, const OptError& error) = 0;
  virtual void backendDidDiscoverServices(const std::string& peripheral, const std::vector<BLEUUID>& services,
                                          const OptError& error) = 0;
  virtual void backendDidDiscoverCharacteristics(const std::string& peripheral, BLEUUID service,
                                                 const std::vector<BLECharacteristicInfo>& characteristics,
                                                 const OptError& error) = 0;
  virtual void backendDidUpdateValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                                     const Bytes& value, const OptError& error) = 0;
  virtual void backendDidWriteValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                                    const OptError& error) = 0;
  virtual void backendDidUpdateNotificationState(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                                                 bool notifying, const OptError& error) = 0;
};

class BLEBackend {
 public:
  virtual ~BLEBackend() = default;

  // The sink of every later event; the backend reports its state to it at once.
  virtual void attach(std::weak_ptr<BLEBackendEvents> sink) = 0;
  virtual BLEManagerState state() const = 0;

  // An empty list reports every advertising peripheral.
  virtual void scan(const std::vector<BLEUUID>& services, bool allowDuplicates) = 0;
  virtual void stopScan() = 0;
  virtual void connect(const std::string& peripheral) = 0;
  virtual void cancelConnection(const std::string& peripheral) = 0;
  // No list: all of them.
  virtual void discoverServices(const std::string& peripheral, const std::optional<std::vector<BLEUUID>>& services) = 0;
  virtual void discoverCharacteristics(const std::string& peripheral, BLEUUID service,
                                       const std::optional<std::vector<BLEUUID>>& characteristics) = 0;
  virtual void setNotify(const std::string& peripheral, BLEUUID service, BLEUUID characteristic, bool enabled) = 0;
  virtual void readValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic) = 0;
  virtual void writeValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic, const Bytes& value,
                          BLEWriteType type) = 0;

  // The backend new centrals use. Without one set, a backend without a radio
  // (state "unsupported") stands in: this build has no system radio binding.
  static std::shared_ptr<BLEBackend> defaultBackend();
  static void setDefaultBackend(std::shared_ptr<BLEBackend> backend);  // nullptr: back to no radio
};

}  // namespace kit
