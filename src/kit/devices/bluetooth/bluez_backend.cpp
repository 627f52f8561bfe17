/*
 * Turns a central's requests into D-Bus calls to BlueZ, and BlueZ's signals and answers into
 * events for the sink. Requests are posted to the bus connection's thread, where the maps of
 * devices, services and characteristics are read and changed without a lock. start subscribes to
 * the signals and then asks for the whole object tree; from there interfacesAdded,
 * interfacesRemoved and propertiesChanged keep the maps current. Requests name things by address
 * and UUID, and the maps turn these into the object paths BlueZ wants. Callbacks hold the backend
 * weakly, so an answer that comes after its destruction does nothing. The sink pointer has its own
 * mutex and the state is exchanged atomically, since both are used outside the bus thread too.
 */
#include "kit/devices/bluetooth/bluez_backend.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "kit/devices/dbus/dbus_connection.h"
#include "kit/runtime/thread_check.h"

namespace kit {

namespace {

constexpr const char* kBlueZ = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr int kCallTimeoutMs = 10000;
// Bounds the wait for ServicesResolved in discoverServices. No D-Bus call is pending during that
// wait, so a timer of its own has to end it.
constexpr unsigned kResolveTimeoutMs = 30000;

// The D-Bus description goes along as detail only when a GError is given; errors found from the
// maps alone carry just the code and the text.
Error bluezError(long code, const std::string& text, const GError* error = nullptr) {
  return Error::make(kBLEErrorDomain, code, text, error ? DBusConnection::describe(error) : std::string());
}

// No answer in time: the peer is there but silent, not absent.
bool timedOut(const GError* error) {
  if (!error) return false;
  // A timeout has two forms: GIO's local one, when the call's own limit passes, and an error reply
  // sent over the bus under one of the two names below.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return true;
  if (!g_dbus_error_is_remote_error(error)) return false;
  gchar* name = g_dbus_error_get_remote_error(error);
  const bool late = name && (std::string_view(name) == "org.freedesktop.DBus.Error.NoReply" ||
                             std::string_view(name) == "org.freedesktop.DBus.Error.Timeout");
  g_free(name);
  return late;
}

// The radio's state when BlueZ could not be asked: no BlueZ on the bus is
// no Bluetooth here; a refusal is the user's; anything else is not known yet.
BLEManagerState stateWithoutAnswer(const GError* error) {
  if (!error || !g_dbus_error_is_remote_error(error)) return BLEManagerState::unknown;
  gchar* name = g_dbus_error_get_remote_error(error);
  // The view points into name, so the comparisons have to be done before g_free releases it.
  const std::string_view remote = name ? name : "";
  auto state = BLEManagerState::unknown;
  if (remote == "org.freedesktop.DBus.Error.ServiceUnknown" || remote == "org.freedesktop.DBus.Error.NameHasNoOwner")
    state = BLEManagerState::unsupported;
  else if (remote == "org.freedesktop.DBus.Error.AccessDenied") state = BLEManagerState::unauthorized;
  g_free(name);
  return state;
}

// The "&s" format borrows the string from the dictionary, and the return copies it, so the result
// outlives the variant. A null dictionary, a missing key and a value of another type all give an
// empty string.
std::string text(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  if (dict && g_variant_lookup(dict, key, "&s", &value)) return value;
  return {};
}

// Empty means the key was not there, which differs from false: a PropertiesChanged signal carries
// only what changed, and an absent flag must leave the stored one as it is. GLib writes a
// gboolean, which is wider than bool, hence the local variable.
std::optional<bool> flag(GVariant* dict, const char* key) {
  gboolean value = FALSE;
  if (dict && g_variant_lookup(dict, key, "b", &value)) return value != FALSE;
  return std::nullopt;
}

std::optional<std::string> objectPath(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  if (dict && g_variant_lookup(dict, key, "&o", &value)) return std::string(value);
  return std::nullopt;
}

// The array's data belongs to the variant, so the bytes are copied out before the caller releases
// it. An empty array gives empty Bytes.
Bytes valueBytes(GVariant* array) {
  gsize length = 0;
  const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(array, &length, 1));
  return Bytes(data, data + length);
}

// Copies the bytes into a variant with a floating reference; the "@ay" in writeValue's
// g_variant_new takes it over, so nobody releases it by hand.
GVariant* byteArray(const Bytes& value) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
}

// Maps BlueZ's flag words to property bits: "read" and "notify" give kBLEPropertyRead |
// kBLEPropertyNotify. A word missing from the table sets no bit.
uint32_t propertiesOf(GVariant* flags) {
  static const std::pair<const char*, uint32_t> kFlags[] = {
      {"broadcast", kBLEPropertyBroadcast},
      {"read", kBLEPropertyRead},
      {"write-without-response", kBLEPropertyWriteWithoutResponse},
      {"write", kBLEPropertyWrite},
      {"notify", kBLEPropertyNotify},
      {"indicate", kBLEPropertyIndicate},
  };
  uint32_t bits = 0;
  GVariantIter iter;
  g_variant_iter_init(&iter, flags);
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name))
    for (const auto& [flagName, bit] : kFlags)
      if (std::string_view(name) == flagName) bits |= bit;
  return bits;
}

}  // namespace

// Brings a UUID to its short form: "0000180D-0000-1000-8000-00805F9B34FB" is lowered, its tail
// from position 8 equals kBase, its first four digits are zero, and digits 4 to 7, "180d", are
// parsed. A full UUID outside that range gives nullopt, and interfacesAdded then leaves the
// service or characteristic out of the maps.
std::optional<BLEUUID> BlueZBackend::shortUUID(const std::string& text) {
  // xxxxxxxx-0000-1000-8000-00805f9b34fb with the top half zero.
  static const std::string kBase = "-0000-1000-8000-00805f9b34fb";
  // Text of another length goes to the parser as it is; this also keeps the compare at position 8
  // within the string.
  if (text.size() != 36) return BLEUUID::fromString(text);
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.compare(8, std::string::npos, kBase) != 0 || lower.compare(0, 4, "0000") != 0) return std::nullopt;
  return BLEUUID::fromString(lower.substr(4, 4));
}

