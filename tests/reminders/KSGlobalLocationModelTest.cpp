/*
 * Checks how the shared location model starts updating, passes fixes and failures to its block,
 * and turns coordinates into addresses. A simulated location backend supplies the authorization
 * state, positions and errors, and a scripted geocoder supplies the addresses. Backends must be
 * installed before the model is started or asked, and callbacks are collected in vectors that are
 * read once the run loop has gone idle. The model is a shared instance, so state left by one start
 * can be met by the next.
 */
#include <gtest/gtest.h>

#include "kit/devices/location/geocoder.h"
#include "kit/foundation/device.h"
#include "reminders/KSGlobalLocationModel.h"
#include "reminders_test.h"
#include "ui/scripted_geocoder.h"

namespace {

using kit::AuthorizationStatus;

class KSGlobalLocationModelTest : public kstest::RemindersTest {
 protected:
  // A new backend for each test keeps request counts and authorization from carrying over.
  void SetUp() override {
    RemindersTest::SetUp();
    backend = std::make_shared<kit::SimulatedLocationBackend>();
    kit::LocationManager::setBackend(backend);
  }
  std::shared_ptr<KSGlobalLocationModel> model() { return KSGlobalLocationModel::sharedInstance(); }
  // Starts with a block that counts its calls.
  void start(bool tips) {
    // The block keeps this fixture's address, so it may only be called while the fixture is alive.
    model()->startApplyUserLocationWithTipsOn(tips, [this](const kit::OptError& error, double lat, double lon) {
      calls.push_back({error, lat, lon});
    });
  }
  static kit::Location at(double lat, double lon) {
    kit::Location l;
    l.latitude = lat;
    l.longitude = lon;
    return l;
  }
  struct Call {
    kit::OptError error;
    double latitude, longitude;
  };
  std::shared_ptr<kit::SimulatedLocationBackend> backend;
  std::vector<Call> calls;
};

// Only the restricted state with tips on raises an alert; denied stays silent even with tips. An
// undecided state asks for permission on 8.0 and 8.3 but starts updating directly on 7.1, where no
// request exists to make.
TEST_F(KSGlobalLocationModelTest, EachStateDecidesWhatAStartDoes) {
  struct Case {
    const char* name;
    bool enabled;
    AuthorizationStatus status;
    const char* system;
    bool tips;
    int requests;
    bool updating;
    bool alert;
  } cases[] = {
      {"services off", false, AuthorizationStatus::AuthorizedWhenInUse, "8.0", true, 0, false, false},
      {"undecided on 8.0 asks", true, AuthorizationStatus::NotDetermined, "8.0", true, 1, false, false},
      {"undecided on 8.3 asks", true, AuthorizationStatus::NotDetermined, "8.3", true, 1, false, false},
      {"undecided on 7.1 starts", true, AuthorizationStatus::NotDetermined, "7.1", true, 0, true, false},
      {"restricted with tips", true, AuthorizationStatus::Restricted, "8.0", true, 0, false, true},
      {"restricted without", true, AuthorizationStatus::Restricted, "8.0", false, 0, false, false},
      {"denied", true, AuthorizationStatus::Denied, "8.0", true, 0, false, false},
      {"always", true, AuthorizationStatus::AuthorizedAlways, "8.0", false, 0, true, false},
      {"when in use", true, AuthorizationStatus::AuthorizedWhenInUse, "8.0", false, 0, true, false},
  };
  for (const auto& c : cases) {
    // Replaced for every row so that requestCount() begins at 0; an earlier row's request would
    // otherwise be counted again.
    backend = std::make_shared<kit::SimulatedLocationBackend>();
    kit::LocationManager::setBackend(backend);
    backend->setServicesEnabled(c.enabled);
    backend->setAuthorizationStatus(c.status);
    // Answering with a refusal keeps the asking rows from going on to update, so their expected
    // updating flag is false.
    backend->setAnswerToRequest(AuthorizationStatus::Denied);
    kit::Device::currentDevice()->setSystemVersion(c.system);
    // The shared manager may still be updating from the row before. After the 7.1 row, for
    // instance, the restricted row would otherwise read true where it expects false.
    model()->locationManager()->stopUpdatingLocation();
    start(c.tips);
    EXPECT_EQ(backend->requestCount(), c.requests) << c.name;
    EXPECT_EQ(model()->locationManager()->isUpdatingLocation(), c.updating) << c.name;
    if (c.alert) {
      EXPECT_EQ(kstest::openAlertCount(), 1u) << c.name;
      EXPECT_EQ(kstest::alertTitle(), "定位服务不可用") << c.name;
      EXPECT_EQ(kstest::alertMessage(), "由于某些限制，如家长控制、活跃限制等，暂不能获取您的位置。") << c.name;
      // The alert is dismissed so that the next row begins with none on screen.
      EXPECT_TRUE(kstest::tapAlertButton("确认")) << c.name;
    } else {
      EXPECT_FALSE(kstest::visibleAlert()) << c.name;
    }
    runUntilIdle();
    // No position was sent, so no row may call the block, not even those that fail to start.
    EXPECT_TRUE(calls.empty()) << c.name;
  }
  // One alert per start.
  backend->setAuthorizationStatus(AuthorizationStatus::Restricted);
  // Neither alert is dismissed between the two starts, so both are open together and the count is
  // 2.
  start(true);
  start(true);
  EXPECT_EQ(kstest::openAlertCount(), 2u);
}

TEST_F(KSGlobalLocationModelTest, AFixStopsUpdatingAndEveryUpdateReachesTheLatestBlock) {
  backend->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
  int earlier = 0;
  // This block is replaced by the one from the next start, so it stays at 0 calls when the fix
  // arrives.
  model()->startApplyUserLocationWithTipsOn(false, [&](const kit::OptError&, double, double) { ++earlier; });
  start(false);
  backend->sendLocation(at(30.27, 120.15));
  runUntilIdle();
  EXPECT_EQ(earlier, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].error);
  EXPECT_DOUBLE_EQ(calls[0].latitude, 30.27);
  EXPECT_DOUBLE_EQ(calls[0].longitude, 120.15);
  EXPECT_FALSE(model()->locationManager()->isUpdatingLocation());
  // One the platform had queued arrives after the stop: the block hears it too.
  model()->locationManagerDidUpdateLocations(*model()->locationManager(), {at(1, 2), at(22.5, 113.9)});
  ASSERT_EQ(calls.size(), 2u);
  // Of the two positions handed over, the last one is reported: 22.5 and not 1.
  EXPECT_DOUBLE_EQ(calls[1].latitude, 22.5);
  // An empty list of positions is ignored, and the count stays at 2.
  model()->locationManagerDidUpdateLocations(*model()->locationManager(), {});
  EXPECT_EQ(calls.size(), 2u);
}

