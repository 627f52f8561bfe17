/*
 * Keeps the objects an app holds for peripherals, services and characteristics, and carries
 * requests down to the backend and its reports back up. A request goes straight to the backend on
 * the caller's thread, naming its target by identifier and UUIDs. A report is copied into a task;
 * on the queue the task looks the object up, makes its change under that object's own mutex,
 * releases the mutex and then calls the delegate. Objects point upwards weakly, so holding a
 * characteristic keeps neither its service nor the central alive, and requests made through one
 * that outlived them are dropped.
 */
#include "kit/devices/bluetooth/central.h"

#include <algorithm>
#include <utility>

#include "kit/runtime/thread_check.h"

namespace kit {

// --- characteristic, service, peripheral -----------------------------------

Bytes BLECharacteristic::value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

bool BLECharacteristic::isNotifying() const {
  std::lock_guard lock(mutex_);
  return notifying_;
}

// A snapshot of the list: the caller can walk it without a lock while the queue adds more, but the
// characteristics in it are shared, not copied.
std::vector<std::shared_ptr<BLECharacteristic>> BLEService::characteristics() const {
  std::lock_guard lock(mutex_);
  return characteristics_;
}

std::shared_ptr<BLECharacteristic> BLEService::characteristic(BLEUUID uuid) const {
  std::lock_guard lock(mutex_);
  for (auto& c : characteristics_)
    if (c->uuid() == uuid) return c;
  return nullptr;
}

std::string BLEPeripheral::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

std::string BLEPeripheral::advertisedName() const {
  std::lock_guard lock(mutex_);
  return advertisedName_;
}

bool BLEPeripheral::isConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

std::vector<std::shared_ptr<BLEService>> BLEPeripheral::services() const {
  std::lock_guard lock(mutex_);
  return services_;
}

std::shared_ptr<BLEService> BLEPeripheral::service(BLEUUID uuid) const {
  std::lock_guard lock(mutex_);
  for (auto& s : services_)
    if (s->uuid() == uuid) return s;
  return nullptr;
}

// Hands out a strong reference, which keeps the delegate alive through a call made on it. The
// mutex is free again by then, so the delegate may read this peripheral or set another delegate
// from inside its event.
std::shared_ptr<BLEPeripheralDelegate> BLEPeripheral::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void BLEPeripheral::setDelegate(std::weak_ptr<BLEPeripheralDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

// Null once the central is gone; the requests below then do nothing, and no delegate event
// follows.
std::shared_ptr<BLEBackend> BLEPeripheral::backend() const {
  auto central = central_.lock();
  return central ? central->backend() : nullptr;
}

void BLEPeripheral::discoverServices(const std::optional<std::vector<BLEUUID>>& services) {
  if (auto b = backend()) b->discoverServices(identifier_, services);
}

void BLEPeripheral::discoverCharacteristics(const std::optional<std::vector<BLEUUID>>& characteristics,
                                            const std::shared_ptr<BLEService>& service) {
  if (!service) return;
  if (auto b = backend()) b->discoverCharacteristics(identifier_, service->uuid(), characteristics);
}

namespace {
// Gives nothing for a null characteristic or one whose service object no longer exists, as can
// happen after a disconnection. The three requests below then return without an event.
std::optional<BLEUUID> serviceOf(const std::shared_ptr<BLECharacteristic>& c) {
  if (!c) return std::nullopt;
  auto s = c->service();
  if (!s) return std::nullopt;
  return s->uuid();
}
}  // namespace

// isNotifying() does not change here, but when the backend reports the new state without an error.
void BLEPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<BLECharacteristic>& characteristic) {
  auto s = serviceOf(characteristic);
  if (!s) return;
  if (auto b = backend()) b->setNotify(identifier_, *s, characteristic->uuid(), enabled);
}

void BLEPeripheral::readValue(const std::shared_ptr<BLECharacteristic>& characteristic) {
  auto s = serviceOf(characteristic);
  if (!s) return;
  if (auto b = backend()) b->readValue(identifier_, *s, characteristic->uuid());
}

void BLEPeripheral::writeValue(const Bytes& value, const std::shared_ptr<BLECharacteristic>& characteristic,
                               BLEWriteType type) {
  auto s = serviceOf(characteristic);
  if (!s) return;
  if (auto b = backend()) b->writeValue(identifier_, *s, characteristic->uuid(), value, type);
}

// --- central ---------------------------------------------------------------

BLECentral::BLECentral(std::shared_ptr<Strand> queue, std::shared_ptr<BLEBackend> backend)
    : queue_(std::move(queue)), backend_(std::move(backend)) {}

// Attaching needs shared_from_this, which works only once a shared_ptr owns the central, so it
// happens here and not in the constructor.
std::shared_ptr<BLECentral> BLECentral::make(std::weak_ptr<BLECentralDelegate> delegate, std::shared_ptr<Strand> queue,
                                             std::shared_ptr<BLEBackend> backend) {
  if (!queue) queue = Strand::make();
  if (!backend) backend = BLEBackend::defaultBackend();
  auto central = std::make_shared<BLECentral>(std::move(queue), backend);
  central->setDelegate(std::move(delegate));
  // Set before attach, because a backend may report its state from inside that call and a later
  // store would overwrite the report. The delegate is in place by then for the same reason.
  central->state_ = static_cast<int>(BLEManagerState::unknown);
  backend->attach(std::static_pointer_cast<BLECentral>(central->shared_from_this()));
  return central;
}

std::shared_ptr<BLECentralDelegate> BLECentral::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

// Queued events look the delegate up when they run, so those still waiting go to the new one.
void BLECentral::setDelegate(std::weak_ptr<BLECentralDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void BLECentral::scanForPeripherals(const std::vector<BLEUUID>& services, bool allowDuplicates) {
  if (state() != BLEManagerState::poweredOn) return;
  backend_->scan(services, allowDuplicates);
}

void BLECentral::stopScan() {
  if (state() != BLEManagerState::poweredOn) return;
  // Makes the reports queued so far stale: backendDidDiscover compares this count when its task
  // runs.
  ++scanStops_;
  backend_->stopScan();
}

void BLECentral::connectPeripheral(const std::shared_ptr<BLEPeripheral>& peripheral) {
  if (!peripheral || state() != BLEManagerState::poweredOn) return;
  backend_->connect(peripheral->identifier());
}

// Unlike connecting, this is passed on whatever state the radio is in.
void BLECentral::cancelPeripheralConnection(const std::shared_ptr<BLEPeripheral>& peripheral) {
  if (!peripheral) return;
  backend_->cancelConnection(peripheral->identifier());
}

std::shared_ptr<BLEPeripheral> BLECentral::peripheral(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  auto it = peripherals_.find(identifier);
  return it == peripherals_.end() ? nullptr : it->second;
}

// Finds the peripheral or makes it, filling the new slot under the same lock so that two callers
// cannot make two objects. Entries stay after a disconnection, so an identifier keeps its object,
// and the delegate set on it, for as long as the central lives.
std::shared_ptr<BLEPeripheral> BLECentral::peripheralFor(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  auto& slot = peripherals_[identifier];
  if (!slot) {
    slot = std::make_shared<BLEPeripheral>(std::static_pointer_cast<BLECentral>(shared_from_this()), identifier);
  }
  return slot;
}

// Null when the service or the characteristic is not known. That is how a value, write or
// notification report that runs after its connection was forgotten gets dropped. The peripheral's
// and the service's mutexes are taken in turn, so a caller must hold neither.
std::shared_ptr<BLECharacteristic> BLECentral::characteristicFor(const std::shared_ptr<BLEPeripheral>& peripheral,
                                                                 BLEUUID service, BLEUUID characteristic) const {
  auto s = peripheral->service(service);
  return s ? s->characteristic(characteristic) : nullptr;
}

// The task holds a strong reference to the central, which therefore cannot be destroyed before the
// task has run.
void BLECentral::onQueue(std::function<void(BLECentral&)> task) {
  queue_->execute([self = std::static_pointer_cast<BLECentral>(shared_from_this()), task = std::move(task)] {
    KS_ASSERT_ON(*self->queue_);
    task(*self);
  });
}

void BLECentral::backendDidUpdateState(BLEManagerState state) {
  // Stored at once, on the backend's thread, so that requests are checked against the newest
  // state. A delegate may therefore read a later state from state() than the one its event was
  // queued for.
  state_ = static_cast<int>(state);
  onQueue([state](BLECentral& c) {
    // Told once for each change: a backend may tell a state twice (its
    // report on attaching and a change that came meanwhile).
    if (std::exchange(c.toldState_, static_cast<int>(state)) == static_cast<int>(state)) return;
    if (state != BLEManagerState::poweredOn) {
      // The radio took every connection with it; the platform reports no
      // disconnections then, only the state.
      std::vector<std::shared_ptr<BLEPeripheral>> all;
      {
        // Copied out so that mutex_ is not held while forgetConnection takes the locks of the
        // peripherals and their characteristics.
        std::lock_guard lock(c.mutex_);
        for (auto& [id, p] : c.peripherals_) all.push_back(p);
      }
      for (auto& p : all) c.forgetConnection(*p);
    }
    if (auto d = c.delegate()) d->centralManagerDidUpdateState(c);
  });
}

void BLECentral::backendDidDiscover(const BLEAdvertisement& advertisement) {
  // The count is read now, while the report arrives, and again when the task runs. A report queued
  // at count 3 is dropped if a stopScan has raised it to 4 by then; one from a scan started
  // afterwards carries 4 and passes.
  onQueue([advertisement, stops = scanStops_.load()](BLECentral& c) {
    // Heard before a stop that has run since: the platform reports nothing
    // after stopScan, and a connection made meanwhile stays the current one.
    if (c.scanStops_ != stops) return;
    auto p = c.peripheralFor(advertisement.identifier);
    {
      std::lock_guard lock(p->mutex_);
      // Replaced by every report, even with an empty name, unlike the local name below.
      p->name_ = advertisement.name;
      // A packet without a local name leaves the last one heard.
      const Value* local = find(advertisement.advertisementData, kBLEAdvertisementLocalNameKey);
      if (local && local->is_string()) p->advertisedName_ = local->get<std::string>();
    }
    if (auto d = c.delegate())
      d->centralManagerDidDiscoverPeripheral(c, p, advertisement.advertisementData, advertisement.rssi);
  });
}

void BLECentral::backendDidConnect(const std::string& peripheral) {
  onQueue([peripheral](BLECentral& c) {
    auto p = c.peripheralFor(peripheral);
    {
      std::lock_guard lock(p->mutex_);
      p->connected_ = true;
    }
    if (auto d = c.delegate()) d->centralManagerDidConnectPeripheral(c, p);
  });
}

// Nothing to undo on the peripheral: connected_ is set only when a connection is reported.
void BLECentral::backendDidFailToConnect(const std::string& peripheral, const OptError& error) {
  onQueue([peripheral, error](BLECentral& c) {
    auto p = c.peripheralFor(peripheral);
    if (auto d = c.delegate()) d->centralManagerDidFailToConnectPeripheral(c, p, error);
  });
}

void BLECentral::backendDidDisconnect(const std::string& peripheral, const OptError& error) {
  onQueue([peripheral, error](BLECentral& c) {
    auto p = c.peripheralFor(peripheral);
    // Done before the delegate is called, which then finds isConnected() false and no services,
    // and can ask for a new connection at once.
    c.forgetConnection(*p);
    if (auto d = c.delegate()) d->centralManagerDidDisconnectPeripheral(c, p, error);
  });
}

void BLECentral::forgetConnection(BLEPeripheral& p) {
  KS_ASSERT_ON(*queue_);
  std::vector<std::shared_ptr<BLEService>> services;
  {
    // A connection's services end with it.
    std::lock_guard lock(p.mutex_);
    p.connected_ = false;
    // Swapped out so that the locks of the services and characteristics are taken only after the
    // peripheral's is released. The loop below then clears the flag for anyone still holding a
    // characteristic; its last value stays readable.
    services.swap(p.services_);
  }
  for (auto& s : services)
    for (auto& ch : s->characteristics()) {
      std::lock_guard lock(ch->mutex_);
      ch->notifying_ = false;
    }
}

void BLECentral::backendDidDiscoverServices(const std::string& peripheral, const std::vector<BLEUUID>& services,
                                            const OptError& error) {
  onQueue([peripheral, services, error](BLECentral& c) {
    auto p = c.peripheralFor(peripheral);
    // After an error the known services stay as they were, and the delegate still hears of it.
    if (!error) {
      std::lock_guard lock(p->mutex_);
      std::vector<std::shared_ptr<BLEService>> next;
      // A known service keeps its object, and with it the characteristics and values already
      // found. With A and B known, an answer of B and C gives B, C, A: the old B, a new C, then A
      // carried over below.
      for (BLEUUID uuid : services) {
        auto it = std::find_if(p->services_.begin(), p->services_.end(), [&](auto& s) { return s->uuid() == uuid; });
        next.push_back(it != p->services_.end() ? *it : std::make_shared<BLEService>(p, uuid));
      }
      // Services not asked for this time stay known.
      for (auto& s : p->services_)
        if (std::find(next.begin(), next.end(), s) == next.end()) next.push_back(s);
      p->services_ = std::move(next);
    }
    if (auto d = p->delegate()) d->peripheralDidDiscoverServices(p, error);
  });
}

void BLECentral::backendDidDiscoverCharacteristics(const std::string& peripheral, BLEUUID service,
                                                   const std::vector<BLECharacteristicInfo>& characteristics,
                                                   const OptError& error) {
  onQueue([peripheral, service, characteristics, error](BLECentral& c) {
    auto p = c.peripheralFor(peripheral);
    auto s = p->service(service);
    if (!s) return;  // the connection ended meanwhile
    if (!error) {
      std::lock_guard lock(s->mutex_);
      // A known characteristic keeps its object, value and first reported properties. The list is
      // searched afresh for each entry, so a UUID that comes twice in one answer is added once.
      for (auto& info : characteristics) {
        auto it = std::find_if(s->characteristics_.begin(), s->characteristics_.end(),
                               [&](auto& ch) { return ch->uuid() == info.uuid; });
        if (it == s->characteristics_.end())
          s->characteristics_.push_back(std::make_shared<BLECharacteristic>(s, info.uuid, info.properties));
      }
    }
    if (auto d = p->delegate()) d->peripheralDidDiscoverCharacteristicsForService(p, s, error);
  });
}

void BLECentral::backendDidUpdateValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                                       const Bytes& value, const OptError& error) {
  onQueue([peripheral, service, characteristic, value, error](BLECentral& c) {
    auto p = c.peripheralFor(peripheral);
    auto ch = c.characteristicFor(p, service, characteristic);
    if (!ch) return;
    if (!error) {
      std::lock_guard lock(ch->mutex_);
      // Stored before the delegate is called, which can read this event's value from the
      // characteristic, since the next update waits its turn on the queue. An error leaves the
      // previous value.
      ch->value_ = value;
    }
    if (auto d = p->delegate()) d->peripheralDidUpdateValueForCharacteristic(p, ch, error);
  });
}

// The written bytes are not stored: value() still gives what the backend last reported.
void BLECentral::backendDidWriteValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                                      const OptError& error) {
  onQueue([peripheral, service, characteristic, error](BLECentral& c) {
    auto p = c.peripheralFor(peripheral);
    auto ch = c.characteristicFor(p, service, characteristic);
    if (!ch) return;
    if (auto d = p->delegate()) d->peripheralDidWriteValueForCharacteristic(p, ch, error);
  });
}

void BLECentral::backendDidUpdateNotificationState(const std::string& peripheral, BLEUUID service,
                                                   BLEUUID characteristic, bool notifying, const OptError& error) {
  onQueue([peripheral, service, characteristic, notifying, error](BLECentral& c) {
    auto p = c.peripheralFor(peripheral);
    auto ch = c.characteristicFor(p, service, characteristic);
    if (!ch) return;
    // A refused change leaves the flag at its previous setting; the delegate gets the error.
    if (!error) {
      std::lock_guard lock(ch->mutex_);
      ch->notifying_ = notifying;
    }
    if (auto d = p->delegate()) d->peripheralDidUpdateNotificationStateForCharacteristic(p, ch, error);
  });
}

}  // namespace kit