// The way back from shortUUID for a four-digit string: "180D" becomes
// "0000180d-0000-1000-8000-00805f9b34fb", in lower case.
std::string BlueZBackend::longUUID(BLEUUID uuid) {
  std::string hex = uuid.string();
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
  return "0000" + hex + "-0000-1000-8000-00805f9b34fb";
}

// Finds out whether BlueZ is there and has an adapter, without making a backend. The connection is
// held weakly until the posted task runs; if it is gone by then, neither callback is called.
// named, when given, runs as soon as BlueZ is known to own its name, while the object list may
// still be on its way.
void BlueZBackend::askAdapter(const std::shared_ptr<DBusConnection>& bus, double seconds, AdapterAnswer answer,
                              std::function<void()> named) {
  std::weak_ptr<DBusConnection> weak = bus;
  bus->post([weak, seconds, answer = std::move(answer), named = std::move(named)]() mutable {
    auto bus = weak.lock();
    if (!bus) return;
    const int timeoutMs = static_cast<int>(seconds * 1000);
    // The bus answers for the name at once, also while the daemon is silent;
    // both calls' answers come on this thread, the name's first.
    auto owned = std::make_shared<bool>(false);
    bus->call(kBus, "/org/freedesktop/DBus", kBus, "NameHasOwner", g_variant_new("(s)", kBlueZ), timeoutMs,
              [owned, named = std::move(named)](GVariant* reply, const GError*) {
                gboolean has = FALSE;
                // Without a usable reply has stays FALSE, so a later timeout of the object list
                // counts as none and not as silent.
                if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) g_variant_get(reply, "(b)", &has);
                *owned = has;
                if (has && named) named();
              });
    bus->call(kBlueZ, "/", kObjectManager, "GetManagedObjects", nullptr, timeoutMs,
              [owned, answer = std::move(answer)](GVariant* reply, const GError* error) {
                // Silent takes both facts: the name has an owner and the list call timed out. An
                // owner that answers with an error, or a timeout with no owner, is none.
                if (!reply)
                  return answer(*owned && timedOut(error) ? Adapter::silent : Adapter::none,
                                DBusConnection::describe(error));
                // The type is checked before the reply is taken apart, because GLib's accessors
                // require the variant to have the shape they are asked for.
                if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{oa{sa{sv}}})")))
                  return answer(Adapter::none, "BlueZ answered with objects of another type");
                bool found = false;
                GVariant* objects = g_variant_get_child_value(reply, 0);
                GVariantIter iter;
                g_variant_iter_init(&iter, objects);
                const gchar* path = nullptr;
                GVariant* interfaces = nullptr;
                // found is tested first, so after a hit the iterator does not step again and hand
                // out another reference to interfaces that nobody would release. The path is only
                // borrowed.
                while (!found && g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
                  // Only the presence of the adapter interface matters here; the lookup still
                  // returns a reference of its own, released at once.
                  if (GVariant* adapter = g_variant_lookup_value(interfaces, kAdapter, nullptr)) {
                    found = true;
                    g_variant_unref(adapter);
                  }
                  g_variant_unref(interfaces);
                }
                g_variant_unref(objects);
                answer(found ? Adapter::present : Adapter::none, {});
              });
  });
}

// start is posted from here and not called in the constructor, because weak_from_this is empty
// until a shared_ptr owns the object. The caller gets the backend before the object tree is
// loaded.
std::shared_ptr<BlueZBackend> BlueZBackend::make(std::shared_ptr<DBusConnection> bus, double connectTimeout) {
  auto backend = std::make_shared<BlueZBackend>(std::move(bus), connectTimeout);
  backend->onBus(&BlueZBackend::start);
  return backend;
}

// Seconds become whole milliseconds, with the rest cut off: 2.5 gives 2500.
BlueZBackend::BlueZBackend(std::shared_ptr<DBusConnection> bus, double connectTimeout)
    : bus_(std::move(bus)), connectTimeoutMs_(static_cast<int>(connectTimeout * 1000)) {}

// The task gets copies of the connection and the ids because this object is gone when it runs. A
// signal that arrives before the unsubscribing finds an expired weak pointer and is ignored.
BlueZBackend::~BlueZBackend() {
  auto bus = bus_;
  auto ids = subscriptions_;
  bus->post([bus, ids] {
    for (unsigned id : ids) bus->unsubscribe(id);
  });
}

// Runs a task on the bus thread if the backend still exists then. The locked pointer keeps it
// alive until the task returns; a task whose backend has died is dropped without any event.
template <class F>
void BlueZBackend::later(F&& task) {
  std::weak_ptr<BlueZBackend> weak = weak_from_this();
  bus_->post([weak, task = std::forward<F>(task)]() mutable {
    if (auto self = weak.lock()) task(*self);
  });
}

void BlueZBackend::onBus(void (BlueZBackend::*method)()) {
  later([method](BlueZBackend& self) { (self.*method)(); });
}

// The mutex covers only the copy of the pointer. Callers talk to the sink after it is released, so
// a sink may call attach from within an event without a deadlock.
std::shared_ptr<BLEBackendEvents> BlueZBackend::sink() const {
  std::lock_guard lock(sinkMutex_);
  return sink_.lock();
}

// The new sink takes over on the calling thread, while its first state report comes later from the
// bus thread. That report goes to the sink given here, even if another has been attached in
// between.
void BlueZBackend::attach(std::weak_ptr<BLEBackendEvents> sink) {
  {
    std::lock_guard lock(sinkMutex_);
    sink_ = sink;
  }
  // Reported on the bus thread, so it cannot overtake an event already on its way.
  later([sink](BlueZBackend& self) {
    if (auto s = sink.lock()) s->backendDidUpdateState(self.state());
  });
}

