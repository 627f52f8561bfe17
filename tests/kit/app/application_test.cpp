/*
 * Tests the application object, the desktop URL opener and the headless host that runs an
 * application without a screen. A recording delegate writes each event it receives into one
 * ordered list, which the life-cycle, URL and notification tests compare with the expected
 * sequence. The opener test places a small script on the PATH and reads back what it was given.
 * The host tests build a window inside the launch callback, let the host run until things settle,
 * and check its exit status and the picture it wrote.
 */
#include "kit/app/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/app/application_main.h"
#include "kit/app/headless_host.h"
#include "kit/components/push_client.h"
#include "kit/controllers/nib.h"
#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/animation.h"
#include "kit/views/window.h"
#include "kit_test.h"

namespace {

using kstest::KitTest;

// Writes down every event the application hands on, in order.
struct RecordingDelegate : kit::Object, kit::ApplicationDelegate {
  std::vector<std::string> events;
  // Options and token are stored beside the events, whose strings for launch and token name the
  // event without its data.
  kit::Value launchOptions;
  kit::Bytes token;
  // Runs inside the launch callback, after the event is recorded, so a test can create windows and
  // timers at the point where a real application would.
  std::function<void()> onLaunch;

  bool applicationDidFinishLaunchingWithOptions(kit::Application&, const kit::Value& options) override {
    events.push_back("launch");
    launchOptions = options;
    if (onLaunch) onLaunch();
    return true;
  }
  void applicationDidBecomeActive(kit::Application&) override { events.push_back("active"); }
  void applicationWillResignActive(kit::Application&) override { events.push_back("resign"); }
  void applicationDidEnterBackground(kit::Application&) override { events.push_back("background"); }
  void applicationWillEnterForeground(kit::Application&) override { events.push_back("foreground"); }
  void applicationWillTerminate(kit::Application&) override { events.push_back("terminate"); }
  bool applicationOpenURL(kit::Application&, const std::string& url, const std::optional<std::string>&,
                          const kit::Value&) override {
    events.push_back("url " + url);
    return true;
  }
  void applicationDidReceiveRemoteNotification(kit::Application&, const kit::Value& info) override {
    // The dump is compact JSON without spaces, so a dictionary with one entry reads remote
    // {"type":"chart"}.
    events.push_back("remote " + info.dump());
  }
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(kit::Application&, const kit::Bytes& t) override {
    events.push_back("token");
    token = t;
  }
};

class ApplicationTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    app = kit::Application::sharedApplication();
    delegate = std::make_shared<RecordingDelegate>();
    app->setDelegate(delegate);
  }
  // The fixture lets go of delegate and application before the base class cleans up, the reverse
  // of the order in SetUp.
  void TearDown() override {
    delegate.reset();
    app.reset();
    KitTest::TearDown();
  }
  std::shared_ptr<kit::Application> app;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(ApplicationTest, LifeCycleEventsReachTheDelegateInThePlatformsOrder) {
  EXPECT_TRUE(app->launch({{"k", 1}}));
  EXPECT_EQ(delegate->launchOptions, (kit::Value{{"k", 1}}));
  EXPECT_EQ(app->applicationState(), kit::ApplicationState::Active);
  app->enterBackground();
  app->enterBackground();  // already there: nothing more
  EXPECT_EQ(app->applicationState(), kit::ApplicationState::Background);
  app->enterForeground();
  app->resignActive();
  app->becomeActive();
  app->terminate();
  // Launch gives the first two events. Entering the background gives "resign" then "background",
  // and the return gives "foreground" then "active". The last three calls add one event each,
  // which makes nine; the repeated call adds none.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground",
                                                        "active", "resign", "active", "terminate"}));
}

TEST_F(ApplicationTest, UrlsAndRemoteNotificationsFromOutsideReachTheDelegate) {
  EXPECT_TRUE(app->openURLFromOutside("wx123://pay?x=1"));
  app->receiveRemoteNotification({{"type", "chart"}});
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"url wx123://pay?x=1", R"(remote {"type":"chart"})"}));
  // With no delegate to take the address, the call answers false.
  app->setDelegate(nullptr);
  EXPECT_FALSE(app->openURLFromOutside("wx123://pay"));
}

TEST_F(ApplicationTest, TheDeviceTokenArrivesOnALaterTurnAndIsTheSameEachTime) {
  app->registerForRemoteNotifications();
  // Nothing may arrive during the registration call itself; the token needs a turn of the run
  // loop.
  EXPECT_TRUE(delegate->events.empty());
  runUntilIdle();
  ASSERT_EQ(delegate->events, std::vector<std::string>{"token"});
  EXPECT_EQ(delegate->token.size(), 32u);
  EXPECT_EQ(delegate->token, app->remoteNotificationDeviceToken());
  // A copy, because the second registration writes into the delegate's token again and would
  // otherwise be compared with itself.
  const kit::Bytes first = delegate->token;
  app->registerForRemoteNotifications();
  runUntilIdle();
  EXPECT_EQ(delegate->token, first);
}

