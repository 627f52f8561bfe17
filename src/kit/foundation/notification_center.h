#pragma once
// Notifications by name: a post calls every matching observer at once, on the
// posting thread, in the order they were added. Observers are removed by the
// token they got, or all at once by the owner they were added for.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace kit {

struct Notification {
  std::string name;
  std::shared_ptr<Object> object;  // the sender, may be empty
  Value userInfo;                  // null when none was given
  // User-information entries that are objects rather than values.
  std::map<std::string, std::shared_ptr<Object>> userObjects = {};
};

using NotificationBlock = std::function<void(const Notification&)>;

struct ObserverToken {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(ObserverToken, ObserverToken) = default;
};

class NotificationCenter {
 public:
  static std::shared_ptr<NotificationCenter> defaultCenter();

  // Calls `block` for notifications named `name` (empty: every name) sent by
  // `object` (nullptr: any sender). `owner` (may be nullptr) groups observers
  // for removeObserver(owner).
  ObserverToken addObserver(const void* owner, std::string name, const Object* object, NotificationBlock block);
  ObserverToken addObserverForName(std::string name, const Object* object, NotificationBlock block) {
    return addObserver(nullptr, std::move(name), object, std::move(block));
  }

  void removeObserver(ObserverToken token);
  // Every observer of `owner`; with a name (and object), only those that
  // were added for that name (and object).
  void removeObserver(const void* owner);
  void removeObserver(const void* owner, std::string_view name, const Object* object = nullptr);

  void postNotification(const Notification& notification);
  void postNotificationName(std::string name, std::shared_ptr<Object> object = nullptr, Value userInfo = nullptr) {
    postNotification(Notification{std::move(name), std::move(object), std::move(userInfo)});
  }

  size_t observerCount() const;

 private:
  struct Entry {
    uint64_t id;
    const void* owner;
    std::string name;
    const Object* object;
    std::shared_ptr<NotificationBlock> block;
  };
  bool isRegistered(uint64_t id) const;

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t nextId_ = 1;
};

}  // namespace kit
