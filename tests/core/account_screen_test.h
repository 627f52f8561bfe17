#pragma once
// Account screens on a window: a navigation controller with a plain root
// screen (standing in for the settings screen), a signed-in member, and
// the UI driver.
#include <memory>
#include <optional>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "core/KSUserModel.h"
#include "core_test.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "ui/ui_driver.h"

namespace kstest {

class AccountScreenTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ui = std::make_unique<UIDriver>();
    root = std::make_shared<KSEdgePanAbleViewController>();
    root->setTitle("设置");
    nav = std::make_shared<kit::NavigationController>(root);
    kit::setRootViewController(ui->windowPtr(), nav);
    ui->runUntilIdle();
  }
  void TearDown() override {
    settle();
    nav.reset();
    root.reset();
    ui.reset();
    CoreTest::TearDown();
  }

  // Signs the member in through the fake server.
  void signIn(const std::string& name, const std::string& password, bool remember = true) {
    server->enqueue(pathOf(Api::Login), FakeReply::envelope(true, nullptr,
                                                            {{"accountId", "1024"},
                                                             {"accountNo", "KS0001"},
                                                             {"username", "小明"},
                                                             {"sex", "2"},
                                                             {"birthday", "1985-01-02"}}));
    bool done = false;
    KSUserModel::currentUser()->loginWithUserName(name, password, remember, [&](const kit::OptError& e) {
      EXPECT_FALSE(e);
      done = true;
    });
    settle();
    ASSERT_TRUE(done);
  }

  void push(const std::shared_ptr<kit::ViewController>& screen) {
    nav->pushViewController(screen, false);
    ui->runUntilIdle();
  }

  // The top-bar message shown over a view, if any.
  static std::optional<std::string> topBarMessage(const kit::ViewPtr& view) {
    auto message = kit::TopBarMessage::currentMessageInView(view);
    if (!message || message->isDismissing()) return std::nullopt;
    return message->title();
  }

  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<KSEdgePanAbleViewController> root;
  std::shared_ptr<kit::NavigationController> nav;
};

}  // namespace kstest