// --- the object tree -------------------------------------------------------

void BlueZBackend::start() {
  // Subscribing comes before loadObjects, so an object added while the tree is on its way is not
  // missed. One seen both ways is recorded under the same path twice, which changes nothing.
  KS_ASSERT_ON(*bus_);
  // The handlers stay with the connection until the destructor unsubscribes them; a strong pointer
  // in them would keep that destructor from running.
  std::weak_ptr<BlueZBackend> weak = weak_from_this();
  auto handler = [weak](const std::string& path, const std::string& interface, const std::string& member,
                        GVariant* parameters) {
    auto self = weak.lock();
    if (!self) return;
    if (member == "InterfacesAdded" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sa{sv}})"))) {
      const gchar* object = nullptr;
      GVariant* interfaces = nullptr;
      // The "&o" string is borrowed from parameters, while "@" hands out a reference that has to
      // be released after use.
      g_variant_get(parameters, "(&o@a{sa{sv}})", &object, &interfaces);
      self->interfacesAdded(object, interfaces);
      g_variant_unref(interfaces);
    } else if (member == "InterfacesRemoved" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oas)"))) {
      const gchar* object = nullptr;
      GVariant* interfaces = nullptr;
      g_variant_get(parameters, "(&o@as)", &object, &interfaces);
      self->interfacesRemoved(object, interfaces);
      g_variant_unref(interfaces);
    } else if (member == "PropertiesChanged" && interface == kProperties) {
      self->propertiesChanged(path, parameters);
    }
  };
  // An empty member lets the one handler receive both InterfacesAdded and InterfacesRemoved, which
  // it tells apart by name.
  subscriptions_.push_back(bus_->subscribe(kBlueZ, kObjectManager, "", "", handler));
  subscriptions_.push_back(bus_->subscribe(kBlueZ, kProperties, "PropertiesChanged", "", handler));
  // The daemon leaving the bus takes every object with it without a signal
  // of its own: only the bus tells.
  subscriptions_.push_back(
      bus_->subscribe(kBus, kBus, "NameOwnerChanged", "",
                      [weak](const std::string&, const std::string&, const std::string&, GVariant* parameters) {
                        auto self = weak.lock();
                        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
                        const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
                        g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
                        if (std::string_view(name) != kBlueZ) return;
                        // An empty owner string means nobody holds the name. A first start has
                        // only a new owner and loads the tree; an exit has only an old one and
                        // clears it. If one signal carries both, the old daemon's objects go
                        // before the new one's are asked for.
                        if (*oldOwner) self->daemonLeft();
                        if (*newOwner) self->loadObjects();
                      }));
  loadObjects();
}

// Runs at start, when BlueZ takes its name, and again after a timeout, where the call's own ten
// seconds are the pause between tries. The answer is merged into the maps: entries it lacks are
// not erased, which is why daemonLeft empties them first.
void BlueZBackend::loadObjects() {
  KS_ASSERT_ON(*bus_);
  std::weak_ptr<BlueZBackend> weak = weak_from_this();
  bus_->call(kBlueZ, "/", kObjectManager, "GetManagedObjects", nullptr, kCallTimeoutMs,
             [weak](GVariant* reply, const GError* error) {
               auto self = weak.lock();
               if (!self) return;
               if (!reply) {
                 std::fprintf(stderr, "kit: BlueZ did not answer (%s)\n", DBusConnection::describe(error).c_str());
                 // A daemon that is there but silent, or a bus that cannot be
                 // reached, is not a machine without Bluetooth: the radio stays
                 // unknown until BlueZ answers (asked again) or takes its name.
                 if (timedOut(error)) self->onBus(&BlueZBackend::loadObjects);
                 else self->setState(stateWithoutAnswer(error));
                 return;
               }
               // The reply is a tuple with the object dictionary as its only member; the child
               // comes with a reference of its own.
               GVariant* objects = g_variant_get_child_value(reply, 0);
               self->load(objects);
               g_variant_unref(objects);
             });
}

// Loops over a copy because ended erases from connected_. A device already asked to disconnect
// ends without an error, since that end was wanted; the others get the error passed in.
void BlueZBackend::endAllConnections(const OptError& error) {
  KS_ASSERT_ON(*bus_);
  for (const auto& path : std::vector<std::string>(connected_.begin(), connected_.end()))
    ended(path, disconnecting_.count(path) ? OptError() : error);
  // Marks can be left for devices that were still connecting when the disconnect was asked; ended
  // was not called for those.
  disconnecting_.clear();
}

// The order matters: ended looks up addresses in devices_, so the connections end before the maps
// are emptied. With adapter_ empty, a daemon that comes back can have its adapter chosen anew.
void BlueZBackend::daemonLeft() {
  KS_ASSERT_ON(*bus_);
  // Each connection ends as a disconnection the central's owner hears before
  // the state changes (a state change alone ends connections silently).
  endAllConnections(bluezError(7, "The peripheral disconnected."));
  connecting_.clear();
  adapter_.clear();
  adapterPowered_ = false;
  discoveryEnded();
  devices_.clear();
  services_.clear();
  characteristics_.clear();
  reported_.clear();
  notifying_.clear();
  discoveries_.clear();
  setState(BLEManagerState::resetting);
}

void BlueZBackend::load(GVariant* objects) {
  KS_ASSERT_ON(*bus_);
  GVariantIter iter;
  g_variant_iter_init(&iter, objects);
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    interfacesAdded(path, interfaces);
    g_variant_unref(interfaces);
  }
  // Asked only after the whole tree has been read: BlueZ runs but has no radio. With an adapter,
  // updateAdapter has already set the state.
  if (adapter_.empty()) setState(BLEManagerState::unsupported);
}

