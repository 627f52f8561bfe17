#pragma once
// Local notifications: alerts the application schedules for a moment of its
// choosing. While the application runs, each one comes due on the run
// loop's clock, leaves the list and goes to the handler the application
// sets. The list is kept in a 0600 file under the data root, so it outlives
// a restart; those that came due while the application was not running are
// dropped unshown when the list is read again. A presenter, when set, shows
// them on the desktop as they come due. At most 64 are scheduled at
// a time, as on the phone. Main thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/date.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace kit {

class Timer;

struct LocalNotification {
  std::optional<Date> fireDate;
  std::string alertBody;
  // Where the desktop shows more than the alert text: the text under it (the
  // alert text then heads the notification).
  std::optional<std::string> alertDetail;
  std::optional<std::string> alertAction;
  // The icon badge to show when it fires; 0 leaves the badge alone.
  long applicationIconBadgeNumber = 0;
  std::optional<std::string> soundName;
  // What the owner cancels it by.
  std::optional<std::string> identifierKey;
  Value userInfo = Value::object();

  friend bool operator==(const LocalNotification&, const LocalNotification&) = default;
};

// Where notifications are shown as they come due (the desktop's notification
// service); cancelling withdraws those shown under the identifier key.
class LocalNotificationPresenter {
 public:
  virtual ~LocalNotificationPresenter() = default;
  virtual void present(const LocalNotification& notification) = 0;
  virtual void withdraw(const std::string& identifierKey) = 0;
  virtual void withdrawAll() = 0;
};

class LocalNotificationScheduler : public Object {
 public:
  using Handler = std::function<void(const LocalNotification& notification)>;
  static constexpr size_t kMaximumScheduled = 64;

  // The shared scheduler over storeFile(); the application makes it at
  // start, so that what came due meanwhile is dropped then.
  static std::shared_ptr<LocalNotificationScheduler> shared();
  // <data root>/LocalNotifications.json
  static std::filesystem::path storeFile();

  // A scheduler over the list kept in `file` (none yet: empty). An
  // unreadable file is reported on standard error, kept beside as
  // "<file>.unreadable" and the list starts empty.
  static std::shared_ptr<LocalNotificationScheduler> make(std::filesystem::path file);
  // Empty until make() reads the file.
  explicit LocalNotificationScheduler(std::filesystem::path file);
  ~LocalNotificationScheduler() override;
  LocalNotificationScheduler(const LocalNotificationScheduler&) = delete;
  LocalNotificationScheduler& operator=(const LocalNotificationScheduler&) = delete;

  // False, and nothing scheduled, without a fire date or with one earlier
  // than now. With kMaximumScheduled already waiting nothing is scheduled,
  // and the answer is still true.
  bool scheduleLocalNotification(const LocalNotification& notification);
  // Cancels every waiting notification with that identifier key.
  void cancelLocalNotificationsWithIdentifierKey(const std::string& identifierKey);
  void cancelAllLocalNotifications();
  // Makes the earliest of `notifications` still to come (at most
  // kMaximumScheduled) what waits, as cancelling all and scheduling them
  // would, but withdraws only what changed: a notification shown stays
  // unless `notifications` no longer holds its identifier key with the
  // same content. Those already due may be included to keep theirs shown.
  void replaceLocalNotifications(const std::vector<LocalNotification>& notifications);
  // What waits, in the order scheduled.
  std::vector<LocalNotification> scheduledLocalNotifications() const;
  size_t scheduledCount() const { return entries_.size(); }

  // Gets each notification as it comes due (nothing set: it leaves the list unshown).
  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // Shows each notification as it comes due, before the handler gets it;
  // nothing set: none is shown.
  void setPresenter(std::shared_ptr<LocalNotificationPresenter> presenter) { presenter_ = std::move(presenter); }

  // Writes the list now if it changed since the last write (changes are
  // written on the next turn of the main queue, once per turn).
  void synchronize();

 private:
  struct Entry {
    uint64_t id = 0;
    LocalNotification notification;
    std::shared_ptr<Timer> timer;
  };
  void add(LocalNotification notification);
  void startTimer(Entry& entry);
  void fired(uint64_t id);
  void changed();
  void load();

  std::filesystem::path file_;
  std::vector<Entry> entries_;
  uint64_t nextId_ = 1;
  Handler handler_;
  std::shared_ptr<LocalNotificationPresenter> presenter_;
  // Shown by the presenter under a key, oldest first, until cancelled.
  std::vector<LocalNotification> presented_;
  bool dirty_ = false, writePending_ = false;
};

}  // namespace kit
