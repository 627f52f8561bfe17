/*
 * Shows and withdraws notifications by calling the desktop's service over D-Bus. The public
 * methods only post work to the bus thread, where the bookkeeping is used, so it needs no lock. A
 * notification starts under a ticket of our own in pending_ and moves to shown_ once the service
 * answers with its id. One withdrawn before that answer is marked by ticket and closed when the id
 * arrives. One that found no service waits in undelivered_ until the name gets an owner.
 */
#include "kit/devices/notifications/desktop_notifications.h"

#include <gio/gio.h>

#include <cstdio>

#include "kit/devices/dbus/dbus_connection.h"
#include "kit/runtime/thread_check.h"

namespace kit {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Bounds CloseNotification only; Notify is sent with no limit.
constexpr int kTimeoutMs = 5000;

// The call did not reach a program serving the name (none runs, or the one
// started for it failed or went away): worth sending again once one appears.
bool unreachable(const GError* error) {
  // Codes have a meaning only within their domain, so another domain's equal number must not
  // match. An error outside the list below gives false, and that notification is dropped instead
  // of being sent again.
  if (!error || error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
    default: return false;
  }
}

}  // namespace

// The handlers need a weak pointer to a shared owner, which does not exist inside the constructor,
// so the subscriptions are set up here. An object built by the constructor alone hears neither
// closings nor a returning service.
std::shared_ptr<DesktopNotifications> DesktopNotifications::make(std::shared_ptr<DBusConnection> bus,
                                                                 std::string applicationName, unsigned slowAfterMs) {
  auto self = std::make_shared<DesktopNotifications>(std::move(bus), std::move(applicationName), slowAfterMs);
  std::weak_ptr<DesktopNotifications> weak = self;
  self->bus_->post([weak] {
    auto me = weak.lock();
    if (!me) return;
    // The service closed one itself (expired, dismissed): no longer ours to withdraw.
    me->closedSubscription_ =
        me->bus_->subscribe(kService, kService, "NotificationClosed", kPath,
                            [weak](const std::string&, const std::string&, const std::string&, GVariant* parameters) {
                              auto me = weak.lock();
                              // g_variant_get needs a value of exactly the type its format names,
                              // so a signal of another shape is ignored.
                              if (!me || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
                              uint32_t id = 0, reason = 0;
                              g_variant_get(parameters, "(uu)", &id, &reason);
                              // shown_ is ordered by identifier key, so finding an id takes a walk
                              // over the whole map.
                              for (auto it = me->shown_.begin(); it != me->shown_.end();)
                                it = it->second == id ? me->shown_.erase(it) : std::next(it);
                            });
    // A service that appears (started later, or restarted) gets what it missed.
    me->nameWatch_ = me->bus_->watchName(kService, [weak](const std::string& owner) {
      auto me = weak.lock();
      // An empty owner means the name was lost, and there is nobody to send to.
      if (!me || owner.empty()) return;
      // The list is emptied before resending, so those that fail again gather in a fresh one and
      // wait for the next owner.
      auto missed = std::move(me->undelivered_);
      me->undelivered_.clear();
      for (const auto& notification : missed) me->notify(notification);
    });
  });
  return self;
}

DesktopNotifications::DesktopNotifications(std::shared_ptr<DBusConnection> bus, std::string applicationName,
                                           unsigned slowAfterMs)
    : bus_(std::move(bus)), applicationName_(std::move(applicationName)), slowAfterMs_(slowAfterMs) {}

DesktopNotifications::~DesktopNotifications() {
  // The subscription's handler holds only a weak pointer; dropping it later is harmless.
  auto bus = bus_;
  // The ids and the bus are copied because the posted job may run after this object is gone.
  unsigned id = closedSubscription_, watch = nameWatch_;
  bus->post([bus, id, watch] {
    bus->unsubscribe(id);
    bus->unwatchName(watch);
  });
}

void DesktopNotifications::present(const LocalNotification& notification) {
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  // The job takes its own copy, as the caller's reference may end before the bus thread gets to
  // it.
  bus_->post([weak, notification] {
    if (auto me = weak.lock()) me->notify(notification);
  });
}

void DesktopNotifications::notify(const LocalNotification& notification) {
  KS_ASSERT_ON(*bus_);
  const uint64_t ticket = nextTicket_++;
  // Recorded before the call goes out, so that a withdraw arriving before the answer finds the
  // ticket.
  pending_[ticket] = notification;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (notification.soundName)
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(notification.soundName->c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // With a detail the alert text is the summary and the detail the body;
  // otherwise the application's name heads the alert text.
  const bool detailed = notification.alertDetail && !notification.alertDetail->empty();
  const std::string& summary = detailed ? notification.alertBody : applicationName_;
  const std::string& body = detailed ? *notification.alertDetail : notification.alertBody;
  // g_variant_new ends both builders, so they need no cleanup. The 0 asks to replace no earlier
  // notification: two with the same key stand side by side, which is why shown_ is a multimap.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", applicationName_.c_str(), 0u, "", summary.c_str(),
                                       body.c_str(), &actions, &hints, -1);
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  // No bound on the call itself: an answer that comes late still says which
  // id to withdraw. A slow service is only named.
  bus_->call(kService, kPath, kService, "Notify", parameters, G_MAXINT,
             [weak, ticket](GVariant* reply, const GError* error) {
               auto me = weak.lock();
               if (!me) return;
               if (!reply) {
                 auto it = me->pending_.find(ticket);
                 // The mark is erased whatever the outcome, since this ticket gets no further
                 // answer. A withdrawn notification must not be queued again, or it would appear
                 // after its cancellation once the service starts.
                 const bool withdrawn = me->withdrawnPending_.erase(ticket) > 0;
                 if (it != me->pending_.end()) {
                   if (!withdrawn && unreachable(error) &&
                       me->undelivered_.size() < LocalNotificationScheduler::kMaximumScheduled)
                     me->undelivered_.push_back(std::move(it->second));
                   me->pending_.erase(it);
                 }
                 me->failed(DBusConnection::describe(error));
                 return;
               }
               uint32_t id = 0;
               g_variant_get(reply, "(u)", &id);
               me->shown(ticket, id);
             });
  // A ticket still pending here means its own call is unanswered, since tickets are not reused.
  // With 5000 ms, an answer after 4 seconds has removed it; one after 7 seconds is named late at
  // 5, yet its id is still recorded at 7.
  bus_->postAfter(slowAfterMs_, [weak, ticket, slowAfterMs = slowAfterMs_] {
    auto me = weak.lock();
    if (me && me->pending_.count(ticket)) me->failed("no answer after " + std::to_string(slowAfterMs) + " ms");
  });
}

void DesktopNotifications::shown(uint64_t ticket, uint32_t id) {
  KS_ASSERT_ON(*bus_);
  auto it = pending_.find(ticket);
  // erase returns how many marks it removed, so this both tests for a cancellation and clears it.
  if (withdrawnPending_.erase(ticket)) {
    // Cancelled while the service was still answering.
    if (it != pending_.end()) pending_.erase(it);
    close(id);
    return;
  }
  if (it == pending_.end()) return;
  // Without a key nothing will withdraw it.
  if (it->second.identifierKey) shown_.emplace(*it->second.identifierKey, id);
  pending_.erase(it);
}

// One key may be in three places at once. With ticket 3 pending and id 12 on screen under the same
// key, ticket 3 is marked for closing on its answer and id 12 is closed now; copies waiting for a
// service are simply dropped.
void DesktopNotifications::withdraw(const std::string& identifierKey) {
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  bus_->post([weak, identifierKey] {
    auto me = weak.lock();
    if (!me) return;
    // Marked entries stay in pending_, because the answer that brings the id is still to come. A
    // notification without a key never equals the given one.
    for (const auto& [ticket, notification] : me->pending_)
      if (notification.identifierKey == identifierKey) me->withdrawnPending_.insert(ticket);
    std::erase_if(me->undelivered_, [&](const LocalNotification& n) { return n.identifierKey == identifierKey; });
    auto [first, last] = me->shown_.equal_range(identifierKey);
    std::vector<uint32_t> ids;
    for (auto it = first; it != last; ++it) ids.push_back(it->second);
    // Forgotten before the close calls, so the service's own NotificationClosed signals find
    // nothing left to remove.
    me->shown_.erase(first, last);
    for (uint32_t id : ids) me->close(id);
  });
}

void DesktopNotifications::withdrawAll() {
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  bus_->post([weak] {
    auto me = weak.lock();
    if (!me) return;
    // Unlike withdraw, this marks unanswered notifications without a key as well.
    for (const auto& [ticket, notification] : me->pending_) me->withdrawnPending_.insert(ticket);
    me->undelivered_.clear();
    auto shown = std::move(me->shown_);
    me->shown_.clear();
    for (const auto& [key, id] : shown) me->close(id);
  });
}

// The id is no longer in shown_ by the time this is called, so a failed close is only reported and
// not tried again.
void DesktopNotifications::close(uint32_t id) {
  KS_ASSERT_ON(*bus_);
  std::weak_ptr<DesktopNotifications> weak = weak_from_this();
  bus_->call(kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id), kTimeoutMs,
             [weak](GVariant* reply, const GError* error) {
               if (auto me = weak.lock(); me && !reply) me->failed(DBusConnection::describe(error));
             });
}

void DesktopNotifications::failed(const std::string& reason) {
  KS_ASSERT_ON(*bus_);
  // The flag is never reset, so one object writes a single line however many calls fail.
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "kit: the desktop's notification service: %s\n", reason.c_str());
}

}  // namespace kit
