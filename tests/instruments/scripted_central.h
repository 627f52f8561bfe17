#pragma once
// A Bluetooth backend whose events come only when the test says: a
// peripheral heard, a Connect answered or failed, a connection dropped, a
// peripheral gone from range, in any order, also answers nobody waits for
// any more. What the central asks of it is recorded. A connected peripheral
// offers one notifying characteristic and sets it up at once when asked.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kit/devices/bluetooth/backend.h"

namespace kstest {

class ScriptedCentral final : public kit::BLEBackend {
 public:
  ScriptedCentral(kit::BLEUUID service, kit::BLEUUID characteristic)
      : service_(service), characteristic_(characteristic) {}

  // A peripheral in range under the name it advertises.
  void place(const std::string& identifier, const std::string& name) {
    std::lock_guard lock(mutex_);
    names_[identifier] = name;
  }

  // One advertisement of a peripheral in range; false while no scan runs.
  bool hear(const std::string& identifier) {
    kit::BLEAdvertisement ad;
    {
      std::lock_guard lock(mutex_);
      auto it = names_.find(identifier);
      if (!scanning_ || it == names_.end()) return false;
      ad.identifier = identifier;
      ad.name = it->second;
      ad.advertisementData[kit::kBLEAdvertisementLocalNameKey] = it->second;
      ad.rssi = -60;
    }
    if (auto s = sink()) s->backendDidDiscover(ad);
    return true;
  }
  // The answer to a Connect, whether or not anybody still waits for it.
  void answer(const std::string& identifier) {
    {
      std::lock_guard lock(mutex_);
      pending_.erase(identifier);
      connected_.insert(identifier);
    }
    if (auto s = sink()) s->backendDidConnect(identifier);
  }
  void fail(const std::string& identifier) {
    {
      std::lock_guard lock(mutex_);
      pending_.erase(identifier);
    }
    if (auto s = sink()) s->backendDidFailToConnect(identifier, kit::Error::make(kit::kBLEErrorDomain, 14, "failed"));
  }
  // The peripheral ends its connection.
  void drop(const std::string& identifier) {
    {
      std::lock_guard lock(mutex_);
      if (!connected_.erase(identifier)) return;
    }
    if (auto s = sink()) s->backendDidDisconnect(identifier, kit::Error::make(kit::kBLEErrorDomain, 6, "dropped"));
  }
  // Out of range: a connection ends, a Connect pending stays unanswered.
  void remove(const std::string& identifier) {
    {
      std::lock_guard lock(mutex_);
      names_.erase(identifier);
    }
    drop(identifier);
  }
  bool send(const std::string& identifier, const kit::Bytes& value) {
    {
      std::lock_guard lock(mutex_);
      if (!connected_.count(identifier)) return false;
    }
    if (auto s = sink()) s->backendDidUpdateValue(identifier, service_, characteristic_, value, std::nullopt);
    return true;
  }

  bool isScanning() const {
    std::lock_guard lock(mutex_);
    return scanning_;
  }
  bool isConnected(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    return connected_.count(identifier) > 0;
  }
  // Every Connect asked for, in order; and every cancellation.
  std::vector<std::string> connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
  }
  std::vector<std::string> cancels() const {
    std::lock_guard lock(mutex_);
    return cancels_;
  }

  // kit::BLEBackend
  void attach(std::weak_ptr<kit::BLEBackendEvents> sink) override {
    {
      std::lock_guard lock(mutex_);
      sink_ = std::move(sink);
    }
    if (auto s = this->sink()) s->backendDidUpdateState(kit::BLEManagerState::poweredOn);
  }
  kit::BLEManagerState state() const override { return kit::BLEManagerState::poweredOn; }
  void scan(const std::vector<kit::BLEUUID>&, bool) override {
    std::lock_guard lock(mutex_);
    scanning_ = true;
  }
  void stopScan() override {
    std::lock_guard lock(mutex_);
    scanning_ = false;
  }
  void connect(const std::string& peripheral) override {
    std::lock_guard lock(mutex_);
    connects_.push_back(peripheral);
    pending_.insert(peripheral);
  }
  void cancelConnection(const std::string& peripheral) override {
    bool was = false;
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(peripheral);
      // As the platform does, a pending Connect cancelled ends as a disconnection.
      was = connected_.erase(peripheral) + pending_.erase(peripheral) > 0;
    }
    if (auto s = sink(); s && was) s->backendDidDisconnect(peripheral, std::nullopt);
  }
  void discoverServices(const std::string& peripheral, const std::optional<std::vector<kit::BLEUUID>>&) override {
    if (auto s = sink(); s && isConnected(peripheral))
      s->backendDidDiscoverServices(peripheral, {service_}, std::nullopt);
  }
  void discoverCharacteristics(const std::string& peripheral, kit::BLEUUID service,
                               const std::optional<std::vector<kit::BLEUUID>>&) override {
    if (auto s = sink(); s && isConnected(peripheral))
      s->backendDidDiscoverCharacteristics(peripheral, service, {{characteristic_, kit::kBLEPropertyNotify}},
                                           std::nullopt);
  }
  void setNotify(const std::string& peripheral, kit::BLEUUID service, kit::BLEUUID characteristic,
                 bool enabled) override {
    if (auto s = sink(); s && isConnected(peripheral))
      s->backendDidUpdateNotificationState(peripheral, service, characteristic, enabled, std::nullopt);
  }
  void readValue(const std::string&, kit::BLEUUID, kit::BLEUUID) override {}
  void writeValue(const std::string&, kit::BLEUUID, kit::BLEUUID, const kit::Bytes&, kit::BLEWriteType) override {}

 private:
  std::shared_ptr<kit::BLEBackendEvents> sink() const {
    std::lock_guard lock(mutex_);
    return sink_.lock();
  }

  const kit::BLEUUID service_;
  const kit::BLEUUID characteristic_;
  mutable std::mutex mutex_;
  std::weak_ptr<kit::BLEBackendEvents> sink_;
  std::map<std::string, std::string> names_;
  std::set<std::string> connected_;
  std::set<std::string> pending_;
  std::vector<std::string> connects_;
  std::vector<std::string> cancels_;
  bool scanning_ = false;
};

}  // namespace kstest
