/*
 * Gives each test a private world and ways to wait in it. Set-up points the bus addresses at
 * nonexistent sockets, installs a virtual clock, resets the main loop and shared instances, and
 * makes a temporary data root; tear-down undoes all but the environment and locale. The waiting
 * helpers drive the main loop from the test's thread: some move virtual time, while others wait in
 * real time, judging by CPU time used elsewhere whether a slow event is still being worked on.
 */
#include "kit_test.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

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
  // A failure here leaves SetUp at once, and the framework then skips the test body but still
  // calls TearDown.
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

// The calling thread's share is subtracted so that its own polling doesn't pass for progress; call
// it from the thread that waits.
double workElsewhereSeconds() {
  auto seconds = [](const struct rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  struct rusage self = {}, thread = {};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_THREAD, &thread);
  double total = seconds(self) - seconds(thread);
  // Children (page and script workers) until they are reaped.
  const std::string me = std::to_string(::getpid());
  const double tick = double(::sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream stat(it->path() / "stat");
    std::string line;
    // A process may end between the listing and the read, leaving no line. The command name may
    // itself hold spaces or parentheses, so the last ')' marks its end: "42 (a b) S 7" leaves "S
    // 7", state then parent.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field, parent;
    rest >> field >> parent;
    if (parent != me) continue;
    // After the state and the parent: fields 5 to 13, then utime and stime.
    for (int i = 0; i < 9; ++i) rest >> field;
    // Both are in clock ticks: at 100 ticks a second, 150 and 50 add 2 s.
    double user = 0, system = 0;
    if (rest >> user >> system) total += (user + system) / tick;
  }
  return total;
}

bool waitWhileWorking(const std::function<bool()>& done, double stallSeconds, double outerSeconds) {
  using Clock = std::chrono::steady_clock;
  auto& loop = kit::RunLoop::main();
  // Real time, since the virtual clock doesn't advance by itself.
  const auto start = Clock::now();
  auto progressed = start;
  double work = workElsewhereSeconds();
  for (;;) {
    if (loop.runUntil(done, 1)) return true;
    const double now = workElsewhereSeconds();
    if (now > work + 0.01) progressed = Clock::now();
    // The total can fall, as a reaped child's time drops out of it. Falling from 5 s to 3 s, a
    // baseline kept at 5 would hide the next 2 s of work.
    work = now;
    const double still = std::chrono::duration<double>(Clock::now() - progressed).count();
    const double all = std::chrono::duration<double>(Clock::now() - start).count();
    // The limits are checked between rounds; the last call catches an event that arrived just
    // after the round ended.
    if (still > stallSeconds || all > outerSeconds) return done();
  }
}

void runUntilSettled() {
  auto& loop = kit::RunLoop::main();
  loop.runUntilIdle();
  if (loop.awaitedCount() == 0) return;
  EXPECT_TRUE(waitWhileWorking([&loop] { return loop.awaitedCount() == 0 && loop.pendingTaskCount() == 0; }, 30))
      << "work of another thread did not arrive, with nothing done elsewhere for 30 s";
}

void KitTest::runUntilIdle() { runUntilSettled(); }

void KitTest::fastForwardBy(double seconds) {
  runUntilSettled();
  kit::RunLoop::main().fastForwardBy(seconds);
  runUntilSettled();
}

// From 100 by 10 s with timers at 103 and 115, the clock stops at 103 and ends at 110. The next
// timer is looked up again after each `settle`, so timers it adds count too. `settle` must leave
// no timer due, or the loop finds the same one forever.
void KitTest::advanceSettling(double seconds, const std::function<void()>& settle) {
  const double target = clock().now() + seconds;
  settle();
  for (;;) {
    auto next = kit::RunLoop::main().nextTimerDate();
    if (!next || next->timeIntervalSince1970() > target) break;
    // An overdue timer must not turn the clock back.
    if (next->timeIntervalSince1970() > clock().now()) clock().set(next->timeIntervalSince1970());
    settle();
  }
  if (clock().now() < target) clock().set(target);
  settle();
}

bool KitTest::waitWhileWorking(const std::function<bool()>& done, double stallSeconds) {
  // Unqualified, the name would find this member and recurse.
  bool ok = kstest::waitWhileWorking(done, stallSeconds);
  EXPECT_TRUE(ok) << "nothing was done elsewhere for " << stallSeconds << " s while waiting for an event";
  return ok;
}

bool KitTest::waitFor(const std::function<bool()>& done, double realSeconds) {
  bool ok = kit::RunLoop::main().runUntil(done, realSeconds);
  EXPECT_TRUE(ok) << "timed out after " << realSeconds << " s waiting for an event";
  return ok;
}

}  // namespace kstest
