/*
 * Follows one person through the joined screens: a member-only action opens the login screen,
 * registration is reached from there, and the answer travels back to the block that asked. The
 * screens are found by visible text and tag, not through their objects, so the test depends on the
 * wording and on the two tag constants.
 */
#include <gtest/gtest.h>

#include "core/KSRegisterViewController.h"
#include "core/KSUserModel.h"
#include "sign_in_flow_test.h"

namespace {

using kit::Value;
using kstest::FakeReply;

constexpr const char* kSignInPhone = "13800138000";

// Adds nothing to the base; it only gives these tests a suite name of their own.
class KSSignInFlowTest : public kstest::SignInFlowTest {};

// A member-only action, nobody signed in: from the login screen through
// registration to the gate's YES, as a person would go.
TEST_F(KSSignInFlowTest, FromTheGateThroughRegistrationToASignedInMember) {
  std::vector<bool> answers;
  // The block writes to a local list by reference, so it must not be called after the test ends.
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock([&](bool ok) { answers.push_back(ok); }, false);
  fastForwardBy(1);
  ASSERT_TRUE(ui->findByText("忘记密码？"));  // the login screen is up

  ASSERT_TRUE(ui->tapText("注册"));
  fastForwardBy(1);
  ASSERT_TRUE(ui->findByText("会员注册"));
  auto phone = std::dynamic_pointer_cast<kit::TextField>(ui->findByTag(KSRegisterViewController::kPhoneNumberTag));
  auto code = std::dynamic_pointer_cast<kit::TextField>(ui->findByTag(KSRegisterViewController::kSmsCodeTag));
  ASSERT_TRUE(phone && code);
  ui->typeText(phone, kSignInPhone);

  reply(Api::SendSmsCode, FakeReply::envelope(true, nullptr, Value{{"authCodeId", "F1"}}));
  ASSERT_TRUE(ui->tapText("获取验证码"));
  settle();
  EXPECT_TRUE(kstest::tapAlertButton("确认"));
  EXPECT_TRUE(ui->findByText("60S"));
  fastForwardBy(30);
  EXPECT_TRUE(ui->findByText("30S"));

  ui->typeText(code, "135790");
  reply(Api::Register, FakeReply::envelope(true));
  reply(Api::Login, FakeReply::envelope(true, nullptr, Value{{"accountId", "4096"}, {"accountNo", "KS0009"}}));
  // Several views can carry this text, and the last one found is taken as the registration
  // screen's button.
  ASSERT_TRUE(ui->tap(ui->findAllByText("注册").back()));
  settle();
  EXPECT_EQ(sent(Api::Login).at(0).field("password"), "138000");
  EXPECT_EQ(kstest::alertTitle(), "注册成功");
  // A successful sign-in alone does not answer the gate; the welcome alert has to be closed first.
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(kstest::tapAlertButton("开始体验"));
  fastForwardBy(1);

  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  EXPECT_FALSE(flowIsOpen());
  EXPECT_TRUE(home->isVisible());
}

}  // namespace
