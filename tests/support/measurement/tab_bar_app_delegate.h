#pragma once
// The application delegate of screens shown under a stand-in tab bar: the
// navigation it answers is the selected tab's, as the application's is.
#include <memory>

#include "core/KSAppDelegateInterface.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"

namespace kstest {

struct TabBarAppDelegate : KSAppDelegateInterface {
  std::shared_ptr<kit::TabBarController> tabs = std::make_shared<kit::TabBarController>();
  std::shared_ptr<kit::TabBarController> tabBarController() override { return tabs; }
  std::shared_ptr<kit::NavigationController> navigationController() override {
    return std::dynamic_pointer_cast<kit::NavigationController>(tabs->selectedViewController());
  }
};

}  // namespace kstest
