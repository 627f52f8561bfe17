#pragma once
// The application delegate: the global access point through which screens
// reach the tab bar controller. Start-up itself (window, drawer, launch
// steps) joins this class with the rest of the shell.
#include <memory>
#include <string>

#include "core/KSAppDelegateInterface.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/object.h"

class KSAppDelegate : public kit::Object,
                      public KSAppDelegateInterface,
                      public kit::TabBarControllerDelegate {
 public:
  // Makes the delegate and installs it as the shared application's delegate.
  static std::shared_ptr<KSAppDelegate> install();

  // The four tabs, built on first use and kept.
  std::shared_ptr<kit::TabBarController> tabBarController() override;
  void tagsAliasCallback(int resultCode, const std::optional<std::set<std::string>>& tags,
                         const std::optional<std::string>& alias) override;
  void navigationControllerWillShowViewController(kit::NavigationController&, kit::ViewController&,
                                                  bool animated) override;
  void navigationControllerDidShowViewController(kit::NavigationController&, kit::ViewController&,
                                                 bool animated) override;

  std::shared_ptr<kit::TabBarItem> fetchTabBarItemWithTitle(const std::string& title,
                                                            const std::string& selectedImageName,
                                                            const std::string& normalImageName);

 private:
  std::shared_ptr<kit::TabBarController> tabBarController_;
};
