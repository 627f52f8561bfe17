/*
 * Loads, edits and saves reminders on the server and turns them into local notifications. A fetch
 * of all goes from the reply through readAllReminds, which builds one object per row, replaces the
 * scheduled notifications and returns the list that is then kept in allNetReminds_. Adding and
 * modifying schedule nothing and do not touch that list; both follow at the next fetch of all. A
 * delete cancels its own notification but leaves the list alone. The fire time is derived on
 * demand from the date and time texts and cached. remindId links the server record, the object and
 * its notification.
 */
#include "core/KSSynchronRemindModel.h"

#include <algorithm>

#include "core/KSAppDelegateInterface.h"
#include "core/KSCurrentMember.h"
#include "core/KSNetController.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/label.h"
#include "kit/views/window.h"
#include "ui/UIView+convenience.h"

namespace {

// The reason of a business error for an empty result.
constexpr const char* kNoRecordReason = "noRecord";

const kit::Value* replyDataJson(const kit::Value& reply) { return kit::find(reply, "dataJson"); }

// A text member as it comes; null and missing leave nothing.
std::optional<std::string> textOf(const kit::Value& row, const char* key) {
  const kit::Value* v = kit::find(row, key);
  if (!v || v->is_null()) return std::nullopt;
  return kit::stringValue(*v);
}

// The width the rows are measured at: the application window's (the
// screen's while there is none).
double windowWidth() {
  if (auto delegate = KSAppDelegateInterface::sharedDelegate())
    if (auto window = delegate->window()) return UIViewconvenience::frameWidth(*window);
  return kit::Screen::mainScreen()->bounds().width();
}

}  // namespace

std::shared_ptr<KSSynchronRemindModel> KSSynchronRemindModel::sharedInstance() {
  return kit::SharedInstance<KSSynchronRemindModel>::get();
}

void KSSynchronRemindModel::deleteAllFromNotification() {
  kit::LocalNotificationScheduler::shared()->cancelAllLocalNotifications();
}

void KSSynchronRemindModel::setValuesForKeysWithDictionary(const kit::Value& row) {
  // Unlike the fields below, the id survives a row that lacks its key.
  if (const kit::Value* id = kit::find(row, "healthMyPlanId")) remindId = kit::stringValue(*id);
  remindDateText = textOf(row, "healthMyPlanDate");
  remindTimeText = textOf(row, "healthMyPlanTime");
  remindTitle = textOf(row, "healthMyPlanTitle");
  remindContent = textOf(row, "healthMyPlanRemark");
  // Only the category's name is read here; its id stays unset until
  // fetchRemindDetailFromNetWithCompletionHandler fills it in, and a modify sent before that
  // carries an empty healthMyPlanCategory.
  remindCategory = std::make_shared<KSSynchromRemindCategoryModel>();
  remindCategory->categoryName = textOf(row, "healthMyPlanType");

  auto& label = tempLabel();
  // The text and the width must be set before measuring, because the label wraps at the width
  // given; the height of 1 is just a starting value. Content that wraps to 48 points gives a row
  // of 108.
  label->setText(remindContent.value_or(""));
  UIViewconvenience::setFrameSize(*label, {windowWidth() - 32, 1});
  cellHeightValue = label->sizeThatFits(label->bounds().size).height + 60;
}

std::shared_ptr<KSSynchronRemindModel> KSSynchronRemindModel::draft() const {
  // The copy takes over the cached date-time text and fire time along with the plain fields, and
  // shares the measuring label if one exists.
  auto copy = std::make_shared<KSSynchronRemindModel>(*this);
  copy->allNetReminds_.reset();
  if (remindCategory) copy->remindCategory = std::make_shared<KSSynchromRemindCategoryModel>(*remindCategory);
  return copy;
}

const std::shared_ptr<kit::Label>& KSSynchronRemindModel::tempLabel() {
  if (!tempLabel_) {
    tempLabel_ = std::make_shared<kit::Label>(kit::Rect{0, 0, windowWidth() - 32, 1});
    tempLabel_->setNumberOfLines(0);
    tempLabel_->setFont(kit::Font::systemFontOfSize(13));
  }
  return tempLabel_;
}

std::string KSSynchronRemindModel::remindDateTimeText() {
  if (remindDateTimeText_) return *remindDateTimeText_;
  if (!remindDateText || remindDateText->empty() || !remindTimeText || remindTimeText->empty()) return {};
  remindDateTimeText_ = *remindDateText + " " + *remindTimeText;
  return *remindDateTimeText_;
}

