#include "app/KSBluetoothChoice.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/dbus/dbus_connection.h"

namespace {

struct SystemBluetooth {
  std::shared_ptr<kit::DBusConnection> bus;
  bool adapter = false;
  std::string reason;  // why there is no bus
};

// Asked on a thread of its own: a system bus that never answers costs the
// start-up kBound, not the program.
std::optional<SystemBluetooth> askSystemBluetooth() {
  auto answer = std::make_shared<std::promise<SystemBluetooth>>();
  auto future = answer->get_future();
  std::thread([answer] {
    SystemBluetooth found;
    kit::OptError error;
    found.bus = kit::DBusConnection::open(kit::DBusConnection::Bus::system, &error);
    if (found.bus) found.adapter = kit::BlueZBackend::hasAdapter(*found.bus);
    else found.reason = error ? error->failureReason : "no system bus";
    answer->set_value(std::move(found));
  }).detach();
  if (future.wait_for(std::chrono::duration<double>(KSBluetoothChoice::kBound)) != std::future_status::ready)
    return std::nullopt;
  return future.get();
}

}  // namespace

std::shared_ptr<KSBluetoothChoice> KSBluetoothChoice::start(const std::optional<std::string>& asked,
                                                            std::shared_ptr<kit::BLEBackend> simulated) {
  auto choice = std::make_shared<KSBluetoothChoice>();
  const std::string bluetooth = asked.value_or("");
  if (bluetooth != "simulated") {
    auto found = askSystemBluetooth();
    std::shared_ptr<kit::DBusConnection> systemBus = found ? found->bus : nullptr;
    const bool adapter = found && found->adapter;
    if (systemBus && (adapter || bluetooth == "bluez")) {
      choice->radio_ = kit::BlueZBackend::make(systemBus);
    } else if (bluetooth == "bluez") {
      const std::string reason = !found       ? "the system bus did not answer within 2 s"
                                 : found->bus ? "no adapter"
                                              : found->reason;
      std::fprintf(stderr, "kestova: BlueZ cannot be reached (%s); no instruments\n", reason.c_str());
    }
  }
  if (!choice->radio_) choice->radio_ = std::move(simulated);
  if (choice->radio_) kit::BLEBackend::setDefaultBackend(choice->radio_);
  return choice;
}
