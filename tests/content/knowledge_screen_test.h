#pragma once
// The news tab as the member meets it: the application's tabs as the
// doctors' screens have them (tab bar with its look, a signed-in member),
// with the news tab as tab 2 and the fake server answering the knowledge
// exchanges.
#include <memory>

#include "content/KSNewsFeedsViewController.h"
#include "doctor_screen_test.h"
#include "server/knowledge_replies.h"

namespace kstest {

class KnowledgeScreenTest : public DoctorScreenTest {
 protected:
  void SetUp() override {
    KSNewsFeedsViewController::registerClass();
    DoctorScreenTest::SetUp();
  }

  // Shows the news tab and lets its loads finish.
  void openNewsTab() {
    tabs->setSelectedIndex(2);
    finish();
  }
  void appearNewsTabAgain() {
    tabs->setSelectedIndex(0);
    finish();
    openNewsTab();
  }

  std::shared_ptr<KSNewsFeedsViewController> newsTab() {
    return std::dynamic_pointer_cast<KSNewsFeedsViewController>(delegate->newsFeedsVC());
  }
  std::shared_ptr<KSHealthKnowledgeViewController> home() { return newsTab()->healthKnowledgeVC(); }
  std::shared_ptr<kit::NavigationController> newsNav() {
    return std::dynamic_pointer_cast<kit::NavigationController>(tabs->viewControllers().at(2));
  }
};

}  // namespace kstest
