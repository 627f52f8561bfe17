/*
 * Drives the member's profile screen through typed text and taps, then checks its fields, its
 * uploads and the scrolling of its list. The fixture signs a member in through the fake server,
 * fills in more of the shared current user, and pushes the screen on the navigation controller.
 * That order matters, because the fields are compared with what the user held when the screen
 * appeared. Tests edit through replaceText(), press the save button through save(), and read the
 * upload back with sentFields(). The request log is cleared at the end of SetUp(), so request
 * counts cover just what a test does itself.
 */
#include <gtest/gtest.h>

#include "account_screen_test.h"
#include "core/KSUserProfileViewController.h"
#include "kit/components/progress_hud.h"
#include "kit/foundation/notification_center.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"

namespace {

using kit::Value;
using kstest::FakeReply;

class KSUserProfileViewControllerTest : public kstest::AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    signIn("13800138000", "pwd123");
    // The login reply carries no e-mail, weixin number or identity card, so these are set by hand
    // on the shared user before the screen is built.
    auto user = KSUserModel::currentUser();
    user->email = Value("ming@kestova.cn");
    user->weixinNo = Value("ming_wx");
    user->identityCardNumber = Value("11010519491231002X");
    screen = std::make_shared<KSUserProfileViewController>();
    push(screen);
    // Drops the requests made by signing in and by opening the screen; the tests that expect a
    // count of zero depend on it.
    server->clearRequests();
  }
  void TearDown() override {
    // The fixture's own reference goes first, so that it doesn't keep the screen alive after the
    // base class has taken down the navigation controller and the driver.
    screen.reset();
    AccountScreenTest::TearDown();
  }

  // While a field is edited the invisible button covers the list, so every
  // edit ends with a tap outside, as a member would do.
  void replaceText(const kit::TextFieldPtr& field, const std::string& text) {
    // Clearing sets the text directly, without focusing the field. An empty replacement therefore
    // returns early: no editing was started, so there is none to end.
    field->setText("");
    if (text.empty()) return;
    ui->typeText(field, text);
    endEditing();
  }
  // A tap near the top, clear of the keyboard.
  void endEditing() {
    ui->tapAt({300, 80});
    // Gives the list and the covering button time to return to their resting state before the next
    // tap.
    ui->advance(1);
  }
  void save() {
    // A failed ASSERT leaves just this helper, not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(ui->tapText("存储"));
    settle();
  }
  // Parses the dataJson field of the latest upload, so after a second save it describes the second
  // one. With no upload it returns a null value, which fails a comparison with expected fields
  // instead of reading past an empty list.
  Value sentFields() {
    auto sent = server->requestsTo(pathOf(Api::UpdateMemberInfo));
    if (sent.empty()) return nullptr;
    return Value::parse(sent.back().field("dataJson"));
  }

  // Held beside the navigation controller's reference, so the screen can still be examined after
  // it has been popped.
  std::shared_ptr<KSUserProfileViewController> screen;
};

TEST_F(KSUserProfileViewControllerTest, TheListShowsTheMembersFields) {
  EXPECT_EQ(screen->title(), "个人信息");
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());  // the fetch answered at once
  EXPECT_EQ(screen->mainTableView()->numberOfRowsInSection(0), 6);
  for (const char* title : {"昵称", "电子邮箱", "微信号", "性别", "身份证号", "出生日期"})
    EXPECT_TRUE(ui->findByText(title)) << title;
  // The login reply's username 小明 does not appear here: the field stays empty and shows its
  // placeholder.
  EXPECT_EQ(screen->nickNameTextField()->text(), "");
  EXPECT_EQ(screen->nickNameTextField()->placeholder(), "未填写");
  EXPECT_EQ(screen->emailTextField()->text(), "ming@kestova.cn");
  EXPECT_EQ(screen->weixinTextField()->text(), "ming_wx");
  EXPECT_EQ(screen->identityCardNumberTextField()->text(), "11010519491231002X");
  EXPECT_EQ(screen->birthdayPickTextField()->text(), "1985-01-02");
  EXPECT_FALSE(screen->genderPickButtonArray()[0]->isSelected());
  EXPECT_TRUE(screen->genderPickButtonArray()[1]->isSelected());  // sex "2"
  EXPECT_EQ(screen->genderPickButtonArray()[0]->frame(), kit::Rect(40, 2, 50, 25));
  EXPECT_EQ(screen->nickNameTextField()->frame(), kit::Rect(135, 6, 170, 30));
  EXPECT_EQ(server->requestCount(), 0u);

  ui->typeText(screen->nickNameTextField(), "小明");
  // Editing has to end before the picture is compared, or the list could be caught while it is
  // covered or scrolled.
  endEditing();
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/user_profile.png", {16, 60}));
}

