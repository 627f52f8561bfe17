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

}  // namespace kit
