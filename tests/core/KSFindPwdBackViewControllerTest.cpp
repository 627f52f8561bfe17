/*
 * Drives password recovery through its two screens: one takes a mobile number and requests an SMS
 * code, the next takes that code and the new password twice. Replies are scripted on a fake
 * server, taps and keys go through the UI driver, and outcomes are read from alerts, recorded
 * requests, the keychain and the remembered accounts. A reply has to be scripted before the tap
 * that sends its request, and the flow has to settle before its outcome is checked.
 */
#include <gtest/gtest.h>

#include "core/KSFindPwdBackViewController.h"
#include "core/KSRememberedAccounts.h"
#include "core/KSResetPwdViewController.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/store/keychain.h"
#include "sign_in_flow_test.h"
#include "ui/digits_field_check.h"

namespace {

using kit::Value;
using kstest::FakeReply;

constexpr const char* kPhone = "13912345678";

class KSFindPwdTest : public kstest::SignInFlowTest {
 protected:
  std::shared_ptr<KSFindPwdBackViewController> open() {
    auto screen = std::make_shared<KSFindPwdBackViewController>();
    openFlow(screen);
    return screen;
  }
  // The recovery screen with a number whose code request succeeded.
  std::shared_ptr<KSResetPwdViewController> openReset(const char* codeId = "R9") {
    // The reset screen is reached the way a member reaches it, through a typed number and a
    // successful code request, so it holds a real phone number and the given authCodeId.
    auto find = open();
    ui->typeText(find->phoneNumberTextField(), kPhone);
    reply(Api::SendSmsCode, FakeReply::envelope(true, nullptr, Value{{"authCodeId", codeId}}));
    EXPECT_TRUE(ui->tap(find->nextStepBtn()));
    settle();
    // Settling delivers the reply; the extra second lets the push finish. If the reset screen is
    // not on top by then, the cast gives null, which is why callers assert the result before using
    // it.
    fastForwardBy(1);
    return std::dynamic_pointer_cast<KSResetPwdViewController>(flow->topViewController());
  }
  void fill(KSResetPwdViewController& s, const std::string& code, const std::string& pwd, const std::string& again) {
    s.smsCodeTextField()->setText(code);
    s.nnewPwdTextField()->setText(pwd);
    s.nnewPwdConfirmTextField()->setText(again);
  }
  // Reads the password kept for a signed-in user. The remembered accounts keep their own copy,
  // read through kstest::rememberedPassword, so a reset has two places to update.
  std::optional<std::string> keptPassword(const std::string& name) {
    return kit::Keychain::shared()->password(KSUserModel::kKeychainServiceName, name);
  }
};

TEST_F(KSFindPwdTest, TheNumberAndTheCodeTakeDigitsOnlyFullWidthOnesAsTheirPlainForm) {
  auto reset = openReset();
  ASSERT_TRUE(reset);
  kstest::expectTakesDigitsOnly(*ui, reset->smsCodeTextField());
  // The recovery screen lies under the reset screen in the same flow, so one pop brings it back
  // for the second check.
  flow->popViewControllerAnimated(false);
  settle();
  auto find = std::dynamic_pointer_cast<KSFindPwdBackViewController>(flow->topViewController());
  ASSERT_TRUE(find);
  kstest::expectTakesDigitsOnly(*ui, find->phoneNumberTextField());
}

TEST_F(KSFindPwdTest, TheRecoveryScreenAsksForTheRegisteredNumber) {
  auto s = open();
  EXPECT_EQ(s->title(), "找回密码");
  EXPECT_EQ(s->phoneNumberTextField()->frame(), (kit::Rect{10, 40, 300, 30}));
  EXPECT_EQ(s->phoneNumberTextField()->placeholder(), "请输入注册时候的手机号码");
  EXPECT_EQ(s->phoneNumberTextField()->keyboardType(), kit::KeyboardType::NumberPad);
  EXPECT_EQ(s->nextStepBtn()->center(), (kit::Point{160, 110}));
  EXPECT_EQ(s->nextStepBtn()->currentTitle(), "下一步");
  EXPECT_FALSE(s->nextStepBtn()->isEnabled());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/find_password.png"));
}

TEST_F(KSFindPwdTest, NextIsEnabledByAMobileNumberAndTheNumberIsCheckedBeforeSending) {
  auto s = open();
  const auto& phone = s->phoneNumberTextField();
  // One character at a time, because the button has to be judged again after each key. Ten digits
  // are still too few; the eleventh enables it.
  for (char c : std::string("1391234567")) ui->typeText(phone, std::string(1, c));
  EXPECT_FALSE(s->nextStepBtn()->isEnabled());
  ui->typeText(phone, "8");
  EXPECT_TRUE(s->nextStepBtn()->isEnabled());
  phone->deleteBackward();
  EXPECT_FALSE(s->nextStepBtn()->isEnabled());
  // Ten digits are left and all are selected, so pasting eleven gives eleven, not twenty-one. The
  // check must look at the text that results from the edit, not at the old length plus the new.
  phone->setSelectedRange({0, 10});
  phone->insertText(kPhone);  // pasted over the whole number
  EXPECT_EQ(phone->text(), kPhone);
  EXPECT_TRUE(s->nextStepBtn()->isEnabled());

  // The clear button empties the field without asking, so the button stays
  // enabled; a tap is answered without sending anything.
  phone->clearText();
  EXPECT_EQ(phone->text(), "");
  EXPECT_TRUE(s->nextStepBtn()->isEnabled());
  ui->tap(s->nextStepBtn());
  EXPECT_EQ(kstest::alertTitle(), "发送验证码失败");
  EXPECT_EQ(kstest::alertMessage(), "请输入正确的手机号码");
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  settle();
  // Covers the whole test: neither the typing nor the refused tap may reach the server.
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(KSFindPwdTest, AFailedCodeRequestKeepsTheMemberOnTheRecoveryScreen) {
  auto s = open();
  ui->typeText(s->phoneNumberTextField(), kPhone);
  reply(Api::SendSmsCode, FakeReply::envelope(false, 4));
  ui->tap(s->nextStepBtn());
  settle();
  EXPECT_EQ(kstest::alertTitle(), "发送验证码失败");
  // Only the presence of a message is checked, so its wording for this error code can change
  // without breaking the test.
  EXPECT_FALSE(kstest::alertMessage().value_or("").empty());
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(flow->topViewController(), s);
  // The progress display must go away on failure too, or it would stay over the form.
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(s->view()).empty());
}

TEST_F(KSFindPwdTest, TheResetScreenHasTheCodeAndTheNewPasswordTwice) {
  auto s = openReset();
  ASSERT_TRUE(s);
  auto req = sent(Api::SendSmsCode);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].field("phone"), kPhone);
  EXPECT_EQ(req[0].field("type"), "reset");
  EXPECT_EQ(s->phoneNumber(), kPhone);
  EXPECT_EQ(s->title(), "重设密码");
  EXPECT_EQ(flow->navigationBar()->backItem()->backBarButtonItem()->title(), "返回");
  EXPECT_EQ(s->resetPwdPanelView()->frame(), (kit::Rect{10, 10, 300, 230}));
  // One row for each field, from top to bottom: the tags are consecutive and the fields stand 45
  // points apart (20, 65, 110). Only the two password fields hide their text.
  struct Field {
    kit::TextFieldPtr field;
    int tag;
    double y;
    const char* placeholder;
    bool secure;
  } fields[] = {{s->smsCodeTextField(), 4569, 20, "输入短信验证码", false},
                {s->nnewPwdTextField(), 4570, 65, "请输入新密码", true},
                {s->nnewPwdConfirmTextField(), 4571, 110, "请确认新密码", true}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.placeholder);
    EXPECT_EQ(f.field->tag(), f.tag);
    EXPECT_EQ(f.field->frame(), (kit::Rect{10, f.y, 280, 30}));
    EXPECT_EQ(f.field->placeholder(), f.placeholder);
    EXPECT_EQ(f.field->isSecureTextEntry(), f.secure);
  }
  EXPECT_EQ(s->submitButton()->center(), (kit::Point{150, 180}));
  EXPECT_EQ(s->submitButton()->currentTitle(), "提交");
  // Two fields are filled and the third is left empty, so the picture shows plain text, hidden
  // text and a placeholder together.
  ui->typeText(s->smsCodeTextField(), "5");
  ui->typeText(s->nnewPwdTextField(), "abc123");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/reset_password.png"));
}

