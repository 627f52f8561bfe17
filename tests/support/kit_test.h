#pragma once
// The base fixture: a virtual clock on the main run loop, a fresh data root,
// and fresh shared instances for every test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "kit/foundation/clock.h"
#include "kit/foundation/date.h"

namespace kstest {

// 2015-03-08 10:00:00 in Asia/Shanghai (the tests' time zone).
inline constexpr double kDefaultStart = 1425780000.0;

// CPU seconds used by this process's other threads (the pool, page
// sessions, servers) and its child processes (page workers): the work a
// waiting test waits for.
double workElsewhereSeconds();
// Runs the main loop until `done` holds; false once no work was done
// elsewhere for `stallSeconds`, or after `outerSeconds` in all.
bool waitWhileWorking(const std::function<bool()>& done, double stallSeconds = 60, double outerSeconds = 1200);

// Runs the main loop until idle, and meanwhile until the work other
// threads owe it (pages painted in their worker) has arrived; it fails the
// test once nothing is done elsewhere for 30 s.
void runUntilSettled();

// Has `registerClasses` run once before the program's first test, as the
// application registers the classes it makes by name when it starts; for a
// test program's namespace-scope constant. True.
bool registerClassesBeforeTests(void (*registerClasses)());

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  kit::VirtualClock& clock() { return *clock_; }
  const std::filesystem::path& dataRoot() const { return dataRoot_; }

  void runUntilIdle();
  void fastForwardBy(double seconds);
  // The virtual clock moves on by `seconds`, stopping at every due timer,
  // with `settle` run before, at each stop and after.
  void advanceSettling(double seconds, const std::function<void()>& settle);
  // Runs the main loop until `done` holds; fails the test after `realSeconds`.
  bool waitFor(const std::function<bool()>& done, double realSeconds = 60);
  // The same for work that goes on elsewhere (decoding, a page in its
  // worker): fails the test once nothing was done elsewhere for `stallSeconds`.
  bool waitWhileWorking(const std::function<bool()>& done, double stallSeconds = 60);

 private:
  std::shared_ptr<kit::VirtualClock> clock_;
  std::filesystem::path dataRoot_;
};

}  // namespace kstest
