/*
 * Plays the BlueZ daemon for a client by steering a mock over D-Bus. start() builds the adapter,
 * devices and GATT objects, then subscribes to the mock's report of each call it takes. Those
 * reports reach signal() on the connection's thread, which counts them and posts the work to the
 * main thread, where the simulated backend acts on it; values come back through
 * backendDidUpdateValue() as property updates. mutex_ guards the maps shared by these threads and
 * is released before any blocking call to the mock. Behaviour the mock lacks, such as unanswered
 * calls, is installed as Python snippets with AddMethod and then run by name.
 */
#include "dbus/fake_bluez.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdio>

#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/runtime/run_loop.h"

namespace kstest {

namespace {

constexpr const char* kBlueZ = "org.bluez";
// The mock's control interface: objects, methods and property changes are made through it, and its
// MethodCalled signal is how the client's calls become known here.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kAdapterPath = "/org/bluez/hci0";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";

// Copies the bytes into a new "ay" variant with a floating reference, so the builder or call it is
// handed to takes ownership and the caller frees nothing.
GVariant* bytes(const kit::Bytes& value) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
}

// Turns the property bits into BlueZ's flag strings: read and notify together give ["read",
// "notify"]. Bits not listed here are left out, and no bits give an empty array.
GVariant* flagsOf(uint32_t properties) {
  GVariantBuilder flags;
  g_variant_builder_init(&flags, G_VARIANT_TYPE("as"));
  if (properties & kit::kBLEPropertyRead) g_variant_builder_add(&flags, "s", "read");
  if (properties & kit::kBLEPropertyWriteWithoutResponse) g_variant_builder_add(&flags, "s", "write-without-response");
  if (properties & kit::kBLEPropertyWrite) g_variant_builder_add(&flags, "s", "write");
  if (properties & kit::kBLEPropertyNotify) g_variant_builder_add(&flags, "s", "notify");
  if (properties & kit::kBLEPropertyIndicate) g_variant_builder_add(&flags, "s", "indicate");
  return g_variant_builder_end(&flags);
}

// ("iface", {props}) announced on the object manager, as BlueZ does.
GVariant* interfacesAdded(const std::string& path, const char* interface, GVariant* properties) {
  // EmitSignal wants the arguments as an array of variants beside their signature, so the path and
  // the dictionary are boxed one by one. A floating `properties` is consumed here; a caller that
  // needs it again must hold its own reference.
  GVariantBuilder interfaces;
  g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
  g_variant_builder_add(&interfaces, "{s@a{sv}}", interface, properties);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&args, "v", g_variant_new_object_path(path.c_str()));
  g_variant_builder_add(&args, "v", g_variant_builder_end(&interfaces));
  return g_variant_new("(sssav)", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded", "oa{sa{sv}}", &args);
}

}  // namespace

std::shared_ptr<FakeBlueZ> FakeBlueZ::start(PrivateBus& bus, std::shared_ptr<kit::SimulatedBLEBackend> simulated,
                                            const std::vector<std::string>& identifiers, std::string* error) {
  if (!bus.startMock("bluez5", kBlueZ, true)) {
    if (error) *error = bus.error();
    return nullptr;
  }
  // Owned by a shared_ptr from the outset, as signal() relies on weak_from_this(). An early return
  // below destroys the fake, and its destructor copes with a missing connection and with no
  // subscriptions.
  auto fake = std::make_shared<FakeBlueZ>(bus, std::move(simulated));
  kit::OptError openError;
  fake->connection_ = kit::DBusConnection::open(bus.address(), &openError);
  if (!fake->connection_) {
    if (error) *error = openError->failureReason;
    return nullptr;
  }
  if (!fake->mockCall("/", "org.bluez.Mock", "AddAdapter", g_variant_new("(ss)", "hci0", "kestova-test"), error))
    return nullptr;
  for (size_t i = 0; i < identifiers.size(); ++i)
    if (!fake->addDevice(identifiers[i], static_cast<int>(i), error)) return nullptr;
  fake->simulated_->attach(fake);
  // Subscribed on the relay's own thread, where its signals arrive.
  std::weak_ptr<FakeBlueZ> weak = fake;
  // The handler holds the fake weakly: a strong reference in the subscription would keep the fake
  // alive, and the destructor that ends the subscription would not run. The wait on the future
  // makes sure the ids are stored before start() returns.
  auto connection = fake->connection_;
  auto subscribed = std::make_shared<std::promise<std::vector<unsigned>>>();
  connection->post([connection, weak, subscribed] {
    auto handler = [weak](const std::string& path, const std::string& interface, const std::string& member,
                          GVariant* parameters) {
      if (auto self = weak.lock()) self->signal(path, interface, member, parameters);
    };
    subscribed->set_value({connection->subscribe(kBlueZ, kMock, "MethodCalled", "", handler)});
  });
  fake->subscriptions_ = subscribed->get_future().get();
  return fake;
}

