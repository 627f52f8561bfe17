/*
 * Drives the registration screen by simulated taps and typing, against scripted server replies and
 * a clock the tests move by hand. A test queues its reply first, acts on the screen, then settles
 * or moves time on and reads the fields, alerts, requests and results. The countdown value belongs
 * to the class, not to one screen, so it outlives a closed screen and several tests rest on its
 * exact number. The path covered runs from a mobile number to a code request, the form rules, the
 * registration and the sign-in that follows it.
 */
#include <gtest/gtest.h>

#include "core/KSProtocolAgreementViewController.h"
#include "core/KSRegisterViewController.h"
#include "core/KSRememberedAccounts.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/foundation/text.h"
#include "kit/store/keychain.h"
#include "sign_in_flow_test.h"
#include "ui/digits_field_check.h"

namespace {

using kit::Value;
using kstest::FakeReply;

// The last six digits, 138000, are the initial password that the sign-in after a registration has
// to send.
constexpr const char* kRegisterPhone = "13800138000";

// Carries both accountId and accountNo, because a user counts as signed in only when both are
// present.
Value registeredMemberReply() { return {{"accountId", "2048"}, {"accountNo", "KS0002"}, {"username", "新会员"}}; }

// Opens the screen inside the sign-in flow and records what its result block receives. The block
// captures the fixture and not the screen, so recording a result doesn't keep the screen alive.
class KSRegisterTest : public kstest::SignInFlowTest {
 protected:
  std::shared_ptr<KSRegisterViewController> open() {
    auto screen = KSRegisterViewController::initWithResultBlock([this](bool ok) {
      results.push_back(ok);
      // Samples the flow at the moment of the answer, which lets a test tell an answer given
      // before the flow closed from one given after.
      openWhenAnswered.push_back(flowIsOpen());
    });
    openFlow(screen);
    return screen;
  }
  // Types one key at a time, as a person does.
  void typeKeys(const kit::TextFieldPtr& field, const std::string& keys) {
    // Splits by byte, so only ASCII keys can be passed. A full-width digit takes three bytes in
    // UTF-8 and would be torn apart.
    for (char c : keys) ui->typeText(field, std::string(1, c));
  }
  // Selects the whole text and inserts over it, so the field gets the new text in one edit, as
  // with a paste. The selection length is counted in UTF-16 units, not bytes.
  void replaceAll(const kit::TextFieldPtr& field, const std::string& text) {
    ui->typeText(field, "");
    field->setSelectedRange({0, kit::utf16Length(field->text())});
    field->insertText(text);
  }
  std::string disabledTitle(KSRegisterViewController& s) {
    return s.getSMSCodeBtn()->titleForState(kit::ControlStateDisabled).value_or("");
  }
  // Asks for a code with a scripted reply and closes the answer's alert.
  void requestCode(KSRegisterViewController& s, const char* codeId = "A1") {
    // The reply has to be queued before the tap that sends the request. The id given here is what
    // a later registration must send back as authCodeId.
    reply(Api::SendSmsCode, FakeReply::envelope(true, nullptr, Value{{"authCodeId", codeId}}));
    // An ASSERT in a helper leaves only the helper, so the calling test goes on after a failed
    // tap.
    ASSERT_TRUE(ui->tap(s.getSMSCodeBtn()));
    settle();
    EXPECT_EQ(kstest::alertTitle(), "成功获取验证码");
    EXPECT_TRUE(kstest::tapAlertButton("确认"));
  }

