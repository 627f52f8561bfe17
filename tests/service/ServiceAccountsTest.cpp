// The client's account code against the local service: sign-in, registration
// with the SMS code, password change and reset.
#include <gtest/gtest.h>

#include "core/KSNetController.h"
#include "core/KSSMSCodeModel.h"
#include "core/KSUserModel.h"
#include "service/Password.h"
#include "service/service_test.h"

namespace {

using kit::Value;

// Runs the client's account models against the service and checks both what the client ends up
// with and what the service stored. Answers come through callbacks, so a test starts a call, waits
// in waitFor for the callback to set done, and only then reads the error it captured. Requests
// that need their raw fields go through post instead of a model. The SMS codes are read back from
// the harness, and time passes when a test adds to harness().now, which decides whether a code has
// expired or may be asked for again.
class ServiceAccountsTest : public kstest::ServiceTest {
 protected:
  // Looks up the current user on each call, so a check after a sign-in or logout sees whoever is
  // current then and not a user held from before.
  std::shared_ptr<KSUserModel> user() { return KSUserModel::currentUser(); }

  // Asks for a code through the given model and answers the code the service sent.
  template <class Model>
  std::string requestCode(Model& model, const std::string& phone, const std::string& kind) {
    // The callback writes to these two locals by reference, so they have to outlive it; the wait
    // must therefore come before the return.
    kit::OptError error;
    bool done = false;
    model.getSmsCodeWithPhoneNumber(phone, [&](const kit::OptError& e, const Value&) {
      error = e;
      done = true;
    });
    waitFor([&] { return done; });
    // The ASSERT_ macros return void and don't compile in a function that returns a string. After
    // a refusal this one is recorded and lastCode is still asked.
    EXPECT_FALSE(error) << error->localizedDescription;
    return harness().lastCode(phone, kind);
  }
};

TEST_F(ServiceAccountsTest, TheDemoMemberSignsInAndGetsTheFieldsOfTheReply) {
  // The sign-in helpers answer an optional error, so false means that it succeeded.
  ASSERT_FALSE(signInAsDemo());
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  EXPECT_EQ(KSUserModel::text(user()->userName), harness().settings.demoName);
  EXPECT_EQ(KSUserModel::text(user()->accountCode), "KS00000001");
  EXPECT_EQ(KSUserModel::text(user()->orgCode), "KESTOVA");
  EXPECT_FALSE(KSUserModel::text(user()->familyId).empty());
  // 2015 minus 1982 gives 33, less one because in March the June birthday is still ahead.
  EXPECT_EQ(KSUserModel::text(user()->age), "32");  // born 1982-06-18, the service's clock in March 2015
}

TEST_F(ServiceAccountsTest, AWrongPasswordIsTheBusinessErrorOfTheMapAndSignsNobodyIn) {
  auto error = signIn(demoAccount(), "not-the-password");
  ASSERT_TRUE(error);
  // The domain marks a refusal by the service, failureReason carries its code as text, and
  // localizedDescription is the wording for the member.
  EXPECT_EQ(error->domain, kKSErrorCodeBusinessErrorDomain);
  EXPECT_EQ(error->failureReason, "2005");
  EXPECT_EQ(error->localizedDescription, "用户名或密码错误");
  EXPECT_FALSE(KSUserModel::isCurrentUserValid());
}

TEST_F(ServiceAccountsTest, PasswordsAreStoredOnlyAsSaltedHashes) {
  auto rows = storedRows("SELECT password_hash FROM members WHERE phone = ?", {demoAccount()});
  // Has to be fatal: rows[0] below needs a row.
  ASSERT_EQ(rows.size(), 1u);
  const std::string hash = rows[0]["password_hash"];
  EXPECT_EQ(hash.find(demoPassword()), std::string::npos);
  // With position 0, rfind can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$", 0), 0u);
  EXPECT_TRUE(service::verifyPassword(demoPassword(), hash));
  // Password and second argument are the same in both calls, so only a salt drawn anew for each
  // call can make the results differ.
  EXPECT_NE(service::hashPassword("same", 1000), service::hashPassword("same", 1000));  // salted
  for (const auto& line : harness().log) EXPECT_EQ(line.find(demoPassword()), std::string::npos) << line;
}

TEST_F(ServiceAccountsTest, ANewMemberRegistersWithTheSMSCodeAndSignsInWithTheLastSixDigits) {
  const std::string phone = "13912345678";
  auto registModel = std::make_shared<KSRegistModel>();
  auto& regist = *registModel;
  const std::string code = requestCode(regist, phone, "register");
  ASSERT_EQ(code.size(), 6u);

  kit::OptError error;
  bool done = false;
  regist.goRegistAccountWithPhoneNumber(phone, code, [&](const kit::OptError& e, const Value&) {
    error = e;
    done = true;
  });
  waitFor([&] { return done; });
  ASSERT_FALSE(error) << error->localizedDescription;

  // No password was passed to the registration: the first one is the end of the phone number,
  // 13912345678 giving 345678.
  ASSERT_FALSE(signIn(phone, "345678"));
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  EXPECT_NE(KSUserModel::text(user()->accountId), "1");

  // The code is spent, and the number is taken: a registration with the
  // old code is refused, and no new code is sent to it.
  harness().now += 120;
  // done is still true from the first registration. Without the reset waitFor would return at once
  // and error would still hold the earlier success.
  done = false;
  regist.goRegistAccountWithPhoneNumber(phone, code, [&](const kit::OptError& e, const Value&) {
    error = e;
    done = true;
  });
  waitFor([&] { return done; });
  ASSERT_TRUE(error);
  // The code is spent too, yet the answer names the taken number, so that is the ground the
  // service reports when both apply.
  EXPECT_EQ(error->localizedDescription, "该手机号已注册");
  done = false;
  // The 120 added to the clock above is past the minute between two codes, so the refusal comes
  // from the taken number and not from asking too soon.
  regist.getSmsCodeWithPhoneNumber(phone, [&](const kit::OptError& e, const Value&) {
    error = e;
    done = true;
  });
  waitFor([&] { return done; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failureReason, "2003");
}

TEST_F(ServiceAccountsTest, RegistrationRefusesAWrongOrExpiredCodeAndASecondCodeWithinAMinute) {
  const std::string phone = "13712345678";
  auto registModel = std::make_shared<KSRegistModel>();
  auto& regist = *registModel;
  const std::string code = requestCode(regist, phone, "register");
  // Each attempt has its own error and done, so nothing needs resetting between calls; an empty
  // error means success.
  auto registerWith = [&](const std::string& typed) {
    kit::OptError error;
    bool done = false;
    regist.goRegistAccountWithPhoneNumber(phone, typed, [&](const kit::OptError& e, const Value&) {
      error = e;
      done = true;
    });
    waitFor([&] { return done; });
    return error;
  };
  // Makes sure the typed code differs from the one sent, even if the service happened to send
  // 000000.
  auto wrong = registerWith(code == "000000" ? "111111" : "000000");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->localizedDescription, "验证码错误或已过期");

  // The test has not moved the clock since requestCode, so this request comes too early for a
  // second code.
  auto tooSoon = post(Api::SendSmsCode, {{"phone", phone}, {"type", "register"}});
  ASSERT_TRUE(tooSoon.error);
  EXPECT_EQ(tooSoon.error->localizedDescription, "验证码发送过于频繁，请稍后再试");

  // One past the lifetime, so the right code typed next is too old whether or not the last moment
  // still counts.
  harness().now += harness().settings.smsCodeLifetime + 1;
  auto expired = registerWith(code);
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->failureReason, "2004");
  // Neither refused attempt may leave a member behind.
  EXPECT_TRUE(storedRows("SELECT id FROM members WHERE phone = ?", {phone}).empty());
}

