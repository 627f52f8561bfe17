#pragma once
// The measuring screens' fixture: the check-screen fixture's simulated
// Bluetooth and window, plus the fake server as the service with the record
// exchange scripted on it, a signed-in member, and an application delegate
// whose tab bar holds the navigation controller the screen is shown in (the
// login gate presents from it).
#include <memory>
#include <string>
#include <vector>

#include "core/KSAppDelegateInterface.h"
#include "core/KSDataBaseUpGrade.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSLoginViewController.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/shared.h"
#include "kit/net/http_client.h"
#include "measurement/check_screen_test.h"
#include "measurement/record_exchange.h"
#include "measurement/tab_bar_app_delegate.h"
#include "server/fake_server.h"
#include "ui/golden.h"

namespace kstest {

class CheckScreensTest : public CheckScreenTest {
 protected:
  using AppDelegate = TabBarAppDelegate;

  void SetUp() override {
    CheckScreenTest::SetUp();
    server = std::make_unique<FakeServer>();
    const std::string host = server->baseURL();
    kit::SharedInstance<KSNetController>::get([host] { return std::make_shared<KSNetController>(host); });
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
    exchange = std::make_unique<RecordExchange>(*server);
    signIn();
    appDelegate = std::make_shared<AppDelegate>();
    KSAppDelegateInterface::setSharedDelegate(appDelegate);
    token = kit::NotificationCenter::defaultCenter()->addObserverForName(
        kLasetestHealthCheckDataUpdateNotification, nullptr,
        [this](const kit::Notification& n) { updates.push_back(n.userInfo); });
  }

  void TearDown() override {
    kit::NotificationCenter::defaultCenter()->removeObserver(token);
    settleNet();
    KSAppDelegateInterface::setSharedDelegate(nullptr);
    if (nav) kit::setRootViewController(ui->windowPtr(), nullptr);
    appDelegate.reset();
    CheckScreenTest::TearDown();
    server.reset();
  }

  static void signIn() {
    KSUserModel::currentUser()->accountId = kit::Value("1024");
    KSUserModel::currentUser()->accountCode = kit::Value("KS0001");
  }
  static void signOut() {
    KSUserModel::currentUser()->accountId = nullptr;
    KSUserModel::currentUser()->accountCode = nullptr;
  }

  // A new screen of the class, made through the class registry as the
  // check-item container makes it, shown in the tab's navigation controller.
  template <class Screen>
  std::shared_ptr<Screen> showScreen(const std::string& className) {
    auto made = std::dynamic_pointer_cast<Screen>(kit::ClassRegistry::shared().make(className));
    EXPECT_TRUE(made) << className << " is not registered";
    if (!made) return nullptr;
    nav = std::make_shared<kit::NavigationController>(made);
    appDelegate->tabs->setViewControllers({nav});
    kit::setRootViewController(ui->windowPtr(), appDelegate->tabs);
    settle();
    return made;
  }

  // Runs Bluetooth, the main queue and every HTTP exchange to the end.
  void settleNet() {
    for (int i = 0; i < 20; ++i) {
      waitFor([] { return kit::HttpClient::shared()->activeCount() == 0; });
      settle();
      if (kit::HttpClient::shared()->activeCount() == 0) break;
    }
  }

  // The login screen the gate presented, if any.
  std::shared_ptr<KSLoginViewController> presentedLogin() {
    auto loginNav =
        std::dynamic_pointer_cast<KSLoginNavigationController>(appDelegate->tabs->presentedViewController());
    return loginNav ? std::dynamic_pointer_cast<KSLoginViewController>(loginNav->topViewController()) : nullptr;
  }
  // Signs in on the presented login screen, the service accepting; the
  // member's stature in cm, if any.
  bool signInOnLoginScreen(const std::string& height = "") {
    auto login = presentedLogin();
    if (!login || !ui->typeText(login->userNameTextField(), "13800138000") ||
        !ui->typeText(login->pwdTextField(), "secret1"))
      return false;
    login->view()->endEditing(true);
    advance(0.5);
    kit::Value member{{"accountId", "1024"}, {"accountNo", "KS0001"}};
    if (!height.empty()) member["height"] = height;
    server->enqueue(KSNetController::sharedInstance()->fetchTotalURLPathWithAPIType(Api::Login, ""),
                    FakeReply::envelope(true, nullptr, member));
    return ui->tap(login->loginBtn());
  }

  // The service stores the next post and answers its advice; signs in on
  // the presented login screen and runs what follows to its end.
  bool signInForThePost(const std::string& height = "") {
    exchange->answer();
    if (!signInOnLoginScreen(height)) return false;
    settleNet();
    advance(1);
    settleNet();
    return true;
  }

  // The text of the advice the screen shows, once its page has loaded.
  std::string adviceText(KSCheckItemsBaseViewController& screen) {
    advance(1);
    return screen.adviceTextWebView()->stringByEvaluatingJavaScriptFromString("document.body.innerText");
  }
  // What the record exchange's advice says.
  static constexpr const char* kAdviceWords = "清淡饮食";

  // Taps the start button's title.
  bool press(KSCheckItemsBaseViewController& screen) { return ui->tap(screen.startButton()->innerButton()); }

  // The message shown in the strip of a view, if any.
  static std::string messageIn(const kit::ViewPtr& view);
  // The alert on screen, as "title|message".
  static std::string alertText();

  // The screen's window picture against the golden reference.
  void expectGolden(const std::string& name, int differingPixels = 0) {
    EXPECT_TRUE(matchesGolden(*ui->render(), "tests/measurement/golden/" + name + ".png", {16, differingPixels}));
  }

  std::unique_ptr<FakeServer> server;
  std::unique_ptr<RecordExchange> exchange;
  std::shared_ptr<AppDelegate> appDelegate;
  kit::ObserverToken token;
  std::vector<kit::Value> updates;
};

}  // namespace kstest
