/*
 * Plays both ends of a Bluetooth LE link in memory: the radio that takes requests, and the
 * peripherals that answer them from scripted state. A request takes the shared lock, checks radio
 * and connection, changes the flags and then calls the attached sink, all before it returns. The
 * backend owns its peripherals through a map while they point back weakly, so a peripheral that
 * outlives the backend stays readable but can no longer send. Methods ending in "Locked" take no
 * lock themselves and count on the caller holding it.
 */
#include "kit/devices/bluetooth/simulated_backend.h"

#include <algorithm>

namespace kit {

namespace {
Error notConnectedError() { return Error::make(kBLEErrorDomain, 7, "The specified device has disconnected from us."); }
Error notPermittedError(const char* what) { return Error::make(kBLEErrorDomain, 3, what); }
}  // namespace

// --- peripheral -------------------------------------------------------------

SimulatedPeripheral::SimulatedPeripheral(std::weak_ptr<SimulatedBLEBackend> backend, std::string identifier,
                                         std::string name)
    : backend_(std::move(backend)), identifier_(std::move(identifier)), name_(name), localName_(std::move(name)) {
  auto b = backend_.lock();
  // Sharing ownership of the mutex keeps it valid for a peripheral that outlives its backend;
  // without a backend, a private mutex lets the accessors work all the same.
  mutex_ = b ? b->mutex_ : std::make_shared<std::recursive_mutex>();
}

std::recursive_mutex& SimulatedPeripheral::mutex() const { return *mutex_; }

// Leaves the advertised local name alone: a peripheral built as "A" and renamed "B" still
// advertises "A" until setLocalName is called.
void SimulatedPeripheral::setName(std::string name) {
  std::lock_guard lock(mutex());
  name_ = std::move(name);
}

void SimulatedPeripheral::setLocalName(std::optional<std::string> localName) {
  std::lock_guard lock(mutex());
  localName_ = std::move(localName);
}

void SimulatedPeripheral::setAdvertisedServices(std::vector<BLEUUID> services) {
  std::lock_guard lock(mutex());
  advertisedServices_ = std::move(services);
}

// Flips the flag and reports nothing; a scan already running hears the peripheral at the next
// advertise().
void SimulatedPeripheral::setAdvertising(bool advertising) {
  std::lock_guard lock(mutex());
  advertising_ = advertising;
}

// Services and characteristics keep the order they are added in, which is also the order discovery
// lists them. New characteristics start with notifications off and an empty read value.
void SimulatedPeripheral::addService(BLEUUID service, std::vector<BLECharacteristicInfo> characteristics) {
  std::lock_guard lock(mutex());
  Service s{service, {}};
  for (auto& info : characteristics) s.characteristics.push_back(Characteristic{info, false, {}});
  services_.push_back(std::move(s));
}

// Takes effect at the next connect(). An attempt left pending by "ignore" is not settled by
// switching to "accept"; the central has to ask again. The error is passed on only when the answer
// is "refuse".
void SimulatedPeripheral::setConnectAnswer(ConnectAnswer answer, OptError error) {
  std::lock_guard lock(mutex());
  connectAnswer_ = answer;
  connectError_ = std::move(error);
}

void SimulatedPeripheral::setWriteHandler(WriteHandler handler) {
  std::lock_guard lock(mutex());
  writeHandler_ = std::move(handler);
}

// The error stays in force for later writes until it is replaced; passing nothing lets them
// succeed again.
void SimulatedPeripheral::setWriteError(OptError error) {
  std::lock_guard lock(mutex());
  writeError_ = std::move(error);
}

void SimulatedPeripheral::setReadError(OptError error) {
  std::lock_guard lock(mutex());
  readError_ = std::move(error);
}

// Does nothing when no service holds the characteristic, so addService has to come first. If two
// services share the UUID, the first one added gets the value.
void SimulatedPeripheral::setReadValue(BLEUUID characteristic, Bytes value) {
  std::lock_guard lock(mutex());
  if (auto* c = find(characteristic, nullptr)) c->readValue = std::move(value);
}

// Looks at the stored value alone: connection, read property and scripted read error play no part,
// and an unknown characteristic gives empty bytes.
Bytes SimulatedPeripheral::readValue(BLEUUID characteristic) {
  std::lock_guard lock(mutex());
  auto* c = find(characteristic, nullptr);
  return c ? c->readValue : Bytes();
}

// The result points into services_, so it may be used only while the lock is held.
SimulatedPeripheral::Characteristic* SimulatedPeripheral::find(BLEUUID service, BLEUUID characteristic) {
  for (auto& s : services_)
    if (s.uuid == service)
      for (auto& c : s.characteristics)
        if (c.info.uuid == characteristic) return &c;
  return nullptr;
}

// Searches by characteristic alone and takes the first match in service order. The owning service
// goes out through the pointer, which may be null; notify() needs it because the event names the
// service.
SimulatedPeripheral::Characteristic* SimulatedPeripheral::find(BLEUUID characteristic, BLEUUID* service) {
  for (auto& s : services_)
    for (auto& c : s.characteristics)
      if (c.info.uuid == characteristic) {
        if (service) *service = s.uuid;
        return &c;
      }
  return nullptr;
}

// The strong reference is taken before the lock, so the backend stays alive until the event has
// been delivered. False also when the backend is gone, the radio is off, or the scan's filter
// leaves this peripheral out.
bool SimulatedPeripheral::advertise() {
  auto backend = backend_.lock();
  if (!backend) return false;
  std::lock_guard lock(mutex());
  return backend->reportLocked(*this);
}

std::string SimulatedPeripheral::name() const {
  std::lock_guard lock(mutex());
  return name_;
}

std::optional<std::string> SimulatedPeripheral::localName() const {
  std::lock_guard lock(mutex());
  return localName_;
}

std::vector<BLEUUID> SimulatedPeripheral::advertisedServices() const {
  std::lock_guard lock(mutex());
  return advertisedServices_;
}

int SimulatedPeripheral::rssi() const {
  std::lock_guard lock(mutex());
  return rssi_;
}

// Copies only the descriptions, without subscriptions or read values, so the caller can walk the
// result without the lock.
std::vector<std::pair<BLEUUID, std::vector<BLECharacteristicInfo>>> SimulatedPeripheral::serviceList() const {
  std::lock_guard lock(mutex());
  std::vector<std::pair<BLEUUID, std::vector<BLECharacteristicInfo>>> out;
  for (const auto& s : services_) {
    std::vector<BLECharacteristicInfo> characteristics;
    for (const auto& c : s.characteristics) characteristics.push_back(c.info);
    out.emplace_back(s.uuid, std::move(characteristics));
  }
  return out;
}

// Sends the value without storing it, so a later read still answers what setReadValue left. True
// means the peripheral was connected and subscribed, even if no sink was there to hear it.
bool SimulatedPeripheral::notify(BLEUUID characteristic, const Bytes& value) {
  auto backend = backend_.lock();
  if (!backend) return false;
  std::lock_guard lock(mutex());
  BLEUUID service;
  auto* c = find(characteristic, &service);
  if (!connected_ || !c || !c->notifying) return false;
  if (auto sink = backend->sink())
    sink->backendDidUpdateValue(identifier_, service, characteristic, value, std::nullopt);
  return true;
}

// Clears subscriptions with the connection, so after a reconnect the central must call setNotify
// again. Sends no event: dropConnection and cancelConnection report the end themselves, setState
// reports only the new state.
void SimulatedPeripheral::disconnectLocked() {
  connected_ = connecting_ = false;
  for (auto& s : services_)
    for (auto& c : s.characteristics) c.notifying = false;
}

void SimulatedPeripheral::dropConnection(OptError error) {
  auto backend = backend_.lock();
  if (!backend) return;
  std::lock_guard lock(mutex());
  // An attempt still pending is not a connection and goes on untouched.
  if (!connected_) return;
  // Flags change before the event, so a sink that asks for the state or reconnects from inside the
  // callback finds the peripheral disconnected.
  disconnectLocked();
  if (auto sink = backend->sink()) sink->backendDidDisconnect(identifier_, error);
}

bool SimulatedPeripheral::isConnected() const {
  std::lock_guard lock(mutex());
  return connected_;
}

bool SimulatedPeripheral::isConnecting() const {
  std::lock_guard lock(mutex());
  return connecting_;
}

bool SimulatedPeripheral::isNotifying(BLEUUID characteristic) const {
  std::lock_guard lock(mutex());
  for (auto& s : services_)
    for (auto& c : s.characteristics)
      if (c.info.uuid == characteristic) return c.notifying;
  return false;
}

// The record runs on across connections until clearWrites().
std::vector<SimulatedPeripheral::Write> SimulatedPeripheral::writes() const {
  std::lock_guard lock(mutex());
  return writes_;
}

void SimulatedPeripheral::clearWrites() {
  std::lock_guard lock(mutex());
  writes_.clear();
}

// --- backend ----------------------------------------------------------------

SimulatedBLEBackend::SimulatedBLEBackend(BLEManagerState state) : state_(state) {}

// The backend must already be owned by a shared_ptr, or weak_from_this() is empty and the
// peripheral can never report. Reusing an identifier replaces the peripheral but keeps its place
// in the order. A newcomer advertises no services yet, so a scan with a filter passes it over;
// after setAdvertisedServices it needs an advertise() to be heard.
std::shared_ptr<SimulatedPeripheral> SimulatedBLEBackend::addPeripheral(std::string identifier, std::string name) {
  std::lock_guard lock(*mutex_);
  auto p = std::make_shared<SimulatedPeripheral>(weak_from_this(), identifier, std::move(name));
  if (!peripherals_.count(identifier)) order_.push_back(identifier);
  peripherals_[identifier] = p;
  // A newcomer is heard at once by a running scan.
  if (scanning_) reportLocked(*p);
  return p;
}

void SimulatedBLEBackend::removePeripheral(const std::string& identifier) {
  std::lock_guard lock(*mutex_);
  auto it = peripherals_.find(identifier);
  if (it == peripherals_.end()) return;
  // Dropped while still in the map, so the sink can look the peripheral up during the event. The
  // lock is taken a second time here, which the recursive mutex allows.
  it->second->dropConnection();
  peripherals_.erase(it);
  // discoveryOrder_ keeps the name; it is skipped while absent and regains its place if the
  // identifier is added again.
  order_.erase(std::remove(order_.begin(), order_.end(), identifier), order_.end());
}

std::shared_ptr<SimulatedPeripheral> SimulatedBLEBackend::peripheral(const std::string& identifier) const {
  std::lock_guard lock(*mutex_);
  auto it = peripherals_.find(identifier);
  return it == peripherals_.end() ? nullptr : it->second;
}

// Reads sink_ without locking, so callers hold the lock. The strong reference keeps the sink alive
// for the length of the event.
std::shared_ptr<BLEBackendEvents> SimulatedBLEBackend::sink() const { return sink_.lock(); }

std::vector<std::string> SimulatedBLEBackend::identifiers() const {
  std::lock_guard lock(*mutex_);
  return order_;
}

void SimulatedBLEBackend::setDiscoveryOrder(std::vector<std::string> identifiers) {
  std::lock_guard lock(*mutex_);
  discoveryOrder_ = std::move(identifiers);
}

// With a, b, c added and c, x, c asked for, the first loop takes c once and skips the unknown x,
// the second appends a and b: c, a, b.
std::vector<std::string> SimulatedBLEBackend::discoveryOrderLocked() const {
  std::vector<std::string> out;
  for (const auto& id : discoveryOrder_)
    if (peripherals_.count(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  for (const auto& id : order_)
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

// Setting the current state again sends nothing. The scan and the connections are ended before the
// event, and powering on does not bring them back: the central has to scan and connect anew.
void SimulatedBLEBackend::setState(BLEManagerState state) {
  std::lock_guard lock(*mutex_);
  if (state == state_) return;
  state_ = state;
  if (state != BLEManagerState::poweredOn) {
    scanning_ = false;
    for (auto& [id, p] : peripherals_) p->disconnectLocked();
  }
  if (auto s = sink()) s->backendDidUpdateState(state);
}

bool SimulatedBLEBackend::isScanning() const {
  std::lock_guard lock(*mutex_);
  return scanning_;
}

std::vector<BLEUUID> SimulatedBLEBackend::scanServices() const {
  std::lock_guard lock(*mutex_);
  return scanServices_;
}

bool SimulatedBLEBackend::scanAllowsDuplicates() const {
  std::lock_guard lock(*mutex_);
  return allowDuplicates_;
}

int SimulatedBLEBackend::scanStartCount() const {
  std::lock_guard lock(*mutex_);
  return scanStarts_;
}

int SimulatedBLEBackend::stopScanCount() const {
  std::lock_guard lock(*mutex_);
  return scanStops_;
}

// Replaces any earlier sink and tells the new one the current state before returning, so it need
// not wait for a change.
void SimulatedBLEBackend::attach(std::weak_ptr<BLEBackendEvents> sink) {
  std::lock_guard lock(*mutex_);
  sink_ = std::move(sink);
  if (auto s = this->sink()) s->backendDidUpdateState(state_);
}

BLEManagerState SimulatedBLEBackend::state() const {
  std::lock_guard lock(*mutex_);
  return state_;
}

bool SimulatedBLEBackend::reportLocked(SimulatedPeripheral& p) {
  // A connected peripheral is not heard by a scan until it disconnects.
  if (!scanning_ || state_ != BLEManagerState::poweredOn || !p.advertising_ || p.connected_) return false;
  // An empty filter hears everything; otherwise one shared UUID is enough. A scan for FFF0 and
  // FFE0 hears a peripheral advertising only FFE0, but not one advertising nothing.
  if (!scanServices_.empty()) {
    bool match = std::any_of(scanServices_.begin(), scanServices_.end(), [&](BLEUUID u) {
      return std::find(p.advertisedServices_.begin(), p.advertisedServices_.end(), u) != p.advertisedServices_.end();
    });
    if (!match) return false;
  }
  // Without duplicates, the first advertise() of a scan returns true and the second false, until
  // scan() clears the flag.
  if (p.reportedThisScan_ && !allowDuplicates_) return false;
  // Marked before the event, so an advertise() from inside the callback already counts as a
  // duplicate.
  p.reportedThisScan_ = true;
  BLEAdvertisement ad;
  ad.identifier = p.identifier_;
  ad.name = p.name_;
  ad.rssi = p.rssi_;
  if (p.localName_) ad.advertisementData[kBLEAdvertisementLocalNameKey] = *p.localName_;
  // With no services the key is left out rather than set to an empty array.
  if (!p.advertisedServices_.empty()) {
    Value uuids = Value::array();
    for (auto u : p.advertisedServices_) uuids.push_back(u.string());
    ad.advertisementData[kBLEAdvertisementServiceUUIDsKey] = std::move(uuids);
  }
  if (auto s = sink()) s->backendDidDiscover(ad);
  return true;
}

// Ignored and not counted unless powered on. Scanning again while a scan runs replaces the filter
// and counts as another start.
void SimulatedBLEBackend::scan(const std::vector<BLEUUID>& services, bool allowDuplicates) {
  std::lock_guard lock(*mutex_);
  if (state_ != BLEManagerState::poweredOn) return;
  scanning_ = true;
  scanServices_ = services;
  allowDuplicates_ = allowDuplicates;
  ++scanStarts_;
  // Clearing the marks makes a repeated scan report peripherals the previous one had already
  // reported.
  for (auto& [id, p] : peripherals_) p->reportedThisScan_ = false;
  // order_ and peripherals_ must hold the same identifiers, since at() throws on an unknown one.
  for (const auto& id : discoveryOrderLocked()) reportLocked(*peripherals_.at(id));
}

void SimulatedBLEBackend::stopScan() {
  std::lock_guard lock(*mutex_);
  // Counts only stops that end a running scan, not repeated ones or those after the radio went
  // off.
  if (scanning_) ++scanStops_;
  scanning_ = false;
}

// An unknown identifier, a radio that is off or an existing connection ends the request without an
// event.
void SimulatedBLEBackend::connect(const std::string& identifier) {
  std::lock_guard lock(*mutex_);
  auto it = peripherals_.find(identifier);
  if (state_ != BLEManagerState::poweredOn || it == peripherals_.end()) return;
  auto& p = *it->second;
  if (p.connected_) return;
  switch (p.connectAnswer_) {
    case SimulatedPeripheral::ConnectAnswer::accept:
      p.connected_ = true;
      // An earlier ignored attempt may have left this set.
      p.connecting_ = false;
      if (auto s = sink()) s->backendDidConnect(identifier);
      break;
    case SimulatedPeripheral::ConnectAnswer::refuse:
      p.connecting_ = false;
      if (auto s = sink()) s->backendDidFailToConnect(identifier, p.connectError_);
      break;
    case SimulatedPeripheral::ConnectAnswer::ignore:
      p.connecting_ = true;  // the platform keeps trying until cancelled
      break;
  }
}

// A pending attempt is also reported as a disconnection. The missing error tells a requested end
// from dropConnection(), which gives a timeout error by default.
void SimulatedBLEBackend::cancelConnection(const std::string& identifier) {
  std::lock_guard lock(*mutex_);
  auto it = peripherals_.find(identifier);
  if (it == peripherals_.end()) return;
  auto& p = *it->second;
  if (!p.connected_ && !p.connecting_) return;
  p.disconnectLocked();
  if (auto s = sink()) s->backendDidDisconnect(identifier, std::nullopt);
}

// Returning shared ownership keeps the peripheral alive through the request even if the sink
// removes it meanwhile.
std::shared_ptr<SimulatedPeripheral> SimulatedBLEBackend::connectedLocked(const std::string& identifier) const {
  auto it = peripherals_.find(identifier);
  if (it == peripherals_.end() || !it->second->connected_) return nullptr;
  return it->second;
}

void SimulatedBLEBackend::discoverServices(const std::string& identifier,
                                           const std::optional<std::vector<BLEUUID>>& services) {
  std::lock_guard lock(*mutex_);
  auto s = sink();
  if (!s) return;
  auto p = connectedLocked(identifier);
  if (!p) return s->backendDidDiscoverServices(identifier, {}, notConnectedError());
  std::vector<BLEUUID> found;
  // No list means every service, whereas an empty list matches none.
  for (auto& service : p->services_)
    if (!services || std::find(services->begin(), services->end(), service.uuid) != services->end())
      found.push_back(service.uuid);
  s->backendDidDiscoverServices(identifier, found, std::nullopt);
}

void SimulatedBLEBackend::discoverCharacteristics(const std::string& identifier, BLEUUID service,
                                                  const std::optional<std::vector<BLEUUID>>& characteristics) {
  std::lock_guard lock(*mutex_);
  auto s = sink();
  if (!s) return;
  auto p = connectedLocked(identifier);
  if (!p) return s->backendDidDiscoverCharacteristics(identifier, service, {}, notConnectedError());
  std::vector<BLECharacteristicInfo> found;
  // A service the peripheral lacks yields an empty list without an error.
  for (auto& sv : p->services_)
    if (sv.uuid == service)
      for (auto& c : sv.characteristics)
        if (!characteristics ||
            std::find(characteristics->begin(), characteristics->end(), c.info.uuid) != characteristics->end())
          found.push_back(c.info);
  s->backendDidDiscoverCharacteristics(identifier, service, found, std::nullopt);
}

void SimulatedBLEBackend::setNotify(const std::string& identifier, BLEUUID service, BLEUUID characteristic,
                                    bool enabled) {
  std::lock_guard lock(*mutex_);
  auto s = sink();
  if (!s) return;
  auto p = connectedLocked(identifier);
  auto* c = p ? p->find(service, characteristic) : nullptr;
  // The pointer c is null in both cases, so the connection is tested first: a lost connection is
  // answered with an error, an unknown characteristic with silence.
  if (!p) return s->backendDidUpdateNotificationState(identifier, service, characteristic, false, notConnectedError());
  if (!c) return;
  // Either bit is enough: properties 0x12 (read, notify) leave 0x10 and pass, 0x0A (read, write)
  // leave 0 and are refused with the subscription unchanged.
  if (!(c->info.properties & (kBLEPropertyNotify | kBLEPropertyIndicate))) {
    return s->backendDidUpdateNotificationState(identifier, service, characteristic, c->notifying,
                                                notPermittedError("The characteristic does not support notify."));
  }
  // Set before the event, so a notify() from inside the callback already goes through.
  c->notifying = enabled;
  s->backendDidUpdateNotificationState(identifier, service, characteristic, enabled, std::nullopt);
}

void SimulatedBLEBackend::readValue(const std::string& identifier, BLEUUID service, BLEUUID characteristic) {
  std::lock_guard lock(*mutex_);
  auto s = sink();
  if (!s) return;
  auto p = connectedLocked(identifier);
  auto* c = p ? p->find(service, characteristic) : nullptr;
  if (!p) return s->backendDidUpdateValue(identifier, service, characteristic, {}, notConnectedError());
  if (!c) return;
  if (!(c->info.properties & kBLEPropertyRead)) {
    return s->backendDidUpdateValue(identifier, service, characteristic, {},
                                    notPermittedError("Reading is not permitted."));
  }
  // The scripted error comes after the property check, so an unreadable characteristic gives the
  // permission error even when both apply.
  if (p->readError_) return s->backendDidUpdateValue(identifier, service, characteristic, {}, p->readError_);
  s->backendDidUpdateValue(identifier, service, characteristic, c->readValue, std::nullopt);
}

void SimulatedBLEBackend::writeValue(const std::string& identifier, BLEUUID service, BLEUUID characteristic,
                                     const Bytes& value, BLEWriteType type) {
  std::lock_guard lock(*mutex_);
  // Unlike the other characteristic requests, a write goes on without a sink: it is still recorded
  // and handled.
  auto s = sink();
  auto p = connectedLocked(identifier);
  auto* c = p ? p->find(service, characteristic) : nullptr;
  if (!p || !c) {
    if (s && type == BLEWriteType::withResponse)
      s->backendDidWriteValue(identifier, service, characteristic, notConnectedError());
    return;
  }
  // Recorded before the outcome is known, so writes() also lists those that fail with the scripted
  // error.
  p->writes_.push_back({service, characteristic, value, type});
  if (type == BLEWriteType::withResponse) {
    if (s) s->backendDidWriteValue(identifier, service, characteristic, p->writeError_);
    // A failed write never reaches the handler. Writes without response ignore writeError_ and go
    // straight on to it.
    if (p->writeError_) return;
  }
  // Calling a copy lets the handler replace itself through setWriteHandler while it runs.
  auto handler = p->writeHandler_;
  if (handler) handler(*p, characteristic, value, type);
}

}  // namespace kit
