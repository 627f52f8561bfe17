/*
 * Runs one Bluetooth central on its own strand, passes its events to the current delegate and
 * sorts out answers that nobody waits for any more. Each search has a number; a timer or a
 * requested connection remembers the number it started with and is stale once search_ has moved
 * on. Callbacks arrive on the strand while timers fire on the main queue, so the shared fields are
 * guarded by mutex_, which is released before the delegate or the central is called. Where
 * handOver_ is needed too, it is locked first.
 */
#include "instruments/KSBLECentralManager.h"

#include <algorithm>

#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"

KSBLECentralManager::KSBLECentralManager() : centralConnectQueue_(kit::Strand::make()) {}

std::shared_ptr<KSBLECentralManager> KSBLECentralManager::sharedInstance() {
  return kit::SharedInstance<KSBLECentralManager>::get([] {
    auto manager = std::make_shared<KSBLECentralManager>();
    // Made here and not in the constructor, because the weak reference needs a manager that a
    // shared pointer already owns.
    manager->centralManager_ =
        kit::BLECentral::make(manager->weakAs<KSBLECentralManager>(), manager->centralConnectQueue_);
    return manager;
  });
}

std::shared_ptr<kit::BLEPeripheral> KSBLECentralManager::discoveredPeripheral() const {
  std::lock_guard lock(mutex_);
  return discoveredPeripheral_;
}

void KSBLECentralManager::setDiscoveredPeripheral(std::shared_ptr<kit::BLEPeripheral> peripheral) {
  std::lock_guard lock(mutex_);
  discoveredPeripheral_ = std::move(peripheral);
}

std::shared_ptr<KSBLECentralManagerDelegate> KSBLECentralManager::delegate() const {
  std::lock_guard lock(mutex_);
  // The strong reference returned keeps the delegate alive during a callback, although the manager
  // itself holds it weakly.
  return delegate_.lock();
}

void KSBLECentralManager::setDelegate(std::weak_ptr<KSBLECentralManagerDelegate> delegate) {
  // Waits for a disconnection being handled, so the delegate cannot change between its reading
  // there and the end of the clean-up. The disconnection takes the two locks in this same order;
  // the reverse order here could deadlock.
  std::lock_guard handOver(handOver_);
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::optional<std::vector<std::string>> KSBLECentralManager::targetServiceStrings() const {
  std::lock_guard lock(mutex_);
  return targetServiceStrings_;
}

void KSBLECentralManager::setTargetServiceStrings(std::optional<std::vector<std::string>> strings) {
  std::lock_guard lock(mutex_);
  targetServiceStrings_ = std::move(strings);
}

void KSBLECentralManager::startSearchingWithServiceUUIDs(const std::optional<std::vector<std::string>>& serviceUUIDs) {
  beginSearch();
  scanForServiceUUIDs(serviceUUIDs);
}

// Makes the timers and unanswered connections of earlier searches stale. A connection asked for in
// search 3 and answered after this has made it 4 is cancelled instead of reported.
void KSBLECentralManager::beginSearch() {
  std::lock_guard lock(mutex_);
  ++search_;
}

void KSBLECentralManager::scanForServiceUUIDs(const std::optional<std::vector<std::string>>& serviceUUIDs) {
  // No scan starts while the radio is not on. The services are only kept, and the state callback
  // just forwards, so it is for the delegate to start the scan later.
  if (centralManager_->state() != kit::BLEManagerState::poweredOn) {
    setTargetServiceStrings(serviceUUIDs);
    return;
  }
  std::vector<kit::BLEUUID> services;
  if (serviceUUIDs) {
    for (const auto& text : *serviceUUIDs) {
      // An unreadable UUID is dropped and the readable ones still filter. No list, or an empty
      // one, scans without a filter.
      if (auto uuid = kit::BLEUUID::fromString(text)) services.push_back(*uuid);
    }
    // A filter of nothing but unreadable UUIDs matches no peripheral; scanning
    // without a filter instead would accept every one.
    if (services.empty() && !serviceUUIDs->empty()) return;
  }
  {
    std::lock_guard lock(mutex_);
    // Kept so that letGoPeripheral can resume with the same filter.
    scannedServices_ = services;
  }
  centralManager_->scanForPeripherals(services, true);
}

// Gives up one peripheral and goes on scanning. The search number stays the same, so timers
// already armed still count.
void KSBLECentralManager::letGoPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  if (!peripheral) return;
  abandonPeripheral(peripheral);
  std::vector<kit::BLEUUID> services;
  {
    std::lock_guard lock(mutex_);
    services = scannedServices_;
  }
  if (centralManager_->state() == kit::BLEManagerState::poweredOn) centralManager_->scanForPeripherals(services, true);
}

