/*
 * Runs the search for one Bluetooth instrument at a time. An advertisement whose name the family
 * accepts goes through acceptPeripheral, which either asks that instrument to connect or queues it
 * as a candidate; takeConnectedPeripheral then records the connection and starts service
 * discovery. A failure, an unanswered Connect, a disconnect or a pass-over leads back to
 * connectNextCandidate. The search state is shared under mutex_: methods ending in Locked expect
 * it held, and the callers' blocks run with it released. Delegate events are handled on the
 * central's queue, and the delayed connection checks hop there from the main thread, carrying a
 * number that tells them whether they are out of date.
 */
#include "instruments/KSBluetoothCheckAccessory.h"

#include <algorithm>
#include <atomic>

#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"

// Fetches the shared manager on first use and makes this accessory its delegate. The lock is
// released during that set-up, so two threads may both get this far; the second check keeps the
// pointer stored first. It takes mutex_ itself, so awaitSilentTurnLocked, which runs with the lock
// held, reads the member directly.
std::shared_ptr<KSBLECentralManager> KSBluetoothCheckAccessory::bluetoothManager() {
  std::shared_ptr<KSBLECentralManager> manager;
  {
    std::lock_guard lock(mutex_);
    if (bluetoothManager_) return bluetoothManager_;
  }
  manager = KSBLECentralManager::sharedInstance();
  manager->setDelegate(weakAs<KSBluetoothCheckAccessory>());
  std::lock_guard lock(mutex_);
  if (!bluetoothManager_) bluetoothManager_ = manager;
  return bluetoothManager_;
}

namespace {
std::atomic<bool> simulatedInstruments{false};
}  // namespace

// The reset hook is registered once however often this is called; when the shared reset runs, the
// flag goes back to false.
void KSBluetoothCheckAccessory::setInstrumentsSimulated(bool simulated) {
  static std::once_flag registered;
  std::call_once(registered, [] { kit::registerSharedReset([] { simulatedInstruments = false; }); });
  simulatedInstruments = simulated;
}

bool KSBluetoothCheckAccessory::instrumentsSimulated() { return simulatedInstruments; }

// Reads the member instead of calling bluetoothManager(), so that a check never creates the
// manager or changes its delegate. Without a manager or a queue nothing is checked, and without
// KS_THREAD_CHECKS the body is empty.
void KSBluetoothCheckAccessory::assertOnCentralQueue() const {
#if KS_THREAD_CHECKS
  std::shared_ptr<KSBLECentralManager> manager;
  {
    std::lock_guard lock(mutex_);
    manager = bluetoothManager_;
  }
  if (manager && manager->centralConnectQueue()) KS_ASSERT_ON(*manager->centralConnectQueue());
#endif
}

// Gives the fallback text until setDeviceType has run; takeConnectedPeripheral calls it with the
// peripheral's name.
std::string KSBluetoothCheckAccessory::deviceType() const {
  std::lock_guard lock(mutex_);
  return deviceType_.value_or("unkown");
}

void KSBluetoothCheckAccessory::setDeviceType(std::string deviceType) {
  std::lock_guard lock(mutex_);
  deviceType_ = std::move(deviceType);
}

// Returns a copy made under the lock, so the caller runs the block with mutex_ free and the block
// may call back into the accessory. A block replaced meanwhile can still run once from such a
// copy.
KSBluetoothCheckAccessory::ConnectionCompletedBlock KSBluetoothCheckAccessory::connectionCompletedBlock() const {
  std::lock_guard lock(mutex_);
  return connectionCompletedBlock_;
}

void KSBluetoothCheckAccessory::setConnectionCompletedBlock(ConnectionCompletedBlock block) {
  std::lock_guard lock(mutex_);
  connectionCompletedBlock_ = std::move(block);
}

KSBluetoothCheckAccessory::CentralManagerStateDidChangedBlock
KSBluetoothCheckAccessory::centralManagerStateDidChangedBlock() const {
  std::lock_guard lock(mutex_);
  return centralManagerStateDidChangedBlock_;
}

