#pragma once
// The navigation controller of each tab and of screens the shell presents.
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/nib.h"

class KSMainNavigationViewController : public kit::NavigationController {
 public:
  using kit::NavigationController::NavigationController;
  enum class StatusBarStyle { Default, LightContent };
  // The drawer never shows its status-bar background, so the style is the
  // default (dark content) inside the drawer and when presented alike.
  StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  // Screens outside the shell present in it by name.
  static void registerClass() {
    kit::ClassRegistry::shared().registerClass<KSMainNavigationViewController>("KSMainNavigationViewController");
  }
};