// Records the interfaces an object brings, both from the first tree and from later signals. Each
// lookup returns a reference or null, so one object may pass through several of the blocks.
void BlueZBackend::interfacesAdded(const std::string& path, GVariant* interfaces) {
  KS_ASSERT_ON(*bus_);
  if (GVariant* p = g_variant_lookup_value(interfaces, kAdapter, G_VARIANT_TYPE_VARDICT)) {
    // The first adapter met is used and a further one is ignored while it stays, so its properties
    // do not disturb the state.
    if (adapter_.empty()) {
      adapter_ = path;
      updateAdapter(path, p);
    }
    g_variant_unref(p);
  }
  if (GVariant* p = g_variant_lookup_value(interfaces, kDevice, G_VARIANT_TYPE_VARDICT)) {
    // A device that names another adapter is left out, while one without an Adapter property
    // counts as belonging to the current adapter.
    if (objectPath(p, "Adapter").value_or(adapter_) == adapter_) updateDevice(path, p, true);
    g_variant_unref(p);
  }
  if (GVariant* p = g_variant_lookup_value(interfaces, kGattService, G_VARIANT_TYPE_VARDICT)) {
    auto uuid = shortUUID(text(p, "UUID"));
    auto device = objectPath(p, "Device");
    // Keyed by object path, not by UUID, so two services of one device with the same UUID stay
    // separate entries.
    if (uuid && device) services_[path] = {*device, *uuid};
    g_variant_unref(p);
  }
  if (GVariant* p = g_variant_lookup_value(interfaces, kGattCharacteristic, G_VARIANT_TYPE_VARDICT)) {
    auto uuid = shortUUID(text(p, "UUID"));
    auto service = objectPath(p, "Service");
    uint32_t properties = 0;
    // Without Flags the characteristic is still recorded, with no property bits set.
    if (GVariant* flags = g_variant_lookup_value(p, "Flags", G_VARIANT_TYPE_STRING_ARRAY)) {
      properties = propertiesOf(flags);
      g_variant_unref(flags);
    }
    if (uuid && service) characteristics_[path] = {*service, *uuid, properties};
    g_variant_unref(p);
  }
}

void BlueZBackend::interfacesRemoved(const std::string& path, GVariant* interfaces) {
  KS_ASSERT_ON(*bus_);
  GVariantIter iter;
  g_variant_iter_init(&iter, interfaces);
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name)) {
    const std::string interface = name;
    if (interface == kAdapter && path == adapter_) {
      // The connections end first, so their owner hears a disconnection for each before the state
      // turns to unsupported.
      endAllConnections(bluezError(7, "The peripheral disconnected."));
      discoveryEnded();
      adapter_.clear();
      adapterPowered_ = false;
      setState(BLEManagerState::unsupported);
    } else if (interface == kDevice) {
      // Has to come before the erase below, because ended takes the address it reports from
      // devices_.
      ended(path, bluezError(6, "The peripheral is no longer available."));
      devices_.erase(path);
      reported_.erase(path);
    } else if (interface == kGattService) {
      // Characteristics of this service stay until their own removal arrives; characteristicPath
      // passes over them once the service is missing.
      services_.erase(path);
    } else if (interface == kGattCharacteristic) {
      characteristics_.erase(path);
      notifying_.erase(path);
    }
  }
}

// Handles changes of characteristics, devices and the current adapter; the last are told by path,
// so another adapter's power switch has no effect.
void BlueZBackend::propertiesChanged(const std::string& path, GVariant* parameters) {
  KS_ASSERT_ON(*bus_);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  const gchar* interface = nullptr;
  GVariant* changed = nullptr;
  // The third member, the names of invalidated properties, is not needed; a null pointer skips it.
  g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
  const std::string name = interface;
  if (name == kGattCharacteristic) {
    // The hot path: a notification.
    if (notifying_.count(path)) {
      // A change without Value, such as one of the Notifying flag, reports nothing.
      if (GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING)) {
        // Walks from characteristic to service to device to find the address and UUIDs. A missing
        // link turns each following iterator into an end, and the value is dropped; so is one from
        // a device that is no longer connected.
        auto c = characteristics_.find(path);
        auto s = c == characteristics_.end() ? services_.end() : services_.find(c->second.service);
        auto d = s == services_.end() ? devices_.end() : devices_.find(s->second.device);
        if (d != devices_.end() && connected_.count(d->first))
          if (auto out = sink())
            out->backendDidUpdateValue(d->second.address, s->second.uuid, c->second.uuid, valueBytes(value),
                                       std::nullopt);
        g_variant_unref(value);
      }
    }
  } else if (name == kDevice) {
    // Changes of an unknown device are ignored, because updateDevice would otherwise create an
    // entry for it from a partial set of properties.
    if (devices_.count(path)) updateDevice(path, changed, false);
  } else if (name == kAdapter && path == adapter_) {
    updateAdapter(path, changed);
  }
  g_variant_unref(changed);
}

void BlueZBackend::updateAdapter(const std::string&, GVariant* properties) {
  KS_ASSERT_ON(*bus_);
  auto powered = flag(properties, "Powered");
  // Changes of other properties leave the state alone. Only while it is unknown does the last
  // known power setting fill in, which is off until a Powered value has been seen.
  if (!powered) {
    if (state() == BLEManagerState::unknown)
      setState(adapterPowered_ ? BLEManagerState::poweredOn : BLEManagerState::poweredOff);
    return;
  }
  adapterPowered_ = *powered;
  if (!adapterPowered_) {
    // As on the phone: the scan and every connection end without events of their own.
    discoveryEnded();
    // With connected_ emptied here, the Connected=false changes that may follow find nothing to
    // end, and ended reports no disconnection for them.
    connected_.clear();
    connecting_.clear();
    disconnecting_.clear();
    notifying_.clear();
    discoveries_.clear();
  }
  setState(adapterPowered_ ? BLEManagerState::poweredOn : BLEManagerState::poweredOff);
}

