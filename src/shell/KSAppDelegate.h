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
#include "kit/components/drawer_controller.h"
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
  // The window's root: the tabs in the centre, the personal centre on the
  // left; built on first use and kept.
  std::shared_ptr<kit::DrawerController> drawerController() override;
  std::shared_ptr<kit::NavigationController> navigationController() override;
  std::shared_ptr<kit::ViewController> currentViewController() override;
  const std::string& deviceToken() const { return deviceToken_; }
  // The tab roots, made on first use through the class registry.
  kit::ViewControllerPtr healthCheckTableVC();
  kit::ViewControllerPtr healthDoctorTableVC();
  kit::ViewControllerPtr newsFeedsVC();
  kit::ViewControllerPtr settingTableVC();
  // The drawer's left side, made like the tab roots.
  kit::ViewControllerPtr leftSideVC();

  // --- Start-up ---
  bool applicationDidFinishLaunchingWithOptions(kit::Application& application,
                                                const kit::Value& launchOptions) override;
  void configGlobalUIAppearance();
  void checkForVersionUpdateWithWindow(const std::shared_ptr<kit::Window>& window, CompletionHandler completionHandler);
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

  // --- Notification and URL routing ---
  // A remote notification while running: handed to the push client, then routed.
  void applicationDidReceiveRemoteNotification(kit::Application& application, const kit::Value& userInfo) override;
  // Both entries clear the badges of the push client and of the icon, then
  // route by "type" ("chart", "process" or "sense", in any letter case).
  void handleAPNSEventWithOnelineNotificationInfo(const kit::Value& notificationInfo);
  // The notification that launched the application (null for none); each
  // screen opens only after the login gate reports a signed-in member.
  void handleAPNSEventWithOfflineNotificationInfo(const kit::Value& notificationInfo);
  void handleOnelineAPNS_type_Chart(const kit::Value& notificationInfo);
  void handleOnelineAPNS_type_Process(const kit::Value& notificationInfo);
  void handleOnelineAPNS_type_Sense(const kit::Value& notificationInfo);
  void handleOfflineAPNS_type_Chart(const kit::Value& notificationInfo);
  void handleOfflineAPNS_type_Process(const kit::Value& notificationInfo);
  void handleOfflineAPNS_type_Sense(const kit::Value& notificationInfo);
  // A self-plan reminder due while running: sound 1002 and a tips alert.
  void applicationDidReceiveLocalNotification(kit::Application& application,
                                              const kit::LocalNotification& notification) override;
  // Opened URLs go to the sharing client; true when it took them.
  bool applicationHandleOpenURL(kit::Application& application, const std::string& url);
  bool applicationOpenURL(kit::Application& application, const std::string& url,
                          const std::optional<std::string>& sourceApplication, const kit::Value& annotation) override;
  void applicationDidBecomeActive(kit::Application& application) override;
  // A signed-in member's position goes to the server (API 49).
  void applicationDidEnterBackground(kit::Application& application) override;

  static constexpr uint32_t kReminderSound = 1002;

 private:
  kit::ViewControllerPtr makeTabRoot(kit::ViewControllerPtr& slot, const std::string& className, int tab);
  void continueLaunchingWithOptions(const kit::Value& launchOptions);
  // The screens a notification opens.
  void openInterventionDay(const kit::Value& notificationInfo);
  void openNewsPage(const kit::Value& notificationInfo);
  void openConversation(const kit::Value& notificationInfo);
  // Runs `open` once the login gate reports a signed-in member.
  void afterLoginGate(std::function<void(KSAppDelegate&)> open);

  std::shared_ptr<kit::Window> window_;
  std::string deviceToken_;
  std::shared_ptr<kit::TabBarController> tabBarController_;
  std::shared_ptr<kit::DrawerController> drawerController_;
  kit::ViewControllerPtr healthCheckTableVC_, healthDoctorTableVC_, newsFeedsVC_, settingTableVC_, leftSideVC_;
};
