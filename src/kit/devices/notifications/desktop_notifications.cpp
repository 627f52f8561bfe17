#include "kit/devices/notifications/desktop_notifications.h"

#include <gio/gio.h>

#include <cstdio>

#include "kit/devices/dbus/dbus_connection.h"

namespace kit {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;

}  // namespace

std::shared_ptr<DesktopNotifications> DesktopNotifications::make(std::shared_ptr<DBusConnection> bus,
                                                                 std::string applicationName) {
  auto self = std::make_shared<DesktopNotifications>(std::move(bus), std::move(applicationName));
  std::weak_ptr<DesktopNotifications> weak = self;
  self->bus_->post([weak] {
    auto me = weak.lock();
    if (!me) return;
    // The service closed one itself (expired, dismissed): no longer ours to withdraw.
    me->closedSubscription_ =
        me->bus_->subscribe(kService, kService, "NotificationClosed", kPath,
                            [weak](const std::string&, const std::string&, const std::string&, GVariant* parameters) {
                              auto me = weak.lock();
                              if (!me || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
                              uint32_t id = 0, reason = 0;
                              g_variant_get(parameters, "(uu)", &id, &reason);
                              for (auto it = me->shown_.begin(); it != me->shown_.end();)
                                it = it->second == id ? me->shown_.erase(it) : std::next(it);
                            });
  });
  return self;
}

DesktopNotifications::DesktopNotifications(std::shared_ptr<DBusConnection> bus, std::string applicationName)
    : bus_(std::move(bus)), applicationName_(std::move(applicationName)) {}

DesktopNotifications::~DesktopNotifications() {
  // The subscription's handler holds only a weak pointer; dropping it later is harmless.
  auto bus = bus_;
  unsigned id = closedSubscription_;
  bus->post([bus, id] { bus->unsubscribe(id); });
}

void DesktopNotifications::present(const LocalNotification& notification) {
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  bus_->post([weak, notification] {
    auto me = weak.lock();
    if (!me) return;
    const uint64_t ticket = me->nextTicket_++;
    if (notification.identifierKey) me->pending_[ticket] = *notification.identifierKey;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (notification.soundName)
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(notification.soundName->c_str()));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", me->applicationName_.c_str(), 0u, "", me->applicationName_.c_str(),
                      notification.alertBody.c_str(), &actions, &hints, -1);
    me->bus_->call(kService, kPath, kService, "Notify", parameters, kTimeoutMs,
                   [weak, ticket](GVariant* reply, const GError* error) {
                     auto me = weak.lock();
                     if (!me) return;
                     if (!reply) {
                       me->pending_.erase(ticket);
                       me->withdrawnPending_.erase(ticket);
                       me->failed(DBusConnection::describe(error));
                       return;
                     }
                     uint32_t id = 0;
                     g_variant_get(reply, "(u)", &id);
                     me->shown(ticket, id);
                   });
  });
}

void DesktopNotifications::shown(uint64_t ticket, uint32_t id) {
  auto it = pending_.find(ticket);
  if (withdrawnPending_.erase(ticket)) {
    // Cancelled while the service was still answering.
    if (it != pending_.end()) pending_.erase(it);
    close(id);
    return;
  }
  if (it == pending_.end()) return;  // no key: nothing will withdraw it
  shown_.emplace(it->second, id);
  pending_.erase(it);
}

void DesktopNotifications::withdraw(const std::string& identifierKey) {
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  bus_->post([weak, identifierKey] {
    auto me = weak.lock();
    if (!me) return;
    for (const auto& [ticket, key] : me->pending_)
      if (key == identifierKey) me->withdrawnPending_.insert(ticket);
    auto [first, last] = me->shown_.equal_range(identifierKey);
    std::vector<uint32_t> ids;
    for (auto it = first; it != last; ++it) ids.push_back(it->second);
    me->shown_.erase(first, last);
    for (uint32_t id : ids) me->close(id);
  });
}

void DesktopNotifications::withdrawAll() {
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  bus_->post([weak] {
    auto me = weak.lock();
    if (!me) return;
    for (const auto& [ticket, key] : me->pending_) me->withdrawnPending_.insert(ticket);
    auto shown = std::move(me->shown_);
    me->shown_.clear();
    for (const auto& [key, id] : shown) me->close(id);
  });
}

void DesktopNotifications::close(uint32_t id) {
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  bus_->call(kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id), kTimeoutMs,
             [weak](GVariant* reply, const GError* error) {
               if (auto me = weak.lock(); me && !reply) me->failed(DBusConnection::describe(error));
             });
}

void DesktopNotifications::failed(const std::string& reason) {
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "kit: the desktop's notification service did not answer (%s)\n", reason.c_str());
}

}  // namespace kit