// A cached fire time is returned before the text is looked at, so a text set later takes effect
// only once setRemindDateTimeDate has cleared the date.
std::optional<kit::Date> KSSynchronRemindModel::remindDateTimeDate() {
  if (remindDateTimeDate_) return remindDateTimeDate_;
  std::string text = remindDateTimeText();
  if (text.empty()) return std::nullopt;
  remindDateTimeDate_ = kit::wireDate(text, kRemindDateTimeFormat);
  return remindDateTimeDate_;
}

kit::Value KSSynchronRemindModel::convertToDictionary() const {
  kit::Value d = kit::Value::object();
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    if (value) d[key] = *value;
  };
  put("remindId", remindId);
  put("remindTitle", remindTitle);
  put("remindDateText", remindDateText);
  put("remindTimeText", remindTimeText);
  put("remindContent", remindContent);
  if (remindCategory) {
    put("categoryName", remindCategory->categoryName);
    put("categoryId", remindCategory->categoryId);
  }
  return d;
}

bool KSSynchronRemindModel::addSelfToLocalNotification() {
  return kit::LocalNotificationScheduler::shared()->scheduleLocalNotification(localNotification());
}

kit::LocalNotification KSSynchronRemindModel::localNotification() {
  kit::LocalNotification notification;
  notification.fireDate = remindDateTimeDate();
  notification.alertBody = remindTitle.value_or("");
  // The desktop shows the content under the title.
  if (remindContent && !remindContent->empty()) notification.alertDetail = remindContent;
  notification.applicationIconBadgeNumber = 0;
  // deleteSelfFromNotification cancels by this same key, so the two must keep using remindId.
  notification.identifierKey = remindId;
  notification.userInfo = convertToDictionary();
  notification.soundName = "Default";
  return notification;
}

void KSSynchronRemindModel::deleteSelfFromNotification() {
  if (!remindId) return;  // never scheduled under an identifier
  kit::LocalNotificationScheduler::shared()->cancelLocalNotificationsWithIdentifierKey(*remindId);
}

void KSSynchronRemindModel::fetchAllRemindsFromNetWithCompletionHandler(FetchAllBlock completion) {
  kit::Value fields{{"accountId", KSCurrentMemberAccountId()}, {"currentPage", 1}, {"pageSize", 500}};
  // Only the storing of the list needs the object; the notifications are updated and completion
  // runs even when it is gone.
  std::weak_ptr<KSSynchronRemindModel> weak = weakAs<KSSynchronRemindModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::Reminders, fields,
      [weak, session = KSCurrentMemberSession(), completion = std::move(completion)](const kit::Value& reply,
                                                                                     const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        auto self = weak.lock();
        // Another member's reminders are neither kept nor scheduled.
        if (!session) {
          completion(kit::staleReplyError(), std::nullopt);
          return;
        }
        if (error) {
          // No reminders at all: nothing of the previous list may fire.
          if (error->domain == kKSErrorCodeBusinessErrorDomain && error->failureReason == kNoRecordReason) {
            deleteAllFromNotification();
            // An empty list here means fetched and none found, whereas nullopt means not fetched;
            // the block still receives nullopt with the error.
            if (self) self->allNetReminds_ = RemindList();
          }
          completion(error, std::nullopt);
          return;
        }
        RemindList reminds = readAllReminds(reply);
        // The kept list and the one handed to completion are separate vectors over the same
        // reminder objects, so a change made to a reminder through one shows in the other.
        if (self) self->allNetReminds_ = reminds;
        completion(std::nullopt, reminds);
      });
}

KSSynchronRemindModel::RemindList KSSynchronRemindModel::readAllReminds(const kit::Value& reply) {
  RemindList reminds;
  // A dataJson that is no array counts as an empty list, and replaceLocalNotifications then
  // receives no entries.
  if (const kit::Value* rows = replyDataJson(reply); rows && rows->is_array()) {
    reminds.reserve(rows->size());
    for (const auto& row : *rows) {
      auto remind = std::make_shared<KSSynchronRemindModel>();
      remind->setValuesForKeysWithDictionary(row);
      reminds.push_back(std::move(remind));
    }
  }
  // The earliest ones still to come get the notifications there is room
  // for; those already shown stay shown unless their reminder changed.
  std::vector<kit::LocalNotification> notifications;
  // A reminder without a readable fire time stays in the list but gets no notification. Past ones
  // are passed on too; choosing those still to come is left to replaceLocalNotifications.
  for (const auto& r : reminds)
    if (r->remindDateTimeDate()) notifications.push_back(r->localNotification());
  kit::LocalNotificationScheduler::shared()->replaceLocalNotifications(notifications);
  return reminds;
}

