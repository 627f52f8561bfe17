/*
 * Drives a password change screen end to end against a scripted server and checks what the member
 * sees, what is posted and which password ends up stored. The fixture signs in with an old
 * password, remembers it, then pushes the screen, so a test starts with a known password in both
 * the keychain and the remembered accounts. Tests type through one helper and tap the on-screen
 * buttons, then let the network settle before reading requests or alerts. The refusal and success
 * tests mirror each other: a refusal leaves both stores on the old password, and a success moves
 * both to the new one.
 */
#include <gtest/gtest.h>

#include "account_screen_test.h"
#include "core/KSChangePwdViewController.h"
#include "core/KSRememberedAccounts.h"
#include "kit/store/keychain.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"

namespace {

using kstest::FakeReply;

class KSChangePwdViewControllerTest : public kstest::AccountScreenTest {
 protected:
  // Signing in and remembering the account come before the screen is built and pushed, so the
  // later keychain and remembered-account checks have an old value to compare with.
  void SetUp() override {
    AccountScreenTest::SetUp();
    signIn("13800138000", "oldpwd1");
    KSRememberedAccounts::rememberUserName("13800138000", "oldpwd1");
    screen = std::make_shared<KSChangePwdViewController>();
    push(screen);
  }
  // The fixture's own reference to the screen is dropped before the base class tears down the
  // environment the screen was pushed into.
  void TearDown() override {
    screen.reset();
    AccountScreenTest::TearDown();
  }

  // Types into the three fields as a member would, then taps the background.
  void fill(const std::string& oldPwd, const std::string& newPwd, const std::string& confirm) {
    // Clearing first makes calls independent, so a loop can refill the fields without leftovers
    // from the previous case. An empty argument means the field is left empty. A failed assertion
    // here returns from this helper but not from the calling test.
    ASSERT_TRUE(ui->tapText("清空"));
    if (!oldPwd.empty()) ui->typeText(screen->oldPwdTextField(), oldPwd);
    if (!newPwd.empty()) ui->typeText(screen->nnewPwdTextField(), newPwd);
    if (!confirm.empty()) ui->typeText(screen->confirmPwdTextField(), confirm);
    tapBackground();
  }
  void tapBackground() {
    // x = 5 lies left of the board, which starts at x = 10, so the tap misses the text fields and
    // ends editing.
    ui->tapAt({5, 64 + 185});
    ui->runUntilIdle();
  }
  // The account name is fixed to the one signed in by SetUp; a test that uses another account
  // would need its own lookup.
  std::optional<std::string> keychainPassword() {
    return kit::Keychain::shared()->password(KSUserModel::kKeychainServiceName, "13800138000");
  }

  std::shared_ptr<KSChangePwdViewController> screen;
};

TEST_F(KSChangePwdViewControllerTest, TheScreenShowsTheBoardAndTheTwoButtons) {
  EXPECT_EQ(screen->title(), "修改密码");
  EXPECT_EQ(screen->boardView()->frame(), kit::Rect(10, 10, 300, 150));
  EXPECT_EQ(screen->oldPwdTextField()->frame(), kit::Rect(10, 15, 280, 30));
  EXPECT_EQ(screen->confirmPwdTextField()->frame(), kit::Rect(10, 95, 280, 30));
  EXPECT_TRUE(screen->oldPwdTextField()->isSecureTextEntry());
  EXPECT_TRUE(screen->nnewPwdTextField()->isSecureTextEntry());
  EXPECT_TRUE(screen->confirmPwdTextField()->isSecureTextEntry());
  EXPECT_EQ(screen->submitButton()->center(), (kit::Point{160, 200}));
  EXPECT_EQ(screen->cleanUpButton()->center(), (kit::Point{160, 260}));

  ui->typeText(screen->oldPwdTextField(), "abc123");
  ui->typeText(screen->nnewPwdTextField(), "xyz789");
  tapBackground();  // a tap outside the fields ends editing
  EXPECT_FALSE(screen->nnewPwdTextField()->isFirstResponder());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/change_password.png", {16, 60}));
}

// One set of field texts and the single message expected for it.
struct RuleCase {
  const char* oldPwd;
  const char* newPwd;
  const char* confirm;
  const char* message;
};

TEST_F(KSChangePwdViewControllerTest, TheFirstFailingRuleIsShownAndNothingIsSent) {
  // The order of the rules matters: an empty old password wins over a short new one, the format
  // check runs before the confirmation check, and equality with the old password comes last. Five
  // characters ("12345") and 21 digits miss the 6-20 range, while "abc 123" and "abc中123" have a
  // fitting length but contain a character that is not accepted, and they get the same message.
  const RuleCase cases[] = {
      {"", "12345", "", "旧密码不能为空"},  // reported even though the rest is wrong too
      {"old", "12345", "12345", "新密码长度为6-20"},
      {"old", "123456789012345678901", "123456789012345678901", "新密码长度为6-20"},
      {"old", "abc 123", "abc 123", "新密码长度为6-20"},
      {"old", "abc中123", "abc中123", "新密码长度为6-20"},
      {"old", "abc123", "", "两次输入的密码不一致"},
      {"old", "abc123", "abc124", "两次输入的密码不一致"},
      {"abc123", "abc123", "abc123", "新密码不能和旧密码相同"},
  };
  // Forgets requests recorded earlier, so the zero count at the end speaks for these cases alone.
  server->clearRequests();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.newPwd) + " / " + c.confirm);
    fill(c.oldPwd, c.newPwd, c.confirm);
    // Passing false asks for the verdict alone; the tap on the submit button below runs the same
    // rules with the message shown.
    EXPECT_FALSE(screen->isValidForSubmitWithTips(false));
    EXPECT_EQ(topBarMessage(screen->view()), std::nullopt);  // no tips when not asked
    ASSERT_TRUE(ui->tapText("确认"));
    EXPECT_EQ(topBarMessage(screen->view()), c.message);
    // Without this wait the previous message could still be up when the next case expects none.
    ui->advance(10);  // the message goes away by itself
  }
  // Pending work is run first, so a request sent late would still be counted.
  settle();
  EXPECT_EQ(server->requestCount(), 0u);

  // Six and twenty letters or digits pass; the old password has no rule of its own.
  for (const char* pwd : {"abc123", "abcdefghij0123456789"}) {
    fill("x", pwd, pwd);
    EXPECT_TRUE(screen->isValidForSubmitWithTips(false)) << pwd;
  }
}