  // Both lists grow together, one entry for each call of the block, so a second answer would show
  // as an extra entry.
  std::vector<bool> results, openWhenAnswered;
};

// Fixes the layout in two ways: by absolute frames for the panel and the fields, and by distances
// for the parts that depend on measured text. A deliberate change of layout needs the golden image
// renewed as well.
TEST_F(KSRegisterTest, ThePanelShowsTheFieldsTheCodeButtonTheTermsAndRegister) {
  auto s = open();
  EXPECT_EQ(s->title(), "会员注册");
  EXPECT_EQ(flow->navigationBar()->backItem()->title(), "登录");
  EXPECT_EQ(s->registerPanelView()->frame(), (kit::Rect{10, 50, 300, 200}));
  EXPECT_EQ(s->phoneNumberTextField()->frame(), (kit::Rect{15, 20, 270, 30}));
  EXPECT_EQ(s->smsCodeTextField()->frame(), (kit::Rect{15, 65, 270, 30}));
  EXPECT_EQ(s->phoneNumberTextField()->tag(), 1231);
  EXPECT_EQ(s->smsCodeTextField()->tag(), 1232);
  EXPECT_EQ(s->phoneNumberTextField()->placeholder(), "输入手机号码");
  EXPECT_EQ(s->smsCodeTextField()->placeholder(), "输入验证码");
  EXPECT_EQ(s->phoneNumberTextField()->keyboardType(), kit::KeyboardType::NumberPad);
  EXPECT_EQ(s->smsCodeTextField()->rightView(), s->getSMSCodeBtn());
  EXPECT_FALSE(s->getSMSCodeBtn()->isEnabled());
  EXPECT_EQ(s->getSMSCodeBtn()->backgroundColor(), kit::Color::grayColor());
  EXPECT_TRUE(s->declarationCheckBtn()->isSelected());
  EXPECT_EQ(s->declarationCheckBtn()->frame().origin, (kit::Point{15, 110}));
  EXPECT_EQ(s->protocolDeclarationLabel()->plainText(), "已阅读并同意使用条款及隐私协议");
  EXPECT_EQ(s->protocolDeclarationLabel()->frame().x(), s->declarationCheckBtn()->frame().maxX() + 10);
  // The button hangs off the bottom of the terms label, so its place follows the label's height.
  EXPECT_EQ(s->goRegisteBtn()->center().y, s->protocolDeclarationLabel()->frame().maxY() + 40);
  EXPECT_TRUE(ui->findByText("注册"));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/register.png"));
}

TEST_F(KSRegisterTest, TheNumberAndTheCodeTakeDigitsOnlyFullWidthOnesAsTheirPlainForm) {
  auto s = open();
  kstest::expectTakesDigitsOnly(*ui, s->phoneNumberTextField());
  kstest::expectTakesDigitsOnly(*ui, s->smsCodeTextField());
  // A number typed in full-width digits is a mobile number.
  s->phoneNumberTextField()->setText("");
  // Goes in as one string rather than through typeKeys, which would cut each of the eleven
  // characters into three bytes.
  ASSERT_TRUE(ui->typeText(s->phoneNumberTextField(), "１３８００１３８０００"));
  EXPECT_EQ(s->phoneNumberTextField()->text(), kRegisterPhone);
  EXPECT_TRUE(s->getSMSCodeBtn()->isEnabled());
}

// The answer's first sentence stays on its line: two lines in all, the
// second the code's lifetime.
TEST_F(KSRegisterTest, TheCodeAlertKeepsEachSentenceOnItsLine) {
  auto s = open();
  typeKeys(s->phoneNumberTextField(), kRegisterPhone);
  reply(Api::SendSmsCode, FakeReply::envelope(true, nullptr, Value{{"authCodeId", "A1"}}));
  ASSERT_TRUE(ui->tap(s->getSMSCodeBtn()));
  settle();
  auto alert = kstest::visibleAlert();
  ASSERT_TRUE(alert);
  ui->window().layoutIfNeeded();
  const auto& message = alert->messageLabel();
  EXPECT_EQ(message->text(), "验证码已经发送到你的手机，请注意查收。\n（验证码有效期：10分钟）");
  auto line = std::make_shared<kit::Label>();
  // One line measured in the message's own font is the unit for the height check below. The width
  // of 1000 keeps it from wrapping.
  line->setFont(message->font());
  line->setText("验证码");
  // Two lines measure about 2 units and three about 3, so the limit of 2.5 fails as soon as either
  // sentence wraps.
  EXPECT_LT(message->frame().height(), 2.5 * line->sizeThatFits({1000, 0}).height);
  EXPECT_TRUE(kstest::tapAlertButton("确认"));
}

// The button is judged again after each edit from the text that results, not from the key pressed.
// Ten digits leave it disabled, the eleventh enables it and deleting one disables it again.
TEST_F(KSRegisterTest, TheCodeButtonFollowsWhetherTheNumberIsAMobileNumber) {
  auto s = open();
  const auto& phone = s->phoneNumberTextField();
  const auto& button = s->getSMSCodeBtn();
  typeKeys(phone, "1380013800");
  EXPECT_FALSE(button->isEnabled());
  typeKeys(phone, "0");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->backgroundColor(), kit::Color::rgba(50 / 255.0, 131 / 255.0, 176 / 255.0));
  EXPECT_EQ(button->currentTitle(), "获取验证码");
  phone->deleteBackward();
  EXPECT_FALSE(button->isEnabled());