void KSBLECentralManager::abandonPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  if (!peripheral) return;
  {
    std::lock_guard lock(mutex_);
    // An unanswered connection moves from asked_ to abandoned_, so a late answer is refused. A
    // peripheral already connected goes into letGo_ instead, which keeps its disconnection from
    // being reported.
    if (asked_.erase(peripheral->identifier())) abandoned_.insert(peripheral->identifier());
    if (peripheral->isConnected()) letGo_.insert(peripheral->identifier());
    std::erase_if(connected_, [&](auto& c) { return c.peripheral == peripheral; });
    if (discoveredPeripheral_ == peripheral) discoveredPeripheral_.reset();
  }
  centralManager_->cancelPeripheralConnection(peripheral);
}

void KSBLECentralManager::connectPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  if (!peripheral) return;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the central is asked, since the answer arrives on the strand and looks for
    // this entry. Asking again also takes back an earlier giving up.
    asked_[peripheral->identifier()] = Asked{search_, delegate_};
    abandoned_.erase(peripheral->identifier());
  }
  centralManager_->connectPeripheral(peripheral);
}

void KSBLECentralManager::cleanUpConnection() {
  if (centralManager_->state() != kit::BLEManagerState::poweredOn) return;
  centralManager_->stopScan();
  auto peripheral = discoveredPeripheral();
  // A second instrument the accessory connected beside the current one would
  // otherwise stay connected, and so unheard by every later scan.
  std::vector<std::shared_ptr<kit::BLEPeripheral>> others;
  {
    // Collected under the lock and cancelled after it. With A and B connected and A current, only
    // B is cancelled here.
    std::lock_guard lock(mutex_);
    for (const auto& c : connected_)
      if (c.peripheral != peripheral) others.push_back(c.peripheral);
  }
  for (const auto& other : others) centralManager_->cancelPeripheralConnection(other);
  if (!peripheral || !peripheral->isConnected()) return;
  // Turning off the first active notification is enough, because its report makes
  // peripheralDidUpdateNotificationStateForCharacteristic cancel the connection.
  for (const auto& service : peripheral->services()) {
    for (const auto& characteristic : service->characteristics()) {
      if (characteristic->isNotifying()) {
        // The connection ends when the peripheral reports the notification off.
        peripheral->setNotifyValue(false, characteristic);
        return;
      }
    }
  }
  // Nothing was notifying, so no report would come to end the connection; it is cancelled
  // directly.
  centralManager_->cancelPeripheralConnection(peripheral);
}

void KSBLECentralManager::centralManagerDidUpdateState(kit::BLECentral& central) {
  KS_ASSERT_ON(*centralConnectQueue_);
  if (auto d = delegate()) d->centralManagerDidUpdateState(central);
}

void KSBLECentralManager::centralManagerDidDiscoverPeripheral(kit::BLECentral& central,
                                                              const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                              const kit::Value& advertisementData, int rssi) {
  KS_ASSERT_ON(*centralConnectQueue_);
  // The latest report wins: until a connection is made, the current peripheral is simply the last
  // one heard.
  setDiscoveredPeripheral(peripheral);
  if (auto d = delegate()) d->centralManagerDidDiscoverPeripheral(central, peripheral, advertisementData, rssi);
  // Every report arms its own timer; none is cancelled, but one of a search
  // that has ended does nothing.
  auto self = sharedAs<KSBLECentralManager>();
  uint64_t search = 0;
  {
    std::lock_guard lock(mutex_);
    search = search_;
  }
  kit::dispatchMainAfter(kScanTimeout, [self, peripheral, search] { self->scanTimerFired(peripheral, search); });
}

