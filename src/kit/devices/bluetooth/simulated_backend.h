#pragma once
// A backend with scripted peripherals instead of a radio. Each peripheral
// advertises, offers services and characteristics, answers reads, sends
// notifications, reacts to writes and can refuse or drop connections; the
// radio state can be switched. Events are reported at once, in the order the
// calls are made; the central moves them onto its queue.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/devices/bluetooth/backend.h"
#include "kit/foundation/object.h"

namespace kit {

class SimulatedBLEBackend;

class SimulatedPeripheral final : public Object {
 public:
  enum class ConnectAnswer { accept, refuse, ignore };
  struct Write {
    BLEUUID service;
    BLEUUID characteristic;
    Bytes value;
    BLEWriteType type;
  };
  // Called for every write, with or without response, after the write event.
  using WriteHandler =
      std::function<void(SimulatedPeripheral&, BLEUUID characteristic, const Bytes& value, BLEWriteType type)>;

  SimulatedPeripheral(std::weak_ptr<SimulatedBLEBackend> backend, std::string identifier, std::string name);

  const std::string& identifier() const { return identifier_; }
  // The peripheral's own name; the advertised local name defaults to it.
  void setName(std::string name);
  void setLocalName(std::optional<std::string> localName);  // nothing: no name in the advertisement
  void setAdvertisedServices(std::vector<BLEUUID> services);
  void setAdvertising(bool advertising);
  void addService(BLEUUID service, std::vector<BLECharacteristicInfo> characteristics);
  void setConnectAnswer(ConnectAnswer answer, OptError error = std::nullopt);
  void setWriteHandler(WriteHandler handler);
  void setWriteError(OptError error);  // writes with response fail with it
  void setReadError(OptError error);   // reads fail with it
  void setReadValue(BLEUUID characteristic, Bytes value);
  Bytes readValue(BLEUUID characteristic);  // what a read answers now

  // Reports one advertisement packet to a scanning central; false when none is
  // scanning or the packet is a duplicate it did not ask for.
  bool advertise();
  // Sends a notification; false when not connected or not notifying.
  bool notify(BLEUUID characteristic, const Bytes& value);
  // The peripheral ends the connection (out of range, switched off).
  void dropConnection(OptError error = Error::make(kBLEErrorDomain, 6, "The connection has timed out unexpectedly."));

  // What it offers, for relaying it elsewhere (a fake BlueZ in tests).
  std::string name() const;
  std::optional<std::string> localName() const;
  std::vector<BLEUUID> advertisedServices() const;
  int rssi() const;
  std::vector<std::pair<BLEUUID, std::vector<BLECharacteristicInfo>>> serviceList() const;

  bool isConnected() const;
  bool isConnecting() const;
  bool isNotifying(BLEUUID characteristic) const;
  std::vector<Write> writes() const;
  void clearWrites();

 private:
  friend class SimulatedBLEBackend;
  struct Characteristic {
    BLECharacteristicInfo info;
    bool notifying = false;
    Bytes readValue;
  };
  struct Service {
    BLEUUID uuid;
    std::vector<Characteristic> characteristics;
  };
  Characteristic* find(BLEUUID service, BLEUUID characteristic);
  Characteristic* find(BLEUUID characteristic, BLEUUID* service);
  std::recursive_mutex& mutex() const;
  void disconnectLocked();

  std::weak_ptr<SimulatedBLEBackend> backend_;
  std::shared_ptr<std::recursive_mutex> mutex_;
  const std::string identifier_;
  std::string name_;
  std::optional<std::string> localName_;
  std::vector<BLEUUID> advertisedServices_;
  bool advertising_ = true;
  int rssi_ = -60;
  std::vector<Service> services_;
  ConnectAnswer connectAnswer_ = ConnectAnswer::accept;
  OptError connectError_;
  WriteHandler writeHandler_;
  OptError writeError_;
  OptError readError_;
  bool connected_ = false;
  bool connecting_ = false;
  bool reportedThisScan_ = false;
  std::vector<Write> writes_;
};

class SimulatedBLEBackend final : public BLEBackend, public std::enable_shared_from_this<SimulatedBLEBackend> {
 public:
  explicit SimulatedBLEBackend(BLEManagerState state = BLEManagerState::poweredOn);

  std::shared_ptr<SimulatedPeripheral> addPeripheral(std::string identifier, std::string name);
  void removePeripheral(const std::string& identifier);
  std::shared_ptr<SimulatedPeripheral> peripheral(const std::string& identifier) const;
  std::vector<std::string> identifiers() const;  // in the order added
  // The order in which a scan hears the peripherals: those named here first,
  // in this order, then the others in the order added. Names of no
  // peripheral are passed over; an empty list restores the order added.
  void setDiscoveryOrder(std::vector<std::string> identifiers);

  // Leaving "powered on" ends the scan and every connection without events,
  // as the platform does; the central hears the new state.
  void setState(BLEManagerState state);

  bool isScanning() const;
  std::vector<BLEUUID> scanServices() const;
  bool scanAllowsDuplicates() const;
  int scanStartCount() const;
  int stopScanCount() const;

  // BLEBackend
  void attach(std::weak_ptr<BLEBackendEvents> sink) override;
  BLEManagerState state() const override;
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

 private:
  friend class SimulatedPeripheral;
  std::shared_ptr<BLEBackendEvents> sink() const;
  bool reportLocked(SimulatedPeripheral& p);
  std::shared_ptr<SimulatedPeripheral> connectedLocked(const std::string& identifier) const;
  std::vector<std::string> discoveryOrderLocked() const;

  // One lock for the radio and every peripheral: events leave in call order,
  // and a peripheral's write handler may notify from inside a write.
  std::shared_ptr<std::recursive_mutex> mutex_ = std::make_shared<std::recursive_mutex>();
  BLEManagerState state_;
  std::weak_ptr<BLEBackendEvents> sink_;
  std::map<std::string, std::shared_ptr<SimulatedPeripheral>> peripherals_;
  std::vector<std::string> order_;  // peripherals in the order they were added
  std::vector<std::string> discoveryOrder_;
  bool scanning_ = false;
  std::vector<BLEUUID> scanServices_;
  bool allowDuplicates_ = false;
  int scanStarts_ = 0;
  int scanStops_ = 0;
};

}  // namespace kit