TEST_F(KSFindPwdTest, TheResetFormRulesComeInOrder) {
  auto s = openReset();
  ASSERT_TRUE(s);
  const std::string thirty(30, 'p');
  // Each failing row satisfies the rules before the one it tests. "12345" is given twice, so only
  // its length can fail; "123456" and "123457" are both long enough, so only the comparison can.
  // The last three rows pass: six Chinese characters, exactly six digits, and thirty letters.
  struct Case {
    std::string code, pwd, again;
    const char* message;  // nullptr: may be sent
  } cases[] = {
      {"", "", "", "短信验证码不能为空"},
      {"1234", "", "", "密码不能为空"},
      {"1234", "12345", "12345", "密码应不少于6位"},
      {"1234", "123456", "123457", "两次密码输入不相同"},
      {"1234", "密码密码密码", "密码密码密码", nullptr},
      {"1234", "123456", "123456", nullptr},
      {"1234", thirty, thirty, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message ? c.message : c.pwd);
    fill(*s, c.code, c.pwd, c.again);
    // With false the check gives its verdict silently, so no alert may be open before the button
    // is tapped.
    EXPECT_EQ(s->isValidToSubmitWithTipsShow(false), c.message == nullptr);
    EXPECT_EQ(kstest::openAlertCount(), 0u);
    // Valid rows stop here without a tap; submitting them would send a request and spoil the final
    // check that nothing was sent.
    if (!c.message) continue;
    ui->tap(s->submitButton());
    EXPECT_EQ(kstest::alertTitle(), "信息不完整");
    EXPECT_EQ(kstest::alertMessage(), c.message);
    EXPECT_TRUE(kstest::tapAlertButton("确定"));
  }
  settle();
  EXPECT_TRUE(sent(Api::ResetPassword).empty());
}

