#pragma once
// The one application object: it hands the platform's events to its
// delegate (launch, becoming active, resigning, background and foreground,
// opened URLs, remote and local notifications, the push device token) and
// keeps what the application sets of the device: the icon badge number, the
// idle timer, the status bar, and the screen's brightness. URLs leave the
// application through a URL opener; ending the process goes through an exit
// hook, so that an ending process can be tested.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/bytes.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace kit {

class Application;
class Window;
struct LocalNotification;

// Keys of the launch options dictionary.
// Posted by the application (object: none) right after its delegate heard
// of the change.
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* kApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

enum class ApplicationState { Active, Inactive, Background };
enum class StatusBarStyle { Default, LightContent };

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool applicationDidFinishLaunchingWithOptions(Application& application, const Value& launchOptions) {
    (void)application, (void)launchOptions;
    return true;
  }
  virtual void applicationDidBecomeActive(Application& application) { (void)application; }
  virtual void applicationWillResignActive(Application& application) { (void)application; }
  virtual void applicationDidEnterBackground(Application& application) { (void)application; }
  virtual void applicationWillEnterForeground(Application& application) { (void)application; }
  virtual void applicationWillTerminate(Application& application) { (void)application; }
  // An URL another program handed to this one; true when it was handled.
  virtual bool applicationOpenURL(Application& application, const std::string& url,
                                  const std::optional<std::string>& sourceApplication, const Value& annotation) {
    (void)application, (void)url, (void)sourceApplication, (void)annotation;
    return false;
  }
  virtual void applicationDidReceiveRemoteNotification(Application& application, const Value& userInfo) {
    (void)application, (void)userInfo;
  }
  virtual void applicationDidReceiveLocalNotification(Application& application, const LocalNotification& notification) {
    (void)application, (void)notification;
  }
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                           const Bytes& deviceToken) {
    (void)application, (void)deviceToken;
  }
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(Application& application,
                                                                           const Error& error) {
    (void)application, (void)error;
  }
};

// Where URLs the application opens go.
class URLOpener {
 public:
  virtual ~URLOpener() = default;
  virtual bool canOpenURL(const std::string& url) = 0;
  // True when the URL was handed on.
  virtual bool openURL(const std::string& url) = 0;
};

// The desktop's opener (xdg-open) for http, https, mailto and tel; any other
// scheme cannot be opened. The URL is passed as one argument, never through
// a shell.
class DesktopURLOpener final : public URLOpener {
 public:
  bool canOpenURL(const std::string& url) override;
  bool openURL(const std::string& url) override;
};

class Application : public Object {
 public:
  using ExitHandler = std::function<void(int status)>;

  static std::shared_ptr<Application> sharedApplication();
  Application();

  // The delegate is kept for the life of the application.
  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<Window> keyWindow() const;

  ApplicationState applicationState() const { return state_; }

  long applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(long number) { badge_ = number < 0 ? 0 : number; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
  // 0 (darkest) to 1; values outside are clamped.
  double screenBrightness() const { return brightness_; }
  void setScreenBrightness(double brightness);
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }

  // --- URLs ---
  bool canOpenURL(const std::string& url) const;
  bool openURL(const std::string& url) const;
  // DesktopURLOpener unless set (tests set a recording one).
  std::shared_ptr<URLOpener> urlOpener() const { return urlOpener_; }
  void setURLOpener(std::shared_ptr<URLOpener> opener) { urlOpener_ = std::move(opener); }

  // --- Remote notifications ---
  // The system answers on a later turn of the main queue: the delegate gets
  // this device's token.
  void registerForRemoteNotifications();
  // The device's push token: 32 random bytes made once per application.
  const Bytes& remoteNotificationDeviceToken() const { return deviceToken_; }

  // --- Ending ---
  // Ends the process with the status through the exit hook (a host ends
  // its run loop; without any, the process exits).
  void terminateWithStatus(int status);
  void setExitHandler(ExitHandler handler) { exitHandler_ = std::move(handler); }

  // --- Events, as the window host or the platform delivers them ---
  // Launch: the delegate's launch, then it becomes active. The answer is
  // the delegate's. From then on local notifications coming due reach the
  // delegate.
  bool launch(const Value& launchOptions = Value::object());
  void resignActive();     // active -> inactive
  void becomeActive();     // inactive -> active
  void enterBackground();  // resigns first when active
  void enterForeground();  // then becomes active
  void terminate();        // the delegate hears it will terminate
  bool openURLFromOutside(const std::string& url, const std::optional<std::string>& sourceApplication = {},
                          const Value& annotation = nullptr);
  void receiveRemoteNotification(const Value& userInfo);
  void receiveLocalNotification(const LocalNotification& notification);

 private:
  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Inactive;
  long badge_ = 0;
  bool idleTimerDisabled_ = false;
  double brightness_ = 0.5;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  bool statusBarHidden_ = false;
  std::shared_ptr<URLOpener> urlOpener_;
  Bytes deviceToken_;
  ExitHandler exitHandler_;
};

}  // namespace kit
