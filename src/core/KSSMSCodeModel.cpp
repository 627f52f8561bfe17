/*
 * Requests verification codes and keeps the id the server gives the latest one, so that a
 * registration can send that id back with the code the member typed. KSRegistModel and
 * KSFindPwdModel add their type text and pass the request to the KSSMSCodeModel they own. Calling
 * goRegistAccountWithPhoneNumber before a code request has succeeded therefore sends an empty
 * authCodeId.
 */
#include "core/KSSMSCodeModel.h"

#include "core/KSNetController.h"

namespace {}  // namespace

void KSSMSCodeModel::getSmsCodeWithPhoneNumber(const std::string& phone, const std::string& type,
                                               KSSMSCodeFinishedBlock finished) {
  // The block holds the model strongly, so a screen that closes before the reply does not leave it
  // writing to a destroyed object; the model must itself be owned by a shared pointer.
  auto self = sharedAs<KSSMSCodeModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::SendSmsCode, kit::Value{{"phone", phone}, {"type", type}},
      [self, finished](const kit::Value& reply, const kit::OptError& error) {
        if (error) {
          self->isSucceedGetSmsCode = false;
          if (finished) finished(error, nullptr);
          return;
        }
        self->isSucceedGetSmsCode = true;
        const kit::Value* data = kit::find(reply, "dataJson");
        const kit::Value* codeId = data && data->is_object() ? kit::find(*data, "authCodeId") : nullptr;
        // A successful reply without the id clears the old one, since an earlier id would not
        // belong to the new code.
        self->authCodeId = codeId ? std::optional<kit::Value>(*codeId) : std::nullopt;
        if (finished) finished(std::nullopt, reply);
      });
}

const std::shared_ptr<KSSMSCodeModel>& KSSMSCodeOwner::smsCodeModel() {
  if (!smsCodeModel_) smsCodeModel_ = std::make_shared<KSSMSCodeModel>();
  return smsCodeModel_;
}

void KSRegistModel::getSmsCodeWithPhoneNumber(const std::string& phone, KSSMSCodeFinishedBlock finished) {
  smsCodeModel()->getSmsCodeWithPhoneNumber(phone, kSMSType, std::move(finished));
}

void KSRegistModel::goRegistAccountWithPhoneNumber(const std::string& phone, const std::string& smsCode,
                                                   KSSMSCodeFinishedBlock finished) {
  const auto& codeId = smsCodeModel()->authCodeId;
  // The id goes out as text whatever its type in the reply: a number 12 becomes "12".
  kit::Value inner{{"authCodeId", codeId ? kit::stringValue(*codeId) : std::string()}, {"authCode", smsCode}};
  KSNetController::sharedInstance()->postHttpsWithAPI(Api::Register,
                                                      kit::Value{{"phone", phone}, {"dataJson", kit::jsonText(inner)}},
                                                      [finished](const kit::Value& reply, const kit::OptError& error) {
                                                        if (!finished) return;
                                                        if (error) finished(error, nullptr);
                                                        else finished(std::nullopt, reply);
                                                      });
}

void KSFindPwdModel::getSmsCodeWithPhoneNumber(const std::string& phone, KSSMSCodeFinishedBlock finished) {
  smsCodeModel()->getSmsCodeWithPhoneNumber(phone, kSMSType, std::move(finished));
}