TEST_F(KSChangePwdViewControllerTest, ClearingEmptiesTheThreeFields) {
  fill("abc", "def456", "def456");
  ASSERT_TRUE(ui->tapText("清空"));
  EXPECT_EQ(screen->oldPwdTextField()->text(), "");
  EXPECT_EQ(screen->nnewPwdTextField()->text(), "");
  EXPECT_EQ(screen->confirmPwdTextField()->text(), "");
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(server->requestsTo(pathOf(Api::ChangePassword)).size(), 0u);
}

TEST_F(KSChangePwdViewControllerTest, ARefusalShowsTheServersReasonAndKeepsTheTexts) {
  server->enqueue(pathOf(Api::ChangePassword), FakeReply::envelope(false, "1000"));
  fill("wrong1", "newpwd2", "newpwd2");
  ASSERT_TRUE(ui->tapText("确认"));
  settle();
  EXPECT_EQ(kstest::alertTitle(), "提交出错");
  // The wording is left open here; the test just requires that some reason is given.
  EXPECT_FALSE(kstest::alertMessage().value_or("").empty());
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(screen->oldPwdTextField()->text(), "wrong1");
  EXPECT_EQ(keychainPassword(), "oldpwd1");
  EXPECT_EQ(kstest::rememberedPassword("13800138000"), "oldpwd1");
}

TEST_F(KSChangePwdViewControllerTest, ASuccessUpdatesTheRememberedPasswordAndGoesBack) {
  server->enqueue(pathOf(Api::ChangePassword), FakeReply::envelope(true));
  fill("oldpwd1", "newpwd2", "newpwd2");
  ASSERT_TRUE(ui->tapText("确认"));
  settle();
  auto sent = server->requestsTo(pathOf(Api::ChangePassword));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("accountId"), "1024");
  EXPECT_EQ(sent[0].field("oldPwd"), "oldpwd1");
  EXPECT_EQ(sent[0].field("newPwd"), "newpwd2");
  EXPECT_EQ(kstest::alertTitle(), "修改成功");
  EXPECT_EQ(kstest::alertMessage(), "请牢记您的新密码");
  // The screen stays on top while the alert is open. Going back is tied to its button, and the one
  // second afterwards lets the transition end.
  EXPECT_EQ(nav->topViewController(), screen);
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  ui->advance(1);
  EXPECT_EQ(nav->topViewController(), root);

  EXPECT_EQ(keychainPassword(), "newpwd2");
  EXPECT_EQ(kstest::rememberedPassword("13800138000"), "newpwd2");
  // The later silent sign-in reads the keychain and sends the new password.
  server->enqueue(pathOf(Api::Login),
                  FakeReply::envelope(true, nullptr, {{"accountId", "1024"}, {"accountNo", "KS0001"}}));
  // Starts out holding an error, so the check below also fails if the callback never runs.
  kit::OptError error{kit::Error()};
  KSUserModel::currentUser()->loginWithUserName("13800138000", keychainPassword().value_or(""), true,
                                                [&](const kit::OptError& e) { error = e; });
  settle();
  EXPECT_FALSE(error);
  // The most recent login request is read, because earlier sign-ins may have left entries in the
  // same list.
  EXPECT_EQ(server->requestsTo(pathOf(Api::Login)).back().field("password"), "newpwd2");
}

}  // namespace
