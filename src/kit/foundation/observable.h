#pragma once
// A property whose observers hear the new and the old value on every set,
// also when the value does not change. Used on one thread (the main thread).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kit/foundation/notification_center.h"

namespace kit {

template <class T>
class Observable {
 public:
  using Observer = std::function<void(const T& newValue, const T& oldValue)>;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}

  const T& get() const { return value_; }
  operator const T&() const { return value_; }

  void set(T value) {
    T old = std::exchange(value_, std::move(value));
    // Copies, so an observer may remove itself or others while notified.
    auto snapshot = observers_;
    for (auto& [id, observer] : snapshot) {
      bool present =
          std::any_of(observers_.begin(), observers_.end(), [id = id](const auto& o) { return o.first == id; });
      if (present && *observer) (*observer)(value_, old);
    }
  }

  ObserverToken observe(Observer observer) {
    uint64_t id = nextId_++;
    observers_.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    return ObserverToken{id};
  }
  void removeObserver(ObserverToken token) {
    std::erase_if(observers_, [&](const auto& o) { return o.first == token.id; });
  }
  size_t observerCount() const { return observers_.size(); }

 private:
  T value_{};
  std::vector<std::pair<uint64_t, std::shared_ptr<Observer>>> observers_;
  uint64_t nextId_ = 1;
};

}  // namespace kit
