// Accounts and the application's own calls, each built by the client's model
// and answered by the local service: SMS codes (API 0), registration (1),
// sign-in (2), password change (3) and reset (4), the newest version (5),
// the personal doctor (12, 13, 36, 37), feedback (23), the member's fields
// (38) and picture (39), and error reports (47).
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "contract_test.h"
#include "core/KSAPPUpgradeModel.h"
#include "core/KSErrorReportModel.h"
#include "core/KSResetPwdViewController.h"
#include "core/KSSMSCodeModel.h"
#include "core/KSUserModel.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/graphics/image.h"
#include "kit/graphics/jpeg.h"
#include "ui/alert_driver.h"
#include "ui/ui_driver.h"

namespace {

// Not registered when a test starts. Its last six digits, 340077, are the first password of the
// account registered with it.
constexpr const char* kNewPhone = "13912340077";

// The tests compare what refusal() makes of an answer: a code such as "2001" when the service says
// no, or "<accepted>" when there is no error.
class ContractAccountsTest : public kstest::ContractTest {
 protected:
  std::shared_ptr<KSUserModel> user() { return KSUserModel::currentUser(); }

  // API 0 through a code model; the code the member would read.
  kit::OptError askCode(KSSMSCodeOwner& owner, const std::string& phone, const std::string& type) {
    // Works with any owner of a code model. The wait ends when the model calls `done`, and the
    // error given there is returned.
    return await([&](auto done) { owner.smsCodeModel()->getSmsCodeWithPhoneNumber(phone, type, done); });
  }
};

// The steps build on each other: the code accepted here is the one the table below registers with,
// and that registration is what the final sign-in relies on.
TEST_F(ContractAccountsTest, SMSCodesAndRegistration) {
  auto regist = std::make_shared<KSRegistModel>();
  // Refusals first: a number that is no mobile number, and a code too soon.
  EXPECT_EQ(refusal(askCode(*regist, "12345", KSRegistModel::kSMSType)), "2001");
  // The demo number already has an account, so a registration code is refused before any is
  // issued.
  auto taken = askCode(*regist, demoAccount(), KSRegistModel::kSMSType);
  EXPECT_EQ(refusal(taken), "2003");
  EXPECT_EQ(taken ? taken->localizedDescription : "", "该手机号已注册");
  // The two refusals above were for other numbers, so this one has no waiting time yet. The
  // acceptance starts it, which is why the same request a few lines down gets 2002.
  ASSERT_EQ(refusal(askCode(*regist, kNewPhone, KSRegistModel::kSMSType)), "<accepted>");
  EXPECT_TRUE(regist->smsCodeModel()->isSucceedGetSmsCode);
  ASSERT_TRUE(regist->smsCodeModel()->authCodeId);
  const std::string code = harness().lastCode(kNewPhone, "register");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(refusal(askCode(*regist, kNewPhone, KSRegistModel::kSMSType)), "2002");

  // Always differs from the real code, even if that happens to be 000000.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  // The rows run in order against one service. The number is checked before the code: the first
  // row gets 2003 although its code was sent to another number. The wrong code in row two does not
  // use up the right one, and after row three the number counts as registered, so row four gets
  // 2003 and not 2004.
  struct Case {
    const char* name;
    std::string phone, code, expected;
  } cases[] = {
      {"a registered number", demoAccount(), code, "2003"},
      {"a wrong code", kNewPhone, wrong, "2004"},
      {"the code read from the message", kNewPhone, code, "<accepted>"},
      {"the same code again", kNewPhone, code, "2003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::Value reply;
    // The model's callback has two arguments while `done` takes only the error, so the inner block
    // stores the reply first and then passes the error on.
    auto error = await([&](auto done) {
      regist->goRegistAccountWithPhoneNumber(c.phone, c.code,
                                             [&reply, done](const kit::OptError& e, const kit::Value& r) {
                                               reply = r;
                                               done(e);
                                             });
    });
    EXPECT_EQ(refusal(error), c.expected);
    // A refusal need not carry an account, so the id is looked for only after an acceptance.
    if (!error) {
      EXPECT_TRUE(kit::find(reply["dataJson"], "accountId"));
    }
  }
  // The new member signs in with the number's last six digits.
  user()->logout();
  EXPECT_EQ(refusal(signIn(kNewPhone, "340077")), "<accepted>");
  EXPECT_EQ(KSUserModel::text(user()->loginName), kNewPhone);
}

TEST_F(ContractAccountsTest, SignInFillsTheMemberAndAWrongPasswordIsRefused) {
  // Nothing in this test has signed in yet, so these checks read the member that the fixture's own
  // sign-in filled.
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  EXPECT_FALSE(KSUserModel::text(user()->accountCode).empty());
  EXPECT_FALSE(KSUserModel::text(user()->userName).empty());
  EXPECT_FALSE(KSUserModel::text(user()->orgCode).empty());
  // Kept to show that signing in by account number leads to the same member as signing in by
  // phone.
  const std::string account = KSUserModel::text(user()->accountId);

  user()->logout();
  auto error = signIn(demoAccount(), "wrong-password");
  EXPECT_EQ(refusal(error), "2005");
  EXPECT_EQ(error->localizedDescription, "用户名或密码错误");
  // The logout emptied the member, and a refused sign-in must not fill it again.
  EXPECT_FALSE(KSUserModel::isCurrentUserValid());
  // By account number, too.
  ASSERT_FALSE(signIn(
      kit::stringValue(storedRows("SELECT account_no FROM members WHERE phone = ?", {demoAccount()})[0]["account_no"]),
      demoPassword()));
  EXPECT_EQ(KSUserModel::text(user()->accountId), account);
}

TEST_F(ContractAccountsTest, PasswordChange) {
  // Order matters. The refused first row leaves the demo password in force, so row two can use it;
  // after row two that password is the wrong one, hence 2007. Row three changes nothing, so
  // "newPass77" still signs in afterwards.
  struct Case {
    const char* name;
    std::string oldPwd, newPwd, expected;
  } cases[] = {
      {"a wrong old password", "not-it", "newPass77", "2007"},
      {"the right one", demoPassword(), "newPass77", "<accepted>"},
      {"the old one again", demoPassword(), "other777", "2007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(await([&](auto done) { user()->changePasswordWithOldPwd(c.oldPwd, c.newPwd, done); })),
              c.expected);
  }
  user()->logout();
  EXPECT_EQ(refusal(signIn(demoAccount(), "newPass77")), "<accepted>");
}

// Adds a window to the account tests, because the reset is driven through its screen and its
// outcome is read from an alert.
class ContractResetTest : public ContractAccountsTest {
 protected:
  void SetUp() override {
    ContractAccountsTest::SetUp();
    ui = std::make_unique<kstest::UIDriver>();
  }
  // The reset screen of `phone`, its code asked for through the recovery model.
  std::shared_ptr<KSResetPwdViewController> openReset(const std::string& phone) {
    // The same recovery model asks for the code and is then handed to the screen.
    auto find = std::make_shared<KSFindPwdModel>();
    EXPECT_EQ(refusal(await([&](auto done) { find->getSmsCodeWithPhoneNumber(phone, done); })), "<accepted>");
    auto screen = KSResetPwdViewController::initForPhoneNumber(phone, find);
    // A second call replaces both the controller held here and the window's root, so one test can
    // open the screen for several numbers.
    nav = std::make_shared<kit::NavigationController>(screen);
    kit::setRootViewController(ui->windowPtr(), nav);
    settle();
    return screen;
  }
  // Submits code and password twice; the alert's title and message.
  std::pair<std::string, std::string> submit(KSResetPwdViewController& screen, const std::string& code,
                                             const std::string& password) {
    screen.smsCodeTextField()->setText(code);
    screen.nnewPwdTextField()->setText(password);
    screen.nnewPwdConfirmTextField()->setText(password);
    screen.submitButtonAction();
    // The answer comes back asynchronously; the alert is the sign that it has arrived.
    waitFor([] { return kstest::openAlertCount() > 0; });
    settle();
    // Title and message are read before the tap, which closes the alert. It has to be closed, or
    // the next submit would find it still open and return the old texts.
    auto shown = std::make_pair(kstest::alertTitle().value_or(""), kstest::alertMessage().value_or(""));
    kstest::tapAlertButton("确定");
    return shown;
  }
  // Lets pending work finish while the window still exists, then detaches the root before the
  // controller and the driver go.
  void TearDown() override {
    settle();
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    ui.reset();
    ContractAccountsTest::TearDown();
  }
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<kit::NavigationController> nav;
};

TEST_F(ContractResetTest, PasswordReset) {
  user()->logout();
  // An unregistered number still gets a code, as openReset() expects an acceptance; the missing
  // account is told only when the new password is submitted.
  auto unknown = openReset("13912340099");
  EXPECT_EQ(submit(*unknown, harness().lastCode("13912340099", "reset"), "fresh123"),
            std::make_pair(std::string("修改密码失败"), std::string("该手机号尚未注册")));

  auto demo = openReset(demoAccount());
  // Read once and used for both submits: the failed attempt with the wrong code leaves this one
  // valid.
  const std::string code = harness().lastCode(demoAccount(), "reset");
  EXPECT_EQ(submit(*demo, code == "000000" ? "111111" : "000000", "fresh123"),
            std::make_pair(std::string("修改密码失败"), std::string("验证码错误或已过期")));
  EXPECT_EQ(submit(*demo, code, "fresh123").first, "成功");
  EXPECT_EQ(refusal(signIn(demoAccount(), "fresh123")), "<accepted>");
}

TEST_F(ContractAccountsTest, NewestVersion) {
  auto upgrade = std::make_shared<KSAPPUpgradeModel>();
  bool done = false, newer = false;
  kit::OptError error;
  upgrade->checkUpgradeInfoFromServerWithCompletionHandler(
      [&](bool n, bool, const kit::OptError& e) { newer = n, error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_FALSE(error) << error->localizedDescription;
  EXPECT_EQ(upgrade->versionFromServer, peer().settings().newestVersion);
  // The expected answer is worked out from the service's setting and the client's own version, so
  // the test holds whichever of the two is higher.
  EXPECT_EQ(newer, KSCompareVersionTexts(peer().settings().newestVersion, upgrade->localShortVersion()) > 0);
  EXPECT_EQ(upgrade->isForceUpgrade, peer().settings().forceUpgrade);
}

TEST_F(ContractAccountsTest, PersonalDoctorAndApplications) {
  ASSERT_FALSE(await([&](auto done) { user()->fetchPersonalDoctorWithFinishedBlock(done); }));
  ASSERT_TRUE(user()->personalDoctor);
  EXPECT_EQ(user()->personalDoctor->jobNumber, "1001");
  // Having no application is reported as an error, "noRecord", and not as an acceptance with an
  // empty doctor.
  EXPECT_EQ(refusal(await([&](auto done) { user()->fetchApplyingDoctorWithCompletionHandler(done); })), "noRecord");
  EXPECT_FALSE(user()->applyingPersonalDoctor);

  // Looks the id up by job number, so the test does not depend on the ids in the database. Only
  // the id is filled in on the model.
  auto doctorNumbered = [&](const char* jobNo) {
    auto d = std::make_shared<KSMedicalDoctorModel>();
    d->doctorId = kit::stringValue(storedRows("SELECT id FROM doctors WHERE job_no = ?", {jobNo})[0]["id"]);
    return d;
  };
  auto refusing = storedRows("SELECT job_no FROM doctors WHERE accepts = 0");
  // Must hold before the table is built, since its second row reads refusing[0].
  ASSERT_FALSE(refusing.empty());
  // The fourth row depends on the third: the accepted application is still open, so another one
  // gets 4002, the same code as applying to the doctor the member already has.
  struct Case {
    const char* name;
    std::shared_ptr<KSMedicalDoctorModel> doctor;
    std::string expected;
  } cases[] = {
      {"the personal doctor again", doctorNumbered("1001"), "4002"},
      {"a doctor who takes nobody", doctorNumbered(kit::stringValue(refusing[0]["job_no"]).c_str()), "4003"},
      {"another doctor", doctorNumbered("1002"), "<accepted>"},
      {"a second application", doctorNumbered("1002"), "4002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(await([&](auto done) { user()->applyDoctor(c.doctor, done); })), c.expected);
  }
  ASSERT_FALSE(await([&](auto done) { user()->fetchApplyingDoctorWithCompletionHandler(done); }));
  ASSERT_TRUE(user()->applyingPersonalDoctor);
  EXPECT_EQ(user()->applyingPersonalDoctor->jobNumber, "1002");
  // Cancelling clears the model's doctor and also removes the stored row, which the last check
  // reads from the database.
  ASSERT_FALSE(await([&](auto done) { user()->cancelApplyDoctor(doctorNumbered("1002"), done); }));
  EXPECT_FALSE(user()->applyingPersonalDoctor);
  EXPECT_TRUE(storedRows("SELECT * FROM doctor_applications").empty());
}

TEST_F(ContractAccountsTest, FeedbackOfTheLongestTextTheScreenTakes) {
  std::string text;
  // Each of these characters takes three bytes in UTF-8, so the text is 1536 bytes long; a limit
  // counted in bytes would cut or refuse it.
  for (int i = 0; i < 512; ++i) text += "好";  // 512 characters, the feedback screen's limit
  ASSERT_FALSE(await([&](auto done) { user()->uploadFeedbackInfo(text, done); }));
  auto rows = storedRows("SELECT content FROM feedback");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["content"], text);
  // Sent after the row count is checked, so the single row above belongs to the long text alone.
  EXPECT_EQ(refusal(await([&](auto done) { user()->uploadFeedbackInfo("", done); })), "1001");
}

TEST_F(ContractAccountsTest, MemberFields) {
  // 1980 was a leap year, so 29 February is a real day here; the same day in 1981 is refused
  // below.
  const kit::Value fields{{"username", "林小明"},
                          {"sex", "1"},
                          {"birthday", "1980-02-29"},
                          {"height", "172"},
                          {"email", "lin@example.com"}};
  ASSERT_FALSE(await([&](auto done) { user()->updateUserInfoWithAttributes(fields, done); }));
  // Signing out and in again makes the values come from the service and not from what the client
  // kept after the update.
  user()->logout();
  ASSERT_FALSE(signInAsDemo());
  EXPECT_EQ(KSUserModel::text(user()->userName), "林小明");
  EXPECT_EQ(KSUserModel::text(user()->birthDate), "1980-02-29");
  EXPECT_EQ(KSUserModel::text(user()->stature), "172");
  // A birthday that is no day is refused.
  EXPECT_EQ(refusal(await([&](auto done) {
              user()->updateUserInfoWithAttributes(kit::Value{{"birthday", "1981-02-29"}}, done);
            })),
            "1001");
}

TEST_F(ContractAccountsTest, AMemberPictureOfThreeMegabytes) {
  // Noise does not compress: a full-quality JPEG of about 3 MB.
  const int width = 1400, height = 1000;
  // RGB24 stores four bytes per pixel, so a row holds 1400 * 4 = 5600 bytes of noise.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Cairo asks for a flush before the pixels are touched directly and for mark_dirty afterwards,
  // so that it does not work from outdated contents.
  cairo_surface_flush(surface);
  // The fixed seed gives the same pixels, and so about the same file size, on every run.
  std::mt19937 noise(7);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Rows start at multiples of the stride, which may be larger than the 5600 bytes written.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 4; ++x) pixels[y * stride + x] = static_cast<unsigned char>(noise());
  cairo_surface_mark_dirty(surface);
  auto image = std::make_shared<kit::Image>(surface, 1.0);
  // Encoded here at full quality to know the size to expect; the stored file must match it to the
  // byte, so the upload has to use the same quality.
  const std::string jpeg = kit::jpegData(*image, 1.0);
  ASSERT_GT(jpeg.size(), 2'500'000u);
  ASSERT_LT(jpeg.size(), 3'500'000u);

  ASSERT_EQ(refusal(await([&](auto done) { user()->uploadUserAvatarWithImage(*image, done); })), "<accepted>");
  ASSERT_TRUE(user()->avatarPath);
  const std::string url = KSUserModel::text(user()->avatarPath);
  // Cuts off everything before the path. Without "/avatars/" in the address, substr would throw
  // and the test would fail.
  const std::string path = url.substr(url.find("/avatars/"));
  // The leading slash is dropped because joining an absolute path to dataRoot would discard
  // dataRoot.
  EXPECT_EQ(std::filesystem::file_size(harness().settings.dataRoot / path.substr(1)), jpeg.size());
}

TEST_F(ContractAccountsTest, AFailedRequestIsReportedAndTheReportUploaded) {
  // A sign-in while the service is down is reported; the report goes up
  // once the service is back, without the password.
  user()->logout();
  // Stopped after the logout, so the sign-in is the request that finds no service.
  peer().stop();
  // rfind at position 0 tests only the start of the text: it returns 0 when the text begins with
  // "<", unlike a plain service code.
  EXPECT_EQ(refusal(signIn(demoAccount(), "secret-pass")).rfind("<", 0), 0u);
  ASSERT_GE(KSErrorReportModel::sharedInstance()->errorReportsCount(), 1);
  // The service has to be back before the reports are submitted, or the upload would fail as well.
  restartService();
  auto reports = KSErrorReportModel::sharedInstance();
  reports->reportsSubmit();
  // Settling inside the condition runs the upload's completions; the count reaches 0 once the
  // reports are no longer held by the client.
  ASSERT_TRUE(waitFor([&] {
    settle();
    return reports->errorReportsCount() == 0;
  }));
  auto stored = storedRows("SELECT url_text, report FROM error_reports");
  ASSERT_EQ(stored.size(), 1u);
  // The stored report must name the sign-in's path, which ties it to the failed request above.
  EXPECT_NE(kit::stringValue(stored[0]["url_text"]).find(pathOf(Api::Login)), std::string::npos);
  EXPECT_EQ(kit::stringValue(stored[0]["report"]).find("secret-pass"), std::string::npos);
}

}  // namespace
