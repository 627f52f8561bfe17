#pragma once
// A Bluetooth backend whose events come only when the test says: a
// peripheral heard, a Connect answered or failed, a connection dropped, a
// peripheral gone from range, in any order, also answers nobody waits for
// any more. What the central asks of it is recorded. A connected peripheral
// offers one notifying characteristic and sets it up at once when asked;
// the end of a cancelled connection, a notification switched off and a
// service discovery may be held back instead and released in any order.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/devices/bluetooth/backend.h"

namespace kstest {

class ScriptedCentral final : public kit::BLEBackend {
 public:
  ScriptedCentral(kit::BLEUUID service, kit::BLEUUID characteristic)
      : service_(service), characteristic_(characteristic) {}

  // A peripheral in range under the name it advertises, offering the
  // service and characteristic given, or the central's.
  void place(const std::string& identifier, const std::string& name, std::optional<kit::BLEUUID> service = {},
             std::optional<kit::BLEUUID> characteristic = {}) {
    std::lock_guard lock(mutex_);
    names_[identifier] = name;
    gatt_[identifier] = {service.value_or(service_), characteristic.value_or(characteristic_)};
  }

  // What is held back from now on: the ends of cancelled connections,
  // notifications switched off and service discoveries. Each waits as
  // "cancel ID", "notify off ID" or "services ID".
  void holdBack(bool hold = true) {
    std::lock_guard lock(mutex_);
    holding_ = hold;
  }
  std::vector<std::string> held() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& h : held_) names.push_back(h.first);
    return names;
  }
  // Delivers the first answer held back under that name; false for none.
  bool release(const std::string& name) {
    std::function<void()> deliver;
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.first == name; });
      if (it == held_.end()) return false;
      deliver = std::move(it->second);
      held_.erase(it);
    }
    deliver();
    return true;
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
    const auto [service, characteristic] = gattOf(identifier);
    if (auto s = sink()) s->backendDidUpdateValue(identifier, service, characteristic, value, std::nullopt);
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
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(peripheral);
    }
    answerOrHold("cancel " + peripheral, [this, peripheral] {
      bool was = false;
      {
        std::lock_guard lock(mutex_);
        // As the platform does, a pending Connect cancelled ends as a disconnection.
        was = connected_.erase(peripheral) + pending_.erase(peripheral) > 0;
      }
      if (auto s = sink(); s && was) s->backendDidDisconnect(peripheral, std::nullopt);
    });
  }
  void discoverServices(const std::string& peripheral, const std::optional<std::vector<kit::BLEUUID>>&) override {
    answerOrHold("services " + peripheral, [this, peripheral] {
      if (auto s = sink(); s && isConnected(peripheral))
        s->backendDidDiscoverServices(peripheral, {gattOf(peripheral).first}, std::nullopt);
    });
  }
  void discoverCharacteristics(const std::string& peripheral, kit::BLEUUID service,
                               const std::optional<std::vector<kit::BLEUUID>>&) override {
    if (auto s = sink(); s && isConnected(peripheral))
      s->backendDidDiscoverCharacteristics(peripheral, service, {{gattOf(peripheral).second, kit::kBLEPropertyNotify}},
                                           std::nullopt);
  }
  void setNotify(const std::string& peripheral, kit::BLEUUID service, kit::BLEUUID characteristic,
                 bool enabled) override {
    auto report = [this, peripheral, service, characteristic, enabled] {
      if (auto s = sink(); s && isConnected(peripheral))
        s->backendDidUpdateNotificationState(peripheral, service, characteristic, enabled, std::nullopt);
    };
    if (enabled) report();
    else answerOrHold("notify off " + peripheral, report);
  }
  void readValue(const std::string&, kit::BLEUUID, kit::BLEUUID) override {}
  void writeValue(const std::string&, kit::BLEUUID, kit::BLEUUID, const kit::Bytes&, kit::BLEWriteType) override {}

 private:
  std::shared_ptr<kit::BLEBackendEvents> sink() const {
    std::lock_guard lock(mutex_);
    return sink_.lock();
  }
  std::pair<kit::BLEUUID, kit::BLEUUID> gattOf(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    auto it = gatt_.find(identifier);
    return it == gatt_.end() ? std::pair{service_, characteristic_} : it->second;
  }
  void answerOrHold(std::string name, std::function<void()> answer) {
    {
      std::lock_guard lock(mutex_);
      if (holding_) {
        held_.emplace_back(std::move(name), std::move(answer));
        return;
      }
    }
    answer();
  }

  const kit::BLEUUID service_;
  const kit::BLEUUID characteristic_;
  mutable std::mutex mutex_;
  std::weak_ptr<kit::BLEBackendEvents> sink_;
  std::map<std::string, std::string> names_;
  std::map<std::string, std::pair<kit::BLEUUID, kit::BLEUUID>> gatt_;
  bool holding_ = false;
  std::vector<std::pair<std::string, std::function<void()>>> held_;
  std::set<std::string> connected_;
  std::set<std::string> pending_;
  std::vector<std::string> connects_;
  std::vector<std::string> cancels_;
  bool scanning_ = false;
};

}  // namespace kstest