  // Any edit counts by its result: a pasted number, a deleted selection.
  replaceAll(phone, "13912345678");
  EXPECT_TRUE(button->isEnabled());
  phone->setSelectedRange({3, 4});
  phone->deleteBackward();
  EXPECT_FALSE(button->isEnabled());
  // The last eleven digits would pass alone, but the country prefix in front makes the whole text
  // fail.
  replaceAll(phone, "+8613912345678");
  EXPECT_FALSE(button->isEnabled());
  // Enabling the button must not send anything; only a tap may do that.
  EXPECT_TRUE(sent(Api::SendSmsCode).empty());
}

// Walks the whole countdown a second at a time. 60S shows as soon as the code is requested, 1S
// after 59 seconds, and the sixtieth second enables the button and sets the shared value back to
// 60.
TEST_F(KSRegisterTest, TheCountdownRunsFromSixtyToOneAndGivesTheButtonBack) {
  auto s = open();
  typeKeys(s->phoneNumberTextField(), kRegisterPhone);
  requestCode(*s);
  auto req = sent(Api::SendSmsCode);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].field("phone"), kRegisterPhone);
  EXPECT_EQ(req[0].field("type"), "register");

  const auto& button = s->getSMSCodeBtn();
  for (int second = 60; second >= 1; --second) {
    // ASSERT stops at the first wrong second, which would otherwise be reported again for each
    // second after it.
    ASSERT_FALSE(button->isEnabled()) << second;
    ASSERT_EQ(button->currentTitle(), std::to_string(second) + "S");
    fastForwardBy(1);
  }
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->currentTitle(), "获取验证码");
  EXPECT_EQ(KSRegisterViewController::remainingSeconds(), 60);
  // Paused until the next request.
  fastForwardBy(10);
  EXPECT_TRUE(button->isEnabled());
  // The timer is paused and not invalidated, so the same timer can serve the next request.
  EXPECT_TRUE(s->clickerTimer()->isValid());
}

// The countdown starts with the request and not with its success, so a refused request still
// blocks the button.
TEST_F(KSRegisterTest, AFailedCodeRequestIsToldAndTheCountdownGoesOn) {
  auto s = open();
  typeKeys(s->phoneNumberTextField(), kRegisterPhone);
  reply(Api::SendSmsCode, FakeReply::envelope(false, 1));
  ui->tap(s->getSMSCodeBtn());
  settle();
  EXPECT_EQ(kstest::alertTitle(), "注册失败");
  EXPECT_FALSE(kstest::alertMessage().value_or("").empty());
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  // Three seconds after 60S the title reads 57S, although no code was sent.
  fastForwardBy(3);
  EXPECT_EQ(s->getSMSCodeBtn()->currentTitle(), "57S");
  EXPECT_FALSE(s->registModel()->smsCodeModel()->isSucceedGetSmsCode);
}

TEST_F(KSRegisterTest, EditingDuringTheCountdownAndTheCheckBeforeSending) {
  auto s = open();
  const auto& phone = s->phoneNumberTextField();
  const auto& button = s->getSMSCodeBtn();
  typeKeys(phone, kRegisterPhone);
  requestCode(*s);
  fastForwardBy(5);
  EXPECT_EQ(button->currentTitle(), "55S");

  // Another valid number gives the button back at once; a new request
  // resumes the countdown where it stands.
  replaceAll(phone, "13912345678");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->currentTitle(), "获取验证码");
  requestCode(*s, "A2");
  // The shared value is the next number to be shown. 55S was the last title, so the value stood at
  // 54 and the new request shows it at once.
  EXPECT_EQ(button->currentTitle(), "54S");
  EXPECT_EQ(sent(Api::SendSmsCode).size(), 2u);

  // The end of the countdown enables the button whatever the field holds;
  // the number is checked again before anything is sent.
  replaceAll(phone, "139");
  // The countdown resumed at 54S, so 60 seconds are enough to pass its end.
  fastForwardBy(60);
  EXPECT_TRUE(button->isEnabled());
  ui->tap(button);
  EXPECT_EQ(kstest::alertTitle(), "注册信息不完整");
  EXPECT_EQ(kstest::alertMessage(), "请输入正确的手机号码");
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  settle();
  EXPECT_EQ(sent(Api::SendSmsCode).size(), 2u);
  EXPECT_TRUE(button->isEnabled());
}

