#pragma once
// SMS verification codes (API 0) and the two models that ask for them:
// registration (type "register", and the registration itself, API 1) and
// password recovery (type "reset"). Each screen owns its model.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

using KSSMSCodeFinishedBlock = std::function<void(const kit::OptError& error, const kit::Value& reply)>;

class KSSMSCodeModel : public kit::Object {
 public:
  bool isSucceedGetSmsCode = false;
  // The identifier of the last code sent, from the reply as received; kept
  // until a later request succeeds.
  std::optional<kit::Value> authCodeId;

  // API 0 with "phone" and "type"; the block gets (nothing, reply) or (error, nothing).
  void getSmsCodeWithPhoneNumber(const std::string& phone, const std::string& type, KSSMSCodeFinishedBlock finished);
};

// Holds the code model of one screen, made on first read.
class KSSMSCodeOwner : public kit::Object {
 public:
  const std::shared_ptr<KSSMSCodeModel>& smsCodeModel();

 private:
  std::shared_ptr<KSSMSCodeModel> smsCodeModel_;
};

class KSRegistModel : public KSSMSCodeOwner {
 public:
  static constexpr const char* kSMSType = "register";
  void getSmsCodeWithPhoneNumber(const std::string& phone, KSSMSCodeFinishedBlock finished);
  // API 1: "phone" and "dataJson", the compact JSON text of {authCodeId, authCode}.
  void goRegistAccountWithPhoneNumber(const std::string& phone, const std::string& smsCode,
                                      KSSMSCodeFinishedBlock finished);
};

class KSFindPwdModel : public KSSMSCodeOwner {
 public:
  static constexpr const char* kSMSType = "reset";
  void getSmsCodeWithPhoneNumber(const std::string& phone, KSSMSCodeFinishedBlock finished);
};