void KSBLECentralManager::scanTimerFired(const std::shared_ptr<kit::BLEPeripheral>& reported, uint64_t search) {
  KS_ASSERT_MAIN_QUEUE();
  {
    std::lock_guard lock(mutex_);
    if (search != search_) return;
  }
  auto current = discoveredPeripheral();
  // Looks at the current peripheral, not the reported one: if another has connected meanwhile,
  // there is no timeout and only the scan stops. This runs on the main queue, so scanDidTimeout
  // reaches the delegate there, unlike the other callbacks.
  if (!current || !current->isConnected()) {
    if (auto d = delegate()) d->scanDidTimeout();
    centralManager_->cancelPeripheralConnection(reported);
  }
  centralManager_->stopScan();
}

void KSBLECentralManager::centralManagerDidConnectPeripheral(kit::BLECentral& central,
                                                             const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  KS_ASSERT_ON(*centralConnectQueue_);
  bool stale = false;
  std::weak_ptr<KSBLECentralManagerDelegate> madeFor;
  uint64_t search = 0;
  {
    std::lock_guard lock(mutex_);
    // Defaults for a connection with no entry in asked_: it counts as made for the present
    // delegate and search.
    madeFor = delegate_;
    search = search_;
    // An entry from the running search is accepted and one from an earlier search is stale.
    // Without an entry, a peripheral in abandoned_ is stale too, and one in neither place is
    // accepted.
    if (auto it = asked_.find(peripheral->identifier()); it != asked_.end()) {
      stale = it->second.search != search_;
      madeFor = it->second.madeFor;
      asked_.erase(it);
      abandoned_.erase(peripheral->identifier());
    } else if (abandoned_.erase(peripheral->identifier())) {
      stale = true;
    }
    // The cancellation of a stale connection ends in a disconnection that must stay silent. For an
    // accepted one an old mark is removed, or its real disconnection would be swallowed later.
    if (stale) letGo_.insert(peripheral->identifier());
    else letGo_.erase(peripheral->identifier());
  }
  if (stale) {
    // Asked for by a search that has ended (a screen that has left): the
    // search now running is not this connection's to stop.
    central.cancelPeripheralConnection(peripheral);
    return;
  }
  central.stopScan();
  setDiscoveredPeripheral(peripheral);
  {
    std::lock_guard lock(mutex_);
    // A peripheral is listed once; a repeated report keeps the delegate and search of the first.
    auto known =
        std::find_if(connected_.begin(), connected_.end(), [&](auto& c) { return c.peripheral == peripheral; });
    if (known == connected_.end()) connected_.push_back({peripheral, madeFor, search});
  }
  // Set before the delegate hears of the connection, so that answers to a service discovery it
  // starts come back to this manager.
  peripheral->setDelegate(weakAs<KSBLECentralManager>());
  if (auto d = delegate()) d->centralManagerDidConnectPeripheral(central, peripheral);
}

void KSBLECentralManager::centralManagerDidFailToConnectPeripheral(
    kit::BLECentral& central, const std::shared_ptr<kit::BLEPeripheral>& peripheral, const kit::OptError& error) {
  KS_ASSERT_ON(*centralConnectQueue_);
  {
    std::lock_guard lock(mutex_);
    // The insertion below both marks the peripheral and tells whether it was marked before. The
    // first failure of a requested connection is reported; a second one, with asked_ now empty and
    // the mark set, is not.
    const bool asked = asked_.erase(peripheral->identifier()) > 0;
    // A Connect that failed (timed out) may still be answered below: that
    // late connection is nobody's, like one given up.
    const bool givenUp = !abandoned_.insert(peripheral->identifier()).second;
    // Given up already and not asked again: nobody waits for its answer.
    if (givenUp && !asked) return;
  }
  if (auto d = delegate()) d->centralManagerDidFailToConnectPeripheral(central, peripheral, error);
}