// Shows that a closed screen is freed with its timer, and that the value left behind is where the
// next screen begins.
TEST_F(KSRegisterTest, TheTimerStopsWithItsScreenAndTheNextScreenCountsOnFromTheSharedValue) {
  std::weak_ptr<KSRegisterViewController> first;
  {
    // The inner scope drops the test's own reference, so after the pop only something inside the
    // screen, such as its timer, could keep it alive.
    auto s = open();
    first = s;
    typeKeys(s->phoneNumberTextField(), kRegisterPhone);
    requestCode(*s);
    fastForwardBy(10);
    EXPECT_EQ(s->getSMSCodeBtn()->currentTitle(), "50S");
  }
  flow->popViewControllerAnimated(true);
  // Lets the closing animation end before the screen is expected to be gone.
  fastForwardBy(1);
  EXPECT_TRUE(first.expired());
  fastForwardBy(30);
  // 50S was the last title, so 49 is waiting. The 31 seconds since the pop would have changed it
  // if the timer were still running.
  EXPECT_EQ(KSRegisterViewController::remainingSeconds(), 49);

  auto second = KSRegisterViewController::initWithResultBlock(nullptr);
  ASSERT_TRUE(flow->pushViewController(second, true));
  fastForwardBy(1);
  typeKeys(second->phoneNumberTextField(), kRegisterPhone);
  requestCode(*second);
  EXPECT_EQ(second->getSMSCodeBtn()->currentTitle(), "49S");
}

// Each row mends one fault of the row before it, so the message must come from the next rule:
// number missing, number malformed, code missing, terms not ticked, code never requested. The
// first row breaks several rules at once and still gets only the first message.
TEST_F(KSRegisterTest, TheFormRulesComeInOrderAndNothingIsSent) {
  struct Case {
    const char* phone;
    const char* code;
    bool ticked;
    const char* message;
  } cases[] = {
      {"", "", false, "手机号码不能为空"},
      {"1380013800", "", false, "请输入正确的手机号码"},
      {kRegisterPhone, "", false, "验证码不能为空"},
      {kRegisterPhone, "1234", false, "请先阅读“使用条款及隐私协议”，然后勾选同意"},
      {kRegisterPhone, "1234", true, "请输入正确的验证码"},  // no code was asked for
  };
  auto s = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    s->phoneNumberTextField()->setText(c.phone);
    s->smsCodeTextField()->setText(c.code);
    // The box starts ticked, so the first row taps it off, the next three leave it and the last
    // one ticks it again.
    if (s->declarationCheckBtn()->isSelected() != c.ticked) ui->tap(s->declarationCheckBtn());
    ASSERT_TRUE(ui->tap(s->goRegisteBtn()));
    EXPECT_EQ(kstest::alertTitle(), "注册信息不完整");
    EXPECT_EQ(kstest::alertMessage(), c.message);
    EXPECT_TRUE(kstest::tapAlertButton("确定"));
  }
  settle();
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_TRUE(results.empty());
}

