#pragma once
// A radio chosen after the centrals are made: the program asks the system
// whether it has one without holding up its first screen. Until the choice
// the radio is in state "unknown" and does nothing asked of it (a central
// scans and connects only when powered on); then the sink is attached to the
// chosen backend, which reports its own state (a state change the centrals'
// owners handle as any other), and every request goes there.
#include <memory>
#include <mutex>

#include "kit/devices/bluetooth/backend.h"

namespace kit {

class PendingBLEBackend final : public BLEBackend {
 public:
  // From any thread; the first choice holds, later ones are ignored. Answers
  // whether this one was taken.
  bool choose(std::shared_ptr<BLEBackend> backend);
  // Nothing until chosen.
  std::shared_ptr<BLEBackend> chosen() const;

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
  // Held while the sink hears the state, so "unknown" cannot overtake the
  // chosen backend's first report.
  mutable std::mutex mutex_;
  std::shared_ptr<BLEBackend> chosen_;
  std::weak_ptr<BLEBackendEvents> sink_;
};

}  // namespace kit
