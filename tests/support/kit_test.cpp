#include "kit_test.h"

#include <stdlib.h>
#include <unistd.h>

#include "kit/foundation/app_locale.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"

namespace kstest {

namespace {

class ClassRegistration : public ::testing::Environment {
 public:
  explicit ClassRegistration(void (*registerClasses)()) : registerClasses_(registerClasses) {}
  void SetUp() override { registerClasses_(); }

 private:
  void (*registerClasses_)();
};

}  // namespace

bool registerClassesBeforeTests(void (*registerClasses)()) {
  // The test framework owns and deletes the environment.
  ::testing::AddGlobalTestEnvironment(new ClassRegistration(registerClasses));
  return true;
}

void KitTest::SetUp() {
  // No test reaches the machine's own buses (its keyring, notifications or
  // Bluetooth); those that need one start a private bus.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestova-test-session-bus", 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestova-test-system-bus", 1);
  clock_ = std::make_shared<kit::VirtualClock>(kDefaultStart);
  kit::Clock::setCurrent(clock_);
  kit::RunLoop::main().reset();
  kit::resetSharedInstances();
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestova-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  ASSERT_NE(made, nullptr);
  dataRoot_ = made;
  kit::paths::setDataRoot(dataRoot_);
  // As the application does when it starts.
  kit::useApplicationLocale();
}

void KitTest::TearDown() {
  kit::resetSharedInstances();
  kit::RunLoop::main().reset();
  std::error_code ec;
  std::filesystem::remove_all(dataRoot_, ec);
  kit::Clock::setCurrent(nullptr);
}

void runUntilSettled() {
  auto& loop = kit::RunLoop::main();
  loop.runUntilIdle();
  if (loop.awaitedCount() == 0) return;
  EXPECT_TRUE(loop.runUntilSettled(30)) << "work of another thread did not arrive within 30 s";
}

void KitTest::runUntilIdle() { runUntilSettled(); }

void KitTest::fastForwardBy(double seconds) {
  runUntilSettled();
  kit::RunLoop::main().fastForwardBy(seconds);
  runUntilSettled();
}

bool KitTest::waitFor(const std::function<bool()>& done, double realSeconds) {
  bool ok = kit::RunLoop::main().runUntil(done, realSeconds);
  EXPECT_TRUE(ok) << "timed out after " << realSeconds << " s waiting for an event";
  return ok;
}

}  // namespace kstest
