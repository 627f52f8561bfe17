#pragma once
// The application delegate: builds the window and the four tabs at launch,
// runs the version check under the launch image, then prepares the home,
// registers for push, shows the starter pages of a new version and
// registers with the sharing client. It is the global access point through
// which screens reach the tab bar controller, the selected tab's stack and
// the window.
#include <functional>
#include <memory>
#include <string>

#include "core/KSAppDelegateInterface.h"
#include "kit/app/application.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/object.h"

class KSAppDelegate : public kit::Object,
                      public KSAppDelegateInterface,
                      public kit::TabBarControllerDelegate,
                      public kit::ApplicationDelegate {
 public:
  // The launch continues through this block once the version check allows.
  using CompletionHandler = std::function<void()>;

  // Makes the delegate and installs it as the shared application's delegate.
  static std::shared_ptr<KSAppDelegate> install();
  // Lets the entry point make the delegate by its class name.
  static void registerClass();
  ~KSAppDelegate() override;

  // --- Access points ---
  std::shared_ptr<kit::Window> window() override { return window_; }
  // The four tabs, built on first use and kept.
  std::shared_ptr<kit::TabBarController> tabBarController() override;
  std::shared_ptr<kit::NavigationController> navigationController() override;
  std::shared_ptr<kit::ViewController> currentViewController() override;
  const std::string& deviceToken() const { return deviceToken_; }
  // The tab roots, made on first use through the class registry.
  kit::ViewControllerPtr healthCheckTableVC();
  kit::ViewControllerPtr healthDoctorTableVC();
  kit::ViewControllerPtr newsFeedsVC();
  kit::ViewControllerPtr settingTableVC();

  // --- Start-up ---
  bool applicationDidFinishLaunchingWithOptions(kit::Application& application,
                                                const kit::Value& launchOptions) override;
  void configGlobalUIAppearance();
  void checkForVersionUpdateWithWindow(const std::shared_ptr<kit::Window>& window,
                                       CompletionHandler completionHandler);
  void presentStarterPagesIfNecessaryWithFinishedBlock(std::function<void()> finishedBlock);
  void registerForPushUnitWithApplicationLaunchDictionary(const kit::Value& launchOptions);
  void registerForSocialShareModule();
  std::shared_ptr<kit::TabBarItem> fetchTabBarItemWithTitle(const std::string& title,
                                                            const std::string& selectedImageName,
                                                            const std::string& normalImageName);

  // --- Tabs ---
  bool tabBarControllerShouldSelectViewController(kit::TabBarController& tabBarController,
                                                  kit::ViewController& viewController) override;
  void navigationControllerWillShowViewController(kit::NavigationController&, kit::ViewController&,
                                                  bool animated) override;
  void navigationControllerDidShowViewController(kit::NavigationController&, kit::ViewController&,
                                                 bool animated) override;

  // --- Push ---
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(kit::Application& application,
                                                                   const kit::Bytes& deviceToken) override;
  void applicationDidFailToRegisterForRemoteNotificationsWithError(kit::Application& application,
                                                                   const kit::Error& error) override;
  void tagsAliasCallback(int resultCode, const std::optional<std::set<std::string>>& tags,
                         const std::optional<std::string>& alias) override;
  // The push client's own notifications; none of them has any effect.
  void networkDidReceiveMessage(const kit::Notification& notification);
  void apnsServiceError(const kit::Notification& notification);
  void networkDidSetup(const kit::Notification& notification);
  void networkDidClose(const kit::Notification& notification);
  void networkDidRegister(const kit::Notification& notification);
  void networkDidLogin(const kit::Notification& notification);

  // --- Life-cycle events without effect ---
  void applicationWillResignActive(kit::Application& application) override;
  void applicationWillEnterForeground(kit::Application& application) override;
  void applicationWillTerminate(kit::Application& application) override;

  // --- Routing of the notification that launched the application ---
  // Clears the badges of the push client and of the icon.
  void handleAPNSEventWithOfflineNotificationInfo(const kit::Value& notificationInfo);

 private:
  kit::ViewControllerPtr makeTabRoot(kit::ViewControllerPtr& slot, const std::string& className, int tab);
  void continueLaunchingWithOptions(const kit::Value& launchOptions);

  std::shared_ptr<kit::Window> window_;
  std::string deviceToken_;
  std::shared_ptr<kit::TabBarController> tabBarController_;
  kit::ViewControllerPtr healthCheckTableVC_, healthDoctorTableVC_, newsFeedsVC_, settingTableVC_;
};