FakeBlueZ::FakeBlueZ(PrivateBus& bus, std::shared_ptr<kit::SimulatedBLEBackend> simulated)
    : bus_(bus), simulated_(std::move(simulated)) {}

// The unsubscribing is posted and not waited for, so the task carries its own copies of the
// connection and the ids and may run after the fake is gone. A signal that arrives in between
// finds the weak pointer expired and does nothing.
FakeBlueZ::~FakeBlueZ() {
  if (!connection_) return;
  auto connection = connection_;
  auto ids = subscriptions_;
  connection->post([connection, ids] {
    for (unsigned id : ids) connection->unsubscribe(id);
  });
}

namespace {

bool pingBlueZ(kit::DBusConnection& on) {
  // Shared with the callback, because an answer can still arrive after the wait below has given up
  // and this frame has ended. Do not call this on the connection's own thread: the wait would
  // block the thread that has to deliver the answer.
  auto answered = std::make_shared<std::promise<void>>();
  auto future = answered->get_future();
  on.post([connection = on.shared_from_this(), answered] {
    // Any answer will do, an error too: it comes after what was sent before.
    connection->call(kBlueZ, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, 120000,
                     [answered](GVariant*, const GError*) { answered->set_value(); });
  });
  return future.wait_for(std::chrono::minutes(2)) == std::future_status::ready;  // only a hang
}

}  // namespace

// Covers the handlers only: work that signal() has posted to the main thread may still be queued
// when this returns true. If the first ping fails, the client's connection is not tried.
bool FakeBlueZ::roundTrip(kit::DBusConnection& client) { return pingBlueZ(*connection_) && pingBlueZ(client); }

