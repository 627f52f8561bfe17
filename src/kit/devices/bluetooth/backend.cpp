#include "kit/devices/bluetooth/backend.h"

#include <mutex>

namespace kit {

namespace {

// Stands in where no radio is bound: says so once and does nothing.
class NoRadioBackend final : public BLEBackend {
 public:
  void attach(std::weak_ptr<BLEBackendEvents> sink) override {
    if (auto s = sink.lock()) s->backendDidUpdateState(BLEManagerState::unsupported);
  }
  BLEManagerState state() const override { return BLEManagerState::unsupported; }
  void scan(const std::vector<BLEUUID>&, bool) override {}
  void stopScan() override {}
  void connect(const std::string&) override {}
  void cancelConnection(const std::string&) override {}
  void discoverServices(const std::string&, const std::optional<std::vector<BLEUUID>>&) override {}
  void discoverCharacteristics(const std::string&, BLEUUID, const std::optional<std::vector<BLEUUID>>&) override {}
  void setNotify(const std::string&, BLEUUID, BLEUUID, bool) override {}
  void readValue(const std::string&, BLEUUID, BLEUUID) override {}
  void writeValue(const std::string&, BLEUUID, BLEUUID, const Bytes&, BLEWriteType) override {}
};

std::mutex gDefaultMutex;
std::shared_ptr<BLEBackend> gDefault;

}  // namespace

std::shared_ptr<BLEBackend> BLEBackend::defaultBackend() {
  std::lock_guard lock(gDefaultMutex);
  // Test and creation happen under one lock, so threads that ask first at the same moment get the
  // same object.
  if (!gDefault) gDefault = std::make_shared<NoRadioBackend>();
  return gDefault;
}

void BLEBackend::setDefaultBackend(std::shared_ptr<BLEBackend> backend) {
  std::lock_guard lock(gDefaultMutex);
  gDefault = std::move(backend);
}

}  // namespace kit