void KSBluetoothCheckAccessory::setCentralManagerStateDidChangedBlock(CentralManagerStateDidChangedBlock block) {
  std::lock_guard lock(mutex_);
  centralManagerStateDidChangedBlock_ = std::move(block);
}

// None means powered on. Several real errors carry code 0, so callers must test whether there is
// an error, not its code. The switch has no default, which lets the compiler point out a state
// added later.
kit::OptError KSBluetoothCheckAccessory::errorForState(kit::BLEManagerState state) {
  using S = kit::BLEManagerState;
  switch (state) {
    case S::unknown: return kit::Error::make(kBlueToothConnectErrorDomain, -1, "蓝牙状态未知错误");
    case S::resetting: return kit::Error::make(kBlueToothConnectErrorDomain, 0, "蓝牙设备连接丢失，请重新连接");
    case S::unsupported: return kit::Error::make(kBlueToothConnectErrorDomain, 0, "您的设备不支持低功耗蓝牙通信");
    case S::unauthorized:
      return kit::Error::make(kBlueToothConnectErrorDomain, 0, "应用没有蓝牙使用权限，请在设置中选择允许使用");
    case S::poweredOff:
      return kit::Error::make(kBlueToothConnectErrorDomain, 0,
                              "蓝牙已关闭。若要继续使用本功能，请在“设置”->“蓝牙”中打开");
    case S::poweredOn: break;
  }
  return std::nullopt;
}

// Starts a new search and drops what the last one had pending. The block hears the radio's state,
// as an error or none, before the scan is requested; an error does not hold back the request.
void KSBluetoothCheckAccessory::startDiscoveringServices(const std::optional<std::vector<std::string>>& serviceUUIDs,
                                                         const DidStartDiscoveringResultBlock& block) {
  auto manager = bluetoothManager();
  forgetPendingInstrument();
  // The search begins before this accessory takes connections for it: one
  // asked for before, answered meanwhile, is let go as the old search's.
  manager->beginSearch();
  {
    std::lock_guard lock(mutex_);
    searching_ = true;
    ++searches_;
    silentMayBeAsked_ = false;
    silentWaitArmed_ = false;
    // Makes a silent-turn timer of the earlier search out of date: if it was armed as wait 4, the
    // counter is now at least 5 and the timer returns without doing anything.
    ++silentWaits_;
  }
  auto error = errorForState(manager->centralManager()->state());
  if (block) block(error);
  manager->scanForServiceUUIDs(serviceUUIDs);
}

// Asks the peripheral too, because connected_ stays set from the moment the link drops until the
// disconnect event clears it.
std::optional<KSBluetoothCheckAccessory::ConnectedInstrument> KSBluetoothCheckAccessory::connectedInstrument() const {
  std::lock_guard lock(mutex_);
  if (!connected_ || !connected_->peripheral->isConnected()) return std::nullopt;
  return connected_;
}

std::shared_ptr<kit::BLEPeripheral> KSBluetoothCheckAccessory::instrumentPeripheral() const {
  auto instrument = connectedInstrument();
  return instrument ? instrument->peripheral : nullptr;
}

// Also true for an instrument that was asked to connect and has not answered yet. Compares
// objects, not identifiers; null belongs to nobody.
bool KSBluetoothCheckAccessory::isOwnInstrument(const std::shared_ptr<kit::BLEPeripheral>& peripheral) const {
  std::lock_guard lock(mutex_);
  return peripheral &&
         ((connected_ && connected_->peripheral == peripheral) || (accepted_ && accepted_->peripheral == peripheral));
}

