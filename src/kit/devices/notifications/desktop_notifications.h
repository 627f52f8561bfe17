#pragma once
// Local notifications shown through the desktop's notification service
// (org.freedesktop.Notifications on the session bus): the application's name
// as the summary, the alert text as the body and the sound name as the
// "sound-name" hint. Those shown are remembered by identifier key so that
// cancelling withdraws them. A service that does not answer is named once
// on standard error; the scheduler's handler still gets every notification.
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
  static std::shared_ptr<DesktopNotifications> make(std::shared_ptr<DBusConnection> bus, std::string applicationName);
  DesktopNotifications(std::shared_ptr<DBusConnection> bus, std::string applicationName);
  ~DesktopNotifications() override;

  void present(const LocalNotification& notification) override;
  void withdraw(const std::string& identifierKey) override;
  void withdrawAll() override;

 private:
  // On the bus thread only.
  void shown(uint64_t ticket, uint32_t id);
  void close(uint32_t id);
  void failed(const std::string& reason);

  std::shared_ptr<DBusConnection> bus_;
  const std::string applicationName_;
  uint64_t nextTicket_ = 1;  // bus thread
  // Key of each Notify still unanswered, and of each notification shown.
  std::map<uint64_t, std::string> pending_;
  std::set<uint64_t> withdrawnPending_;
  std::multimap<std::string, uint32_t> shown_;
  unsigned closedSubscription_ = 0;
  bool reported_ = false;
};

}  // namespace kit
