#pragma once
// What the core services reach of the application delegate, the global
// access point: the tab bar controller the sign-in flow is presented from,
// the result target of the push alias, and the navigation callbacks of the
// sign-in navigation controller. The shell's KSAppDelegate implements it and
// installs itself as the shared application's delegate; the core never
// depends on the shell.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "kit/controllers/navigation_controller.h"

namespace kit {
class DrawerController;
class TabBarController;
class ViewController;
class Window;
}  // namespace kit

class KSAppDelegateInterface : public kit::NavigationControllerDelegate {
 public:
  virtual ~KSAppDelegateInterface() = default;
  // The shared application's delegate; nothing until one is installed.
  static std::shared_ptr<KSAppDelegateInterface> sharedDelegate();
  static void setSharedDelegate(std::shared_ptr<KSAppDelegateInterface> delegate);

  // The navigation callbacks (of the sign-in flow's navigation controller)
  // do nothing.
  // Created on first use and kept; never fails.
  virtual std::shared_ptr<kit::TabBarController> tabBarController() = 0;
  // The selected tab's navigation controller, and the screen it shows.
  virtual std::shared_ptr<kit::NavigationController> navigationController() { return nullptr; }
  virtual std::shared_ptr<kit::ViewController> currentViewController() { return nullptr; }
  // The application's one window.
  virtual std::shared_ptr<kit::Window> window() { return nullptr; }
  // The side drawer around the tabs (the window's root).
  virtual std::shared_ptr<kit::DrawerController> drawerController() { return nullptr; }
  // The outcome of a push-alias request; does nothing.
  virtual void tagsAliasCallback(int resultCode, const std::optional<std::set<std::string>>& tags,
                                 const std::optional<std::string>& alias) {
    (void)resultCode, (void)tags, (void)alias;
  }
};
