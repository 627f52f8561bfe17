// Signing in and out.
#include "core/KSAppDelegateInterface.h"
#include "core/KSNetController.h"
#include "core/KSSynchronRemindModel.h"
#include "core/KSUserModel.h"
#include "kit/components/push_client.h"
#include "kit/foundation/notification_center.h"
#include "kit/runtime/thread_check.h"
#include "kit/store/keychain.h"

namespace {}

// The order inside the reply block matters: the session advances, the record is filled, and only
// then are the push alias and the stored row taken from it. `finished` runs last, so on success
// its caller sees the completed record.
void KSUserModel::loginWithUserName(const std::string& userName, const std::string& password, bool shouldRememberPwd,
                                    LoginFinishedBlock finished) {
  kit::Value fields{{"account", userName}, {"password", password}};
  std::weak_ptr<KSUserModel> weakSelf = weakAs<KSUserModel>();
  // Held by the reply block, this keeps the record alive until the reply has been handled.
  std::shared_ptr<KSUserModel> strongSelf = sharedAs<KSUserModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::Login, fields,
      [weakSelf, strongSelf, userName, password, shouldRememberPwd, finished](const kit::Value& reply,
                                                                              const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        // Returns before the session advances, so a failed attempt leaves an already signed-in
        // member's record and session tickets as they were.
        if (error) {
          if (finished) finished(error);
          return;
        }
        if (auto self = weakSelf.lock()) {
          self->session_.advance();
          // A reply without an object under dataJson is read as an empty object, which clears
          // accountId, accountCode and the other reply fields instead of keeping the previous
          // member's values.
          const kit::Value* data = kit::find(reply, "dataJson");
          self->setValuesForKeysWithDictionary(data && data->is_object() ? *data : kit::Value::object());
          kit::PushClient::shared()->setTagsAlias(
              std::nullopt, text(self->accountCode),
              [](int code, const kit::PushClient::Tags& tags, const std::optional<std::string>& alias) {
                if (auto delegate = KSAppDelegateInterface::sharedDelegate())
                  delegate->tagsAliasCallback(code, tags, alias);
              });
        }
        // The reply table does not set loginName, so it comes from the name passed in. It must be
        // set before the database calls below: the inserted row carries it and the delete finds
        // its row by it.
        strongSelf->loginName = kit::Value(userName);
        // Keychain and database failures are not reported: the member is signed in all the same.
        auto keychain = kit::Keychain::shared();
        if (shouldRememberPwd) {
          keychain->storePassword(kKeychainServiceName, userName, password);
          strongSelf->insertIntoDatabase();
        } else {
          keychain->removePassword(kKeychainServiceName, userName);
          strongSelf->deleteUserInDatabase();
        }
        if (finished) finished(std::nullopt);
      });
}

void KSUserModel::logout() {
  KS_ASSERT_MAIN_QUEUE();
  session_.advance();
  // Without these two identifiers isCurrentUserValid gives false. They are cleared before the
  // notifications go out, so an observer that reads the record finds no member.
  accountId.reset();
  accountCode.reset();
  personalDoctor.reset();
  didFetchedUseSpecialNewsfeeds = false;
  auto center = kit::NotificationCenter::defaultCenter();
  center->postNotificationName(kReloadDoctorListWhenUserLogoutNotification);
  kit::Value answers = kit::Value::array();
  for (const char* key : {"personal", "family", "habit"}) answers.push_back(kit::Value{{"key", key}});
  center->postNotificationName(kUpdatePersonalCenterCompletionAnswerNotification, nullptr,
                               kit::Value{{"userInfo", answers}});
  KSSynchronRemindModel::sharedInstance()->setAllNetReminds(std::nullopt);
  // The next member must not get this member's reminders.
  KSSynchronRemindModel::deleteAllFromNotification();
}