bool FakeBlueZ::mockCall(const std::string& path, const std::string& interface, const std::string& method,
                         GVariant* parameters, std::string* error) {
  // Blocks the calling thread until the mock answers or two minutes pass, so successive calls from
  // one thread take effect in order. Floating parameters are consumed by the call even when it
  // fails. The reply's content is dropped; a caller that needs it must make its own call, as
  // discovering() does.
  GError* gerror = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection_->raw(), kBlueZ, path.c_str(), interface.c_str(),
                                                method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 120000,
                                                nullptr, &gerror);  // only a hang
  if (!reply) {
    std::string text = method + " on " + path + ": " + kit::DBusConnection::describe(gerror);
    if (error) *error = text;
    else std::fprintf(stderr, "fake BlueZ: %s\n", text.c_str());
    g_clear_error(&gerror);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

bool FakeBlueZ::addDevice(const std::string& identifier, int index, std::string* error) {
  auto peripheral = simulated_->peripheral(identifier);
  if (!peripheral) {
    if (error) *error = "no simulated peripheral " + identifier;
    return false;
  }
  char address[18];
  // The index gives the last byte of the address and of the path: index 0 yields 00:1A:7D:DA:71:01
  // and /org/bluez/hci0/dev_00_1A_7D_DA_71_01. It must stay below 255, since index + 1 has two hex
  // digits to fit in, and differ for each device.
  std::snprintf(address, sizeof address, "00:1A:7D:DA:71:%02X", index + 1);
  std::string path = std::string(kAdapterPath) + "/dev_00_1A_7D_DA_71_";
  char suffix[3];
  std::snprintf(suffix, sizeof suffix, "%02X", index + 1);
  path += suffix;
  if (!mockCall("/", "org.bluez.Mock", "AddDevice", g_variant_new("(sss)", "hci0", address, peripheral->name().c_str()),
                error))
    return false;
  {
    // Held for the two entries alone: the mock calls around it can block for long, and signal()
    // needs the same lock on the relay's thread.
    std::lock_guard lock(mutex_);
    devices_[identifier] = path;
    addresses_[identifier] = address;
  }
  // BlueZ's Name is the advertised local name; the alias the device's own.
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "Name", g_variant_new_string(peripheral->localName().value_or("").c_str()));
  g_variant_builder_add(&props, "{sv}", "Alias", g_variant_new_string(peripheral->name().c_str()));
  GVariantBuilder uuids;
  g_variant_builder_init(&uuids, G_VARIANT_TYPE("as"));
  for (auto u : peripheral->advertisedServices())
    g_variant_builder_add(&uuids, "s", kit::BlueZBackend::longUUID(u).c_str());
  g_variant_builder_add(&props, "{sv}", "UUIDs", g_variant_builder_end(&uuids));
  g_variant_builder_add(&props, "{sv}", "RSSI", g_variant_new_int16(static_cast<int16_t>(peripheral->rssi())));
  if (!mockCall(path, kMock, "UpdateProperties", g_variant_new("(sa{sv})", "org.bluez.Device1", &props), error))
    return false;

  int serviceIndex = 0;
  for (const auto& [service, characteristics] : peripheral->serviceList()) {
    char name[32];
    // Services are numbered in steps of 0x10 and characteristics count up from their service's
    // number. The second service is /service0020 and its first characteristic
    // /service0020/char0021.
    std::snprintf(name, sizeof name, "/service%04x", 0x10 * ++serviceIndex);
    const std::string servicePath = path + name;
    GVariantBuilder sp;
    g_variant_builder_init(&sp, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&sp, "{sv}", "UUID", g_variant_new_string(kit::BlueZBackend::longUUID(service).c_str()));
    g_variant_builder_add(&sp, "{sv}", "Device", g_variant_new_object_path(path.c_str()));
    g_variant_builder_add(&sp, "{sv}", "Primary", g_variant_new_boolean(TRUE));
    // The properties go into two messages, AddObject and the InterfacesAdded signal. Sinking the
    // floating reference keeps them alive past the first, which would otherwise consume them; the
    // unref below pairs with it on success and failure alike.
    GVariant* serviceProps = g_variant_ref_sink(g_variant_builder_end(&sp));
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a(ssss)"));
    bool ok =
        mockCall("/", kMock, "AddObject",
                 g_variant_new("(ss@a{sv}a(ssss))", servicePath.c_str(), "org.bluez.GattService1", serviceProps, &none),
                 error) &&
        mockCall("/", kMock, "EmitSignal", interfacesAdded(servicePath, "org.bluez.GattService1", serviceProps), error);
    g_variant_unref(serviceProps);
    if (!ok) return false;
    int characteristicIndex = 0;
    for (const auto& c : characteristics) {
      std::snprintf(name, sizeof name, "/char%04x", 0x10 * serviceIndex + ++characteristicIndex);
      const std::string characteristicPath = servicePath + name;
      GVariantBuilder cp;
      g_variant_builder_init(&cp, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&cp, "{sv}", "UUID", g_variant_new_string(kit::BlueZBackend::longUUID(c.uuid).c_str()));
      g_variant_builder_add(&cp, "{sv}", "Service", g_variant_new_object_path(servicePath.c_str()));
      g_variant_builder_add(&cp, "{sv}", "Flags", flagsOf(c.properties));
      g_variant_builder_add(&cp, "{sv}", "Notifying", g_variant_new_boolean(FALSE));
      // A read answers the value the simulated instrument holds.
      g_variant_builder_add(&cp, "{sv}", "Value", bytes(peripheral->readValue(c.uuid)));
      GVariant* characteristicProps = g_variant_ref_sink(g_variant_builder_end(&cp));
      GVariantBuilder methods;
      g_variant_builder_init(&methods, G_VARIANT_TYPE("a(ssss)"));
      // Each entry is name, input signature, output signature and Python body. With an empty body
      // the mock answers at once with nothing, and the effect comes from signal() relaying the
      // call. ReadValue is answered inside the mock from the stored Value, so it cannot wait for
      // the simulator.
      g_variant_builder_add(&methods, "(ssss)", "StartNotify", "", "", "");
      g_variant_builder_add(&methods, "(ssss)", "StopNotify", "", "", "");
      g_variant_builder_add(&methods, "(ssss)", "WriteValue", "aya{sv}", "", "");
      g_variant_builder_add(&methods, "(ssss)", "ReadValue", "a{sv}", "ay",
                            "ret = self.props['org.bluez.GattCharacteristic1']['Value']");
      ok = mockCall("/", kMock, "AddObject",
                    g_variant_new("(ss@a{sv}a(ssss))", characteristicPath.c_str(), kCharacteristic, characteristicProps,
                                  &methods),
                    error) &&
           mockCall(characteristicPath, kMock, "AddMethod",
                    g_variant_new("(sssss)", "org.kestova.FakeGatt", "Replay", "aay", "",
                                  "for v in args[0]:\n"
                                  "    self.UpdateProperties('org.bluez.GattCharacteristic1', "
                                  "{'Value': dbus.Array(v, signature='y')})\n"),
                    error) &&
           mockCall("/", kMock, "EmitSignal", interfacesAdded(characteristicPath, kCharacteristic, characteristicProps),
                    error);
      g_variant_unref(characteristicProps);
      if (!ok) return false;
      // Entered once the object exists; until then signal() finds no relay for this path. The lock
      // ends with the loop body, before the next characteristic's mock calls.
      std::lock_guard lock(mutex_);
      characteristics_[characteristicPath] = {identifier, service, c.uuid};
    }
  }
  return true;
}