void KSBluetoothCheckAccessory::forgetPendingInstrument() {
  // A connection still being tried for the search before is let go by the
  // central when it comes in; one still connected is being ended by the
  // clean-up every search begins with, and its end may come late or never:
  // neither keeps this search from accepting another.
  std::lock_guard lock(mutex_);
  std::erase_if(leftBehind_, [](const auto& p) { return !p->isConnected(); });
  // After a connection both members hold the same peripheral, so the list is searched before
  // adding; a second entry would be pointless. What is listed here has its disconnect kept from
  // the new search's block.
  for (const auto* instrument : {&accepted_, &connected_})
    if (*instrument && (*instrument)->peripheral->isConnected() &&
        std::find(leftBehind_.begin(), leftBehind_.end(), (*instrument)->peripheral) == leftBehind_.end())
      leftBehind_.push_back((*instrument)->peripheral);
  accepted_.reset();
  connected_.reset();
  // Both lists belong to one search. unanswered_ is left alone on purpose of order: an instrument
  // that ignored a Connect in an earlier search is still asked last in this one.
  candidates_.clear();
  passedOver_.clear();
}

// Stops taking instruments but keeps an established connection. Only an instrument accepted and
// not yet connected is abandoned, after the lock is released because bluetoothManager() takes it.
// With searching_ false, later advertisements are ignored and no candidate is asked.
void KSBluetoothCheckAccessory::endSearch() {
  std::shared_ptr<kit::BLEPeripheral> pending;
  {
    std::lock_guard lock(mutex_);
    searching_ = false;
    candidates_.clear();
    passedOver_.clear();
    if (accepted_ && !(connected_ && connected_->peripheral == accepted_->peripheral)) {
      pending = accepted_->peripheral;
      accepted_.reset();
    }
  }
  if (pending) bluetoothManager()->abandonPeripheral(pending);
}

// Lets go of a connected instrument that does not work and moves on to the next candidate. The
// block gets an error only when no candidate was waiting; otherwise the search simply continues.
// Does nothing if no instrument is connected by the time the queue runs it.
void KSBluetoothCheckAccessory::giveUpInstrument() {
  auto manager = bluetoothManager();
  auto weak = weakAs<KSBluetoothCheckAccessory>();
  manager->centralConnectQueue()->execute([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<kit::BLEPeripheral> silent;
    bool next = false;
    {
      std::lock_guard lock(self->mutex_);
      if (self->connected_) silent = self->connected_->peripheral;
      // Read before passOver, which may take the last candidate off the list and would make it
      // look as if none had waited.
      next = self->searching_ && !self->candidates_.empty();
    }
    if (!silent) return;
    self->passOver(silent);
    if (next) return;
    {
      std::lock_guard lock(self->mutex_);
      self->forgetPeripheralState(silent->identifier());
    }
    if (auto block = self->connectionCompletedBlock())
      block(false, kit::Error::make(kKSErrorCodeBlueToothErrorDomain, 123, kInstrumentNotWorkingMessage));
  });
}

// Main thread only. Calls `silent` once if the command is still unanswered after `ticks`
// one-second ticks: with 5, the first four ticks return and the fifth reports. A new command
// replaces the watch of the one before. The returned number is what startCommandAnswered must be
// given.
uint64_t KSBluetoothCheckAccessory::watchStartCommand(int ticks, std::function<void()> silent) {
  KS_ASSERT_MAIN_QUEUE();
  if (startWatch_) startWatch_->invalidate();
  const uint64_t command = ++startCommand_;
  auto weak = weakAs<KSBluetoothCheckAccessory>();
  // Shared, so that the count lives on between ticks with the timer's own closure.
  auto elapsed = std::make_shared<int>(0);
  startWatch_ = kit::Timer::scheduledTimer(
      1.0, true, [weak, command, ticks, elapsed, silent = std::move(silent)](kit::Timer& timer) {
        auto self = weak.lock();
        // Answered, or a newer command is watched instead.
        if (!self || self->answeredCommand_ >= command || self->startCommand_ != command) {
          timer.invalidate();
          return;
        }
        if (++*elapsed < ticks) return;
        timer.invalidate();
        if (silent) silent();
      });
  return command;
}

