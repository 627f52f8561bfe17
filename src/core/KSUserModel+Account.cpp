// The member's account operations on the server.
#include "core/KSNetController.h"
#include "core/KSRememberedAccounts.h"
#include "core/KSUserModel.h"
#include "kit/foundation/bytes.h"
#include "kit/graphics/jpeg.h"
#include "kit/runtime/thread_check.h"
#include "kit/store/keychain.h"
#include "ui/base/NSString+Addition.h"

namespace {

// Also used for calls refused before anything is sent, so a member who is not signed in gets the
// same domain and code 100 as a missing doctor; only the description differs.
kit::Error networkError(const char* description) {
  return kit::Error::make(kKSErrorCodeNetWorkErrorDomain, 100, description);
}

// Posts and reports the error or nothing, with an effect applied first.
// A reply for another member's session applies nothing and reports the stale error.
void post(Api api, const kit::Value& fields, KSUserModel::ErrorBlock finished,
          std::function<void(const kit::Value& reply)> onSuccess = {}, std::function<void()> onFailure = {},
          kit::Generation::Ticket session = {}) {
  KSNetController::sharedInstance()->postHttpsWithAPI(
      api, fields,
      [finished = std::move(finished), onSuccess = std::move(onSuccess), onFailure = std::move(onFailure),
       session = std::move(session)](const kit::Value& reply, const kit::OptError& error) {
        KS_ASSERT_MAIN_QUEUE();
        // The ticket is tested before the error, so a stale reply runs neither onSuccess nor
        // onFailure and cannot clear a record on behalf of an ended session.
        if (!session) {
          if (finished) finished(kit::staleReplyError());
          return;
        }
        if (error) {
          if (onFailure) onFailure();
        } else if (onSuccess) {
          onSuccess(reply);
        }
        // Runs last, so the caller's block already sees what onSuccess or onFailure did to the
        // user.
        if (finished) finished(error);
      });
}

kit::Value dataJsonCopy(const kit::Value& reply) {
  const kit::Value* data = kit::find(reply, "dataJson");
  return data ? *data : kit::Value();
}

std::shared_ptr<KSMedicalDoctorModel> doctorFrom(const kit::Value& reply) {
  auto doctor = std::make_shared<KSMedicalDoctorModel>();
  kit::Value data = dataJsonCopy(reply);
  // A success yields an object even when dataJson is missing or no object, then filled from an
  // empty dictionary; a non-null doctor is thus no proof that the server named one.
  doctor->setValuesForKeysWithDictionary(data.is_object() ? data : kit::Value::object());
  return doctor;
}

}  // namespace

void KSUserModel::updateKeptPasswordForUserName(const std::string& userName, const std::string& password) {
  // The kept passwords follow a change, so the next silent sign-in does not
  // fail with the old one.
  if (userName.empty()) return;
  // Only an entry that already exists is overwritten; a password the keychain did not hold is not
  // added by a change. The strings are captured by copy, so it does not matter when perform runs
  // the block.
  kit::Keychain::shared()->perform([userName, password](kit::Keychain& keychain) {
    if (keychain.password(kKeychainServiceName, userName))
      keychain.setPassword(kKeychainServiceName, userName, password);
  });
  KSRememberedAccounts::updatePasswordForUserName(userName, password);
}

void KSUserModel::changePasswordWithOldPwd(const std::string& oldPwd, const std::string& newPwd,
                                           ErrorReplyBlock finished) {
  kit::Value fields{{"accountId", text(accountId)}, {"newPwd", newPwd}, {"oldPwd", oldPwd}};
  // The account whose password changed is the one asked for, whoever is signed in when the reply comes.
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::ChangePassword, fields,
      [userName = text(loginName), newPwd, finished](const kit::Value& reply, const kit::OptError& error) {
        // A failed change leaves the kept passwords as they are, since the old one may still be
        // valid. An empty login name makes the update do nothing.
        if (!error) updateKeptPasswordForUserName(userName, newPwd);
        if (finished) finished(error, reply);
      });
}

namespace {

// Fetches one of the member's doctor records: filled from the reply, or cleared on failure.
void fetchDoctor(KSUserModel& user, Api api, std::shared_ptr<KSMedicalDoctorModel> KSUserModel::*member,
                 KSUserModel::ErrorBlock finished) {
  if (!KSUserModel::isCurrentUserValid()) {
    if (finished) finished(networkError("用户未登录"));
    return;
  }
  // The request does not keep the user alive. The member pointer tells both blocks which of the
  // two records to write, so one path serves personalDoctor and applyingPersonalDoctor.
  std::weak_ptr<KSUserModel> weak = user.weakAs<KSUserModel>();
  post(
      api, kit::Value{{"accountId", KSUserModel::text(user.accountId)}}, std::move(finished),
      [weak, member](const kit::Value& reply) {
        if (auto self = weak.lock()) (*self).*member = doctorFrom(reply);
      },
      [weak, member] {
        if (auto self = weak.lock()) ((*self).*member).reset();
      },
      user.sessionTicket());
}

}  // namespace

