/*
 * Stands in for a backend that is picked later and forwards to it once it is there. Until then the
 * state is unknown and requests are dropped, not kept for later. The sink may be attached before
 * or after the choice: whichever comes second joins the two, and one mutex orders them so that
 * neither misses the other.
 */
#include "kit/devices/bluetooth/pending_backend.h"

namespace kit {

// The first backend given stays; a null one or a later one is turned down with false.
bool PendingBLEBackend::choose(std::shared_ptr<BLEBackend> backend) {
  if (!backend) return false;
  std::lock_guard lock(mutex_);
  if (chosen_) return false;
  chosen_ = std::move(backend);
  // Expired also when no sink was attached yet; attach then passes it on itself.
  if (!sink_.expired()) chosen_->attach(sink_);
  return true;
}

// Callers get their own reference, so a forwarded request runs without the mutex held and the
// backend lives through it.
std::shared_ptr<BLEBackend> PendingBLEBackend::chosen() const {
  std::lock_guard lock(mutex_);
  return chosen_;
}

void PendingBLEBackend::attach(std::weak_ptr<BLEBackendEvents> sink) {
  std::lock_guard lock(mutex_);
  sink_ = sink;
  // The sink is moved only in this branch, so the other can still lock it to report the unknown
  // state.
  if (chosen_) chosen_->attach(std::move(sink));
  else if (auto s = sink.lock()) s->backendDidUpdateState(BLEManagerState::unknown);
}

BLEManagerState PendingBLEBackend::state() const {
  auto backend = chosen();
  return backend ? backend->state() : BLEManagerState::unknown;
}

void PendingBLEBackend::scan(const std::vector<BLEUUID>& services, bool allowDuplicates) {
  if (auto b = chosen()) b->scan(services, allowDuplicates);
}

void PendingBLEBackend::stopScan() {
  if (auto b = chosen()) b->stopScan();
}

void PendingBLEBackend::connect(const std::string& peripheral) {
  if (auto b = chosen()) b->connect(peripheral);
}

void PendingBLEBackend::cancelConnection(const std::string& peripheral) {
  if (auto b = chosen()) b->cancelConnection(peripheral);
}

void PendingBLEBackend::discoverServices(const std::string& peripheral,
                                         const std::optional<std::vector<BLEUUID>>& services) {
  if (auto b = chosen()) b->discoverServices(peripheral, services);
}

void PendingBLEBackend::discoverCharacteristics(const std::string& peripheral, BLEUUID service,
                                                const std::optional<std::vector<BLEUUID>>& characteristics) {
  if (auto b = chosen()) b->discoverCharacteristics(peripheral, service, characteristics);
}

void PendingBLEBackend::setNotify(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                                  bool enabled) {
  if (auto b = chosen()) b->setNotify(peripheral, service, characteristic, enabled);
}

void PendingBLEBackend::readValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic) {
  if (auto b = chosen()) b->readValue(peripheral, service, characteristic);
}

void PendingBLEBackend::writeValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                                   const Bytes& value, BLEWriteType type) {
  if (auto b = chosen()) b->writeValue(peripheral, service, characteristic, value, type);
}

}  // namespace kit
