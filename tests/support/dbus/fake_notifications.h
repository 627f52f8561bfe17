#pragma once
// A notification daemon of the test's own on a private bus
// (fake_notifications.py): started now, or installed for the bus to start
// on the first call; it can hold its answers back to play a service that
// hangs or answers late.
#include <cstdint>
#include <string>
#include <vector>

#include "dbus/private_bus.h"

namespace kstest {

class FakeNotifications {
 public:
  struct Call {
    std::string method, body;
    uint32_t id = 0;  // the id Notify answered, or CloseNotification's argument
  };

  explicit FakeNotifications(PrivateBus& bus) : bus_(bus) {}
  // Starts the daemon and waits until it owns the name.
  bool start(bool hold = false);
  // Installs it as the bus's service for the name: nothing runs yet.
  bool installOnDemand(bool hold = false);
  bool hold(bool on);
  // Answers every Notify held.
  bool release();
  std::vector<Call> calls();

 private:
  std::vector<std::string> command(bool hold) const;
  bool control(const char* method, GVariant* parameters);
  PrivateBus& bus_;
};

}  // namespace kstest