std::string FakeBlueZ::address(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  auto it = addresses_.find(identifier);
  return it == addresses_.end() ? std::string() : it->second;
}

std::string FakeBlueZ::devicePath(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(identifier);
  return it == devices_.end() ? std::string() : it->second;
}

// The map is keyed by path for signal(), so this direction is a search. If a peripheral has the
// same characteristic UUID in two services, the first in path order is returned; an unknown one
// gives an empty string, which callers test for.
std::string FakeBlueZ::characteristicPath(const std::string& identifier, kit::BLEUUID characteristic) const {
  std::lock_guard lock(mutex_);
  for (const auto& [path, relay] : characteristics_)
    if (relay.identifier == identifier && relay.characteristic == characteristic) return path;
  return {};
}

// Sums over all devices: two held Connects on one and one on another give 3. The counts rise when
// the mock's report reaches the relay's thread, so use roundTrip() before relying on them.
int FakeBlueZ::heldCalls() const {
  std::lock_guard lock(mutex_);
  int held = 0;
  for (const auto& [identifier, count] : held_) held += count;
  return held;
}

int FakeBlueZ::callsOf(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find({method, path});
  return it == calls_.end() ? 0 : it->second;
}

void FakeBlueZ::signal(const std::string& path, const std::string&, const std::string& member, GVariant* parameters) {
  // MethodCalled carries the method's name and its arguments as an array of variants; a signal of
  // another shape would make the unpacking below fail.
  if (member != "MethodCalled" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sav)"))) return;
  const gchar* method = nullptr;
  GVariant* args = nullptr;
  // "&s" borrows the name from the parameters, so it is copied, while "@av" hands over a reference
  // that is released at the end of the function.
  g_variant_get(parameters, "(&s@av)", &method, &args);
  const std::string name = method;
  std::string device;
  std::optional<Relay> relay;
  {
    std::lock_guard lock(mutex_);
    // Counted before it is decided whether the call is relayed, so callsOf() also sees Connects
    // left unanswered and methods with no branch below.
    ++calls_[{name, path}];
    for (const auto& [identifier, devicePath] : devices_)
      if (devicePath == path) device = identifier;
    if (auto it = characteristics_.find(path); it != characteristics_.end()) relay = it->second;
  }
  // The simulators live on the main thread, as in the application: what
  // BlueZ was asked is handed to them there, in order.
  std::weak_ptr<FakeBlueZ> weak = weak_from_this();
  // The weak pointer is locked when the task runs, not when it is queued: a fake destroyed
  // meanwhile drops the task, and a live one is kept alive until the task ends.
  auto onMain = [weak](std::function<void(FakeBlueZ&)> task) {
    kit::dispatchMain([weak, task = std::move(task)] {
      if (auto self = weak.lock()) task(*self);
    });
  };
  bool unanswered = false;
  {
    std::lock_guard lock(mutex_);
    unanswered = name == "Connect" && unanswered_.count(device) > 0;
    // Counted here rather than in the mock, so heldCalls() can answer without a D-Bus call;
    // failHeldConnects() clears the count.
    if (unanswered) ++held_[device];
  }
  if (unanswered) {
    // Counted only: the device never connects.
  } else if (!device.empty() && name == "Connect") {
    onMain([device, path](FakeBlueZ& self) {
      // The simulator hears of the connection before the client learns that services are resolved.
      // The client's writes in reply are posted behind this task and so find the connect already
      // requested.
      self.simulated_->connect(device);
      // GATT objects are in place: BlueZ says the services are resolved.
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&props, "{sv}", "ServicesResolved", g_variant_new_boolean(TRUE));
      self.mockCall(path, kMock, "UpdateProperties", g_variant_new("(sa{sv})", "org.bluez.Device1", &props));
    });
  } else if (!device.empty() && name == "Disconnect") {
    onMain([device](FakeBlueZ& self) { self.simulated_->cancelConnection(device); });
  } else if (relay && (name == "StartNotify" || name == "StopNotify")) {
    const bool on = name == "StartNotify";
    onMain([r = *relay, on](FakeBlueZ& self) {
      self.simulated_->setNotify(r.identifier, r.service, r.characteristic, on);
    });
  } else if (relay && name == "ReadValue") {
    // Held ready for the next read, as the instrument's value may have moved.
    onMain([r = *relay](FakeBlueZ& self) { self.offerReadValue(r); });
  } else if (relay && name == "WriteValue" && g_variant_n_children(args) == 2) {
    // The arguments are themselves variants, so each is taken out of the array and then unboxed to
    // reach the "ay" value and the "a{sv}" options. All four steps return references that are
    // released below.
    GVariant* boxed = g_variant_get_child_value(args, 0);
    GVariant* value = g_variant_get_variant(boxed);
    GVariant* boxedOptions = g_variant_get_child_value(args, 1);
    GVariant* options = g_variant_get_variant(boxedOptions);
    gsize length = 0;
    const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(value, &length, 1));
    const gchar* type = nullptr;
    // An option type of "command" means a write without response; "request" or no type at all
    // counts as a write with response. The string is borrowed from the options and must be
    // compared before they are released.
    const bool command = g_variant_lookup(options, "type", "&s", &type) && std::string_view(type) == "command";
    // A copy, since the task runs later on the main thread, after the variant that owns these
    // bytes has been released.
    kit::Bytes written(data, data + length);
    onMain([r = *relay, written, command](FakeBlueZ& self) {
      self.simulated_->writeValue(r.identifier, r.service, r.characteristic, written,
                                  command ? kit::BLEWriteType::withoutResponse : kit::BLEWriteType::withResponse);
    });
    g_variant_unref(options);
    g_variant_unref(boxedOptions);
    g_variant_unref(value);
    g_variant_unref(boxed);
  }
  g_variant_unref(args);
}

