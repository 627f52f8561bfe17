/*
 * Passes the platform's events on to one delegate and keeps the state, active, inactive or
 * background, that decides which changes are announced. A transition writes state_ first, then
 * tells the delegate, and on becoming active or resigning posts a notification last, so whoever
 * asks for the state meanwhile sees the new one. Events that find no delegate are dropped, so the
 * delegate has to be set before launch() to hear of it. Outgoing URLs take the other direction,
 * through urlOpener_, by default one that starts xdg-open as a separate process.
 */
#include "kit/app/application.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string_view>
#include <thread>

#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/url.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"

extern char** environ;

namespace kit {

namespace {

bool isDesktopScheme(const std::string& url) {
  auto parsed = URL::withString(url);
  if (!parsed) return false;
  std::string scheme = parsed->scheme();
  // Lower-cased so that "HTTPS" passes as "https" does. The lambda takes unsigned char because
  // std::tolower is undefined for negative values, which a plain char may hold.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// Whether the desktop's opener is installed: a program "xdg-open" on the PATH.
bool desktopOpenerExists() {
  const char* path = std::getenv("PATH");
  // An unset PATH becomes an empty view: the loop never runs and the answer is false.
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // Without a further colon, the rest becomes empty and ends the loop. "/usr/bin::/bin" gives
    // "/usr/bin", "" and "/bin" in turn.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty entry would otherwise be tried as "/xdg-open", in the root folder.
    if (folder.empty()) continue;
    const std::string program = std::string(folder) + "/xdg-open";
    if (::access(program.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

bool DesktopURLOpener::canOpenURL(const std::string& url) { return isDesktopScheme(url) && desktopOpenerExists(); }

bool DesktopURLOpener::openURL(const std::string& url) {
  if (!canOpenURL(url)) return false;
  std::string program = "xdg-open";
  // The spawn call wants pointers to non-const char, hence the local copy of the name and the
  // cast. The null ends the list.
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // The opener gets the standard streams only, none of this program's
  // connections or files.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The result is an error number, 0 for success, and errno is not used. Success means only that
  // the opener was started, not that it could show the URL.
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // The opener hands the URL on and ends; reap it without waiting here.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

std::shared_ptr<Application> Application::sharedApplication() { return SharedInstance<Application>::get(); }

Application::Application() : urlOpener_(std::make_shared<DesktopURLOpener>()) {
  std::random_device random;
  deviceToken_.resize(32);
  // One draw for each byte, of which the cast keeps the low eight bits: 0x1234ABCD gives 0xCD.
  for (auto& b : deviceToken_) b = static_cast<uint8_t>(random());
}

std::shared_ptr<Window> Application::keyWindow() const { return Window::keyWindow(); }

void Application::setScreenBrightness(double brightness) { brightness_ = std::clamp(brightness, 0.0, 1.0); }

// False too when the opener has been set to null.
bool Application::canOpenURL(const std::string& url) const { return urlOpener_ && urlOpener_->canOpenURL(url); }

bool Application::openURL(const std::string& url) const { return urlOpener_ && urlOpener_->openURL(url); }

// The queued task holds the application weakly, so a pending answer doesn't keep it alive. It
// reads delegate_ only when it runs: a delegate set after this call still gets the token.
void Application::registerForRemoteNotifications() {
  std::weak_ptr<Application> weak = sharedAs<Application>();
  dispatchMain([weak] {
    auto self = weak.lock();
    if (!self || !self->delegate_) return;
    self->delegate_->applicationDidRegisterForRemoteNotificationsWithDeviceToken(*self, self->deviceToken_);
  });
}

// With an exit handler this returns to the caller, whose following code still runs; without one,
// std::exit does not return.
void Application::terminateWithStatus(int status) {
  if (exitHandler_) {
    exitHandler_(status);
    return;
  }
  std::exit(status);
}

bool Application::launch(const Value& launchOptions) {
  // Local notifications that come due while the application runs reach its
  // delegate; those that came due before the launch are dropped unshown.
  std::weak_ptr<Application> weak = sharedAs<Application>();
  // The scheduler's handler holds a weak pointer, so it doesn't keep the application alive. It is
  // set before the delegate's launch runs.
  LocalNotificationScheduler::shared()->setHandler([weak](const LocalNotification& notification) {
    if (auto self = weak.lock()) self->receiveLocalNotification(notification);
  });
  bool answer = true;
  if (delegate_) answer = delegate_->applicationDidFinishLaunchingWithOptions(*this, launchOptions);
  // A delegate answering false does not prevent this; the answer is only passed back to the
  // caller.
  becomeActive();
  return answer;
}

// Does nothing unless active, so a late call in the background cannot turn that state into
// Inactive.
void Application::resignActive() {
  if (state_ != ApplicationState::Active) return;
  state_ = ApplicationState::Inactive;
  if (delegate_) delegate_->applicationWillResignActive(*this);
  NotificationCenter::defaultCenter()->postNotificationName(kApplicationWillResignActiveNotification);
}

void Application::becomeActive() {
  if (state_ == ApplicationState::Active) return;
  state_ = ApplicationState::Active;
  if (delegate_) delegate_->applicationDidBecomeActive(*this);
  NotificationCenter::defaultCenter()->postNotificationName(kApplicationDidBecomeActiveNotification);
}

// From Active the delegate hears two calls, resigning and then entering the background; from
// Inactive only the second.
void Application::enterBackground() {
  if (state_ == ApplicationState::Background) return;
  resignActive();
  state_ = ApplicationState::Background;
  if (delegate_) delegate_->applicationDidEnterBackground(*this);
}

void Application::enterForeground() {
  if (state_ != ApplicationState::Background) return;
  // Inactive is the step between: the delegate sees it while hearing of the foreground, and
  // becomeActive() then makes the change to Active.
  state_ = ApplicationState::Inactive;
  if (delegate_) delegate_->applicationWillEnterForeground(*this);
  becomeActive();
}

// Only tells the delegate; state_ stays as it is and ending the process is left to the caller.
void Application::terminate() {
  if (delegate_) delegate_->applicationWillTerminate(*this);
}

bool Application::openURLFromOutside(const std::string& url, const std::optional<std::string>& sourceApplication,
                                     const Value& annotation) {
  return delegate_ && delegate_->applicationOpenURL(*this, url, sourceApplication, annotation);
}

void Application::receiveRemoteNotification(const Value& userInfo) {
  if (delegate_) delegate_->applicationDidReceiveRemoteNotification(*this, userInfo);
}

void Application::receiveLocalNotification(const LocalNotification& notification) {
  if (delegate_) delegate_->applicationDidReceiveLocalNotification(*this, notification);
}

}  // namespace kit