TEST_F(ServiceAccountsTest, ACodeRequestForANumberThatIsNoMobileNumberIsRefused) {
  auto reply = post(Api::SendSmsCode, {{"phone", "12345"}, {"type", "register"}});
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->localizedDescription, "手机号码格式不正确");
}

TEST_F(ServiceAccountsTest, AChangedPasswordReplacesTheOldOne) {
  ASSERT_FALSE(signInAsDemo());
  // Acts on the current user, so it needs the sign-in above to hold.
  auto change = [&](const std::string& oldPwd, const std::string& newPwd) {
    kit::OptError error;
    bool done = false;
    user()->changePasswordWithOldPwd(oldPwd, newPwd, [&](const kit::OptError& e, const Value&) {
      error = e;
      done = true;
    });
    waitFor([&] { return done; });
    return error;
  };
  auto wrongOld = change("guess", "new-secret-1");
  ASSERT_TRUE(wrongOld);
  EXPECT_EQ(wrongOld->localizedDescription, "原密码错误");

  // Still gives the demo password as the old one, which also shows that the refused guess changed
  // nothing.
  ASSERT_FALSE(change(demoPassword(), "new-secret-1"));
  user()->logout();
  // True is a refusal here: the old password no longer works, while the next line expects no error
  // for the new one.
  EXPECT_TRUE(signIn(demoAccount(), demoPassword()));
  EXPECT_FALSE(signIn(demoAccount(), "new-secret-1"));
}

