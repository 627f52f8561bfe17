#pragma once
// Shared instances: created once on first use, on any thread; tests reset
// every one of them between cases through resetSharedInstances().
#include <functional>
#include <memory>
#include <mutex>

namespace kit {

void registerSharedReset(std::function<void()> reset);
// Test hook: forgets every shared instance, so the next use creates a new one.
void resetSharedInstances();

template <class T>
class SharedInstance {
 public:
  static std::shared_ptr<T> get() {
    return get([] { return std::make_shared<T>(); });
  }
  template <class Make>
  static std::shared_ptr<T> get(Make&& make) {
    std::unique_lock lock(mutex());
    if (!slot()) {
      static std::once_flag registered;
      std::call_once(registered, [] { registerSharedReset([] { SharedInstance<T>::reset(); }); });
      // Construction may reach other shared instances; it runs unlocked so a
      // nested get() of the same type is a plain programming error, not a hang.
      lock.unlock();
      std::shared_ptr<T> made = make();
      lock.lock();
      if (!slot()) slot() = std::move(made);
    }
    return slot();
  }
  static void reset() {
    std::shared_ptr<T> old;
    {
      std::lock_guard lock(mutex());
      old.swap(slot());
    }
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::shared_ptr<T>& slot() {
    static std::shared_ptr<T> s;
    return s;
  }
};

// The replaceable backend of a platform service: `Default` is made on first
// use; hosts and tests put their own in place.
template <class Backend>
class SharedBackend {
 public:
  template <class Default>
  static std::shared_ptr<Backend> get() {
    auto slot = SharedInstance<Slot>::get();
    std::lock_guard lock(slot->mutex);
    if (!slot->backend) slot->backend = std::make_shared<Default>();
    return slot->backend;
  }
  static void set(std::shared_ptr<Backend> backend) {
    auto slot = SharedInstance<Slot>::get();
    std::lock_guard lock(slot->mutex);
    slot->backend = std::move(backend);
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<Backend> backend;
  };
};

}  // namespace kit