TEST_F(ApplicationTest, ThePushClientRegistrationAsksTheSystemForTheToken) {
  auto push = kit::PushClient::shared();
  push->registerForRemoteNotificationTypes(kit::kPushNotificationTypeBadge | kit::kPushNotificationTypeAlert);
  EXPECT_EQ(push->registeredTypes(), kit::kPushNotificationTypeBadge | kit::kPushNotificationTypeAlert);
  // The application was not asked directly here: the delegate gets its token through the push
  // client's registration.
  runUntilIdle();
  EXPECT_EQ(delegate->token, app->remoteNotificationDeviceToken());
  // An empty token is refused and leaves the stored one empty.
  EXPECT_FALSE(push->registerDeviceToken({}));
  EXPECT_TRUE(push->deviceToken().empty());
  EXPECT_TRUE(push->registerDeviceToken(delegate->token));
  EXPECT_EQ(push->deviceToken(), delegate->token);
  push->setBadge(-3);
  EXPECT_EQ(push->badge(), 0);
}

TEST_F(ApplicationTest, DeviceSettingsAreKeptWithinTheirRanges) {
  app->setApplicationIconBadgeNumber(7);
  EXPECT_EQ(app->applicationIconBadgeNumber(), 7);
  app->setApplicationIconBadgeNumber(-1);
  // A negative badge becomes 0; it neither keeps the old 7 nor stores -1.
  EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
  app->setScreenBrightness(0.1);
  EXPECT_DOUBLE_EQ(app->screenBrightness(), 0.1);
  app->setScreenBrightness(3);
  // Values above the range stop at its upper end, so 3 becomes 1.
  EXPECT_DOUBLE_EQ(app->screenBrightness(), 1);
  EXPECT_FALSE(app->isIdleTimerDisabled());
  app->setIdleTimerDisabled(true);
  EXPECT_TRUE(app->isIdleTimerDisabled());
  app->setStatusBarStyle(kit::StatusBarStyle::LightContent);
  app->setStatusBarHidden(true);
  EXPECT_EQ(app->statusBarStyle(), kit::StatusBarStyle::LightContent);
  EXPECT_TRUE(app->isStatusBarHidden());
}