// Raises the answered number and never lowers it: with 3 stored, a late answer to command 2
// changes nothing. A failed exchange reloads `answered`, so the loop ends as soon as another
// thread has stored an equal or higher number. The watch sees the result at its next tick.
void KSBluetoothCheckAccessory::startCommandAnswered(uint64_t command) {
  uint64_t answered = answeredCommand_;
  while (answered < command && !answeredCommand_.compare_exchange_weak(answered, command)) {
  }
}

bool KSBluetoothCheckAccessory::candidateWaits() const {
  std::lock_guard lock(mutex_);
  return searching_ && !candidates_.empty();
}

// Gives up an instrument for the rest of this search: once in passedOver_, its further
// advertisements are ignored by acceptPeripheral. Call it without mutex_.
void KSBluetoothCheckAccessory::passOver(const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  {
    std::lock_guard lock(mutex_);
    // Cleared while the link may still be up; otherwise connectNextCandidate would see a live
    // connection and ask nobody.
    if (connected_ && connected_->peripheral == peripheral) connected_.reset();
    if (accepted_ && accepted_->peripheral == peripheral) accepted_.reset();
    std::erase_if(candidates_, [&](const auto& c) { return c.peripheral == peripheral; });
    if (std::find(passedOver_.begin(), passedOver_.end(), peripheral) == passedOver_.end())
      passedOver_.push_back(peripheral);
  }
  bluetoothManager()->letGoPeripheral(peripheral);
  connectNextCandidate();
}

// Passes over a connected instrument this accessory does not speak with, if a better candidate
// waits. An instrument without a name is kept, and a candidate without a name counts as worth
// trying. After true the peripheral has been let go and the caller must stop using it.
bool KSBluetoothCheckAccessory::yieldsToCandidate(const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  const std::string own = peripheral->name();
  if (own.empty() || speaksWith(own)) return false;
  {
    std::lock_guard lock(mutex_);
    if (std::none_of(candidates_.begin(), candidates_.end(), [&](const auto& c) {
          const std::string name = c.peripheral->name();
          return name.empty() || speaksWith(name);
        }))
      return false;
  }
  passOver(peripheral);
  return true;
}

// Asks the first waiting candidate to connect, unless the search has ended or an instrument is
// already accepted or connected. Safe to call after any change of state, since it does nothing
// when there is nothing to do.
void KSBluetoothCheckAccessory::connectNextCandidate() {
  std::shared_ptr<kit::BLEPeripheral> next;
  {
    std::lock_guard lock(mutex_);
    if (!searching_ || accepted_ || (connected_ && connected_->peripheral->isConnected()) || candidates_.empty())
      return;
    // Those that left a Connect unanswered are last: they wait a moment for
    // another to be heard first.
    if (!silentMayBeAsked_ && leftConnectUnansweredLocked(candidates_.front().peripheral)) {
      if (!silentWaitArmed_) awaitSilentTurnLocked();
      return;
    }
    // Accepted and taken off the list under one lock, so a second caller finds accepted_ set and
    // cannot ask another instrument at the same time.
    accepted_ = candidates_.front();
    candidates_.erase(candidates_.begin());
    next = accepted_->peripheral;
  }
  askToConnect(next);
}