TEST_F(KSRegisterTest, ARegistrationSignsInTellsThePasswordRuleAndClosesTheFlowWithYes) {
  auto s = open();
  typeKeys(s->phoneNumberTextField(), kRegisterPhone);
  requestCode(*s, "A1");
  typeKeys(s->smsCodeTextField(), "246810");
  // Both replies are queued before the tap, because the sign-in follows the registration without
  // further input.
  reply(Api::Register, FakeReply::envelope(true));
  reply(Api::Login, FakeReply::envelope(true, nullptr, registeredMemberReply()));
  ASSERT_TRUE(ui->tap(s->goRegisteBtn()));
  settle();

  auto reg = sent(Api::Register);
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0].field("phone"), kRegisterPhone);
  // Compared as text, so the order of the keys and the spacing count too.
  EXPECT_EQ(reg[0].field("dataJson"), R"({"authCodeId":"A1","authCode":"246810"})");
  auto login = sent(Api::Login);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].field("account"), kRegisterPhone);
  EXPECT_EQ(login[0].field("password"), "138000");
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  // Remember on: the password is kept; the login screen's list is not touched.
  EXPECT_EQ(kit::Keychain::shared()->password(KSUserModel::kKeychainServiceName, kRegisterPhone), "138000");
  EXPECT_TRUE(KSRememberedAccounts::load().is_null());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(s->view()).empty());

  EXPECT_EQ(kstest::alertTitle(), "注册成功");
  EXPECT_EQ(kstest::alertMessage(), "恭喜您注册成为Kestova健康会员，初始密码为手机号码后六位数字！");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"开始体验"});
  // The block is not called while the success alert is open; closing the alert is what sets it
  // off.
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(kstest::tapAlertButton("开始体验"));
  fastForwardBy(1);
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(openWhenAnswered, std::vector<bool>{true});  // answered before the flow closed
  EXPECT_FALSE(flowIsOpen());
  // The countdown went with the screen.
  const double remaining = KSRegisterViewController::remainingSeconds();
  // A timer still running after the flow closed would lower the shared value within these five
  // seconds.
  fastForwardBy(5);
  EXPECT_EQ(KSRegisterViewController::remainingSeconds(), remaining);
}

// Separates two failures. A refused registration is told to the user and leaves the block
// uncalled, while a failed sign-in after a good registration shows nothing and hands the block NO.
TEST_F(KSRegisterTest, FailuresOfTheRegistrationAndOfTheSignInAfterIt) {
  auto s = open();
  typeKeys(s->phoneNumberTextField(), kRegisterPhone);
  requestCode(*s);
  typeKeys(s->smsCodeTextField(), "1111");

  // The server refuses the registration: told, nothing else happens.
  reply(Api::Register, FakeReply::envelope(false, 2));
  ui->tap(s->goRegisteBtn());
  settle();
  EXPECT_EQ(kstest::alertTitle(), "注册失败");
  EXPECT_FALSE(kstest::alertMessage().value_or("").empty());
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_TRUE(sent(Api::Login).empty());
  EXPECT_TRUE(results.empty());

  // The account is made but the sign-in fails: no message, the block gets NO.
  reply(Api::Register, FakeReply::envelope(true));
  reply(Api::Login, FakeReply::envelope(false, 3));
  // The same number, code and code id go out again, so a refused registration must leave the form
  // usable.
  ui->tap(s->goRegisteBtn());
  settle();
  fastForwardBy(1);
  EXPECT_EQ(kstest::openAlertCount(), 0u);
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_TRUE(flowIsOpen());
  EXPECT_EQ(flow->topViewController(), s);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(s->view()).empty());
}

TEST_F(KSRegisterTest, TheTermsLinkOpensTheTermsWhileTheCountdownGoesOn) {
  auto s = open();
  typeKeys(s->phoneNumberTextField(), kRegisterPhone);
  requestCode(*s);
  auto label = s->protocolDeclarationLabel();
  // The link's rectangle is in the label's coordinates, so its middle is converted to window
  // coordinates before the tap.
  auto link = label->frameOfLink(0);
  ASSERT_TRUE(link);
  ui->tapAt(label->convertPointToWindow({link->midX(), link->midY()}));
  fastForwardBy(3);
  auto terms = std::dynamic_pointer_cast<KSProtocolAgreementViewController>(flow->topViewController());
  ASSERT_TRUE(terms);
  EXPECT_EQ(terms->title(), "服务条款");
  EXPECT_EQ(flow->navigationBar()->backItem()->backBarButtonItem()->title(), "返回");
  flow->popViewControllerAnimated(true);
  fastForwardBy(1);
  // Three seconds on the terms screen and one for the way back take 60S to 56S, so the covered
  // screen kept counting.
  EXPECT_EQ(s->getSMSCodeBtn()->currentTitle(), "56S");
}

}  // namespace
