/*
 * Tests signing in, from the gate that asks for a signed-in user to the login screen and its list
 * of remembered accounts. A request at the gate is answered at once when the user is signed in or
 * the request is refused; otherwise the login screen is presented over the tab bar and answers as
 * attempts fail, succeed or are cancelled. The fixture collects these answers in order, so the
 * tests can check when each one comes. Names come from the preferences at once, passwords later
 * from the keychain, so many steps settle before they read a password.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

#include "core/KSAppDelegateInterface.h"
#include "core/KSFindPwdBackViewController.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSLoginViewController.h"
#include "core/KSRegisterViewController.h"
#include "core/KSRememberedAccounts.h"
#include "core/KSUserModel.h"
#include "core_test.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/reachability.h"
#include "kit/store/keychain.h"
#include "kit/views/window.h"
#include "ui/alert_driver.h"
#include "ui/desktop_keys.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using kit::Value;
using kstest::FakeReply;

Value loginMemberReply() {
  return {{"accountId", "1024"}, {"accountNo", "KS0001"}, {"username", "小明"}, {"sex", "1"}, {"height", 172}};
}

// The application delegate as the core sees it: a tab bar to present from,
// and a record of the navigation callbacks it hears.
class TestAppDelegate : public kit::Object, public KSAppDelegateInterface {
 public:
  // Built on the first call and kept, so the fixture and the code under test present from the same
  // tab bar.
  std::shared_ptr<kit::TabBarController> tabBarController() override {
    if (!tabs_) {
      tabs_ = std::make_shared<kit::TabBarController>();
      auto home = std::make_shared<kit::ViewController>();
      home->setTitle("健康体检");
      tabs_->setViewControllers({std::make_shared<kit::NavigationController>(home)});
    }
    return tabs_;
  }

 private:
  std::shared_ptr<kit::TabBarController> tabs_;
};

// Puts the delegate's tab bar into a window and gives the tests helpers for opening the screen,
// typing, signing in and preparing remembered accounts.
class KSLoginTest : public kstest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
    delegate = std::make_shared<TestAppDelegate>();
    // The delegate must be shared before the gate is asked, since the login screen is presented
    // over its tab bar.
    KSAppDelegateInterface::setSharedDelegate(delegate);
    tabs = delegate->tabBarController();
    kit::setRootViewController(window, tabs);
    ui = std::make_unique<kstest::UIDriver>(window);
    runUntilIdle();
  }
  void TearDown() override {
    ui.reset();
    tabs.reset();
    window.reset();
    delegate.reset();
    CoreTest::TearDown();
  }

  std::shared_ptr<KSUserModel> user() { return KSUserModel::currentUser(); }
  KSUserModel::AuthorizeFinishBlock record() {
    // Answers are appended and not overwritten, because one request can be answered more than
    // once: no after a failed attempt, then yes after a successful one.
    return [this](bool authorized) { answers.push_back(authorized); };
  }
  // Asks the gate while nobody is signed in and waits for the login screen.
  // The remembered password is filled in once the keychain answers.
  std::shared_ptr<KSLoginViewController> openLogin() {
    // The second argument asks for the server to be reachable; false leaves that condition out, so
    // the screen opens whatever the network status is.
    user()->operationAuthorizeWithFinishBlock(record(), false);
    ui->advance(1);
    settle();
    return presentedLogin();
  }
  // Gives null when no flow is presented and also when another screen of the flow is on top, so a
  // match proves that the login screen itself is showing.
  std::shared_ptr<KSLoginViewController> presentedLogin() {
    auto nav = std::dynamic_pointer_cast<KSLoginNavigationController>(tabs->presentedViewController());
    if (!nav) return nullptr;
    return std::dynamic_pointer_cast<KSLoginViewController>(nav->topViewController());
  }
  void typeInto(const std::shared_ptr<kit::TextField>& field, const std::string& text) {
    // Emptied first, so the result is the given text alone and not an addition to a filled-in
    // value. Settling afterwards lets a password lookup started by a typed name finish before the
    // next field is typed.
    field->setText("");
    ASSERT_TRUE(ui->typeText(field, text));
    settle();
  }
  // Taps the sign-in button against a scripted reply and waits for it.
  void signIn(const std::shared_ptr<KSLoginViewController>& login, FakeReply reply) {
    // The reply is queued before the tap, so it is ready when the request arrives.
    server->enqueue(pathOf(Api::Login), std::move(reply));
    // The keyboard covers the button: it goes first, as after a tap on the blank area.
    login->view()->endEditing(true);
    // Half a second for the keyboard to leave; until then the tap would not reach the button.
    ui->advance(0.5);
    ASSERT_TRUE(ui->tap(login->loginBtn()));
    settle();
  }
  std::vector<std::string> rememberedNames() {
    Value list = KSRememberedAccounts::load();
    std::vector<std::string> names;
    // With no accounts remembered the stored value may not be an array; the result is then an
    // empty list.
    for (size_t i = 0; list.is_array() && i < list.size(); ++i)
      names.push_back(KSRememberedAccounts::userNameAt(list, i));
    return names;
  }
  // Remembers the names, the first given being the newest.
  void remember(const std::vector<std::pair<std::string, std::string>>& accounts) {
    // Each remembered name goes to the front of the list, so the names are stored from last to
    // first. For {A, B}, B is stored first and A second, which leaves the list as A, B.
    for (auto it = accounts.rbegin(); it != accounts.rend(); ++it)
      KSRememberedAccounts::rememberUserName(it->first, it->second);
  }

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<TestAppDelegate> delegate;
  std::shared_ptr<kit::TabBarController> tabs;
  std::unique_ptr<kstest::UIDriver> ui;
  std::vector<bool> answers;
};

// --- The gate ---

TEST_F(KSLoginTest, GateWhileSignedInAnswersYesAtOnceWithoutAScreen) {
  server->enqueue(pathOf(Api::Login), FakeReply::envelope(true, nullptr, loginMemberReply()));
  user()->loginWithUserName("13800138000", "pw", false, nullptr);
  settle();
  // Without a valid user the gate would open the login screen and the checks below would test the
  // wrong case.
  ASSERT_TRUE(KSUserModel::isCurrentUserValid());

  user()->operationAuthorizeWithFinishBlock(record(), false);
  EXPECT_EQ(answers, std::vector<bool>{true});  // before the call returned
  ui->advance(1);
  EXPECT_FALSE(tabs->presentedViewController());
}

TEST_F(KSLoginTest, GateWhileSignedOutPresentsTheLoginScreenOverTheTabBar) {
  auto login = openLogin();
  ASSERT_TRUE(login);
  EXPECT_TRUE(answers.empty());
  auto nav = login->navigationController();
  // The login screen is the root of its own navigation stack, onto which registration and recovery
  // are pushed later.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // The delegate has several base classes, so its address can differ from that of its navigation
  // part; the cast converts it before the pointers are compared.
  EXPECT_EQ(nav->delegate().get(), static_cast<kit::NavigationControllerDelegate*>(delegate.get()));
  EXPECT_EQ(login->title(), "登录");
  EXPECT_TRUE(ui->findByTag(KSLoginViewController::kUserNameFieldTag));
  EXPECT_TRUE(ui->findByTag(KSLoginViewController::kPasswordFieldTag));
  EXPECT_TRUE(ui->findByText("取消"));

  // A second request while the flow is open cannot present another: it is refused at once.
  std::vector<bool> second;
  // The second request gets its own list, so its refusal cannot be mistaken for an answer to the
  // first.
  user()->operationAuthorizeWithFinishBlock([&](bool ok) { second.push_back(ok); }, false);
  EXPECT_EQ(second, std::vector<bool>{false});
  EXPECT_EQ(presentedLogin(), login);
}

TEST_F(KSLoginTest, TheReachabilityFlagRefusesUntilTheServerIsKnownReachable) {
  user()->operationAuthorizeWithFinishBlock(record(), true);
  EXPECT_EQ(answers, std::vector<bool>{false});  // the status is not yet determined
  ui->advance(1);
  EXPECT_FALSE(tabs->presentedViewController());

  auto reachability = KSNetController::sharedInstance()->serverReachablility();
  // The refusing status comes first, because the second case leaves a login screen open, and an
  // open flow refuses further requests.
  for (auto [status, opensLogin] : {std::pair{kit::ReachabilityStatus::NotReachable, false},
                                    std::pair{kit::ReachabilityStatus::ReachableViaWiFi, true}}) {
    answers.clear();
    // The status is copied under a new name because C++17 does not let a lambda capture a
    // structured binding directly. The run that follows lets the new probe's result reach the
    // gate.
    reachability->setProbe([answer = status](const std::string&) { return answer; });
    runUntilIdle();
    user()->operationAuthorizeWithFinishBlock(record(), true);
    ui->advance(1);
    EXPECT_EQ(static_cast<bool>(presentedLogin()), opensLogin) << kit::reachabilityStatusName(status);
    // When the screen opens, the request is still undecided, so the list must be empty, not hold a
    // yes.
    EXPECT_EQ(answers, opensLogin ? std::vector<bool>{} : std::vector<bool>{false});
  }
}

TEST_F(KSLoginTest, AFailedThenASuccessfulSignInAnswersNoThenYesAfterClosing) {
  auto login = openLogin();
  ASSERT_TRUE(login);
  // The leading space is deliberate: the name must be kept, sent and remembered exactly as typed.
  typeInto(login->userNameTextField(), " 13800138000");
  typeInto(login->pwdTextField(), "wrong");
  signIn(login, FakeReply::envelope(false, "2005"));
  EXPECT_EQ(kstest::alertTitle(), "登录失败");
  EXPECT_EQ(kstest::alertMessage(), "用户名或密码错误");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  // The failure is reported at once although the screen stays open for another attempt.
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  ui->advance(1);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(login->view()).empty());
  EXPECT_EQ(presentedLogin(), login);  // still open, fields kept
  EXPECT_EQ(login->userNameTextField()->text(), " 13800138000");
  // A failed attempt must not add the name to the remembered accounts.
  EXPECT_TRUE(rememberedNames().empty());

  typeInto(login->pwdTextField(), " right pw ");
  signIn(login, FakeReply::envelope(true, nullptr, loginMemberReply()));
  auto sent = server->requestsTo(pathOf(Api::Login));
  // The server keeps both requests: index 0 is the failed attempt, index 1 the successful one.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].field("account"), " 13800138000");  // exactly as typed
  EXPECT_EQ(sent[1].field("password"), " right pw ");
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  EXPECT_EQ(answers, std::vector<bool>{false});  // the closing animation runs first
  ui->advance(1);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_FALSE(tabs->presentedViewController());
  // Remember-password was on: the account is remembered with its password.
  EXPECT_EQ(rememberedNames(), std::vector<std::string>{" 13800138000"});
  EXPECT_EQ(kstest::rememberedPassword(" 13800138000"), " right pw ");
  // Neither password reached the preferences.
  std::ifstream file(kit::paths::preferencesFile(), std::ios::binary);
  const std::string preferences{std::istreambuf_iterator<char>(file), {}};
  // The file must contain the number, or the two checks below would also pass on a file that is
  // empty or could not be read.
  EXPECT_NE(preferences.find("13800138000"), std::string::npos);
  EXPECT_EQ(preferences.find("wrong"), std::string::npos);
  EXPECT_EQ(preferences.find("right pw"), std::string::npos);
}

TEST_F(KSLoginTest, CancelAnswersNoAfterTheClosingAnimation) {
  auto login = openLogin();
  ASSERT_TRUE(login);
  ASSERT_TRUE(ui->tapText("取消"));
  // The answer waits for the closing animation, so whoever asked can present something of their
  // own without meeting the login screen.
  EXPECT_TRUE(answers.empty());
  ui->advance(1);
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_FALSE(tabs->presentedViewController());
  EXPECT_TRUE(server->requestsTo(pathOf(Api::Login)).empty());
}

TEST_F(KSLoginTest, RegisterAndPasswordRecoveryArePushedOntoTheFlow) {
  auto login = openLogin();
  ASSERT_TRUE(login);
  auto nav = login->navigationController();
  ASSERT_TRUE(ui->tap(login->registerBtn()));
  ui->advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<KSRegisterViewController>(nav->topViewController()));
  // The login screen has to be on top again before its recovery button can be tapped; popping
  // without animation saves the wait.
  nav->popViewControllerAnimated(false);
  ui->runUntilIdle();
  ASSERT_TRUE(ui->tap(login->findPwdBtn()));
  ui->advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<KSFindPwdBackViewController>(nav->topViewController()));
  // Moving on to another screen of the flow does not settle the request; it is still waiting for
  // an answer.
  EXPECT_TRUE(answers.empty());
}

TEST_F(KSLoginTest, EmptyFieldsAreReportedUserNameFirstAndNothingIsSent) {
  auto login = openLogin();
  ASSERT_TRUE(login);
  struct Case {
    std::string name, password, message;
  };
  // The second case has a password but no name and the first has neither; both must complain about
  // the name, which shows that it is checked first.
  for (const Case& c : {Case{"", "", "请先输入用户名再登录"}, Case{"", "pw", "请先输入用户名再登录"},
                        Case{"a@kestova.cn", "", "请输入密码"}}) {
    login->userNameTextField()->setText(c.name);
    login->pwdTextField()->setText(c.password);
    login->view()->endEditing(true);
    ui->advance(0.5);
    // With false the check only returns its verdict; the alert must come from the tap and not from
    // here.
    EXPECT_FALSE(login->isValidToLoginWithTipsShow(false));
    EXPECT_EQ(kstest::openAlertCount(), 0u);
    ASSERT_TRUE(ui->tap(login->loginBtn()));
    EXPECT_EQ(kstest::alertTitle(), "登录信息不完整");
    EXPECT_EQ(kstest::alertMessage(), c.message);
    EXPECT_TRUE(kstest::tapAlertButton("确定"));
  }
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_TRUE(answers.empty());
}

TEST_F(KSLoginTest, TheReturnKeyMovesOnThenSignsInOnlyWithAPassword) {
  auto login = openLogin();
  ASSERT_TRUE(login);
  // The line break at the end acts as the return key and moves the focus to the password field.
  typeInto(login->userNameTextField(), "13800138000\n");
  EXPECT_TRUE(login->pwdTextField()->isFirstResponder());
  ASSERT_TRUE(ui->typeText(login->pwdTextField(), "\n"));
  EXPECT_EQ(kstest::openAlertCount(), 0u);  // an empty password: nothing happens
  EXPECT_EQ(server->requestCount(), 0u);

  // Queued only now, because the return with an empty password before it must send nothing.
  server->enqueue(pathOf(Api::Login), FakeReply::envelope(true, nullptr, loginMemberReply()));
  ASSERT_TRUE(ui->typeText(login->pwdTextField(), "pw\n"));
  EXPECT_FALSE(login->pwdTextField()->isFirstResponder());
  settle();
  EXPECT_EQ(server->requestsTo(pathOf(Api::Login)).size(), 1u);
  ui->advance(1);
  EXPECT_EQ(answers, std::vector<bool>{true});
}

// At a desktop keyboard: Return in the password field signs in, and Return
// again presses the failure's only button; the screen stays with its fields.
TEST_F(KSLoginTest, ReturnAtTheDesktopSignsInAndPressesTheFailuresOnlyButton) {
  kstest::DesktopKeys keys;
  auto login = openLogin();
  ASSERT_TRUE(login);
  typeInto(login->userNameTextField(), "13800138000");
  typeInto(login->pwdTextField(), "wrong");
  server->enqueue(pathOf(Api::Login), FakeReply::envelope(false, "2005"));
  keys.key(SDLK_RETURN);
  settle();
  ui->advance(1);
  // The alert must be showing before the second Return, since that key is meant for its button.
  ASSERT_TRUE(kstest::visibleAlert());
  ASSERT_EQ(kstest::alertTitle(), "登录失败");
  keys.key(SDLK_RETURN);
  ui->advance(1);
  EXPECT_FALSE(kstest::visibleAlert());
  // Still one request: the second Return went to the alert and did not sign in again from the
  // password field behind it.
  EXPECT_EQ(server->requestsTo(pathOf(Api::Login)).size(), 1u);
  EXPECT_EQ(presentedLogin(), login);
  EXPECT_EQ(login->pwdTextField()->text(), "wrong");
}

TEST_F(KSLoginTest, RememberPasswordIsOnAtFirstAndOffLeavesTheStoreAsItWas) {
  // An older entry for the same number shows whether signing in with the option off overwrites or
  // deletes it.
  remember({{"13800138000", "old"}});
  auto login = openLogin();
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->rememberPwdBtn()->isSelected());
  ASSERT_TRUE(ui->tap(login->rememberPwdBtn()));
  EXPECT_FALSE(login->rememberPwdBtn()->isSelected());

  typeInto(login->pwdTextField(), "new");
  signIn(login, FakeReply::envelope(true, nullptr, loginMemberReply()));
  ui->advance(1);
  EXPECT_EQ(answers, std::vector<bool>{true});
  // Not remembered: no signed-in password is kept, the older entry is untouched.
  EXPECT_FALSE(kit::Keychain::shared()->password(KSUserModel::kKeychainServiceName, "13800138000"));
  EXPECT_EQ(rememberedNames(), std::vector<std::string>{"13800138000"});
  EXPECT_EQ(kstest::rememberedPassword("13800138000"), "old");
}

TEST_F(KSLoginTest, TheScreenMatchesItsPicture) {
  auto login = openLogin();
  ASSERT_TRUE(login);
  // Geometry the layout is built on (a 568-point screen).
  EXPECT_EQ(login->loginPanelView()->frame(), kit::Rect(0, 205, 320, 300));
  EXPECT_EQ(login->userNameTextField()->frame(), kit::Rect(27.5, 5, 225, 40));
  // The list button begins where the name field ends (27.5 + 225 = 252.5). Together they are 265
  // points wide, as wide as the password field below.
  EXPECT_EQ(login->popUserListBtn()->frame(), kit::Rect(252.5, 5, 40, 40));
  EXPECT_EQ(login->pwdTextField()->frame(), kit::Rect(27.5, 60, 265, 40));
  EXPECT_EQ(login->rememberPwdBtn()->frame(), kit::Rect(42.5, 108, 100, 40));
  EXPECT_EQ(login->findPwdBtn()->frame(), kit::Rect(180, 108, 100, 40));
  EXPECT_EQ(login->loginBtn()->center(), (kit::Point{160, 178}));
  EXPECT_EQ(login->registerBtn()->center(), (kit::Point{160, 228}));
  EXPECT_EQ(login->registerBtn()->frame().size, login->loginBtn()->frame().size);
  // The logo and its caption keep a gap; the caption stays above the first field.
  EXPECT_EQ(login->logoImageView()->center(), (kit::Point{160, (64 + 205) / 2.0 - 5}));
  // The logo is centred at y = 129.5: half-way between 64 and the panel's top at 205 is 134.5,
  // less 5 points. The caption starts 5 points under the logo.
  EXPECT_EQ(login->logoLabel()->frame().minY(), login->logoImageView()->frame().maxY() + 5);
  // The field's position is relative to the panel, so the two are added: 205 + 5 = 210 is the
  // lowest the caption may reach.
  EXPECT_LE(login->logoLabel()->frame().maxY(),
            login->loginPanelView()->frame().minY() + login->userNameTextField()->frame().minY());
  EXPECT_EQ(login->bottomBar()->frame().maxY(), 568);
  EXPECT_TRUE(ui->findByText("Kestova健康"));
  EXPECT_TRUE(ui->findByText("记住密码"));
  EXPECT_TRUE(ui->findByText("忘记密码？"));
  EXPECT_TRUE(ui->findByText("注册"));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/login_screen.png", {16, 60}));
}

// On either screen the logo stands below the bars, its caption under it and
// above the first field (the short screen draws the logo smaller).
TEST_F(KSLoginTest, TheLogoAndItsCaptionFitAboveTheFieldsOnEitherScreen) {
  struct Restore {
    // The screen size is shared by all tests and others count on 320 by 568. A destructor puts it
    // back however this test is left.
    ~Restore() { kit::Screen::mainScreen()->setBounds({0, 0, 320, 568}); }
  } restore;
  for (const double height : {568.0, 480.0}) {
    SCOPED_TRACE(height);
    kit::Screen::mainScreen()->setBounds({0, 0, 320, height});
    // A fresh screen for each height, with no window or gate, since only the layout made while
    // loading the view is of interest.
    auto login = KSLoginViewController::initWithResultBlock(nullptr);
    login->loadViewIfNeeded();
    const kit::Rect logo = login->logoImageView()->frame(), caption = login->logoLabel()->frame();
    EXPECT_GE(logo.minY(), 64);
    EXPECT_GE(logo.height(), 40);
    // The logo may shrink on the short screen but must stay square and at least 40 points high.
    EXPECT_EQ(logo.width(), logo.height());
    EXPECT_EQ(caption.minY(), logo.maxY() + 5);
    EXPECT_LE(caption.maxY(), login->loginPanelView()->frame().minY() + login->userNameTextField()->frame().minY());
  }
}

// --- Remembered accounts ---

TEST_F(KSLoginTest, TheNewestRememberedAccountIsFilledInAndSigningInMovesAnotherToTheFront) {
  remember({{"A", "pa"}, {"B", "pb"}});
  auto login = openLogin();
  ASSERT_TRUE(login);
  // A was given first and is therefore the newest; it is the account that is filled in.
  EXPECT_EQ(login->userNameTextField()->text(), "A");
  EXPECT_EQ(login->pwdTextField()->text(), "pa");

  typeInto(login->userNameTextField(), "B");
  EXPECT_EQ(login->pwdTextField()->text(), "pb");  // filled while typing
  // The remembered password is already in the field; signing in with a different one must replace
  // the stored one.
  typeInto(login->pwdTextField(), "pb-new");
  signIn(login, FakeReply::envelope(true, nullptr, loginMemberReply()));
  ui->advance(1);
  // B existed already, so it moves to the front instead of being added a second time.
  EXPECT_EQ(rememberedNames(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(kstest::rememberedPassword("B"), "pb-new");
}

TEST_F(KSLoginTest, TwentyRememberedAccountsAndANewOneKeepTwenty) {
  // u0 is stored first and u19 last, so u0 is the oldest of a full list.
  for (int i = 0; i < 20; ++i) KSRememberedAccounts::rememberUserName("u" + std::to_string(i), "p");
  auto login = openLogin();
  ASSERT_TRUE(login);
  typeInto(login->userNameTextField(), "new");
  typeInto(login->pwdTextField(), "pw");
  signIn(login, FakeReply::envelope(true, nullptr, loginMemberReply()));
  ui->advance(1);
  auto names = rememberedNames();
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.front(), "new");
  // Adding "new" would make 21 accounts; the oldest is dropped and u1 becomes the last.
  EXPECT_EQ(names.back(), "u1");  // u0, the oldest, is gone
}

TEST_F(KSLoginTest, TypingANameFillsItsPasswordWhileItMatches) {
  // Two names that differ only in case, with different passwords, so a comparison that ignored
  // case would fill in the wrong one.
  remember({{"Ab", "secret"}, {"ab", "lower"}});
  auto login = openLogin();
  ASSERT_TRUE(login);
  auto name = login->userNameTextField();
  auto pwd = login->pwdTextField();
  // The newest account, "Ab", was filled in on opening; the name is emptied so that it can be
  // typed letter by letter.
  name->setText("");
  ASSERT_TRUE(ui->typeText(name, "A"));
  settle();
  EXPECT_EQ(pwd->text(), "");
  ASSERT_TRUE(ui->typeText(name, "b"));
  settle();
  EXPECT_EQ(pwd->text(), "secret");  // names are compared with their case
  ASSERT_TRUE(ui->typeText(name, "c"));
  // Checked before settling: once the name matches no account, the password must go without
  // waiting for the keychain. The second check makes sure that no late answer puts it back.
  EXPECT_EQ(pwd->text(), "");  // at once
  settle();
  EXPECT_EQ(pwd->text(), "");
  name->deleteBackward();
  settle();
  EXPECT_EQ(pwd->text(), "secret");
  // An edit inside the name counts where it is made: "ab" from "Ab".
  name->setSelectedRange({0, 1});
  // Replaces the first letter, so "Ab" becomes "ab". Code that simply appended typed text would
  // look up "Aba" and find nothing.
  name->insertText("a");
  settle();
  EXPECT_EQ(name->text(), "ab");
  EXPECT_EQ(pwd->text(), "lower");
  // The clear button empties both fields.
  window->layoutIfNeeded();
  // The layout pass above gives the clear button its place, which the tap needs.
  ASSERT_TRUE(ui->tap(name->clearButton()));
  EXPECT_EQ(name->text(), "");
  EXPECT_EQ(pwd->text(), "");
}

// The keychain answers after the screen asked: a password typed meanwhile
// wins, and of two fills asked one after the other the later one wins.
TEST_F(KSLoginTest, APasswordTypedBeforeTheKeychainAnswersIsKept) {
  remember({{"A", "pa"}, {"B", "pb"}});
  // Held back: the keychain's queue is busy until released.
  std::promise<void> release;
  auto held = release.get_future().share();
  // The waiting task occupies the keychain's queue, so lookups queued after it stay unanswered
  // until the promise is fulfilled. The future is shared because a closure holding a plain one
  // could not be copied.
  kit::Keychain::shared()->perform([held](kit::Keychain&) { held.wait(); });
  // Created directly, not through openLogin: that helper settles, and the keychain is being held
  // back here.
  auto login = KSLoginViewController::initWithResultBlock(nullptr);
  login->loadViewIfNeeded();
  EXPECT_EQ(login->userNameTextField()->text(), "A");
  // The name is there at once, but the password depends on the blocked lookup. The text typed next
  // therefore comes before the answer.
  EXPECT_EQ(login->pwdTextField()->text(), "");  // not yet answered
  login->pwdTextField()->insertText("typed");
  // The queue must be released before settling, since the answer cannot come while the task is
  // waiting.
  release.set_value();
  settle();
  EXPECT_EQ(login->pwdTextField()->text(), "typed");

  // Two names one after the other: the first answer comes, the second fill wins.
  std::promise<void> again;
  auto heldAgain = again.get_future().share();
  kit::Keychain::shared()->perform([heldAgain](kit::Keychain&) { heldAgain.wait(); });
  auto name = login->userNameTextField();
  name->setText("");
  // Typing A starts a lookup that is out of date by the time B is typed. Both answers come after
  // the release, and the one for A must not end up beside the name B.
  name->insertText("A");
  name->deleteBackward();
  name->insertText("B");
  again.set_value();
  settle();
  EXPECT_EQ(login->pwdTextField()->text(), "pb");
}

TEST_F(KSLoginTest, TheListIsAsHighAsItsRowsUpToFive) {
  struct Case {
    int accounts;
    double height;
  };
  // A row is 35 points high and at most five rows show: five accounts give 175 points, and seven
  // give 175 as well, not 245. With none the list opens with no height.
  for (const Case& c : {Case{0, 0}, Case{1, 35}, Case{5, 175}, Case{7, 175}}) {
    SCOPED_TRACE(c.accounts);
    // Cleared for each case, or the accounts of the case before would be counted too.
    kit::UserDefaults::standardUserDefaults()->removeObjectForKey(kUsersInfoArrayKey);
    for (int i = 0; i < c.accounts; ++i) KSRememberedAccounts::rememberUserName("u" + std::to_string(i), "p");
    auto login = KSLoginViewController::initWithResultBlock(nullptr);
    login->loadViewIfNeeded();
    kit::Control& arrow = *login->popUserListBtn();
    // The action is called directly with the arrow button as its sender, since this screen is not
    // in a window where it could be tapped. The same call opens the list and closes it.
    login->popUserList(arrow);
    EXPECT_TRUE(login->popUserListBtn()->isSelected());
    EXPECT_FALSE(login->userList()->isHidden());
    // The list starts at y = 45, where the name field ends (5 + 40), and is as wide as that field,
    // 225 points.
    EXPECT_EQ(login->userList()->frame(), kit::Rect(67.5, 45, 225, c.height));
    login->popUserList(arrow);
    EXPECT_FALSE(login->popUserListBtn()->isSelected());
    EXPECT_TRUE(login->userList()->isHidden());
  }
}

TEST_F(KSLoginTest, ChoosingARowFillsBothFieldsAndClosesTheListAndKeyboard) {
  remember({{"A", "pa"}, {"B", "pb"}, {"C", "pc"}});
  auto login = openLogin();
  ASSERT_TRUE(login);
  // Focus goes to the name field first, so that choosing a row has a keyboard to close.
  ASSERT_TRUE(ui->tap(login->userNameTextField()));
  ASSERT_TRUE(ui->tap(login->popUserListBtn()));
  ASSERT_FALSE(login->userList()->isHidden());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/login_screen_accounts.png", {16, 60}));

  // Section 0, row 1: rows count from zero and the newest account comes first, so this is B.
  auto cell = std::dynamic_pointer_cast<UserInfoCell>(login->userList()->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->nameLabel()->text(), "B");
  EXPECT_EQ(cell->cellRow(), 1);
  ASSERT_TRUE(ui->tap(cell));
  settle();
  EXPECT_EQ(login->userNameTextField()->text(), "B");
  EXPECT_EQ(login->pwdTextField()->text(), "pb");
  EXPECT_TRUE(login->userList()->isHidden());
  EXPECT_FALSE(login->popUserListBtn()->isSelected());
  EXPECT_FALSE(login->userNameTextField()->isFirstResponder());

  // A tap on the blank area above the fields closes the list and the keyboard too.
  ASSERT_TRUE(ui->tap(login->popUserListBtn()));
  // The list and the keyboard are both open before the tap outside, so that one tap has to close
  // both.
  ASSERT_TRUE(ui->tap(login->userNameTextField()));
  // The point lies at y = 180, above the panel that begins at 205, and so hits none of the fields.
  ui->tapAt({160, 180});
  ui->advance(0.5);
  EXPECT_TRUE(login->userList()->isHidden());
  EXPECT_FALSE(login->popUserListBtn()->isSelected());
  EXPECT_FALSE(login->userNameTextField()->isFirstResponder());
}

TEST_F(KSLoginTest, DeletingAccountsAsksFirstAndTheLastOneRemovesTheKey) {
  remember({{"A", "pa"}, {"B", "pb"}});
  auto login = openLogin();
  ASSERT_TRUE(login);
  ASSERT_TRUE(ui->tap(login->popUserListBtn()));
  auto deleteRow = [&](long row, const std::string& button) {
    // The rows change after a deletion, so the list is laid out again before a cell is fetched and
    // tapped.
    window->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<UserInfoCell>(login->userList()->cellForRowAtIndexPath({0, row}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui->tap(cell->deleteButton()));
    EXPECT_EQ(kstest::alertTitle(), "删除该账号？");
    EXPECT_EQ(kstest::alertMessage(), std::nullopt);
    EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"取消", "确认"}));
    EXPECT_TRUE(kstest::tapAlertButton(button));
  };
  deleteRow(1, "取消");
  // Cancelling must leave both accounts and their order as they were.
  EXPECT_EQ(rememberedNames(), (std::vector<std::string>{"A", "B"}));

  deleteRow(1, "确认");
  EXPECT_EQ(rememberedNames(), std::vector<std::string>{"A"});
  // One row is left, so the open list shrinks from 70 to 35 points straight away.
  EXPECT_EQ(login->userList()->frame().height(), 35);
  // Deleting an account must remove its stored password too, not just its name in the list.
  EXPECT_EQ(kstest::rememberedPassword("B"), "");

  deleteRow(0, "确认");
  // After the last deletion the key itself is gone from the preferences; an empty array left
  // behind would fail this check.
  EXPECT_FALSE(kit::UserDefaults::standardUserDefaults()->objectForKey(kUsersInfoArrayKey).is_array());
  EXPECT_EQ(login->userList()->frame().height(), 0);
  // The list stays open and the fields keep what they show.
  EXPECT_TRUE(login->popUserListBtn()->isSelected());
  // Deleting changes the store and the list only: the fields still show account A, although it is
  // no longer remembered.
  EXPECT_EQ(login->userNameTextField()->text(), "A");
  EXPECT_EQ(login->pwdTextField()->text(), "pa");
}

}  // namespace