// Call with mutex_ held. Starts the wait, or starts it over: the new number makes a timer already
// running return unused. The timer fires on the main thread and hops to the central's queue, where
// connections are decided.
void KSBluetoothCheckAccessory::awaitSilentTurnLocked() {
  silentWaitArmed_ = true;
  const uint64_t wait = ++silentWaits_;
  auto weak = weakAs<KSBluetoothCheckAccessory>();
  std::weak_ptr<kit::Strand> queue = bluetoothManager_ ? bluetoothManager_->centralConnectQueue() : nullptr;
  kit::dispatchMainAfter(kUnansweredWaitSeconds, [weak, queue, wait] {
    if (auto q = queue.lock())
      q->execute([weak, wait] {
        auto self = weak.lock();
        if (!self) return;
        {
          std::lock_guard lock(self->mutex_);
          if (self->silentWaits_ != wait) return;
          self->silentWaitArmed_ = false;
          // An instrument of the search before still connected advertises
          // only once its end has come: it is waited for.
          if (std::any_of(self->leftBehind_.begin(), self->leftBehind_.end(),
                          [](const auto& p) { return p->isConnected(); })) {
            // Waits a full turn again under a new number, for as long as such an instrument stays
            // connected.
            self->awaitSilentTurnLocked();
            return;
          }
          // Holds until startDiscoveringServices clears it, so later silent candidates of this
          // search are asked without another wait.
          self->silentMayBeAsked_ = true;
        }
        self->connectNextCandidate();
      });
  });
}

// Expects accepted_ to be set to this peripheral already, since connectWentUnanswered checks it,
// and mutex_ to be free.
void KSBluetoothCheckAccessory::askToConnect(const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  uint64_t ask = 0;
  {
    std::lock_guard lock(mutex_);
    // Numbers this ask for its timer. If the instrument fails and is asked again as number 2, the
    // timer of number 1 finds a different count and leaves the second ask its full time.
    ask = ++connectAsks_;
  }
  auto manager = bluetoothManager();
  manager->setDiscoveredPeripheral(peripheral);
  manager->connectPeripheral(peripheral);
  // A Connect the instrument never answers (switched off as it was asked)
  // would otherwise hold the search until the screen gives it up.
  auto weak = weakAs<KSBluetoothCheckAccessory>();
  // Held weakly, so the pending timer does not keep a forgotten peripheral alive.
  std::weak_ptr<kit::BLEPeripheral> asked = peripheral;
  std::weak_ptr<kit::Strand> queue = manager->centralConnectQueue();
  kit::dispatchMainAfter(kConnectAnswerSeconds, [weak, asked, queue, ask] {
    if (auto q = queue.lock())
      q->execute([weak, asked, ask] {
        auto self = weak.lock();
        auto peripheral = asked.lock();
        if (self && peripheral) self->connectWentUnanswered(peripheral, ask);
      });
  });
}

void KSBluetoothCheckAccessory::connectWentUnanswered(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                      uint64_t ask) {
  assertOnCentralQueue();
  {
    std::lock_guard lock(mutex_);
    // Answered, failed, given up or asked again since: not this bound's.
    if (ask != connectAsks_ || !accepted_ || accepted_->peripheral != peripheral || peripheral->isConnected() ||
        (connected_ && connected_->peripheral == peripheral))
      return;
    accepted_.reset();
    // Erased before it is added, so an identifier is listed once. passedOver_ keeps the instrument
    // out of this search, while unanswered_ puts it last in the following ones.
    std::erase(unanswered_, peripheral->identifier());
    unanswered_.push_back(peripheral->identifier());
    std::erase_if(candidates_, [&](const auto& c) { return c.peripheral == peripheral; });
    if (std::find(passedOver_.begin(), passedOver_.end(), peripheral) == passedOver_.end())
      passedOver_.push_back(peripheral);
  }
  // Called off: BlueZ is told to stop trying, and a late answer is let go.
  bluetoothManager()->abandonPeripheral(peripheral);
  connectNextCandidate();
}

// Compares identifiers, so an instrument is still recognised when a later search brings a new
// object for it. Call with mutex_ held.
bool KSBluetoothCheckAccessory::leftConnectUnansweredLocked(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral) const {
  return std::find(unanswered_.begin(), unanswered_.end(), peripheral->identifier()) != unanswered_.end();
}