void KSBLECentralManager::centralManagerDidDisconnectPeripheral(kit::BLECentral& central,
                                                                const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                                const kit::OptError& error) {
  KS_ASSERT_ON(*centralConnectQueue_);
  {
    std::lock_guard lock(mutex_);
    // Read before the next step may set the mark itself; otherwise a connection that ended
    // unanswered, but was not given up, would go unreported.
    const bool wasAbandoned = abandoned_.count(peripheral->identifier()) > 0;
    // A Connect that ends before it was answered (cancelled) may still be
    // answered later: nobody waits for that answer any more.
    if (asked_.erase(peripheral->identifier())) abandoned_.insert(peripheral->identifier());
    if (letGo_.erase(peripheral->identifier())) return;
    // A Connect given up and cancelled ends here, unreported.
    if (wasAbandoned) return;
  }
  // Held from the reading of the delegate to the end of the clean-up, so that setDelegate cannot
  // bring in a new screen whose scan the clean-up would then stop.
  std::unique_lock handOver(handOver_);
  auto current = discoveredPeripheral();
  auto d = delegate();
  bool madeForAnother = false;
  bool earlierSearch = false;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(connected_.begin(), connected_.end(), [&](auto& c) { return c.peripheral == peripheral; });
    if (it != connected_.end()) {
      // A delegate that has since been destroyed locks to null, so it differs from a living one
      // and the connection counts as made for another.
      madeForAnother = it->madeFor.lock() != d;
      earlierSearch = it->search != search_;
      connected_.erase(it);
    }
  }
  // Another connection than the current one ended while that one goes on:
  // nothing the accessory deals with has changed.
  if (current && current != peripheral && current->isConnected()) return;
  if (madeForAnother || earlierSearch) {
    // Let go by a screen that has handed over to another since, or that has
    // begun a new search: that search's scan goes on. Only the accessory it
    // was made for hears of the end, to forget it.
    {
      std::lock_guard lock(mutex_);
      if (discoveredPeripheral_ == peripheral) discoveredPeripheral_.reset();
    }
    handOver.unlock();
    if (d && !madeForAnother) d->centralManagerDidDisconnectPeripheral(central, peripheral, error);
    return;
  }
  // With the current peripheral forgotten first, cleanUpConnection stops the scan, cancels
  // whatever is left in connected_ and returns.
  setDiscoveredPeripheral(nullptr);
  cleanUpConnection();
  // Released before the delegate is called, because the delegate may call setDelegate, which needs
  // this lock.
  handOver.unlock();
  if (d) d->centralManagerDidDisconnectPeripheral(central, peripheral, error);
}

void KSBLECentralManager::peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                        const kit::OptError& error) {
  KS_ASSERT_ON(*centralConnectQueue_);
  if (auto d = delegate()) d->peripheralDidDiscoverServices(peripheral, error);
}

void KSBLECentralManager::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral, const std::shared_ptr<kit::BLEService>& service,
    const kit::OptError& error) {
  KS_ASSERT_ON(*centralConnectQueue_);
  if (auto d = delegate()) d->peripheralDidDiscoverCharacteristicsForService(peripheral, service, error);
}

void KSBLECentralManager::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  KS_ASSERT_ON(*centralConnectQueue_);
  if (auto d = delegate()) d->peripheralDidUpdateValueForCharacteristic(peripheral, characteristic, error);
}

void KSBLECentralManager::peripheralDidWriteValueForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  KS_ASSERT_ON(*centralConnectQueue_);
  if (auto d = delegate()) d->peripheralDidWriteValueForCharacteristic(peripheral, characteristic, error);
}

void KSBLECentralManager::peripheralDidUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral,
    const std::shared_ptr<kit::BLECharacteristic>& characteristic, const kit::OptError& error) {
  KS_ASSERT_ON(*centralConnectQueue_);
  if (auto d = delegate()) d->peripheralDidUpdateNotificationStateForCharacteristic(peripheral, characteristic, error);
  // Completes cleanUpConnection, after the delegate has heard the report. A report that finds the
  // notification on leaves the connection alone.
  if (!characteristic->isNotifying()) centralManager_->cancelPeripheralConnection(peripheral);
}