void FakeBlueZ::backendDidUpdateValue(const std::string& peripheral, kit::BLEUUID, kit::BLEUUID characteristic,
                                      const kit::Bytes& value, const kit::OptError& error) {
  // A property change has no room for an error, so a failed update is not passed on. Values of
  // peripherals that were not added to the mock have no path and are dropped too.
  if (error) return;
  const std::string path = characteristicPath(peripheral, characteristic);
  if (path.empty()) return;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "Value", bytes(value));
  mockCall(path, kMock, "UpdateProperties", g_variant_new("(sa{sv})", kCharacteristic, &props));
}

// Runs after the mock has already answered the read that caused it. If the stored Value is 5 and
// the instrument has moved to 6, that read returned 5, and a read made once this has run returns
// 6.
void FakeBlueZ::offerReadValue(const Relay& relay) {
  auto peripheral = simulated_->peripheral(relay.identifier);
  const std::string path = characteristicPath(relay.identifier, relay.characteristic);
  if (!peripheral || path.empty()) return;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "Value", bytes(peripheral->readValue(relay.characteristic)));
  mockCall(path, kMock, "UpdateProperties", g_variant_new("(sa{sv})", kCharacteristic, &props));
}

bool FakeBlueZ::setPowered(bool powered) {
  // Both sides are told, the simulators first, so they are already in the new state when the
  // client sees the adapter's property change. The result speaks for the mock's call alone.
  simulated_->setState(powered ? kit::BLEManagerState::poweredOn : kit::BLEManagerState::poweredOff);
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "Powered", g_variant_new_boolean(powered));
  return mockCall(kAdapterPath, kMock, "UpdateProperties", g_variant_new("(sa{sv})", "org.bluez.Adapter1", &props));
}