// Keeps the instruments that left a Connect unanswered at the end, each group in order of arrival.
// With A, B and the silent S waiting, a new C goes in before S, and a new silent T goes after it.
// connectNextCandidate relies on this order. Call with mutex_ held.
void KSBluetoothCheckAccessory::addCandidateLocked(ConnectedInstrument instrument) {
  auto at = candidates_.end();
  if (!leftConnectUnansweredLocked(instrument.peripheral))
    at = std::find_if(candidates_.begin(), candidates_.end(),
                      [&](const auto& c) { return leftConnectUnansweredLocked(c.peripheral); });
  candidates_.insert(at, std::move(instrument));
}

// Decides by the name in the advertisement, not the peripheral's own name. Without a family no
// instrument is accepted.
void KSBluetoothCheckAccessory::centralManagerDidDiscoverPeripheral(
    kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& peripheral, const kit::Value& advertisementData, int) {
  assertOnCentralQueue();
  const auto* family = instrumentFamily();
  if (!family) return;
  const std::string name = advertisedLocalName(advertisementData);
  if (const auto* acceptedBy = family->acceptedByAccessory(name)) acceptPeripheral(peripheral, *acceptedBy, name);
}

void KSBluetoothCheckAccessory::centralManagerDidUpdateState(kit::BLECentral& central) {
  assertOnCentralQueue();
  if (auto block = centralManagerStateDidChangedBlock()) block(central.state());
}

// Only reports the success; connected_ is set by takeConnectedPeripheral, which is not called from
// here.
void KSBluetoothCheckAccessory::centralManagerDidConnectPeripheral(kit::BLECentral&,
                                                                   const std::shared_ptr<kit::BLEPeripheral>&) {
  assertOnCentralQueue();
  if (auto block = connectionCompletedBlock()) block(true, std::nullopt);
}

// A failed instrument is not passed over, so it can be accepted again when it next advertises in
// this search. The failure is not reported to the block; the search goes on with the next
// candidate.
void KSBluetoothCheckAccessory::centralManagerDidFailToConnectPeripheral(
    kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& peripheral, const kit::OptError&) {
  assertOnCentralQueue();
  bool own = false;
  {
    std::lock_guard lock(mutex_);
    own = accepted_ && accepted_->peripheral == peripheral;
    if (own) accepted_.reset();
  }
  // A Connect given up (timed out) may still be under way below: cancelled,
  // it cannot connect later unused.
  if (own) bluetoothManager()->abandonPeripheral(peripheral);
  connectNextCandidate();
}

void KSBluetoothCheckAccessory::centralManagerDidDisconnectPeripheral(
    kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& peripheral, const kit::OptError& error) {
  assertOnCentralQueue();
  bool leftBehind = false;
  {
    std::lock_guard lock(mutex_);
    leftBehind = std::erase(leftBehind_, peripheral) > 0;
    if (connected_ && connected_->peripheral == peripheral) connected_.reset();
    if (accepted_ && accepted_->peripheral == peripheral) accepted_.reset();
    // Called with mutex_ held, like the call in giveUpInstrument, so an override can clear
    // per-monitor state guarded by it.
    forgetPeripheralState(peripheral->identifier());
  }
  // The end of an instrument an earlier search let go is not this search's;
  // it advertises again in a moment, and is asked before a silent one.
  if (auto block = connectionCompletedBlock(); block && !leftBehind) block(false, error);
  if (leftBehind) {
    // Starts the wait over, so the instrument just released has a whole turn to advertise before a
    // silent candidate is asked.
    std::lock_guard lock(mutex_);
    if (searching_ && !silentMayBeAsked_) awaitSilentTurnLocked();
  }
  connectNextCandidate();
}