// Merges a full or partial set of properties into the entry: what is absent or empty keeps its old
// value. The connection flags are handled before the report at the end, so a device that has just
// disconnected can be reported to a running scan again.
void BlueZBackend::updateDevice(const std::string& path, GVariant* p, bool added) {
  KS_ASSERT_ON(*bus_);
  Device& d = devices_[path];
  if (auto v = text(p, "Address"); !v.empty()) d.address = v;
  if (auto v = text(p, "Name"); !v.empty()) d.name = v;
  if (auto v = text(p, "Alias"); !v.empty()) d.alias = v;
  if (GVariant* uuids = g_variant_lookup_value(p, "UUIDs", G_VARIANT_TYPE_STRING_ARRAY)) {
    // The property holds the complete list, so it replaces the old one. UUIDs without a short form
    // are left out and cannot match a scan filter.
    d.uuids.clear();
    GVariantIter iter;
    g_variant_iter_init(&iter, uuids);
    const gchar* u = nullptr;
    while (g_variant_iter_next(&iter, "&s", &u))
      if (auto s = shortUUID(u)) d.uuids.push_back(*s);
    g_variant_unref(uuids);
  }
  gint16 rssi = 0;
  // Type "n" is a 16-bit integer, so the local has to be a gint16. A change that carries an RSSI
  // counts as the device being heard again.
  const bool heard = g_variant_lookup(p, "RSSI", "n", &rssi);
  if (heard) d.rssi = rssi;
  if (auto resolved = flag(p, "ServicesResolved")) {
    d.servicesResolved = *resolved;
    // Requests that waited for the services to be resolved are answered now.
    if (*resolved) answerDiscovery(path);
  }
  if (auto connected = flag(p, "Connected")) {
    // Connected=true does not add the device to connected_; that set holds the devices whose
    // Connect was answered here. A link opened by another program is therefore no connection for
    // the central.
    d.connected = *connected;
    if (!*connected) {
      // The next connection then waits for its own resolution and does not answer from the
      // previous one.
      d.servicesResolved = false;
      // Read before ended removes the mark. A disconnect that was asked for ends without an error,
      // any other with the timeout error.
      const bool asked = disconnecting_.count(path) > 0;
      ended(path, asked ? OptError() : bluezError(6, "The connection has timed out unexpectedly."));
    }
  }
  // A newly added device is a first sighting; an RSSI change of a known one is a repeat, which
  // gets through after the first report only when duplicates are allowed.
  if (added || heard) report(path, !added);
}

// The exchange stores the new state and returns the old one in one step. Equal values end here, so
// the sink hears a state once however often the same power setting is announced.
void BlueZBackend::setState(BLEManagerState state) {
  KS_ASSERT_ON(*bus_);
  if (state_.exchange(static_cast<int>(state)) == static_cast<int>(state)) return;
  if (auto s = sink()) s->backendDidUpdateState(state);
}

void BlueZBackend::report(const std::string& path, bool again) {
  KS_ASSERT_ON(*bus_);
  if (!scanning_ || state() != BLEManagerState::poweredOn) return;
  auto it = devices_.find(path);
  // A device without an RSSI is one BlueZ knows but has not heard; it is held back until a signal
  // strength arrives. Connected devices are not reported as discoveries.
  if (it == devices_.end() || connected_.count(path) || !it->second.rssi || it->second.address.empty()) return;
  const Device& d = it->second;
  // One common UUID is enough: a filter of 180D passes a device that lists 180F and 180D. An empty
  // filter passes every device.
  if (!scanServices_.empty() && std::none_of(scanServices_.begin(), scanServices_.end(), [&](BLEUUID u) {
        return std::find(d.uuids.begin(), d.uuids.end(), u) != d.uuids.end();
      }))
    return;
  // Without duplicates, a device's first report enters it here and its later RSSI changes stop at
  // this line. With them, each change passes, but the re-listing done by scan and syncDiscovery,
  // which passes again as false, still does not repeat it.
  if (reported_.count(path) && !(again && allowDuplicates_)) return;
  reported_.insert(path);
  BLEAdvertisement ad;
  ad.identifier = d.address;
  // The alias comes first for the name, while the local name entry below is filled from Name
  // alone. A device without Name shows its alias here and has no such entry.
  ad.name = d.alias.empty() ? d.name : d.alias;
  ad.rssi = *d.rssi;
  if (!d.name.empty()) ad.advertisementData[kBLEAdvertisementLocalNameKey] = d.name;
  if (!d.uuids.empty()) {
    Value uuids = Value::array();
    for (auto u : d.uuids) uuids.push_back(u.string());
    ad.advertisementData[kBLEAdvertisementServiceUUIDsKey] = std::move(uuids);
  }
  if (auto s = sink()) s->backendDidDiscover(ad);
}

// The one place where a connection ends. It drops the device's notifications, fails its waiting
// service discoveries and reports the disconnection, in that order.
void BlueZBackend::ended(const std::string& path, const OptError& error) {
  KS_ASSERT_ON(*bus_);
  disconnecting_.erase(path);
  for (auto it = notifying_.begin(); it != notifying_.end();) {
    auto c = characteristics_.find(*it);
    auto s = c == characteristics_.end() ? services_.end() : services_.find(c->second.service);
    // Besides this device's entries, those whose characteristic or service is no longer known go
    // too, as their device cannot be told any more.
    it = s == services_.end() || s->second.device == path ? notifying_.erase(it) : std::next(it);
  }
  if (auto pending = discoveries_.find(path); pending != discoveries_.end()) {
    // Taken out of the map before the sink is called, so the timers of these requests find nothing
    // left to fail. The loop gives one failure for each request.
    auto waiting = std::move(pending->second);
    discoveries_.erase(pending);
    auto d = devices_.find(path);
    if (auto s = sink(); s && d != devices_.end())
      for (size_t i = 0; i < waiting.size(); ++i)
        s->backendDidDiscoverServices(d->second.address, {}, bluezError(7, "The peripheral disconnected."));
  }
  // Makes a second call harmless: after a cancel, both the Connected=false change and the answer
  // to Disconnect lead here. The first removes the path and reports; the second finds nothing to
  // erase and stops.
  if (!connected_.erase(path)) return;
  auto d = devices_.find(path);
  if (auto s = sink(); s && d != devices_.end()) s->backendDidDisconnect(d->second.address, error);
}