bool FakeBlueZ::addPeripheral(const std::string& identifier) {
  int index = 0;
  {
    std::lock_guard lock(mutex_);
    // Entries are not erased, even by removeDevice(), so the map's size is a fresh index: after
    // two devices at start the next gets index 2 and an address ending in 03. It also means a
    // removed identifier is refused here.
    if (devices_.count(identifier)) return false;
    index = static_cast<int>(devices_.size());
  }
  return addDevice(identifier, index, nullptr);
}

bool FakeBlueZ::dropLink(const std::string& identifier) {
  const std::string path = devicePath(identifier);
  if (path.empty()) return false;
  if (auto p = simulated_->peripheral(identifier)) p->dropConnection();
  // The template's own Connect refuses a device it thinks connected.
  static const char* const kDrop =
      "self.connected = False\n"
      "self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(False),\n"
      "                                            'ServicesResolved': dbus.Boolean(False)})\n";
  // AddMethod places the snippet on this one device object and the second call runs it there. That
  // is how self.connected, a plain attribute of the mock's object, can be reset along with the
  // properties.
  return mockCall(path, kMock, "AddMethod", g_variant_new("(sssss)", kMock, "DropLink", "", "", kDrop)) &&
         mockCall(path, kMock, "DropLink", nullptr);
}

bool FakeBlueZ::failHeldConnects(const std::string& identifier) {
  const std::string path = devicePath(identifier);
  if (path.empty()) return false;
  static const char* const kFail =
      "for answer, fail in getattr(self, 'unanswered', []):\n"
      "    fail(dbus.exceptions.DBusException('le-connection-abort-by-local', name='org.bluez.Error.Failed'))\n"
      "self.unanswered = []\n";
  // Every stored fail callback is called once and the list is then emptied, so no caller is
  // answered twice. The identifier stays in unanswered_, and later Connects are held again.
  if (!mockCall(path, kMock, "AddMethod", g_variant_new("(sssss)", kMock, "FailHeldConnects", "", "", kFail)) ||
      !mockCall(path, kMock, "FailHeldConnects", nullptr))
    return false;
  std::lock_guard lock(mutex_);
  held_.erase(identifier);
  return true;
}

bool FakeBlueZ::removeDevice(const std::string& identifier) {
  const std::string path = devicePath(identifier);
  if (path.empty()) return false;
  if (auto p = simulated_->peripheral(identifier)) p->dropConnection();
  // Goes through the adapter's own RemoveDevice, so the mock takes the device off its list itself.
  // The maps here keep the entry, and address() and devicePath() go on answering for it.
  return mockCall(kAdapterPath, "org.bluez.Adapter1", "RemoveDevice", g_variant_new("(o)", path.c_str()));
}

bool FakeBlueZ::removeAdapter() {
  return mockCall("/", "org.bluez.Mock", "RemoveAdapter", g_variant_new("(s)", "hci0"));
}

bool FakeBlueZ::stopDaemon() { return bus_.stopMock(kBlueZ); }

bool FakeBlueZ::neverAnswerConnect(const std::string& identifier) {
  const std::string path = devicePath(identifier);
  if (path.empty()) return false;
  {
    // Marked before the mock's method is swapped: in the other order, a Connect taken by the new
    // method in between would be relayed to the simulator as an ordinary connection.
    std::lock_guard lock(mutex_);
    unanswered_.insert(identifier);
  }
  // The mock answers every call it runs; a method with reply callbacks it
  // never calls leaves the caller waiting. The method is put in place by
  // one run inside the mock.
  static const char* const kTakeConnect =
      "def taken(obj, answer, fail):\n"
      "    obj.MethodCalled('Connect', [])\n"
      "    obj.unanswered = getattr(obj, 'unanswered', []) + [(answer, fail)]\n"
      "connect = dbus.service.method('org.bluez.Device1', in_signature='', out_signature='',\n"
      "                              async_callbacks=('answer', 'fail'))(taken)\n"
      "self.methods.setdefault('org.bluez.Device1', {})['Connect'] = ('', '', '', connect)\n";
  // The installed method emits MethodCalled by hand, because it replaces the one the mock would
  // have reported itself, and signal() depends on that report. It keeps the answer and fail
  // callbacks of each caller in a list, which failHeldConnects() later works through.
  return mockCall(path, kMock, "AddMethod",
                  g_variant_new("(sssss)", kMock, "TakeConnectUnanswered", "", "", kTakeConnect)) &&
         mockCall(path, kMock, "TakeConnectUnanswered", nullptr);
}

