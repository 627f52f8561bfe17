#pragma once
// Account screens on screen: a window whose tab bar stands in for the
// application's, an installed application delegate that answers it, and the
// sign-in flow presented from it with a stand-in login screen as its root.
#include <memory>

#include "core/KSAppDelegateInterface.h"
#include "core_test.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace kstest {

class SignInFlowTest : public CoreTest {
 protected:
  struct AppDelegate : KSAppDelegateInterface {
    std::shared_ptr<kit::TabBarController> tabs = std::make_shared<kit::TabBarController>();
    std::shared_ptr<kit::TabBarController> tabBarController() override { return tabs; }
  };

  void SetUp() override {
    CoreTest::SetUp();
    ui = std::make_unique<UIDriver>();
    appDelegate = std::make_shared<AppDelegate>();
    home = std::make_shared<kit::ViewController>();
    home->setTitle("首页");
    appDelegate->tabs->setViewControllers({home});
    kit::setRootViewController(ui->windowPtr(), appDelegate->tabs);
    KSAppDelegateInterface::setSharedDelegate(appDelegate);
    runUntilIdle();
  }
  void TearDown() override {
    settle();
    flow.reset();
    appDelegate.reset();
    home.reset();
    ui.reset();
    CoreTest::TearDown();
  }

  // Presents the sign-in flow from the tab bar, as the login gate does, and
  // pushes the screen over its root.
  void openFlow(const kit::ViewControllerPtr& screen) {
    auto login = std::make_shared<kit::ViewController>();
    login->setTitle("登录");
    flow = std::make_shared<kit::NavigationController>(login);
    ASSERT_TRUE(appDelegate->tabs->presentViewController(flow, true));
    fastForwardBy(1);
    ASSERT_TRUE(flow->pushViewController(screen, true));
    fastForwardBy(1);
  }
  bool flowIsOpen() const { return appDelegate->tabs->presentedViewController() != nullptr; }

  // Replies of the server, by API number.
  void reply(Api api, FakeReply r) { server->enqueue(pathOf(api), std::move(r)); }
  std::vector<RecordedRequest> sent(Api api) { return server->requestsTo(pathOf(api)); }

  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<AppDelegate> appDelegate;
  kit::ViewControllerPtr home;
  std::shared_ptr<kit::NavigationController> flow;
};

}  // namespace kstest