TEST_F(KSUserProfileViewControllerTest, EditedFieldsAreUploadedThroughTheMembersFieldsOperation) {
  // The spaces around the name are deliberate; the upload below is expected to keep them.
  replaceText(screen->nickNameTextField(), " 小明 ");
  replaceText(screen->weixinTextField(), "new_wx");
  ASSERT_TRUE(ui->tapText("男"));
  EXPECT_TRUE(screen->genderPickButtonArray()[0]->isSelected());
  EXPECT_FALSE(screen->genderPickButtonArray()[1]->isSelected());
  ASSERT_TRUE(ui->tapText("男"));  // tapping the selected one keeps it
  EXPECT_TRUE(screen->genderPickButtonArray()[0]->isSelected());

  server->enqueue(pathOf(Api::UpdateMemberInfo), FakeReply::envelope(true));
  save();
  auto sent = server->requestsTo(pathOf(Api::UpdateMemberInfo));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("accountId"), "1024");
  // The whole object is compared, so untouched fields must be sent along with the edited ones, and
  // an extra or missing key fails. Button 0 (男) goes out as sex "1".
  EXPECT_EQ(sentFields(), Value::parse(R"({"username":" 小明 ","idNumber":"11010519491231002X",)"
                                       R"("birthday":"1985-01-02","email":"ming@kestova.cn",)"
                                       R"("weixinNo":"new_wx","sex":"1"})"));
  EXPECT_EQ(topBarMessage(screen->view()), "保存成功");
  EXPECT_EQ(nav->topViewController(), screen);
  // The screen writes nothing into the record.
  EXPECT_EQ(KSUserModel::currentUser()->weixinNo, Value("ming_wx"));

  // Neither gender selected sends "2".
  for (const auto& b : screen->genderPickButtonArray()) b->setSelected(false);
  // The second save gets a refusal, which must raise an alert and leave the screen on top, where
  // the first save gave a top-bar message.
  server->enqueue(pathOf(Api::UpdateMemberInfo), FakeReply::envelope(false, "1000"));
  save();
  EXPECT_EQ(sentFields()["sex"], "2");
  EXPECT_EQ(kstest::alertTitle(), "保存出错");
  EXPECT_FALSE(kstest::alertMessage().value_or("").empty());
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(nav->topViewController(), screen);
}

// One row of input for the three checked fields, with the message that saving should bring up.
struct ProfileRule {
  const char* email;
  const char* idNumber;
  const char* nickName;
  const char* message;  // nullptr: valid
};

TEST_F(KSUserProfileViewControllerTest, TheFirstFailingRuleIsShownAndNothingIsUploaded) {
  // The rows fix the order of the rules: e-mail, identity card, nickname. Row one breaks all three
  // and must report the e-mail; row three has a good e-mail but breaks the other two and must
  // report the card. The two-space nickname counts as empty.
  const ProfileRule cases[] = {
      {"", "12345", "", "请输入正确的邮箱地址"},  // before any other rule
      {"ming@", "", "小明", "请输入正确的邮箱地址"},
      {"ming@kestova.cn", "12345", "", "请输入正确的身份证号码"},
      {"ming@kestova.cn", "", "  ", "昵称不能为空"},
      {"ming@kestova.cn", "", "小明", nullptr},  // an empty identity card passes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.idNumber + " / " + c.nickName);
    replaceText(screen->emailTextField(), c.email);
    replaceText(screen->identityCardNumberTextField(), c.idNumber);
    replaceText(screen->nickNameTextField(), c.nickName);
    EXPECT_EQ(screen->isValidForSubmitWithTipsShow(false), c.message == nullptr);
    // The valid row is not saved, since that would send an upload and break the zero count after
    // the loop.
    if (!c.message) continue;
    save();
    EXPECT_EQ(topBarMessage(screen->view()), c.message);
    // Lets the message go away before the next row. Rows one and two expect the same text, so a
    // message left over from the first could satisfy the second.
    ui->advance(10);
  }
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(KSUserProfileViewControllerTest, EditingLowRowsScrollsTheListAndATapOutsideEndsIt) {
  auto table = screen->mainTableView();
  EXPECT_TRUE(screen->fullScreenButton()->isHidden());
  ASSERT_TRUE(ui->tap(screen->identityCardNumberTextField()));
  ui->advance(1);
  // The offset depends on the row: 60 for the identity card and the birthday, 30 for the weixin
  // number higher up.
  EXPECT_EQ(table->contentOffset(), (kit::Point{0, 60}));
  EXPECT_FALSE(screen->fullScreenButton()->isHidden());
  endEditing();
  EXPECT_FALSE(screen->identityCardNumberTextField()->isFirstResponder());
  EXPECT_TRUE(screen->fullScreenButton()->isHidden());
  EXPECT_EQ(table->contentOffset(), (kit::Point{0, 0}));

  ASSERT_TRUE(ui->tap(screen->weixinTextField()));
  ui->advance(1);
  EXPECT_EQ(table->contentOffset(), (kit::Point{0, 30}));
  endEditing();

  // The birthday picker, or a date field of any screen, does the same.
  ASSERT_TRUE(ui->tap(screen->birthdayPickTextField()));
  ui->advance(1);
  EXPECT_EQ(table->contentOffset(), (kit::Point{0, 60}));
  EXPECT_FALSE(screen->fullScreenButton()->isHidden());
  endEditing();
  // This field belongs to no view of the screen, so the scrolling below can come from the
  // notification alone. The preceding endEditing() matters too: it clears the state left by the
  // birthday field.
  auto other = KSDateTimePickTextField::initWithFrame({0, 0, 100, 30}, kit::DatePickerMode::Date, nullptr, nullptr);
  kit::NotificationCenter::defaultCenter()->postNotificationName(kDateTimePickerDidBecomeFirstResponderNotification,
                                                                 other);
  ui->advance(1);
  EXPECT_FALSE(screen->fullScreenButton()->isHidden());
  EXPECT_EQ(table->contentOffset(), (kit::Point{0, 60}));

  // Off screen the notification is no longer heard.
  endEditing();
  // The fixture still owns the screen after the pop, so the button staying hidden shows that the
  // screen stopped listening, not that it was destroyed.
  nav->popViewControllerAnimated(false);
  ui->runUntilIdle();
  kit::NotificationCenter::defaultCenter()->postNotificationName(kDateTimePickerDidBecomeFirstResponderNotification,
                                                                 other);
  EXPECT_TRUE(screen->fullScreenButton()->isHidden());
}

}  // namespace