TEST_F(KSFindPwdTest, TheReturnKeyMovesAlongTheFieldsAndSubmitsFromTheLast) {
  auto s = openReset();
  ASSERT_TRUE(s);
  // A line break typed into a field stands for the return key. The fields stay empty, so the last
  // return ends at the first form rule, the missing code.
  ui->typeText(s->smsCodeTextField(), "\n");
  EXPECT_TRUE(s->nnewPwdTextField()->isFirstResponder());
  ui->typeText(s->nnewPwdTextField(), "\n");
  EXPECT_TRUE(s->nnewPwdConfirmTextField()->isFirstResponder());
  // The last return submits like the button, form check included.
  ui->typeText(s->nnewPwdConfirmTextField(), "\n");
  EXPECT_FALSE(s->nnewPwdConfirmTextField()->isFirstResponder());
  EXPECT_EQ(kstest::alertMessage(), "短信验证码不能为空");
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
}

TEST_F(KSFindPwdTest, AResetSendsApiFourUpdatesTheKeptPasswordsAndClosesTheFlow) {
  // The member had signed in with this number and remembered it, beside another account.
  kit::Keychain::shared()->setPassword(KSUserModel::kKeychainServiceName, kPhone, "old-pass");
  // The phone number is remembered after the other account and so stands first in the list. The
  // reset must keep it at index 0 and leave the other password alone.
  KSRememberedAccounts::rememberUserName("someone@kestova.cn", "other-pass");
  KSRememberedAccounts::rememberUserName(kPhone, "old-pass");

  auto s = openReset("R9");
  ASSERT_TRUE(s);
  // The spaces in the password are deliberate: the request and both stored copies must hold it
  // unchanged.
  fill(*s, "8642", "new pass 1", "new pass 1");
  reply(Api::ResetPassword, FakeReply::envelope(true));
  ASSERT_TRUE(ui->tap(s->submitButton()));
  settle();

  auto req = sent(Api::ResetPassword);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].field("password"), "new pass 1");
  EXPECT_EQ(req[0].field("phone"), kPhone);
  // Compared as text, so the order of the keys and the absence of spaces count. "8642" is the
  // typed code, "R9" the id that came with the code request's reply.
  EXPECT_EQ(req[0].field("dataJson"), R"({"authCode":"8642","authCodeId":"R9"})");
  EXPECT_FALSE(req[0].has("accountId"));

  EXPECT_EQ(kstest::alertTitle(), "成功");
  EXPECT_EQ(kstest::alertMessage(), "找回密码成功，请牢记你的新密码。");
  EXPECT_EQ(keptPassword(kPhone), "new pass 1");
  EXPECT_EQ(kstest::rememberedPassword(kPhone), "new pass 1");
  EXPECT_EQ(kstest::rememberedPassword("someone@kestova.cn"), "other-pass");
  EXPECT_EQ(KSRememberedAccounts::userNameAt(KSRememberedAccounts::load(), 0), kPhone);

  EXPECT_TRUE(flowIsOpen());
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  // The flow closes only after the success alert is confirmed, and the closing animation needs
  // time before the home screen counts as visible.
  fastForwardBy(1);
  EXPECT_FALSE(flowIsOpen());
  EXPECT_TRUE(home->isVisible());
}

TEST_F(KSFindPwdTest, ARefusedResetIsToldAndChangesNothing) {
  KSRememberedAccounts::rememberUserName(kPhone, "old-pass");
  auto s = openReset();
  ASSERT_TRUE(s);
  fill(*s, "0000", "123456", "123456");
  reply(Api::ResetPassword, FakeReply::envelope(false, 5));
  ui->tap(s->submitButton());
  settle();
  EXPECT_EQ(kstest::alertTitle(), "修改密码失败");
  EXPECT_FALSE(kstest::alertMessage().value_or("").empty());
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(kstest::rememberedPassword(kPhone), "old-pass");
  // A refusal leaves the form filled in and the flow open, so the member can correct the code and
  // submit again.
  EXPECT_EQ(s->smsCodeTextField()->text(), "0000");
  EXPECT_TRUE(flowIsOpen());
  EXPECT_EQ(flow->topViewController(), s);
}

}  // namespace
