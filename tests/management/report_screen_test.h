#pragma once
// The report screens' fixture: a signed-in member, the fake server, and a
// navigation controller of the test's own whose root (standing in for the
// management home) holds a container that holds the screen, so the screen
// sits two levels below the home as in the report containers.
#include <functional>
#include <memory>
#include <string>

#include "core/KSUserModel.h"
#include "core/core_test.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/view_controller.h"
#include "server/report_replies.h"
#include "shell/KSAppDelegate.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace kstest {

// The home, its container and the navigation controller, in a window.
struct ReportHost {
  // `settle` finishes the transfers of the fixture's peer.
  explicit ReportHost(std::function<void()> settle) : settle(std::move(settle)) {
    ui = std::make_unique<UIDriver>();
    home = std::make_shared<kit::ViewController>();
    home->setTitle("健康管理");
    // The home's view starts below the navigation bar.
    home->setEdgesForExtendedLayout(0);
    nav = std::make_shared<kit::NavigationController>(home);
    kit::setRootViewController(ui->windowPtr(), nav);
    container = std::make_shared<kit::ViewController>();
    home->addChildViewController(container);
    container->view()->setFrame(home->view()->bounds());
    home->view()->addSubview(container->view());
    ui->runUntilIdle();
  }
  ~ReportHost() {
    settle();
    nav.reset();
    home.reset();
    container.reset();
    ui.reset();
  }

  // Adds the screen to the container below a 40-point menu strip, as the
  // report containers do, and tells it it became the front child.
  void host(const std::shared_ptr<kit::ViewController>& screen) {
    container->addChildViewController(screen);
    screen->willMoveToParentViewController(container.get());
    auto v = screen->view();
    const kit::Rect b = container->view()->bounds();
    v->setFrame({0, 40, b.width(), b.height() - 40});
    container->view()->addSubview(v);
    select(screen);
  }
  // The container brings the screen to the front again.
  void select(const std::shared_ptr<kit::ViewController>& screen) {
    screen->didMoveToParentViewController(container.get());
    finish();
  }
  // Lets transfers, their completions and the animations after them finish.
  void finish() {
    ui->runUntilIdle();
    settle();
    ui->advance(1);
    settle();
    ui->window().layoutIfNeeded();
  }
  std::string homeMessage() {
    auto message = kit::TopBarMessage::currentMessageInView(home->view());
    return message ? message->title() : "";
  }

  std::function<void()> settle;
  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<kit::ViewController> home, container;
  std::shared_ptr<kit::NavigationController> nav;
};

class ReportScreenTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto user = KSUserModel::currentUser();
    user->accountId = kit::Value("1024");
    user->accountCode = kit::Value("KS00001024");
    user->userName = kit::Value("张三");
    user->gender = kit::Value("1");  // the server's code for 男
    // The application's look (its green bars), as the member sees these screens.
    delegate = KSAppDelegate::install();
    delegate->configGlobalUIAppearance();
    hostFixture = std::make_unique<ReportHost>([this] { settle(); });
    ui = hostFixture->ui.get();
    home = hostFixture->home;
    nav = hostFixture->nav;
  }
  void TearDown() override {
    ui = nullptr;
    home.reset();
    nav.reset();
    hostFixture.reset();
    delegate.reset();
    CoreTest::TearDown();
  }

  void host(const std::shared_ptr<kit::ViewController>& screen) { hostFixture->host(screen); }
  void select(const std::shared_ptr<kit::ViewController>& screen) { hostFixture->select(screen); }
  void finish() { hostFixture->finish(); }
  std::string homeMessage() { return hostFixture->homeMessage(); }
  size_t requestCount(Api api) { return server->requestsTo(pathOf(api)).size(); }

  std::unique_ptr<ReportHost> hostFixture;
  std::shared_ptr<KSAppDelegate> delegate;
  UIDriver* ui = nullptr;
  std::shared_ptr<kit::ViewController> home;
  std::shared_ptr<kit::NavigationController> nav;
};

}  // namespace kstest
