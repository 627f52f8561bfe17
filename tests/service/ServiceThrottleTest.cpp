// The counts that slow password guessing, on a clock of the test's own:
// waiting checks of an account begin in their order of arrival, none
// arriving later goes ahead of one whose wait has ended, and a device its
// owner signed in on is held back by nothing but its own few wrong ones.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "service/Throttle.h"

namespace {

using service::Throttle;
using Gate = Throttle::Gate;

class ServiceThrottleTest : public ::testing::Test {
 protected:
  static constexpr const char* kAccount = "100000000000001";
  // 3 free a client, 2 free the account, 5 a device; waits of at most 30 s.
  const Throttle::Limits limits{3, 2, 5, 30, 900, 16};

  Gate begin(const std::string& client, Throttle::Place& place, const std::string& device = {}) {
    return throttle.begin(client, kAccount, device, now, limits, place);
  }
  void wrongFrom(const std::string& client, const std::string& device = {}) {
    Throttle::Place place;
    ASSERT_EQ(begin(client, place, device), Gate::open) << client;
    throttle.finish(kAccount, device, now, false, limits, place);
  }
  bool due(const Throttle::Place& place) { return throttle.due(kAccount, place, now); }

  Throttle throttle;
  std::time_t now = 1426000000;
};

TEST_F(ServiceThrottleTest, WaitingChecksBeginInTheirOrderOfArrivalAndNoneArrivingGoesAhead) {
  for (const char* guesser : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) wrongFrom(guesser);
  Throttle::Place first, second, third;
  ASSERT_EQ(begin("127.0.1.1", first), Gate::wait);
  ASSERT_EQ(begin("127.0.1.2", second), Gate::wait);
  ASSERT_EQ(begin("127.0.1.3", third), Gate::wait);
  now += limits.longestWait;  // every wait has ended
  EXPECT_TRUE(due(first));
  EXPECT_FALSE(due(second)) << "the first came before";
  EXPECT_FALSE(due(third));
  Throttle::Place late;
  EXPECT_EQ(begin("127.0.1.4", late), Gate::wait) << "a check arriving goes behind those waiting";
  EXPECT_EQ(begin("127.0.1.2", second), Gate::wait);
  ASSERT_EQ(begin("127.0.1.1", first), Gate::open);
  throttle.finish(kAccount, {}, now, false, limits, first);
  EXPECT_FALSE(due(second)) << "the account waits again after a wrong one";
  now += limits.longestWait;
  EXPECT_TRUE(due(second));
  EXPECT_FALSE(due(third));
  EXPECT_FALSE(due(late));
  throttle.leave(kAccount, second);
  EXPECT_TRUE(due(third)) << "a check that left gave up its place";
  EXPECT_EQ(throttle.waiting(), 2u);
}

TEST_F(ServiceThrottleTest, AnOwnersDeviceIsHeldBackOnlyByItsOwnWrongPasswords) {
  for (int i = 0; i < 3; ++i) wrongFrom("127.0.2." + std::to_string(i + 1));
  Throttle::Place other;
  ASSERT_EQ(begin("127.0.0.1", other), Gate::wait) << "the account waits";
  for (int i = 0; i < limits.perDevice; ++i) wrongFrom("127.0.0.1", "device");
  Throttle::Place mine;
  EXPECT_EQ(begin("127.0.0.1", mine, "device"), Gate::refused)
      << "past its own count, the device waits like others (one check an address)";
  Throttle::Place fresh;
  ASSERT_EQ(begin("127.0.0.1", fresh, "another device"), Gate::open);
  throttle.finish(kAccount, "another device", now, true, limits, fresh);
  EXPECT_EQ(throttle.waiting(), 1u);
}

}  // namespace