bool FakeBlueZ::holdDiscoveryStops() {
  // While a stop is held, Discovering stays true and a StartDiscovery fails with InProgress; after
  // the release the next start succeeds. Discovering is written straight into the mock's
  // properties, without UpdateProperties, so the change is seen by asking for it, as discovering()
  // does.
  static const char* const kHoldStops =
      "def stop(obj, answer, fail):\n"
      "    obj.MethodCalled('StopDiscovery', [])\n"
      "    obj.held_stops = getattr(obj, 'held_stops', []) + [answer]\n"
      "def start(obj, answer, fail):\n"
      "    obj.MethodCalled('StartDiscovery', [])\n"
      "    if getattr(obj, 'held_stops', []):\n"
      "        fail(dbus.exceptions.DBusException('Operation already in progress',\n"
      "                                           name='org.bluez.Error.InProgress'))\n"
      "        return\n"
      "    obj.props['org.bluez.Adapter1']['Discovering'] = True\n"
      "    answer()\n"
      "def held(f):\n"
      "    return dbus.service.method('org.bluez.Adapter1', in_signature='', out_signature='',\n"
      "                               async_callbacks=('answer', 'fail'))(f)\n"
      "self.methods.setdefault('org.bluez.Adapter1', {})['StopDiscovery'] = ('', '', '', held(stop))\n"
      "self.methods['org.bluez.Adapter1']['StartDiscovery'] = ('', '', '', held(start))\n";
  // Discovering turns false before the stops are answered, so a client that acts on its answer
  // does not read the old value. Emptying the list lets StartDiscovery through again; a later
  // StopDiscovery is held anew.
  static const char* const kRelease =
      "self.props['org.bluez.Adapter1']['Discovering'] = False\n"
      "for answer in getattr(self, 'held_stops', []):\n"
      "    answer()\n"
      "self.held_stops = []\n";
  // HoldStops runs last, when ReleaseStops is already in place, so no stop can be held before
  // there is a way to release it.
  return mockCall(kAdapterPath, kMock, "AddMethod", g_variant_new("(sssss)", kMock, "HoldStops", "", "", kHoldStops)) &&
         mockCall(kAdapterPath, kMock, "AddMethod",
                  g_variant_new("(sssss)", kMock, "ReleaseStops", "", "", kRelease)) &&
         mockCall(kAdapterPath, kMock, "HoldStops", nullptr);
}

bool FakeBlueZ::releaseDiscoveryStops() { return mockCall(kAdapterPath, kMock, "ReleaseStops", nullptr); }

bool FakeBlueZ::discovering() {
  // Asks directly, as the value in the reply is needed. False also covers no answer within five
  // seconds and a value that is not a boolean, so it does not prove that the adapter has stopped.
  GVariant* reply =
      g_dbus_connection_call_sync(connection_->raw(), kBlueZ, kAdapterPath, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.bluez.Adapter1", "Discovering"), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return on;
}

bool FakeBlueZ::replay(const std::string& identifier, kit::BLEUUID characteristic,
                       const std::vector<kit::Bytes>& frames) {
  const std::string path = characteristicPath(identifier, characteristic);
  if (path.empty()) return false;
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aay"));
  // The frames go straight to the mock and bypass the simulator, whose own value stays as it was.
  // Three frames become three Value changes in the order given, made by one call; an empty list
  // makes none.
  for (const auto& frame : frames) g_variant_builder_add_value(&all, bytes(frame));
  return mockCall(path, "org.kestova.FakeGatt", "Replay", g_variant_new("(aay)", &all));
}

}  // namespace kstest