void KSUserModel::fetchPersonalDoctorWithFinishedBlock(ErrorBlock finished) {
  fetchDoctor(*this, Api::PersonalDoctor, &KSUserModel::personalDoctor, std::move(finished));
}

void KSUserModel::fetchApplyingDoctorWithCompletionHandler(ErrorBlock finished) {
  fetchDoctor(*this, Api::ApplyingDoctor, &KSUserModel::applyingPersonalDoctor, std::move(finished));
}

void KSUserModel::applyDoctor(const std::shared_ptr<KSMedicalDoctorModel>& doctor, ErrorBlock finished) {
  if (!isCurrentUserValid()) {
    if (finished) finished(networkError("用户未登录"));
    return;
  }
  // Checked after the sign-in, so a call failing both tests reports only the missing sign-in. Each
  // refusal calls finished at once, before applyDoctor returns.
  if (!doctor || NSStringAddition::isNullOrNilOrEmpty(doctor->doctorId)) {
    if (finished) finished(networkError("待设置的私人医生不存在"));
    return;
  }
  // No success block is passed, so applyingPersonalDoctor stays as it was until
  // fetchApplyingDoctorWithCompletionHandler reads the new application.
  post(Api::ApplyPersonalDoctor, kit::Value{{"accountId", text(accountId)}, {"doctorId", *doctor->doctorId}},
       std::move(finished), {}, {}, sessionTicket());
}

void KSUserModel::cancelApplyDoctor(const std::shared_ptr<KSMedicalDoctorModel>& doctor, ErrorBlock finished) {
  kit::Value fields{{"acountId", text(accountId)}};
  // Without a doctor id the request still goes out, just without that key.
  if (doctor && doctor->doctorId) fields["doctorId"] = *doctor->doctorId;
  std::weak_ptr<KSUserModel> weak = weakAs<KSUserModel>();
  post(
      Api::CancelDoctorApplication, fields, std::move(finished),
      [weak](const kit::Value&) {
        if (auto self = weak.lock()) self->applyingPersonalDoctor.reset();
      },
      {}, sessionTicket());
}

void KSUserModel::uploadUserAvatarWithImage(const kit::Image& image, ErrorBlock completionHandler) {
  kit::Value fields = kit::Value::object();
  if (accountId) fields["accountId"] = text(accountId);
  const std::string jpeg = kit::jpegData(image, 1.0);
  // JSON text cannot carry raw bytes, and Base64 turns 3 bytes into 4 characters: a 300,000-byte
  // JPEG becomes 400,000 characters.
  fields["base64Image"] = kit::base64Text(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
  // The suffix names PNG although the data is JPEG; the server expects it so.
  fields["imageSuffix"] = "png";
  std::weak_ptr<KSUserModel> weak = weakAs<KSUserModel>();
  post(
      Api::UploadAvatar, fields, std::move(completionHandler),
      [weak](const kit::Value& reply) {
        auto self = weak.lock();
        if (!self) return;
        const kit::Value* data = kit::find(reply, "dataJson");
        // The path is dataJson itself, not a member of it; a reply without dataJson clears the old
        // path.
        self->avatarPath = data ? Field(*data) : std::nullopt;
      },
      {}, sessionTicket());
}

void KSUserModel::uploadFeedbackInfo(const std::string& content, ErrorBlock finished) {
  post(Api::Feedback, kit::Value{{"content", content}, {"accountId", text(accountId)}}, std::move(finished));
}

// Sends the attributes as JSON text inside the request; anything that is not an object goes out as
// {}. The fields of this user object are not updated on success.
void KSUserModel::updateUserInfoWithAttributes(const kit::Value& attributes, ErrorBlock completionHandler) {
  post(Api::UpdateMemberInfo,
       kit::Value{{"accountId", text(accountId)},
                  {"dataJson", kit::jsonText(attributes.is_object() ? attributes : kit::Value::object())}},
       std::move(completionHandler));
}

// Shares the check and the serialising with updateUserInfoWithAttributes.
void KSUserModel::uploadUserInfoWithPostDict(const kit::Value& postDict, ErrorBlock finished) {
  updateUserInfoWithAttributes(postDict, std::move(finished));
}

void KSUserModel::fetchUserInfoWithFinishedBlock(ErrorBlock finished) {
  if (finished) finished(std::nullopt);
}