// Finds the path by comparing addresses over the known devices; an unknown identifier gives an
// empty path, which callers treat as not available.
std::string BlueZBackend::devicePath(const std::string& identifier) const {
  for (const auto& [path, d] : devices_)
    if (d.address == identifier) return path;
  return {};
}

// A characteristic UUID can occur under several services and devices, so the owning service has to
// match in both UUID and device. The first match is taken, and empty means none.
std::string BlueZBackend::characteristicPath(const std::string& identifier, BLEUUID service,
                                             BLEUUID characteristic) const {
  const std::string device = devicePath(identifier);
  if (device.empty()) return {};
  for (const auto& [path, c] : characteristics_) {
    if (c.uuid != characteristic) continue;
    auto s = services_.find(c.service);
    if (s != services_.end() && s->second.device == device && s->second.uuid == service) return path;
  }
  return {};
}

// --- requests --------------------------------------------------------------

void BlueZBackend::scan(const std::vector<BLEUUID>& services, bool allowDuplicates) {
  later([services, allowDuplicates](BlueZBackend& self) {
    // A scan asked for while the radio is off is dropped and not remembered; it has to be asked
    // again after power returns.
    if (self.adapter_.empty() || self.state() != BLEManagerState::poweredOn) return;
    self.scanServices_ = services;
    self.allowDuplicates_ = allowDuplicates;
    // Forgets what earlier scans reported, so that this one reports devices in range anew.
    self.reported_.clear();
    self.scanning_ = true;
    GVariantBuilder filter;
    g_variant_builder_init(&filter, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
    g_variant_builder_add(&filter, "{sv}", "DuplicateData", g_variant_new_boolean(allowDuplicates));
    // Sent before discovery is started below. g_variant_new consumes the builder, and without a
    // callback a refused filter does not stop the scan.
    self.bus_->call(kBlueZ, self.adapter_, kAdapter, "SetDiscoveryFilter", g_variant_new("(a{sv})", &filter),
                    kCallTimeoutMs, nullptr);
    // Those BlueZ heard lately are in range now.
    if (self.discovery_ == Discovery::on)
      for (const auto& [path, d] : self.devices_) self.report(path, false);
    else self.syncDiscovery();
  });
}

void BlueZBackend::stopScan() {
  later([](BlueZBackend& self) {
    // Takes effect for reports at once, as report tests this flag, even if BlueZ keeps discovering
    // until the stop is done.
    self.scanning_ = false;
    self.syncDiscovery();
  });
}

// Brings BlueZ's discovery to what the central wants, one request at a time;
// the answer to a request in flight calls this again.
void BlueZBackend::syncDiscovery() {
  KS_ASSERT_ON(*bus_);
  // With a request in flight only the wish in scanning_ changes. If a scan is stopped while
  // StartDiscovery is pending, this returns; the answer sets the state to on and calls again, and
  // StopDiscovery goes out then.
  if (adapter_.empty() || discovery_ == Discovery::starting || discovery_ == Discovery::stopping) return;
  const bool start = scanning_ && discovery_ == Discovery::off;
  // Two cases go on: wanted and off starts, unwanted and on stops. In the other two, discovery
  // already is as wanted.
  if (!start && (scanning_ || discovery_ == Discovery::off)) return;
  discovery_ = start ? Discovery::starting : Discovery::stopping;
  std::weak_ptr<BlueZBackend> weak = weak_from_this();
  bus_->call(kBlueZ, adapter_, kAdapter, start ? "StartDiscovery" : "StopDiscovery", nullptr, kCallTimeoutMs,
             [weak, start, epoch = discoveryEpoch_](GVariant*, const GError* error) {
               auto me = weak.lock();
               // An answer from before discovery was ended by BlueZ is stale; taken as valid, it
               // could mark discovery as on for an adapter that has been switched off.
               if (!me || epoch != me->discoveryEpoch_) return;
               if (start && error)
                 std::fprintf(stderr, "kit: BlueZ refused to scan (%s)\n", DBusConnection::describe(error).c_str());
               // A stop counts as done even when BlueZ answers with an error, so discovery can be
               // started again.
               me->discovery_ = start && !error ? Discovery::on : Discovery::off;
               // Those BlueZ heard lately are in range now; a refused start
               // is asked again by the next scan, not in a loop.
               if (start && me->scanning_)
                 for (const auto& [path, d] : me->devices_) me->report(path, false);
               // After a stop this picks up a scan that was asked for while the stop was pending.
               if (!start || !error) me->syncDiscovery();
             });
}

// BlueZ ended discovery itself (adapter off, gone, or the daemon left).
void BlueZBackend::discoveryEnded() {
  // Cleared so that discovery does not resume by itself when the radio comes back; the central has
  // to scan again.
  scanning_ = false;
  discovery_ = Discovery::off;
  // Makes the answer to a request still in flight recognisable as out of date.
  ++discoveryEpoch_;
}

void BlueZBackend::connect(const std::string& peripheral) {
  later([peripheral](BlueZBackend& self) {
    const std::string path = self.devicePath(peripheral);
    auto s = self.sink();
    // Needs a device already in the map, since Connect is sent to an object path. A radio that is
    // off gives the same failure.
    if (path.empty() || self.state() != BLEManagerState::poweredOn) {
      if (s) s->backendDidFailToConnect(peripheral, bluezError(1, "The specified device is unknown."));
      return;
    }
    // One Connect per device: an instrument heard again while connecting
    // (or connected) is asked nothing more.
    if (self.connected_.count(path) || !self.connecting_.insert(path).second) return;
    std::weak_ptr<BlueZBackend> weak = self.weak_from_this();
    self.bus_->call(kBlueZ, path, kDevice, "Connect", nullptr, self.connectTimeoutMs_,
                    [weak, path, peripheral](GVariant* reply, const GError* error) {
                      auto me = weak.lock();
                      if (!me) return;
                      // Done before looking at the outcome, so that after a failure the next
                      // connect is sent and not taken for a repeat.
                      me->connecting_.erase(path);
                      auto out = me->sink();
                      if (!reply) {
                        // A Connect that timed out may still go on in BlueZ and connect the
                        // device later, unused: it is called off.
                        if (timedOut(error))
                          me->bus_->call(kBlueZ, path, kDevice, "Disconnect", nullptr, kCallTimeoutMs, nullptr);
                        if (out) out->backendDidFailToConnect(peripheral, bluezError(10, "Failed to connect.", error));
                        return;
                      }
                      // If the path is in the set already, the connection has been reported and no
                      // second event follows.
                      if (!me->connected_.insert(path).second) return;
                      if (out) out->backendDidConnect(peripheral);
                    });
  });
}

void BlueZBackend::cancelConnection(const std::string& peripheral) {
  later([peripheral](BlueZBackend& self) {
    const std::string path = self.devicePath(peripheral);
    // One Disconnect per device: asked already, or neither connected nor
    // connecting, it is asked nothing.
    if (path.empty() || (!self.connected_.count(path) && !self.connecting_.count(path))) return;
    // The mark also tells updateDevice and endAllConnections that this end was asked for and
    // carries no error.
    if (!self.disconnecting_.insert(path).second) return;
    std::weak_ptr<BlueZBackend> weak = self.weak_from_this();
    // For a device that is only connecting, ended clears the mark but reports no disconnection;
    // what the central hears comes from the answer to its pending Connect.
    self.bus_->call(kBlueZ, path, kDevice, "Disconnect", nullptr, kCallTimeoutMs,
                    [weak, path](GVariant*, const GError*) {
                      // Whatever BlueZ answers, the central is done with it.
                      if (auto me = weak.lock()) me->ended(path, std::nullopt);
                    });
  });
}

void BlueZBackend::discoverServices(const std::string& peripheral,
                                    const std::optional<std::vector<BLEUUID>>& services) {
  later([peripheral, services](BlueZBackend& self) {
    const std::string path = self.devicePath(peripheral);
    auto d = self.devices_.find(path);
    // An unknown peripheral has an empty path, which is not in the map, so it fails here together
    // with one that is not connected.
    if (d == self.devices_.end() || !self.connected_.count(path)) {
      if (auto s = self.sink())
        s->backendDidDiscoverServices(peripheral, {}, bluezError(7, "The peripheral is not connected."));
      return;
    }
    // Lets the timer below find exactly its own request. With tickets 4 and 5 waiting on one
    // device, the timer of 4 fails only 4, and 5 keeps its full time.
    const uint64_t ticket = self.nextTicket_++;
    self.discoveries_[path].push_back({ticket, services});
    // BlueZ has the services already, so the request queued just above is answered at once and
    // needs no timer.
    if (d->second.servicesResolved) {
      self.answerDiscovery(path);
      return;
    }
    std::weak_ptr<BlueZBackend> weak = self.weak_from_this();
    self.bus_->postAfter(kResolveTimeoutMs, [weak, path, ticket, peripheral] {
      auto me = weak.lock();
      if (!me) return;
      auto& waiting = me->discoveries_[path];
      auto it =
          std::find_if(waiting.begin(), waiting.end(), [&](const PendingDiscovery& p) { return p.ticket == ticket; });
      // Answered, or failed by a disconnection, before the time was up.
      if (it == waiting.end()) return;
      waiting.erase(it);
      if (auto s = me->sink())
        s->backendDidDiscoverServices(peripheral, {}, bluezError(13, "The services were not resolved in time."));
    });
  });
}

void BlueZBackend::answerDiscovery(const std::string& path) {
  KS_ASSERT_ON(*bus_);
  auto pending = discoveries_.find(path);
  if (pending == discoveries_.end()) return;
  // The queue is emptied before the answers go out, so each request is answered once, and their
  // timers find nothing later.
  auto waiting = std::move(pending->second);
  discoveries_.erase(pending);
  auto d = devices_.find(path);
  auto s = sink();
  if (!s || d == devices_.end()) return;
  for (const auto& request : waiting) {
    std::vector<BLEUUID> found;
    for (const auto& [servicePath, service] : services_) {
      if (service.device != path) continue;
      // Wanted services the device does not have are just missing from the list; that is no error.
      if (request.services &&
          std::find(request.services->begin(), request.services->end(), service.uuid) == request.services->end())
        continue;
      // Several services with the same UUID are reported once, as the central names them by UUID;
      // discoverCharacteristics gathers the characteristics of them all.
      if (std::find(found.begin(), found.end(), service.uuid) == found.end()) found.push_back(service.uuid);
    }
    s->backendDidDiscoverServices(d->second.address, found, std::nullopt);
  }
}

void BlueZBackend::discoverCharacteristics(const std::string& peripheral, BLEUUID service,
                                           const std::optional<std::vector<BLEUUID>>& wanted) {
  // Answered from the maps without a call to BlueZ.
  later([peripheral, service, wanted](BlueZBackend& self) {
    const std::string device = self.devicePath(peripheral);
    std::vector<BLECharacteristicInfo> found;
    bool known = false;
    for (const auto& [servicePath, s] : self.services_) {
      if (s.device != device || s.uuid != service) continue;
      // The loop goes on after a match, to collect from further services with the same UUID. A
      // known service with no wanted characteristic gives an empty list and no error.
      known = true;
      for (const auto& [path, c] : self.characteristics_)
        if (c.service == servicePath && (!wanted || std::find(wanted->begin(), wanted->end(), c.uuid) != wanted->end()))
          found.push_back({c.uuid, c.properties});
    }
    OptError error;
    if (!known || !self.connected_.count(device)) error = bluezError(7, "The service is not available.");
    if (auto s = self.sink()) s->backendDidDiscoverCharacteristics(peripheral, service, found, error);
  });
}

void BlueZBackend::setNotify(const std::string& peripheral, BLEUUID service, BLEUUID characteristic, bool enabled) {
  later([=](BlueZBackend& self) {
    const std::string path = self.characteristicPath(peripheral, service, characteristic);
    // The device has to be connected as well, because BlueZ may keep a device's objects after the
    // link is gone.
    if (path.empty() || !self.connected_.count(self.devicePath(peripheral))) {
      if (auto s = self.sink())
        s->backendDidUpdateNotificationState(peripheral, service, characteristic, false,
                                             bluezError(8, "The characteristic is not available."));
      return;
    }
    // Notifications that arrive before BlueZ answers are already wanted.
    if (enabled) {
      // propertiesChanged forwards values only for paths in this set.
      self.notifying_.insert(path);
    } else if (!self.notifying_.erase(path)) {
      // Stopped already: one StopNotify per characteristic, and the same report.
      if (auto s = self.sink()) s->backendDidUpdateNotificationState(peripheral, service, characteristic, false, {});
      return;
    }
    std::weak_ptr<BlueZBackend> weak = self.weak_from_this();
    self.bus_->call(kBlueZ, path, kGattCharacteristic, enabled ? "StartNotify" : "StopNotify", nullptr, kCallTimeoutMs,
                    [=](GVariant* reply, const GError* error) {
                      auto me = weak.lock();
                      if (!me) return;
                      OptError failure;
                      // Only a failed start is an error, and it takes back the early entry in the
                      // set. A failed StopNotify is reported as stopped: the path has left the set
                      // already, so its values are no longer passed on.
                      if (!reply && enabled) {
                        me->notifying_.erase(path);
                        failure = bluezError(9, "Notifications could not be started.", error);
                      }
                      if (auto s = me->sink())
                        s->backendDidUpdateNotificationState(peripheral, service, characteristic, enabled && !failure,
                                                             failure);
                    });
  });
}

void BlueZBackend::readValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic) {
  // The result arrives as backendDidUpdateValue, the same event a notification uses; the central
  // cannot tell the two apart by the event itself.
  later([=](BlueZBackend& self) {
    const std::string path = self.characteristicPath(peripheral, service, characteristic);
    if (path.empty()) {
      if (auto s = self.sink())
        s->backendDidUpdateValue(peripheral, service, characteristic, {},
                                 bluezError(8, "The characteristic is not available."));
      return;
    }
    // ReadValue takes an options dictionary in its signature, so an empty one is sent.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    std::weak_ptr<BlueZBackend> weak = self.weak_from_this();
    self.bus_->call(kBlueZ, path, kGattCharacteristic, "ReadValue", g_variant_new("(a{sv})", &options), kCallTimeoutMs,
                    [=](GVariant* reply, const GError* error) {
                      auto me = weak.lock();
                      auto s = me ? me->sink() : nullptr;
                      if (!s) return;
                      // An answer of another type is treated as a failed read, before its child is
                      // taken as a byte array.
                      if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(ay)"))) {
                        s->backendDidUpdateValue(peripheral, service, characteristic, {},
                                                 bluezError(11, "The value could not be read.", error));
                        return;
                      }
                      GVariant* value = g_variant_get_child_value(reply, 0);
                      s->backendDidUpdateValue(peripheral, service, characteristic, valueBytes(value), std::nullopt);
                      g_variant_unref(value);
                    });
  });
}

