#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "app/KSProgram.h"
#include "dbus/private_bus.h"
#include "frames.h"
#include "kit/app/sdl_host.h"
#include "kit/controllers/nib.h"
#include "kit/controllers/storyboard.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/graphics/image.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "profile/KSHistoricalInfoCollectionHomeViewController.h"
#include "reminders/KSLocalRemindDisplayViewController.h"
#include "reminders/KSLocationSelfViewController.h"
#include "reminders/KSSynchronRemindListVC.h"
#include "server/fake_server.h"
#include "shell/KSMainNavigationViewController.h"
#include "ui/golden.h"

namespace {

TEST(KSProgramOptionsTest, ReadsEachOptionAndRefusesWhatItCannotUse) {
  auto options = KSProgramOptions::parse({"--data-root", "/tmp/k", "--host", "http://127.0.0.1:8080/",
                                          "--screen-height", "480", "--headless", "--picture", "a.png"});
  EXPECT_TRUE(options.error.empty());
  EXPECT_EQ(options.dataRoot, std::filesystem::path("/tmp/k"));
  EXPECT_EQ(options.host, "http://127.0.0.1:8080");
  EXPECT_EQ(options.screenHeight, 480);
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.picture, "a.png");

  auto defaults = KSProgramOptions::parse({});
  EXPECT_TRUE(defaults.error.empty());
  EXPECT_FALSE(defaults.dataRoot);
  EXPECT_FALSE(defaults.host);
  EXPECT_EQ(defaults.screenHeight, 568);
  EXPECT_FALSE(defaults.headless);
  EXPECT_EQ(KSProgramOptions::parse({"--headless"}).picture, "");  // the program puts it in the data folder
  EXPECT_TRUE(KSProgramOptions::parse({"--help"}).help);
  EXPECT_FALSE(defaults.bluetooth);
  EXPECT_EQ(KSProgramOptions::parse({"--bluetooth", "bluez"}).bluetooth, "bluez");
  EXPECT_EQ(KSProgramOptions::parse({"--bluetooth", "simulated"}).bluetooth, "simulated");

  const std::vector<std::vector<std::string>> refused = {
      {"--host"},
      {"--host", "ftp://example.org"},
      {"--host", "127.0.0.1:8080"},
      {"--screen-height", "600"},
      {"--data-root"},
      {"--picture", "x.png"},
      {"--colour"},
      {"--bluetooth"},
      {"--bluetooth", "radio"},
  };
  for (const auto& args : refused) EXPECT_FALSE(KSProgramOptions::parse(args).error.empty()) << args[0];
}

class KSProgramTest : public kstest::KitTest {
 protected:
  KSProgramOptions headless(const std::string& picture) {
    KSProgramOptions options;
    options.dataRoot = dataRoot();
    options.host = server.baseURL();
    options.headless = true;
    if (!picture.empty()) options.picture = dataRoot() / picture;
    return options;
  }
  // The buses of the fixture's environment, where nothing answers.
  static kit::BusAddresses buses() { return kit::BusAddresses::fromEnvironment(); }
  kstest::FakeServer server;
};

TEST_F(KSProgramTest, HeadlessRunsPictureTheStarterPagesOnceThenTheHome) {
  testing::internal::CaptureStderr();
  const int status = KSRunProgram(headless("first.png"), buses());
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0);
  // The start-up goes quiet by itself; the picture does not wait out the limit.
  EXPECT_EQ(said.find("did not settle"), std::string::npos) << said;
  auto first = kit::Image::imageWithContentsOfFile(dataRoot() / "first.png", 2);
  ASSERT_TRUE(first);
  EXPECT_TRUE(kstest::matchesGolden(*first, "tests/shell/golden/starter_page.png"));
  ASSERT_EQ(server.requestCount(), 1u);

  // Unnamed, the picture goes to the data folder, not where the program started.
  ASSERT_EQ(KSRunProgram(headless(""), buses()), 0);
  EXPECT_FALSE(std::filesystem::exists("kestova.png"));
  auto second = kit::Image::imageWithContentsOfFile(dataRoot() / "kestova.png", 2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(kstest::matchesGolden(*second, "tests/app/golden/first_tab_home.png"));
}

