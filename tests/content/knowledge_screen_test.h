#pragma once
// The news tab as the member meets it: the application's tab bar with its
// look, the news tab as tab 2, a signed-in member, and the fake server
// answering the knowledge exchanges.
#include <memory>
#include <string>
#include <vector>

#include "content/KSNewsFeedsViewController.h"
#include "content_test.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "server/knowledge_replies.h"
#include "shell/KSAppDelegate.h"
#include "ui/ui_driver.h"

namespace kstest {

class KnowledgeScreenTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    KSNewsFeedsViewController::registerClass();
    delegate = KSAppDelegate::install();
    delegate->configGlobalUIAppearance();
    ui = std::make_unique<UIDriver>();
    tabs = delegate->tabBarController();
    kit::setRootViewController(ui->windowPtr(), tabs);
    ui->runUntilIdle();
  }
  void TearDown() override {
    settle();
    tabs.reset();
    delegate.reset();
    ui.reset();
    ContentTest::TearDown();
  }

  // Shows the news tab and lets its loads finish.
  void openTab() {
    tabs->setSelectedIndex(2);
    finish();
  }
  void appearAgain() {
    tabs->setSelectedIndex(0);
    finish();
    openTab();
  }
  // Lets transfers, their completions and the animations after them finish.
  void finish() {
    ui->runUntilIdle();
    settle();
    ui->advance(1);
    settle();
    ui->window().layoutIfNeeded();
  }

  std::shared_ptr<KSNewsFeedsViewController> newsTab() {
    return std::dynamic_pointer_cast<KSNewsFeedsViewController>(delegate->newsFeedsVC());
  }
  std::shared_ptr<KSHealthKnowledgeViewController> home() { return newsTab()->healthKnowledgeVC(); }
  std::shared_ptr<kit::NavigationController> newsNav() {
    return std::dynamic_pointer_cast<kit::NavigationController>(tabs->viewControllers().at(2));
  }
  static std::optional<std::string> topBarMessage(const kit::ViewPtr& view) {
    auto message = kit::TopBarMessage::currentMessageInView(view);
    if (!message || message->isDismissing()) return std::nullopt;
    return message->title();
  }

  std::shared_ptr<KSAppDelegate> delegate;
  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<kit::TabBarController> tabs;
};

}  // namespace kstest