// The desktop's opener is whatever "xdg-open" the PATH finds; here one that
// notes its argument.
TEST_F(ApplicationTest, TheDesktopOpenerTakesWebMailAndPhoneAddressesOnlyWhereXdgOpenExists) {
  // PATH belongs to the whole process, so it is put back at the end. The checks in between are
  // EXPECTs, which carry on after a failure, so the last line is still reached.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const auto bin = dataRoot() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dataRoot() / "empty");
  {
    // The inner block closes the stream, so the script is fully written before it is made
    // executable and run.
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"${0%/*}/opened\"\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // The search has to get past a directory that does not exist and an empty entry before it
  // reaches the one with the script.
  setenv("PATH", ("/nowhere::" + bin.string()).c_str(), 1);

  kit::DesktopURLOpener opener;
  // Schemes are compared without regard to case, as HTTPS passes. Addresses with other schemes, or
  // with none, are refused even though the opener is present.
  const std::pair<const char*, bool> cases[] = {
      {"http://example.org/a", true},
      {"HTTPS://example.org", true},
      {"mailto:care@example.org", true},
      {"tel:4008001234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(opener.canOpenURL(url), expected) << url;
  EXPECT_FALSE(opener.openURL("file:///etc/passwd"));
  // A shell would act on the &, the $( ) and the semicolon. Finding the address unchanged in the
  // file shows that it travelled as one plain argument.
  EXPECT_TRUE(opener.openURL("https://www.kestova.com/a?b=1&c=$(id);d"));
  // Yields an empty string as long as the file is missing, which is what the wait below tests for.
  auto opened = [&] {
    std::ifstream in(bin / "opened");
    std::string line;
    std::getline(in, line);
    return line;
  };
  // The script runs as a process of its own, so its file may appear some time after openURL has
  // returned.
  EXPECT_TRUE(waitFor([&] { return !opened().empty(); }));
  EXPECT_EQ(opened(), "https://www.kestova.com/a?b=1&c=$(id);d");

  // A desktop without the opener opens nothing.
  setenv("PATH", (dataRoot() / "empty").c_str(), 1);
  // Even a web address is refused now, because the PATH leads to an empty directory.
  EXPECT_FALSE(opener.canOpenURL("https://www.kestova.com"));
  EXPECT_FALSE(opener.openURL("https://www.kestova.com"));
  setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(ApplicationTest, TheExitHookEndsTheRunInsteadOfTheProcess) {
  std::vector<int> statuses;
  app->setExitHandler([&](int status) { statuses.push_back(status); });
  // With the handler set this call returns, so the test can go on and look at the status.
  app->terminateWithStatus(1);
  EXPECT_EQ(statuses, std::vector<int>{1});
}

// --- Entry point and headless host ---

struct MainDelegate : RecordingDelegate {};

class HeadlessHostTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    picture = dataRoot() / "first.png";
    // The entry point looks classes up by this string, which need not match the C++ name.
    kit::ClassRegistry::shared().registerClass<MainDelegate>("TestMainDelegate");
  }
  std::filesystem::path picture;
};

TEST_F(HeadlessHostTest, WritesThePictureOnceStartUpHasSettled) {
  kit::HeadlessHost host({picture});
  // Declared outside the callback, which captures them by reference, so that window and box
  // outlive the launch and are still there when the picture is drawn.
  std::shared_ptr<kit::Window> window;
  std::shared_ptr<kit::View> box;
  auto app = kit::Application::sharedApplication();
  auto delegate = std::make_shared<RecordingDelegate>();
  delegate->onLaunch = [&] {
    window = std::make_shared<kit::Window>();
    window->setBackgroundColor(kit::Color::whiteColor());
    window->makeKeyAndVisible();
    box = std::make_shared<kit::View>(kit::Rect{0, 0, 100, 100});
    box->setBackgroundColor(kit::Color::redColor());
    window->addSubview(box);
    // Half a second later the box fades away over one second: the picture
    // waits for both; a timer minutes away does not hold it back.
    kit::dispatchMainAfter(0.5, [&] { kit::View::animateWithDuration(1, [&] { box->setAlpha(0); }); });
    kit::dispatchMainAfter(300, [] {});
  };
  app->setDelegate(delegate);
  EXPECT_EQ(host.run(*app, kit::Value::object()), 0);
  auto image = kit::Image::imageWithContentsOfFile(picture, 2);
  ASSERT_TRUE(image);
  // The window measures 320 by 568 points, and at scale 2 that makes 640 by 1136 pixels.
  EXPECT_EQ(image->pixelWidth(), 640);
  EXPECT_EQ(image->pixelHeight(), 1136);
  // Pixel (50, 50) is point (25, 25), inside the 100-point box. Red would mean a picture taken
  // before the fade, pink one taken during it; white shows that the fade had ended.
  EXPECT_EQ(image->pixelAt(50, 50), kit::Color::rgba(1, 1, 1, 1));
  EXPECT_EQ(kit::AnimationEngine::shared()->runningCount(), 0u);
}

TEST_F(HeadlessHostTest, AnApplicationThatEndsItselfGivesItsStatusAndNoPicture) {
  kit::HeadlessHost host({picture});
  auto app = kit::Application::sharedApplication();
  auto delegate = std::make_shared<RecordingDelegate>();
  delegate->onLaunch = [] {
    // The application ends one second after launch, while the host is still waiting, so run()
    // returns 3 and never gets to the picture.
    kit::dispatchMainAfter(1, [] { kit::Application::sharedApplication()->terminateWithStatus(3); });
  };
  app->setDelegate(delegate);
  EXPECT_EQ(host.run(*app, kit::Value::object()), 3);
  EXPECT_FALSE(std::filesystem::exists(picture));
}

TEST_F(HeadlessHostTest, WithoutAWindowThereIsNoPicture) {
  kit::HeadlessHost host({picture});
  auto app = kit::Application::sharedApplication();
  app->setDelegate(std::make_shared<RecordingDelegate>());
  // A picture was asked for but there is no window to draw, which counts as a failed run.
  EXPECT_EQ(host.run(*app, kit::Value::object()), 1);
}

TEST_F(HeadlessHostTest, TheEntryPointMakesTheDelegateByItsClassName) {
  // No picture path this time, so the run succeeds although the delegate opens no window.
  kit::HeadlessHost host({});
  EXPECT_EQ(kit::ApplicationMain(host, std::nullopt, "TestMainDelegate", {{"a", 1}}), 0);
  // The cast succeeds only if the entry point created the registered class and set it as the
  // delegate.
  auto delegate = std::dynamic_pointer_cast<MainDelegate>(kit::Application::sharedApplication()->delegate());
  ASSERT_TRUE(delegate);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"launch", "active"}));
  EXPECT_EQ(delegate->launchOptions, (kit::Value{{"a", 1}}));
}

TEST_F(HeadlessHostTest, AnUnknownDelegateClassDoesNotRun) {
  kit::HeadlessHost host({});
  EXPECT_EQ(kit::ApplicationMain(host, std::nullopt, "NoSuchDelegate"), 1);
  // The delegate name is a registered one here, so the failure comes from the application class
  // alone.
  EXPECT_EQ(kit::ApplicationMain(host, std::string("NoSuchApplication"), "TestMainDelegate"), 1);
}

}  // namespace
