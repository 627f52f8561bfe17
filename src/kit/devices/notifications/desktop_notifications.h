#pragma once
// Local notifications shown through the desktop's notification service
// (org.freedesktop.Notifications on the session bus): the application's name
// as the summary and the alert text as the body, or, for a notification with
// a detail, the alert text as the summary and the detail as the body; the
// sound name as the "sound-name" hint. Those shown are remembered by identifier key so that
// cancelling withdraws them, also when the service answers late. The bus may
// start the service on the first call; one that cannot be reached gets the
// notifications it missed once it appears on the bus. A service that fails
// or is slow to answer is named once on standard error; the scheduler's
// handler still gets every notification.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/devices/notifications/local_notification_scheduler.h"

namespace kit {

class DBusConnection;

class DesktopNotifications final : public LocalNotificationPresenter,
                                   public std::enable_shared_from_this<DesktopNotifications> {
 public:
  // `slowAfterMs`: how long an answer may take before it is named as late.
  static std::shared_ptr<DesktopNotifications> make(std::shared_ptr<DBusConnection> bus, std::string applicationName,
                                                    unsigned slowAfterMs = 5000);
  DesktopNotifications(std::shared_ptr<DBusConnection> bus, std::string applicationName, unsigned slowAfterMs);
  ~DesktopNotifications() override;

  void present(const LocalNotification& notification) override;
  void withdraw(const std::string& identifierKey) override;
  void withdrawAll() override;

 private:
  // On the bus thread only.
  void notify(const LocalNotification& notification);
  void shown(uint64_t ticket, uint32_t id);
  void close(uint32_t id);
  void failed(const std::string& reason);

  std::shared_ptr<DBusConnection> bus_;
  const std::string applicationName_;
  const unsigned slowAfterMs_;
  uint64_t nextTicket_ = 1;  // bus thread
  // Each Notify still unanswered, and the key of each notification shown.
  std::map<uint64_t, LocalNotification> pending_;
  std::set<uint64_t> withdrawnPending_;
  std::multimap<std::string, uint32_t> shown_;
  // Not delivered while nobody served the name: sent again once somebody does.
  std::vector<LocalNotification> undelivered_;
  unsigned closedSubscription_ = 0, nameWatch_ = 0;
  bool reported_ = false;
};

}  // namespace kit