void KSSynchronRemindModel::fetchRemindDetailFromNetWithCompletionHandler(ErrorBlock completion) {
  std::weak_ptr<KSSynchronRemindModel> weak = weakAs<KSSynchronRemindModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::ReminderDetail, kit::Value{{"healthMyPlanId", remindId.value_or("")}},
      [weak, completion = std::move(completion)](const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        auto self = weak.lock();
        if (!error && self) {
          const kit::Value* data = replyDataJson(reply);
          if (!self->remindCategory) self->remindCategory = std::make_shared<KSSynchromRemindCategoryModel>();
          // A reply without the key clears the id, while the category's name is left as it was.
          self->remindCategory->categoryId =
              KSSynchromRemindCategoryModel::idText(data ? kit::find(*data, "healthMyPlanCategory") : nullptr);
          // After a success allNetCategories is set even when categoryVos is missing, then to an
          // empty list, so nullopt keeps meaning not fetched.
          KSSynchromRemindCategoryModel::CategoryList categories;
          if (const kit::Value* list = data ? kit::find(*data, "categoryVos") : nullptr; list && list->is_array()) {
            for (const auto& item : *list) {
              auto category = std::make_shared<KSSynchromRemindCategoryModel>();
              category->setValuesForKeysWithDictionary(item);
              categories.push_back(std::move(category));
            }
          }
          self->allNetCategories = std::move(categories);
        }
        completion(error);
      });
}

// Every key but the id is sent even when its field is unset, with empty text as the value. Add and
// modify use the same API, and healthMyPlanId is the only key that differs between the two bodies.
kit::Value KSSynchronRemindModel::requestData(bool withId) const {
  kit::Value data = kit::Value::object();
  if (withId) data["healthMyPlanId"] = remindId.value_or("");
  data["healthMyPlanDate"] = remindDateText.value_or("");
  data["healthMyPlanTime"] = remindTimeText.value_or("");
  data["healthMyPlanTitle"] = remindTitle.value_or("");
  data["healthMyPlanType"] = remindCategory ? remindCategory->categoryName.value_or("") : "";
  data["healthMyPlanRemark"] = remindContent.value_or("");
  data["healthMyPlanUserId"] = KSCurrentMemberAccountId();
  data["healthMyPlanCategory"] = remindCategory ? remindCategory->categoryId.value_or("") : "";
  return data;
}

void KSSynchronRemindModel::addNewRemindToNetWithCompletionHandler(ErrorBlock completion) {
  std::weak_ptr<KSSynchronRemindModel> weak = weakAs<KSSynchronRemindModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::SaveReminder, kit::Value{{"dataJson", kit::jsonText(requestData(false))}},
      [weak, completion = std::move(completion)](const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        if (!error) {
          if (auto self = weak.lock()) {
            const kit::Value* data = replyDataJson(reply);
            // A reply without recordId leaves remindId alone; with one, the object can be modified
            // and deleted from then on.
            if (auto id = KSSynchromRemindCategoryModel::idText(data ? kit::find(*data, "recordId") : nullptr))
              self->remindId = id;
          }
        }
        completion(error);
      });
}

void KSSynchronRemindModel::modifyRemindToNetWithCompletionHandler(ErrorBlock completion) {
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::SaveReminder, kit::Value{{"dataJson", kit::jsonText(requestData(true))}},
      [completion = std::move(completion)](const kit::Value&, const kit::OptError& error) { completion(error); });
}

void KSSynchronRemindModel::deleteRemindFromNetWithCompletionHandler(ErrorBlock completion) {
  // Held strongly, unlike in the other requests: the notification has to be cancelled even if the
  // screen has let go of the reminder by the time the reply comes.
  auto self = sharedAs<KSSynchronRemindModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::DeleteReminder, kit::Value{{"healthMyPlanId", remindId.value_or("")}},
      [self, completion = std::move(completion)](const kit::Value&, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        // Gone from the server: it must not fire any more.
        if (!error) self->deleteSelfFromNotification();
        completion(error);
      });
}

void KSSynchronRemindModel::reset() {
  // Back to the state before the first fetch. Waiting notifications are not cancelled here; that
  // takes deleteAllFromNotification.
  allNetReminds_.reset();
  allNetCategories.reset();
}