TEST_F(ServiceAccountsTest, AForgottenPasswordIsResetWithTheSMSCode) {
  auto findModel = std::make_shared<KSFindPwdModel>();
  auto& find = *findModel;
  const std::string code = requestCode(find, demoAccount(), "reset");
  ASSERT_EQ(code.size(), 6u);
  // The fields the reset screen posts.
  const Value inner{{"authCode", code}, {"authCodeId", *find.smsCodeModel()->authCodeId}};
  // The model holds authCodeId only after a code was requested, so requestCode has to run before
  // inner is built. Code and id travel as JSON text inside dataJson, password and phone as plain
  // fields.
  auto reply = post(Api::ResetPassword,
                    {{"password", "reset-pass-9"}, {"phone", demoAccount()}, {"dataJson", kit::jsonText(inner)}});
  ASSERT_FALSE(reply.error) << reply.error->localizedDescription;
  EXPECT_TRUE(signIn(demoAccount(), demoPassword()));
  EXPECT_FALSE(signIn(demoAccount(), "reset-pass-9"));

  // The same code cannot reset twice.
  auto twice =
      post(Api::ResetPassword, {{"password", "other"}, {"phone", demoAccount()}, {"dataJson", kit::jsonText(inner)}});
  ASSERT_TRUE(twice.error);
  // A spent code gets the same 2004 as an expired one.
  EXPECT_EQ(twice.error->failureReason, "2004");
}

TEST_F(ServiceAccountsTest, AResetForANumberWithoutAccountIsRefused) {
  auto findModel = std::make_shared<KSFindPwdModel>();
  auto& find = *findModel;
  // A reset code is sent even to a number without an account; the refusal comes only with the
  // reset itself.
  const std::string code = requestCode(find, "13600000000", "reset");
  const Value inner{{"authCode", code}, {"authCodeId", *find.smsCodeModel()->authCodeId}};
  auto reply =
      post(Api::ResetPassword, {{"password", "x1"}, {"phone", "13600000000"}, {"dataJson", kit::jsonText(inner)}});
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->localizedDescription, "该手机号尚未注册");
}

TEST_F(ServiceAccountsTest, TheMembersFieldsChangeThroughTheProfileUpdate) {
  ASSERT_FALSE(signInAsDemo());
  kit::OptError error;
  bool done = false;
  user()->updateUserInfoWithAttributes({{"username", "林小晓"}, {"birthday", "1983-01-02"}},
                                       [&](const kit::OptError& e) {
                                         error = e;
                                         done = true;
                                       });
  waitFor([&] { return done; });
  ASSERT_FALSE(error);
  // Signs in again so that the checks read the service's reply and not values the client may have
  // set on its own user.
  ASSERT_FALSE(signInAsDemo());
  EXPECT_EQ(KSUserModel::text(user()->userName), "林小晓");
  EXPECT_EQ(KSUserModel::text(user()->birthDate), "1983-01-02");

  auto bad = post(Api::UpdateMemberInfo, {{"dataJson", kit::jsonText(Value{{"birthday", "yesterday"}})}});
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->failureReason, "1001");
}

TEST_F(ServiceAccountsTest, RequestsNamingNoKnownMemberAreRefused) {
  // A number no member has, a text that is no number and a negative number must all get the same
  // answer, the one asking for a new sign-in.
  for (const char* id : {"9999", "abc", "-1"}) {
    auto reply =
        post(Api::UpdateMemberInfo, {{"accountId", id}, {"dataJson", kit::jsonText(Value{{"username", "x"}})}});
    ASSERT_TRUE(reply.error) << id;
    EXPECT_EQ(reply.error->localizedDescription, "登录已失效，请重新登录") << id;
  }
}

}  // namespace