// A second start on a data root in use says so and stops before it starts
// anything; once the first has ended, the data root can be used again.
TEST_F(KSProgramTest, ASecondStartOnTheSameDataRootSaysSoAndStops) {
  const int first = ::open((dataRoot() / "kestova.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(first, 0);
  ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(KSRunProgram(headless("second.png"), buses()), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("another kestova already runs on the data folder " + dataRoot().string()), std::string::npos)
      << said;
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dataRoot() / "second.png"));
  ::close(first);
  EXPECT_EQ(KSRunProgram(headless("third.png"), buses()), 0);
}

// A data root where the lock file cannot be made (a read-only folder; here
// a folder in its place, which stops the superuser too) is not taken for
// one in use.
TEST_F(KSProgramTest, ADataRootWhereNoLockCanBeMadeSaysWhyAndStops) {
  std::filesystem::create_directories(dataRoot() / "kestova.lock");
  testing::internal::CaptureStderr();
  EXPECT_EQ(KSRunProgram(headless(""), buses()), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot create the lock in " + dataRoot().string() + ": Is a directory"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("another kestova"), std::string::npos) << said;
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(KSProgramTest, AnUnwritablePictureIsAnError) {
  auto options = headless("missing-folder/first.png");
  EXPECT_EQ(KSRunProgram(options, buses()), 1);
}

// The settings rows and the intervention calendar reach the reminder and
// location screens only by name: the storyboard "SynchronRemind" and the
// classes.
// An environment variable set for the scope, as it was before afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (was_) ::setenv(name_, was_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// SDL's video set-up waits on a bus that takes a connection and never
// answers (tens of seconds, or for good): the program keeps SDL off the
// buses, so its window's first frame comes at once with both stopped, and
// the environment is as it was after.
TEST_F(KSProgramTest, TheWindowsFirstFrameComesWithAStoppedSessionAndSystemBus) {
  kstest::PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << bus.error();
  const std::string stopped = bus.muteAddress();
  ScopedVariable driver("SDL_VIDEODRIVER", "dummy");
  ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", stopped);
  ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", stopped);

  decltype(kit::DBusConnection::connect(stopped)) connection;
  std::unique_ptr<kit::SDLHost> host;
  std::shared_ptr<kit::Window> window;
  std::string error;
  bool presented = false;
  // Measured as the main thread's time less its waits for a core, so a busy
  // machine does not count: a wait on the stopped bus lasts its 25 s time-out.
  const auto opening = kstest::asOneFrame([&] {
    kit::SDLHost::keepOffDesktopBuses();
    connection = kit::DBusConnection::connect(stopped);
    host = KSOpenProgramWindow("Kestova", &error);
    if (!host) return;
    window = std::make_shared<kit::Window>();
    window->setBackgroundColor(kit::Color::whiteColor());
    window->makeKeyAndVisible();
    presented = host->presentIfChanged();
  });
  ASSERT_TRUE(host) << error;
  EXPECT_TRUE(presented);
  EXPECT_LT(opening.longestRun, 10.0);
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), stopped.c_str());
  EXPECT_STREQ(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), stopped.c_str());
  window.reset();
  host.reset();
}

TEST_F(KSProgramTest, TheReminderAndLocationScreensAreReachableByName) {
  KSRegisterApplicationClasses();
  kit::OptError error;
  auto storyboard = kit::Storyboard::storyboardWithName("SynchronRemind", &error);
  ASSERT_TRUE(storyboard) << error->failureReason;
  EXPECT_TRUE(std::dynamic_pointer_cast<KSSynchronRemindListVC>(storyboard->instantiateInitialViewController(&error)));
  EXPECT_TRUE(std::dynamic_pointer_cast<KSLocalRemindDisplayViewController>(
      kit::ClassRegistry::shared().make("KSLocalRemindDisplayViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<KSLocationSelfViewController>(
      kit::ClassRegistry::shared().make("KSLocationSelfViewController")));
}

// The weight check sends a member without a stature to complete the profile
// by these names.
TEST_F(KSProgramTest, TheCompleteProfileHomeAndItsNavigationAreReachableByName) {
  KSRegisterApplicationClasses();
  auto& registry = kit::ClassRegistry::shared();
  EXPECT_TRUE(std::dynamic_pointer_cast<KSHistoricalInfoCollectionHomeViewController>(
      registry.make("KSHistoricalInfoCollectionHomeViewController")));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<KSMainNavigationViewController>(registry.make("KSMainNavigationViewController")));
}

}  // namespace
