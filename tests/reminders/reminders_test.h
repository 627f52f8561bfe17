#pragma once
// The reminder screens as the member meets them: a signed-in member, the
// application's look, the fake server answering APIs 40 to 46, and the list
// from the storyboard "SynchronRemind" at the root of a navigation
// controller in the key window.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KSUserModel.h"
#include "core/core_test.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "reminders/KSSynchronRemindDetailVC.h"
#include "reminders/KSSynchronRemindListVC.h"
#include "server/remind_replies.h"
#include "shell/KSAppDelegate.h"
#include "ui/alert_driver.h"
#include "ui/ui_driver.h"

namespace kstest {

class RemindersTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto user = KSUserModel::currentUser();
    user->accountId = kit::Value("1024");
    user->accountCode = kit::Value("KS0001");
    delegate = KSAppDelegate::install();
    delegate->configGlobalUIAppearance();
    ui = std::make_unique<UIDriver>();
  }
  void TearDown() override {
    settle();
    nav.reset();
    list.reset();
    delegate.reset();
    ui.reset();
    CoreTest::TearDown();
  }

  std::string path(Api api) { return pathOf(api); }
  std::vector<RecordedRequest> requestsOf(Api api) { return server->requestsTo(pathOf(api)); }

  // Opens the list against the reply of its first fetch.
  void openList(FakeReply firstFetch) {
    server->enqueue(path(Api::Reminders), std::move(firstFetch));
    kit::OptError error;
    list = KSSynchronRemindListVC::instantiateFromStoryboard(&error);
    ASSERT_TRUE(list) << (error ? error->failureReason : "no list scene");
    nav = std::make_shared<kit::NavigationController>(list);
    kit::setRootViewController(ui->windowPtr(), nav);
    finish();
    ASSERT_FALSE(list->viewLoadError()) << list->viewLoadError()->failureReason;
  }
  // Lets transfers, their completions and the animations after them finish.
  void finish() {
    ui->runUntilIdle();
    settle();
    ui->advance(1);
    settle();
    ui->window().layoutIfNeeded();
  }
  std::shared_ptr<KSSynchronRemindDetailVC> editor() {
    return std::dynamic_pointer_cast<KSSynchronRemindDetailVC>(nav->topViewController());
  }
  // The top-bar message shown in a view, if any.
  static std::optional<std::string> topBarMessage(const kit::ViewPtr& view) {
    auto message = kit::TopBarMessage::currentMessageInView(view);
    if (!message || message->isDismissing()) return std::nullopt;
    return message->title();
  }
  std::vector<std::string> scheduledKeys() {
    std::vector<std::string> keys;
    for (auto& n : kit::LocalNotificationScheduler::shared()->scheduledLocalNotifications())
      keys.push_back(n.identifierKey.value_or("?"));
    return keys;
  }

  std::shared_ptr<KSAppDelegate> delegate;
  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<KSSynchronRemindListVC> list;
  std::shared_ptr<kit::NavigationController> nav;
};

}  // namespace kstest