// Empty when the data is no object or the name is missing or not a string, so the conversion is
// reached only with a string.
std::string KSBluetoothCheckAccessory::advertisedLocalName(const kit::Value& advertisementData) {
  if (!advertisementData.is_object()) return {};
  auto it = advertisementData.find(kit::kBLEAdvertisementLocalNameKey);
  if (it == advertisementData.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Takes an advertised instrument into the search: asked at once when nothing else is under way,
// otherwise queued. Instruments advertise repeatedly, so one already queued or already being asked
// is not added again.
void KSBluetoothCheckAccessory::acceptPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral,
                                                 const KSInstrumentName& acceptedBy,
                                                 const std::string& advertisedName) {
  bool silent = false;
  {
    std::lock_guard lock(mutex_);
    if (!searching_ || std::find(passedOver_.begin(), passedOver_.end(), peripheral) != passedOver_.end()) return;
    ConnectedInstrument instrument{peripheral, advertisedName, acceptedBy.dialect};
    const bool busy = accepted_ || (connected_ && connected_->peripheral->isConnected());
    const bool known =
        std::any_of(candidates_.begin(), candidates_.end(), [&](const auto& c) { return c.peripheral == peripheral; });
    // One instrument at a time: the first accepted one is the only one asked
    // to connect (once); others in range wait, untouched, as candidates for
    // when it ends or is passed over.
    if (busy) {
      const auto busyWith = accepted_ ? accepted_->peripheral : connected_->peripheral;
      if (peripheral != busyWith && !known) addCandidateLocked(std::move(instrument));
      return;
    }
    if (!leftConnectUnansweredLocked(peripheral)) {
      // Set before the lock is released, so the next advertisement finds the accessory busy and
      // becomes a candidate.
      accepted_ = std::move(instrument);
    } else {
      // It did not answer last time: another instrument heard meanwhile is
      // asked first.
      if (known) return;
      addCandidateLocked(std::move(instrument));
      silent = true;
    }
  }
  // Outside the lock, since both calls take it. For a silent instrument this starts the wait, or
  // asks it at once if the wait is already over.
  if (silent) connectNextCandidate();
  else askToConnect(peripheral);
}

// True when the peripheral is now this accessory's instrument and its services are being
// discovered; after false the caller must leave it alone. An instrument accepted before the search
// ended is still taken.
bool KSBluetoothCheckAccessory::takeConnectedPeripheral(const std::shared_ptr<kit::BLEPeripheral>& peripheral) {
  auto instrument = instrumentOf(peripheral);
  bool unwanted = false;
  {
    std::lock_guard lock(mutex_);
    unwanted = !searching_ && !(accepted_ && accepted_->peripheral == peripheral);
  }
  if (unwanted) {
    // No search wants it: a screen let its instrument go, and takes no other.
    bluetoothManager()->abandonPeripheral(peripheral);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (accepted_ && accepted_->peripheral == peripheral) {
      // accepted_ stays set beside connected_, which keeps other candidates waiting until a
      // disconnect or pass-over clears both. Having answered, the instrument no longer counts as
      // silent.
      connected_ = *accepted_;
      std::erase(unanswered_, peripheral->identifier());
    } else if (accepted_ ||
               (connected_ && connected_->peripheral != peripheral && connected_->peripheral->isConnected())) {
      // Another accessory's connection, while this one has its own.
      return false;
    } else {
      // Connected for another accessory and handed over with the central.
      connected_ = std::move(instrument);
      accepted_ = connected_;
    }
  }
  auto manager = bluetoothManager();
  manager->setDiscoveredPeripheral(peripheral);
  // Set before discoverServices, so that the manager is in place to receive the results.
  peripheral->setDelegate(manager);
  setDeviceType(peripheral->name());
  peripheral->discoverServices();
  return true;
}

// Describes a peripheral by its advertised name. The dialect is none when there is no family or
// the family does not accept the name.
KSBluetoothCheckAccessory::ConnectedInstrument KSBluetoothCheckAccessory::instrumentOf(
    const std::shared_ptr<kit::BLEPeripheral>& peripheral) const {
  const std::string advertised = peripheral->advertisedName();
  const auto* family = instrumentFamily();
  const auto* name = family ? family->acceptedByAccessory(advertised) : nullptr;
  return {peripheral, advertised, name ? std::optional<KSInstrumentDialect>(name->dialect) : std::nullopt};
}