// The coordinates are -1 on failure, so a caller has to look at the error before using them.
TEST_F(KSGlobalLocationModelTest, AFailureGivesTheErrorAndMinusOne) {
  backend->setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
  start(false);
  backend->sendError(kit::Error::make(kit::kLocationErrorDomain, 0, "无法获取位置"));
  runUntilIdle();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].error);
  EXPECT_EQ(calls[0].error->code, 0);
  EXPECT_EQ(calls[0].latitude, -1.0);
  EXPECT_EQ(calls[0].longitude, -1.0);
  EXPECT_FALSE(model()->locationManager()->isUpdatingLocation());
}

// The first lookup finds two places and calls the block twice; the second fails and calls it once,
// which makes 3 calls in order.
TEST_F(KSGlobalLocationModelTest, EachPlacemarkCallsTheBlockOnceAndAnErrorOnce) {
  auto geocoder = std::make_shared<kstest::ScriptedGeocoder>();
  kit::Geocoder::setBackend(geocoder);
  geocoder->answer({"第一处", "第二处"});
  geocoder->fail(kit::Error::make(kit::kLocationErrorDomain, 2, "网络不可用"));
  std::vector<std::pair<kit::OptError, std::optional<std::string>>> heard;
  auto block = [&](const kit::OptError& e, const std::optional<std::string>& a) { heard.push_back({e, a}); };
  model()->reverseLocation(22.5, 113.9, block);
  model()->reverseLocation(30, 120, block);
  // Both lookups answer later through the run loop, so nothing has been heard when they return.
  EXPECT_TRUE(heard.empty());
  runUntilIdle();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].second, "第一处");
  EXPECT_EQ(heard[1].second, "第二处");
  EXPECT_FALSE(heard[1].first);
  ASSERT_TRUE(heard[2].first);
  EXPECT_EQ(heard[2].first->localizedDescription, "网络不可用");
  // A failed lookup gives a null address, not an empty one.
  EXPECT_FALSE(heard[2].second);
  ASSERT_EQ(geocoder->asked().size(), 2u);
  EXPECT_DOUBLE_EQ(geocoder->asked()[0].latitude, 22.5);
  EXPECT_DOUBLE_EQ(geocoder->asked()[0].longitude, 113.9);
}

}  // namespace
