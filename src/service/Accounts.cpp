// Accounts: SMS codes (API 0), registration (1), sign-in (2), password change
// (3) and reset (4), the member's fields (38) and picture (39).
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "kit/foundation/bytes.h"
#include "kit/foundation/paths.h"
#include "service/Call.h"
#include "service/FairQueue.h"
#include "service/Members.h"
#include "service/Password.h"

namespace service {

namespace {

using code::kBadCode;
using code::kBadPhone;
using code::kBadPicture;
using code::kDisabled;
using code::kPhoneTaken;
using code::kTooFrequent;
using code::kUnknownPhone;
using code::kWrongOldPassword;
using code::kWrongPassword;

std::string randomCode() {
  unsigned char bytes[4];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  const uint32_t n =
      (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]) % 1000000;
  char text[8];
  std::snprintf(text, sizeof text, "%06u", n);
  return text;
}

std::string checkedPhone(const Call& call) {
  std::string phone = call.text("phone");
  if (!isMobileNumber(phone)) throw Fault{kBadPhone, "not a mobile number"};
  return phone;
}

// Checks the code sent to `phone` for `kind` and marks it used; Fault 2004
// when it does not match, was used, was voided by a newer code or has
// expired. Each wrong entry counts, and past the limit the code is void: a
// new one must be sent. Runs in a transaction of its own, so the count holds
// even though the request is refused.
void consumeCode(const Call& call, Store& store, const std::string& phone, const std::string& kind) {
  kit::Value data = call.jsonObject("dataJson");
  const std::string codeId = values::text(data, "authCodeId");
  const std::string code = values::text(data, "authCode");
  int64_t id = 0;
  if (!values::parseInteger(codeId, id)) throw Fault{kBadCode, "authCodeId is not a number"};
  const char* wrong = nullptr;
  store.write([&](Sql& sql) {
    kit::Value row =
        sql.row("SELECT code, sent_at, used, attempts FROM sms_codes WHERE id = ? AND phone = ? AND kind = ?",
                {id, phone, kind});
    if (row.is_null() || kit::integerValue(row["used"]) != 0) {
      wrong = "no usable code";
    } else if (kit::integerValue(row["sent_at"]) + call.settings().smsCodeLifetime < call.now()) {
      wrong = "code expired";
    } else if (kit::stringValue(row["code"]) != code) {
      wrong = "code does not match";
      const int64_t attempts = kit::integerValue(row["attempts"]) + 1;
      sql.exec("UPDATE sms_codes SET attempts = ?, used = ? WHERE id = ?",
               {attempts, attempts >= call.settings().smsCodeAttempts ? 1 : 0, id});
    } else {
      sql.exec("UPDATE sms_codes SET used = 1 WHERE id = ?", {id});
    }
  });
  if (wrong) throw Fault{kBadCode, wrong};
}

// A password check of `member`'s password: it begins once the account's
// wrong passwords (from this address, and past the account's own bound from
// any) let it, waiting meanwhile on the service's clock without holding a
// hasher, behind the checks of the account that came before it. A check
// from a device the member signed in on before (its device cookie) begins
// at once, within the device's own count of wrong ones. Only a second check
// of the account waiting from the same address, or a full room of waiting
// checks, is refused, unhashed, with the "too many wrong passwords" code; a
// check whose client leaves gives up its place. Call `finished` with the
// verdict.
class PasswordCheck {
 public:
  PasswordCheck(Call& call, int64_t member, const std::string& passwordHash)
      : call_(call), account_(std::to_string(member)), device_(call.deviceFor(account_, passwordHash)) {
    const Settings& settings = call.settings();
    limits_ = {
        settings.wrongPasswordsPerAccountClient, settings.wrongPasswordsPerAccount, settings.wrongPasswordsPerDevice,
        settings.wrongPasswordLongestWait,       settings.wrongPasswordMemory,      settings.passwordQueue};
    Throttle& throttle = call.throttle();
    for (;;) {
      switch (throttle.begin(call.client(), account_, device_, call.now(), limits_, place_)) {
        case Throttle::Gate::open: begun_ = true; return;
        case Throttle::Gate::refused:
          throw Fault{code::kTooManyWrongPasswords, "a check of this account from this client waits already"};
        case Throttle::Gate::wait: break;
      }
      // Asked again as it waits: a reset may lift the wait early, and a
      // client that left gives its place up.
      bool left = false;
      const bool due = FairQueue::awaitCurrent(
          [&] { return (left = call.clientLeft()) || throttle.due(account_, place_, call.now()); });
      if (!due || left) {
        throttle.leave(account_, place_);
        throw Fault{code::kBusy, due ? "the client left while its password check waited"
                                     : "stopped while waiting for a password check"};
      }
    }
  }
  // A check cut short by a failure counts as a wrong one. Counting it may
  // allocate: where memory ran out it goes uncounted (the check is no
  // longer under way all the same), never ending the service from a
  // destructor.
  ~PasswordCheck() {
    try {
      finished(false);
    } catch (...) {
    }
  }
  PasswordCheck(const PasswordCheck&) = delete;
  PasswordCheck& operator=(const PasswordCheck&) = delete;

