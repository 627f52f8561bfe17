/*
 * Follows five passwords through sign-ins and password changes, then searches what the program
 * wrote for any of them. Output is captured while the calls run; afterwards the log, the report
 * table and the files under the data root are gathered as named texts. The keychain file is left
 * out, since it is where the password belongs. Before searching, the test checks that the flow
 * really stored a password and reports, so that it cannot pass on empty places.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "account_screen_test.h"
#include "core/KSChangePwdViewController.h"
#include "core/KSDBManager.h"
#include "core/KSErrorReportModel.h"
#include "core/KSRememberedAccounts.h"
#include "kit/foundation/paths.h"
#include "kit/store/keychain.h"
#include "ui/alert_driver.h"

namespace {

using kstest::FakeReply;

class KSPasswordPrivacyTest : public kstest::AccountScreenTest {
 protected:
  // Queues the reply first, because the sign-in takes it as soon as it asks. The returned error is
  // empty after a success.
  kit::OptError login(const std::string& name, const std::string& pwd, FakeReply reply) {
    server->enqueue(pathOf(Api::Login), std::move(reply));
    kit::OptError error;
    KSUserModel::currentUser()->loginWithUserName(name, pwd, true, [&](const kit::OptError& e) { error = e; });
    settle();
    return error;
  }
  // Needs screen to be set and pushed already. The fields are cleared before typing, and the alert
  // that follows is closed so that it does not cover the next step.
  void changePassword(const std::string& oldPwd, const std::string& newPwd) {
    ui->tapText("清空");
    ui->typeText(screen->oldPwdTextField(), oldPwd);
    ui->typeText(screen->nnewPwdTextField(), newPwd);
    ui->typeText(screen->confirmPwdTextField(), newPwd);
    ui->tapText("确认");
    settle();
    kstest::tapAlertButton("确定");
  }
  // Reads bytes as they are, since the database is not a text file.
  static std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::shared_ptr<KSChangePwdViewController> screen;
};

TEST_F(KSPasswordPrivacyTest, NoPasswordReachesPreferencesLogsOrErrorReports) {
  // The passwords all differ, so a failure names the step whose password leaked.
  const char* passwords[] = {"Signin111", "Wrong2222", "Drop3333", "Newpwd444", "Failed555"};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();

  // A sign-in the login screen remembers, then a refused and a broken one.
  ASSERT_FALSE(login("13800138000", "Signin111",
                     FakeReply::envelope(true, nullptr, {{"accountId", "1024"}, {"accountNo", "KS0001"}})));
  KSRememberedAccounts::rememberUserName("13800138000", "Signin111");
  ASSERT_TRUE(login("13800138000", "Wrong2222", FakeReply::envelope(false, "2005")));
  ASSERT_TRUE(login("13800138000", "Drop3333", FakeReply::dropped()));

  // A password change through the screen, and one whose connection breaks.
  screen = std::make_shared<KSChangePwdViewController>();
  push(screen);
  server->enqueue(pathOf(Api::ChangePassword), FakeReply::envelope(true));
  changePassword("Signin111", "Newpwd444");
  push(screen = std::make_shared<KSChangePwdViewController>());
  server->enqueue(pathOf(Api::ChangePassword), FakeReply::dropped());
  changePassword("Newpwd444", "Failed555");

  // Ends the capture, so everything that could log a password has to run above this line.
  const std::string logged = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();

  // The flow did what it should: the keychain holds the new password, and
  // both broken requests left a report.
  EXPECT_EQ(kit::Keychain::shared()->password(KSUserModel::kKeychainServiceName, "13800138000"), "Newpwd444");
  auto reports = KSDBManager::sharedInstance()->queryTable(KSErrorReportModel::tableName());
  // The two dropped connections each left a report; the refused sign-in is an answer from the
  // service and left none.
  ASSERT_EQ(reports.size(), 2u);

  // Only the file-backed keychain can name its file, which the search below has to skip.
  auto keychainFile = std::dynamic_pointer_cast<kit::FileKeychain>(kit::Keychain::shared());
  ASSERT_TRUE(keychainFile);
  std::vector<std::pair<std::string, std::string>> places{{"log", logged}, {"reports", kit::Value(reports).dump()}};
  // Every file of the data root but the keychain: preferences, the database.
  ASSERT_TRUE(std::filesystem::exists(kit::paths::preferencesFile()));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kit::paths::dataRoot())) {
    // Compares the files themselves rather than their path texts, so a different spelling of the
    // same path is still skipped.
    if (!entry.is_regular_file() || std::filesystem::equivalent(entry.path(), keychainFile->file())) continue;
    places.emplace_back(entry.path().filename().string(), contents(entry.path()));
  }
  for (const auto& [place, text] : places)
    for (const char* pwd : passwords) EXPECT_EQ(text.find(pwd), std::string::npos) << pwd << " in " << place;
}

}  // namespace