void BlueZBackend::writeValue(const std::string& peripheral, BLEUUID service, BLEUUID characteristic,
                              const Bytes& value, BLEWriteType type) {
  later([=](BlueZBackend& self) {
    // Decides both the kind of write BlueZ makes and whether the sink hears of the outcome. A
    // write without response reports nothing, not even that the characteristic is missing.
    const bool answered = type == BLEWriteType::withResponse;
    const std::string path = self.characteristicPath(peripheral, service, characteristic);
    if (path.empty()) {
      if (auto s = self.sink(); s && answered)
        s->backendDidWriteValue(peripheral, service, characteristic,
                                bluezError(8, "The characteristic is not available."));
      return;
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // BlueZ's names for the two kinds: a request is acknowledged by the peripheral, a command is
    // not.
    g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string(answered ? "request" : "command"));
    std::weak_ptr<BlueZBackend> weak = self.weak_from_this();
    self.bus_->call(
        kBlueZ, path, kGattCharacteristic, "WriteValue", g_variant_new("(@aya{sv})", byteArray(value), &options),
        kCallTimeoutMs, [=](GVariant* reply, const GError* error) {
          // BlueZ replies to the D-Bus call for a command too; that reply is ignored, since no
          // event is owed for it.
          if (!answered) return;
          auto me = weak.lock();
          if (auto s = me ? me->sink() : nullptr)
            s->backendDidWriteValue(peripheral, service, characteristic,
                                    reply ? OptError() : bluezError(12, "The value could not be written.", error));
        });
  });
}

}  // namespace kit