  void finished(bool right) {
    if (!begun_) return;
    begun_ = false;
    call_.throttle().finish(account_, device_, call_.now(), right, limits_, place_);
  }
  // The device cookie's id the check came with; empty when none.
  const std::string& device() const { return device_; }

 private:
  Call& call_;
  std::string account_, device_;
  Throttle::Limits limits_{};
  Throttle::Place place_;
  bool begun_ = false;
};

kit::Value sendCode(Call& call) {
  const std::string phone = checkedPhone(call);
  const std::string kind = call.text("type");
  if (kind != "register" && kind != "reset") refuse("unknown code type");
  const std::string code = randomCode();
  // Each client has its own share of the minute's codes.
  if (!call.throttle().takeCode(call.client(), call.now(), call.settings().smsCodesPerClientMinute))
    throw Fault{kTooFrequent, "too many codes for this client this minute"};
  struct Unsent {
    Call& call;
    bool sent = false;
    ~Unsent() {
      if (!sent) call.throttle().giveBack(call.client());
    }
  } unsent{call};
  int64_t id = 0;
  call.store().write([&](Sql& sql) {
    // No registration code for a number that is already a member's.
    if (kind == "register" && signInTaken(sql, phone, 0)) throw Fault{kPhoneTaken, "registered"};
    const Settings& settings = call.settings();
    const int64_t now = call.now();
    const int64_t last =
        sql.integer("SELECT IFNULL(MAX(sent_at), 0) FROM sms_codes WHERE phone = ? AND kind = ?", {phone, kind});
    if (last && now - last < settings.smsResendInterval) throw Fault{kTooFrequent, "resend too soon"};
    // Each message costs and reaches a person: a number gets a few an hour.
    // No count shared by every number: clients at many addresses could use
    // it up and keep every member from registering or resetting.
    if (sql.integer("SELECT COUNT(*) FROM sms_codes WHERE phone = ? AND sent_at > ?", {phone, now - 3600}) >=
        settings.smsCodesPerNumberHourly)
      throw Fault{kTooFrequent, "too many codes for this number this hour"};
    // A new code voids the older ones.
    sql.exec("UPDATE sms_codes SET used = 1 WHERE phone = ? AND kind = ? AND used = 0", {phone, kind});
    id = sql.insert("INSERT INTO sms_codes (phone, kind, code, sent_at) VALUES (?, ?, ?, ?)",
                    {phone, kind, code, static_cast<int64_t>(call.now())});
  });
  unsent.sent = true;
  if (call.settings().smsGateway) call.settings().smsGateway(phone, kind, code);
  return {{"authCodeId", std::to_string(id)}};
}

kit::Value registerMember(Call& call) {
  const std::string phone = checkedPhone(call);
  auto taken = [&](Sql& sql) {
    if (signInTaken(sql, phone, 0)) throw Fault{kPhoneTaken, "registered"};
  };
  call.store().read(taken);
  consumeCode(call, call.store(), phone, "register");
  // Hashed only once the code is right, and outside the writer.
  NewMember m;
  m.phone = phone;
  // The initial password is the number's last six digits; the member is told so.
  m.passwordHash = hashPassword(phone.substr(phone.size() - 6), call.settings().passwordIterations);
  m.username = "会员" + phone.substr(phone.size() - 4);
  int64_t id = 0;
  call.store().write([&](Sql& sql) {
    taken(sql);
    id = createMember(sql, call.settings(), m, call.now());
  });
  return {{"accountId", id}};
}

kit::Value login(Call& call) {
  const std::string account = call.text("account");
  const std::string password = call.optionalText("password");
  kit::Value row;
  call.store().read([&](Sql& sql) {
    row = sql.row("SELECT * FROM members WHERE phone = ? OR email = ? OR account_no = ?", {account, account, account});
  });
  if (row.is_null()) throw Fault{kWrongPassword, "wrong account or password"};
  // The hash is checked outside the store, so a slow check holds no connection.
  const std::string hash = kit::stringValue(row["password_hash"]);
  PasswordCheck check(call, kit::integerValue(row["id"]), hash);
  const bool right = verifyPassword(password, hash);
  check.finished(right);
  if (!right) throw Fault{kWrongPassword, "wrong account or password"};
  if (kit::integerValue(row["disabled"])) throw Fault{kDisabled, "disabled"};
  // This device is the member's now: its next checks are not held back by
  // what others guess.
  call.giveDevice(std::to_string(kit::integerValue(row["id"])), hash);
  return memberReply(row, call.baseURL(), call.now());
}

kit::Value changePassword(Call& call) {
  const int64_t member = call.member();
  const std::string oldPwd = call.optionalText("oldPwd");
  const std::string newPwd = call.text("newPwd");
  std::string stored;
  call.store().read([&](Sql& sql) {
    stored = kit::stringValue(sql.row("SELECT password_hash FROM members WHERE id = ?", {member})["password_hash"]);
  });
  PasswordCheck check(call, member, stored);
  const bool right = verifyPassword(oldPwd, stored);
  check.finished(right);
  if (!right) throw Fault{kWrongOldPassword, "old password does not match"};
  const std::string hash = hashPassword(newPwd, call.settings().passwordIterations);
  call.store().write([&](Sql& sql) {
    // Refuse when another change came in between the check and this write.
    sql.exec("UPDATE members SET password_hash = ? WHERE id = ? AND password_hash = ?", {hash, member, stored});
    if (sql.changes() != 1) throw Fault{kWrongOldPassword, "changed meanwhile"};
  });
  // The new password ends the other devices' cookies; this device keeps
  // its own (or is given one: it knew the password).
  call.giveDevice(std::to_string(member), hash, check.device());
  return nullptr;
}

kit::Value resetPassword(Call& call) {
  const std::string phone = checkedPhone(call);
  const std::string password = call.text("password");
  int64_t member = 0;
  std::string stored;
  call.store().read([&](Sql& sql) {
    const kit::Value row = sql.row("SELECT id, password_hash FROM members WHERE phone = ?", {phone});
    if (row.is_null()) return;
    member = kit::integerValue(row["id"]);
    stored = kit::stringValue(row["password_hash"]);
  });
  if (!member) throw Fault{kUnknownPhone, "not registered"};
  const std::string device = call.deviceFor(std::to_string(member), stored);
  consumeCode(call, call.store(), phone, "reset");
  // Hashed only once the code is right, and outside the writer.
  const std::string hash = hashPassword(password, call.settings().passwordIterations);
  call.store().write([&](Sql& sql) {
    sql.exec("UPDATE members SET password_hash = ? WHERE id = ? AND phone = ?", {hash, member, phone});
    if (sql.changes() != 1) throw Fault{kUnknownPhone, "not registered"};
  });
  // The owner has proved the number: the wrong passwords before no longer
  // count, and the new password ends the other devices' cookies. This
  // device keeps its own, or is given one: an owner on a new phone signs in
  // from it at once, however many guesses hold the account back.
  call.throttle().clearAccount(std::to_string(member));
  call.giveDevice(std::to_string(member), hash, device);
  return nullptr;
}

kit::Value updateMember(Call& call) {
  const int64_t member = call.member();
  const kit::Value data = call.jsonObject("dataJson");
  // Field name in the request → column; only these may change.
  static const std::vector<std::pair<std::string, std::string>> columns{
      {"username", "username"},  {"sex", "sex"},     {"birthday", "birthday"}, {"height", "height"},
      {"idNumber", "id_number"}, {"email", "email"}, {"weixinNo", "weixin_no"}};
  std::vector<std::pair<std::string, kit::Value>> changes;
  std::vector<std::string> identifiers;  // names and e-mails that could sign someone in
  for (const auto& [key, value] : data.items()) {
    auto c = std::find_if(columns.begin(), columns.end(), [&name = key](const auto& p) { return p.first == name; });
    if (c == columns.end()) refuse("unknown member field " + key);
    std::string text = values::text(data, key, false);
    if (key == "username" && text.find_first_not_of(" \t\r\n") == std::string::npos) refuse("empty name");
    if (key == "birthday" && !text.empty() && !values::isDate(text)) refuse("birthday is not a date");
    if ((key == "username" || key == "email") && !text.empty()) identifiers.push_back(text);
    values::fitsEscaped(text, kMemberFieldBytes, "member field");
    changes.emplace_back(c->second, key == "email" && text.empty() ? kit::Value() : kit::Value(text));
  }
  if (changes.empty()) refuse("nothing to change");
  call.store().write([&](Sql& sql) {
    // Another member's phone, e-mail or account number would sign in as
    // that member, or keep them from signing in: refused.
    // A text in the shape of a phone or account number is allowed only as
    // the member's own, so nobody can take a number before its owner does.
    const kit::Value own = sql.row("SELECT phone, account_no FROM members WHERE id = ?", {member});
    for (const auto& text : identifiers)
      if (signInTaken(sql, text, member) ||
          (looksLikeSignInIdentifier(text) && text != kit::stringValue(own["phone"]) &&
           text != kit::stringValue(own["account_no"])))
        refuse("another member's sign-in identifier");
    for (const auto& [column, value] : changes) {
      if (column == "email" && !value.is_null() &&
          sql.integer("SELECT COUNT(*) FROM members WHERE email = ? AND id <> ?", {value, member}))
        refuse("e-mail address in use");
      // Column names come from the table above, never from the request.
      sql.exec("UPDATE members SET " + column + " = ? WHERE id = ?", {value, member});
    }
  });
  return nullptr;
}

kit::Value uploadPicture(Call& call) {
  const int64_t member = call.member();
  const auto decoded = kit::bytesOfBase64(call.text("base64Image"));
  if (!decoded) throw Fault{kBadPicture, "not base64"};
  const kit::Bytes& bytes = *decoded;
  const bool jpeg = bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  const bool png = bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
  if (!jpeg && !png) throw Fault{kBadPicture, "neither JPEG nor PNG"};

  const auto folder = call.settings().dataRoot / "avatars";
  kit::paths::ensureFolder(folder);
  unsigned char r[6];
  RAND_bytes(r, sizeof r);
  char name[64];
  std::snprintf(name, sizeof name, "%lld-%02x%02x%02x%02x%02x%02x.%s", static_cast<long long>(member), r[0], r[1], r[2],
                r[3], r[4], r[5], jpeg ? "jpg" : "png");
  const auto file = folder / name;
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      // A full disk leaves no empty or cut picture behind.
      std::error_code ec;
      std::filesystem::remove(file, ec);
      throw std::runtime_error("cannot write the picture");
    }
  }
  kit::paths::restrictFile(file);
  const std::string path = std::string("/avatars/") + name;
  std::string previous;
  try {
    call.store().write([&](Sql& sql) {
      previous = kit::stringValue(sql.row("SELECT image FROM members WHERE id = ?", {member})["image"]);
      sql.exec("UPDATE members SET image = ? WHERE id = ?", {path, member});
    });
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    throw;
  }
  if (previous.rfind("/avatars/", 0) == 0) {
    std::error_code ec;
    std::filesystem::remove(folder / previous.substr(9), ec);
  }
  return absoluteURL(call.baseURL(), path);
}

}  // namespace

void addAccountOperations(Operations& ops) {
  ops[Api::SendSmsCode] = {sendCode, {code::kBadPhone, code::kTooFrequent, code::kPhoneTaken}};
  ops[Api::Register] = {registerMember, {code::kBadPhone, code::kPhoneTaken, code::kBadCode}};
  ops[Api::Login] = {login, {code::kWrongPassword, code::kDisabled, code::kTooManyWrongPasswords}};
  ops[Api::ChangePassword] = {changePassword, {code::kWrongOldPassword, code::kTooManyWrongPasswords}};
  ops[Api::ResetPassword] = {resetPassword, {code::kBadPhone, code::kBadCode, code::kUnknownPhone}};
  ops[Api::UpdateMemberInfo] = updateMember;
  ops[Api::UploadAvatar] = {uploadPicture, {code::kBadPicture}};
}

const std::vector<Api>& passwordOperations() {
  static const std::vector<Api> apis{Api::Register, Api::Login, Api::ChangePassword, Api::ResetPassword};
  return apis;
}

}  // namespace service
