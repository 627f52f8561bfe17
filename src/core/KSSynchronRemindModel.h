#pragma once
// The member's self-plan reminders as the server keeps them. Each instance
// is one reminder (its fields, the fire time made from its date and time
// texts, its row height in the list); the shared instance holds the
// reminders of the last successful fetch, which every screen reads. It
// lives with the core services because the logout clears the list.
//
// Every fetched reminder still to come is mirrored as a local notification:
// the fetch of all is the one operation that schedules (it replaces what
// waits; a reminder already shown is withdrawn only when it was deleted or
// changed). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KSSynchromRemindCategoryModel.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/foundation/date.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace kit {
class Label;
}

// The reminder time as the server, the notifications and the time field
// write it: Gregorian, POSIX locale, local time zone.
inline constexpr const char* kRemindDateTimeFormat = "yyyy-MM-dd HH:mm";

class KSSynchronRemindModel : public kit::Object {
 public:
  using RemindList = std::vector<std::shared_ptr<KSSynchronRemindModel>>;
  // The reminders; nothing until a fetch succeeds (and after a logout).
  using Reminds = std::optional<RemindList>;
  using Categories = std::optional<KSSynchromRemindCategoryModel::CategoryList>;
  using ErrorBlock = std::function<void(const kit::OptError& error)>;
  using FetchAllBlock = std::function<void(const kit::OptError& error, const Reminds& reminds)>;

  static std::shared_ptr<KSSynchronRemindModel> sharedInstance();
  // Cancels every scheduled reminder notification (only reminders use them).
  static void deleteAllFromNotification();

  std::optional<std::string> remindId;
  std::optional<std::string> remindTitle;
  std::optional<std::string> remindContent;
  std::shared_ptr<KSSynchromRemindCategoryModel> remindCategory;
  std::optional<std::string> remindDateText;  // "yyyy-MM-dd"
  std::optional<std::string> remindTimeText;  // "HH:mm"
  // The row's height in the list: the content's wrapped height plus 60.
  double cellHeightValue = 0;
  // On a reminder being edited: the member's categories.
  Categories allNetCategories;

  const Reminds& allNetReminds() const { return allNetReminds_; }
  // Stores the list and does nothing else: no notification is cancelled or
  // scheduled here.
  void setAllNetReminds(Reminds reminds) { allNetReminds_ = std::move(reminds); }

  // A copy to edit: the same fields and a category of its own, so what an
  // editor writes before a save that fails never shows in the list.
  std::shared_ptr<KSSynchronRemindModel> draft() const;

  // One row of the list reply (also measures the row).
  void setValuesForKeysWithDictionary(const kit::Value& row);

  // Date and time joined by one blank; empty while either is missing. Made
  // on the first read that has both and kept, also when they change later.
  std::string remindDateTimeText();
  void setRemindDateTimeText(std::optional<std::string> text) { remindDateTimeText_ = std::move(text); }
  // The fire time: the text read as kRemindDateTimeFormat; kept once read,
  // tried again while it does not read.
  std::optional<kit::Date> remindDateTimeDate();
  void setRemindDateTimeDate(std::optional<kit::Date> date) { remindDateTimeDate_ = date; }

  // The notification's user information: each key only with its value.
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }

  // The measuring label (13-point system font, no line limit, as wide as
  // the window less 32), made on first read.
  const std::shared_ptr<kit::Label>& tempLabel();

  // Schedules this reminder's notification; false without a fire time or
  // with one in the past.
  bool addSelfToLocalNotification();
  // The notification this reminder is mirrored as.
  kit::LocalNotification localNotification();
  void deleteSelfFromNotification();

  // API 41: the category's id and the member's categories.
  void fetchRemindDetailFromNetWithCompletionHandler(ErrorBlock completion);
  // API 42 without the id; the reply's "recordId" becomes the id.
  void addNewRemindToNetWithCompletionHandler(ErrorBlock completion);
  // API 42 with the id.
  void modifyRemindToNetWithCompletionHandler(ErrorBlock completion);
  // API 43; a successful delete cancels this reminder's notification at once.
  void deleteRemindFromNetWithCompletionHandler(ErrorBlock completion);

  // On the shared instance. API 40 (first page of 500): on success the
  // reply is read in order, the 64 earliest still to come replace what
  // waits and the list is replaced. "noRecord" empties the
  // list and cancels the notifications; the block still gets the error.
  // Other failures change nothing.
  void fetchAllRemindsFromNetWithCompletionHandler(FetchAllBlock completion);
  // What a successful fetch of all does with its reply before the list is
  // stored: reads the rows in order and makes the earliest still to come
  // what waits; a shown notification is withdrawn only when its reminder is
  // gone or changed.
  static RemindList readAllReminds(const kit::Value& reply);
  void reset();

 private:
  // The request's "dataJson" members (with the id for a modify).
  kit::Value requestData(bool withId) const;

  Reminds allNetReminds_;
  std::optional<std::string> remindDateTimeText_;
  std::optional<kit::Date> remindDateTimeDate_;
  std::shared_ptr<kit::Label> tempLabel_;
};

using KSSynchronRemindModelPtr = std::shared_ptr<KSSynchronRemindModel>;
