#pragma once
// The check-item container end to end: the local service in process with a
// member registered and signed in, the application's classes, the shared
// central over the instruments a test puts in range, and a window whose tab
// bar holds the navigation controller the container is pushed on (the login
// gate presents from it). Time is the virtual clock's.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/KSProgram.h"
#include "core/KSAppDelegateInterface.h"
#include "core/KSUserModel.h"
#include "instruments/KSBLECentralManager.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/store/keychain.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/window.h"
#include "measurement/KSCheckItemHomeViewController.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "measurement/tab_bar_app_delegate.h"
#include "service/service_test.h"
#include "ui/alert_driver.h"
#include "ui/ui_driver.h"

namespace kstest {

class CheckItemsEndToEndTest : public ServiceTest {
 protected:
  using AppDelegate = TabBarAppDelegate;

  // The instruments in range of the application's Bluetooth, before the
  // central is made; taken away after the window has let go of the screens.
  virtual void putInstrumentsInRange() = 0;
  virtual void takeInstrumentsAway() = 0;

  void SetUp() override {
    ServiceTest::SetUp();
    KSRegisterApplicationClasses();
    putInstrumentsInRange();
    manager = KSBLECentralManager::sharedInstance();
    settleAll();
    registerAndSignIn(kMemberPhone);
    KSUserModel::currentUser()->stature = kit::Value("170");
    appDelegate = std::make_shared<AppDelegate>();
    KSAppDelegateInterface::setSharedDelegate(appDelegate);
    ui = std::make_unique<UIDriver>();
  }
  void TearDown() override {
    if (nav) nav->popToRootViewControllerAnimated(false);
    settleAll();
    kit::setRootViewController(ui->windowPtr(), nullptr);
    home.reset();
    nav.reset();
    settleAll();
    KSAppDelegateInterface::setSharedDelegate(nullptr);
    appDelegate.reset();
    ui.reset();
    settleAll();
    takeInstrumentsAway();
    manager.reset();
    ServiceTest::TearDown();
  }

  // Bluetooth, the main queue, timers due now, every HTTP exchange and
  // keychain ask, until all are quiet. The wait turns the loop, whose tasks
  // may hand work to the Bluetooth queue: that is run out before the loop
  // is taken for quiet, however late a busy machine gets to it.
  void settleAll() {
    auto queue = manager ? manager->centralConnectQueue() : nullptr;
    auto& loop = kit::RunLoop::main();
    for (int round = 0; round < 1000; ++round) {
      if (queue) queue->drain();
      waitFor([] { return kit::HttpClient::shared()->activeCount() == 0 && kit::Keychain::unanswered() == 0; });
      if (queue) queue->drain();
      auto next = loop.nextTimerDate();
      const bool timerDue = next && next->timeIntervalSince1970() <= clock().now();
      if (loop.pendingTaskCount() == 0 && !timerDue && kit::HttpClient::shared()->activeCount() == 0) return;
      runUntilIdle();
    }
    ADD_FAILURE() << "did not settle";
  }
  // The virtual clock moves on by `seconds`, stopping at every due timer.
  void advance(double seconds) {
    advanceSettling(seconds, [this] { settleAll(); });
  }

  // The check-item container opened on an item, as the health-check home
  // opens it, and its screen for that item.
  template <class Screen>
  std::shared_ptr<Screen> open(long type) {
    home = KSCheckItemHomeViewController::initWithCheckType(type);
    nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
    appDelegate->tabs->setViewControllers({nav});
    kit::setRootViewController(ui->windowPtr(), appDelegate->tabs);
    nav->pushViewController(home, false);
    advance(0.5);
    // An alert or a sign-in in front is the test's to answer first.
    if (openAlertCount() == 0 && !appDelegate->tabs->presentedViewController()) dismissGuideAndPick(type);
    return current<Screen>();
  }
  // The first visit: the guide picture over the window goes at a tap, and
  // the item menu, rolled down, at the pick of the item.
  void dismissGuideAndPick(long type) {
    for (const auto& view : ui->window().subviews())
      if (std::dynamic_pointer_cast<kit::ImageView>(view)) {
        EXPECT_TRUE(ui->tap(view));
      }
    advance(1);
    pick(type);
  }
  // Picks an item in the container's menu as a member does.
  void pick(long type) {
    static const std::map<long, std::string> titles = {{0, "血压"}, {1, "心电"},   {2, "体温"},   {6, "血糖"},
                                                       {7, "血氧"}, {9, "体成分"}, {10, "计步器"}};
    const auto& menu = home->dropMenuVC();
    if (!menu->isCurrentOpenState()) {
      menu->openDropMenu();
      advance(1);
    }
    kit::ViewPtr item;
    for (const auto& button : ui->findAllByClass<kit::Button>())
      if (button->isDescendantOfView(menu->view().get()) && button->currentTitle() == titles.at(type)) item = button;
    ASSERT_TRUE(item) << titles.at(type);
    ASSERT_TRUE(ui->tap(item));
    advance(1);
    ASSERT_FALSE(menu->isCurrentOpenState());
  }
  template <class Screen>
  std::shared_ptr<Screen> current() {
    auto screen = std::dynamic_pointer_cast<Screen>(home->currentCheckViewController());
    EXPECT_TRUE(screen);
    return screen;
  }
  // Another item in the same container, as the item menu switches.
  template <class Screen>
  std::shared_ptr<Screen> switchTo(long type) {
    pick(type);
    return current<Screen>();
  }

  static std::string title(KSCheckItemsBaseViewController& s) { return s.startButton()->innerButton()->currentTitle(); }
  bool press(KSCheckItemsBaseViewController& s) {
    const bool tapped = ui->tap(s.startButton()->innerButton());
    settleAll();
    return tapped;
  }
  // The records the service stored, as {data type, record JSON}.
  std::vector<std::pair<std::string, kit::Value>> stored() {
    std::vector<std::pair<std::string, kit::Value>> out;
    for (const auto& row : storedRows("SELECT data_type, body FROM records ORDER BY id"))
      out.emplace_back(row["data_type"].get<std::string>(),
                       kit::Value::parse(row["body"].get<std::string>(), nullptr, false));
    return out;
  }

  static kit::Value at(const kit::Value& record, const char* key) {
    const kit::Value* v = kit::find(record, key);
    return v ? *v : kit::Value();
  }
  static std::string text(const kit::Value& record, const char* key) {
    const kit::Value v = at(record, key);
    return v.is_string() ? v.get<std::string>() : v.dump();
  }

  static constexpr const char* kMemberPhone = "13912340034";

  std::shared_ptr<KSBLECentralManager> manager;
  std::shared_ptr<AppDelegate> appDelegate;
  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<kit::NavigationController> nav;
  std::shared_ptr<KSCheckItemHomeViewController> home;
};

}  // namespace kstest
