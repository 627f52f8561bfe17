#pragma once
// The member who is signed in: one shared record per run, never replaced. A
// field is nothing (an empty optional), the null value, or a value; fields
// "as text" hold texts, fields "as received" keep the reply's value.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/KSMedicalDoctorModel.h"
#include "kit/foundation/error.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/store/database.h"

namespace kit {
class Image;
class View;
}  // namespace kit

inline constexpr const char* kKSErrorCodeNetWorkErrorDomain = "kKSErrorCodeNetWorkErrorDomain";
inline constexpr const char* kReloadDoctorListWhenUserLogoutNotification =
    "kReloadDoctorListWhenUserLogoutNotification";
inline constexpr const char* kUpdatePersonalCenterCompletionAnswerNotification =
    "kUpdatePersonalCenterCompletionAnswerNotification";

class KSUserModel : public kit::Object {
 public:
  using Field = std::optional<kit::Value>;

  static std::shared_ptr<KSUserModel> currentUser();
  // Both `accountCode` and `accountId` of the shared record are set and not empty.
  static bool isCurrentUserValid();
  static std::string tableName() { return "T_User"; }
  // The service name of the remembered password's keychain item.
  static constexpr const char* kKeychainServiceName = "kKSSTKeyLoginUserServiceName";

  Field accountId, accountCode, loginName, userName, gender, stature, avatarPath, orgCode, age, birthDate, familyId;
  Field identityCardNumber, loginPwd, phoneNum, email, weixinNo;
  std::shared_ptr<KSMedicalDoctorModel> personalDoctor;
  std::shared_ptr<KSMedicalDoctorModel> applyingPersonalDoctor;
  bool didFetchedUseSpecialNewsfeeds = false;

  // The signed-in member's generation: a logout and a sign-in advance it, so
  // a reply to a request made for another member changes nothing. Joined
  // with a list's own generation where a refresh or a filter also counts.
  kit::Generation::Ticket sessionTicket() const { return session_.ticket(); }
  static kit::Generation::Ticket currentSession() { return currentUser()->sessionTicket(); }

  // A field's text through the null-safe conversion (nothing and null give "").
  static std::string text(const Field& field);
  // The gender as the screens write it: the server's code 1 is "男", 2 is
  // "女"; any other value is shown as it came.
  static std::string genderText(const Field& gender);

  // From a login reply's dataJson: every field of the reply table, each set
  // even when its key is missing (which clears it).
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  // From a T_User row (familyId is not read back).
  void setValuesForKeysWithDatabaseDictionary(const kit::Value& row);
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }

  // Replaces the table's only row with this record.
  bool insertIntoDatabase();
  // Update and delete by a condition with bound arguments; without a
  // condition, the row of this record's loginName.
  bool updateInDatabaseWithCondition(const std::string& condition, const kit::SQLArguments& arguments = {});
  bool updateInDatabase() { return updateInDatabaseWithCondition({}); }
  bool deleteUserInDatabaseWithCondition(const std::string& condition, const kit::SQLArguments& arguments = {});
  bool deleteUserInDatabase() { return deleteUserInDatabaseWithCondition({}); }
  // A new record from the last T_User row, or nothing.
  static std::shared_ptr<KSUserModel> lastCachedUser();

  // --- Sign-in and sign-out ---
  using LoginFinishedBlock = std::function<void(const kit::OptError& error)>;
  // Posts API 2; on success fills the record, binds the push alias and
  // keeps (remember) or forgets the keychain password and the T_User row.
  // The block runs once on the main queue; a failure changes nothing.
  void loginWithUserName(const std::string& userName, const std::string& password, bool shouldRememberPwd,
                         LoginFinishedBlock finished);
  // Clears the identifiers and the personal doctor, tells the doctor list and
  // the side menu, empties the shared reminder list and cancels the
  // reminders' notifications.
  void logout();

  // --- Login gate (main thread) ---
  using AuthorizeFinishBlock = std::function<void(bool authorized)>;
  // With a signed-in member the block gets YES before the call returns.
  // Otherwise the sign-in flow is presented modally and its login screen
  // answers: NO after each failed attempt, YES after signing in, NO on
  // Cancel. With the reachability flag set and the server not known to be
  // reachable the block gets NO at once.
  void operationAuthorizeWithFinishBlock(AuthorizeFinishBlock finished, bool shouldCheckReachbilityFirstly);
  // The same; the view is not used.
  void operationAuthorizeWithFinishBlock(AuthorizeFinishBlock finished, const std::shared_ptr<kit::View>& view,
                                         bool shouldCheckReachbilityFirstly);
  // The login screen, root of a KSLoginNavigationController, presented from
  // the application delegate's tab bar controller. When it cannot be
  // presented (no delegate, or the tab bar already presents a screen) the
  // block gets NO at once.
  void presentModalLoginViewControllerWithFinishedBlock(AuthorizeFinishBlock finished);

  // --- Account operations (each reports once, on the main queue) ---
  using ErrorBlock = std::function<void(const kit::OptError& error)>;
  using ErrorReplyBlock = std::function<void(const kit::OptError& error, const kit::Value& reply)>;
  // API 3. On success the remembered password of `loginName` (keychain item
  // and remembered account, where they exist) becomes the new one.
  // After a password change or reset: the keychain item and the remembered
  // account of the user name, where they exist, get the new password.
  static void updateKeptPasswordForUserName(const std::string& userName, const std::string& password);
  void changePasswordWithOldPwd(const std::string& oldPwd, const std::string& newPwd, ErrorReplyBlock finished);
  void fetchPersonalDoctorWithFinishedBlock(ErrorBlock finished);                                    // API 12
  void fetchApplyingDoctorWithCompletionHandler(ErrorBlock finished);                                // API 36
  void applyDoctor(const std::shared_ptr<KSMedicalDoctorModel>& doctor, ErrorBlock finished);        // API 13
  void cancelApplyDoctor(const std::shared_ptr<KSMedicalDoctorModel>& doctor, ErrorBlock finished);  // API 37
  void uploadUserAvatarWithImage(const kit::Image& image, ErrorBlock completionHandler);             // API 39
  void uploadFeedbackInfo(const std::string& content, ErrorBlock finished);                          // API 23
  void updateUserInfoWithAttributes(const kit::Value& attributes, ErrorBlock completionHandler);     // API 38
  // The profile editor's save: the member's fields through API 38.
  void uploadUserInfoWithPostDict(const kit::Value& postDict, ErrorBlock finished);
  // The profile editor's fetch: the record already holds what the editor
  // shows, so the block is called at once with no error.
  void fetchUserInfoWithFinishedBlock(ErrorBlock finished);

 private:
  kit::Generation session_;
};
