#include <gtest/gtest.h>

#include <vector>

#include "kit/devices/location/location_manager.h"
#include "kit_test.h"

namespace {

struct Listener : kit::LocationManagerDelegate {
  std::vector<kit::Location> locations;
  std::vector<kit::AuthorizationStatus> statuses;
  std::vector<kit::Error> errors;
  void locationManagerDidUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>& l) override {
    locations.insert(locations.end(), l.begin(), l.end());
  }
  void locationManagerDidFailWithError(kit::LocationManager&, const kit::Error& e) override { errors.push_back(e); }
  void locationManagerDidChangeAuthorizationStatus(kit::LocationManager&, kit::AuthorizationStatus s) override {
    statuses.push_back(s);
  }
};

class LocationTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    backend = std::make_shared<kit::SimulatedLocationBackend>();
    kit::LocationManager::setBackend(backend);
    manager = std::make_shared<kit::LocationManager>();
    manager->setDelegate(listener);
  }
  static kit::Location at(double speed) {
    kit::Location l;
    l.latitude = 30.27;
    l.longitude = 120.15;
    l.speed = speed;
    return l;
  }
  std::shared_ptr<kit::SimulatedLocationBackend> backend;
  std::shared_ptr<kit::LocationManager> manager;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(LocationTest, ARequestIsAnsweredOnALaterTurnAndOnlyOnce) {
  EXPECT_TRUE(kit::LocationManager::locationServicesEnabled());
  EXPECT_EQ(kit::LocationManager::authorizationStatus(), kit::AuthorizationStatus::NotDetermined);
  backend->setAnswerToRequest(kit::AuthorizationStatus::Denied);
  manager->requestWhenInUseAuthorization();
  EXPECT_EQ(kit::LocationManager::authorizationStatus(), kit::AuthorizationStatus::NotDetermined);
  runUntilIdle();
  EXPECT_EQ(kit::LocationManager::authorizationStatus(), kit::AuthorizationStatus::Denied);
  EXPECT_EQ(listener->statuses, std::vector{kit::AuthorizationStatus::Denied});

  backend->setAnswerToRequest(kit::AuthorizationStatus::AuthorizedAlways);
  manager->requestAlwaysAuthorization();  // the user was asked already
  runUntilIdle();
  EXPECT_EQ(backend->requestCount(), 2);
  EXPECT_EQ(kit::LocationManager::authorizationStatus(), kit::AuthorizationStatus::Denied);
}

TEST_F(LocationTest, UpdatesReachOnlyUpdatingAuthorizedManagers) {
  manager->startUpdatingLocation();
  backend->sendLocation(at(1.5));
  runUntilIdle();
  EXPECT_TRUE(listener->locations.empty());  // not authorized yet

  backend->setAuthorizationStatus(kit::AuthorizationStatus::AuthorizedWhenInUse);
  backend->sendLocation(at(1.5));
  backend->sendError(kit::Error::make(kit::kLocationErrorDomain, 0, "location unknown"));
  runUntilIdle();
  ASSERT_EQ(listener->locations.size(), 1u);
  EXPECT_EQ(listener->locations[0].speed, 1.5);
  EXPECT_EQ(manager->location()->speed, 1.5);
  EXPECT_EQ(listener->errors.size(), 1u);

  manager->stopUpdatingLocation();
  backend->sendLocation(at(2.0));
  runUntilIdle();
  EXPECT_EQ(listener->locations.size(), 1u);

  backend->setAuthorizationStatus(kit::AuthorizationStatus::Denied);
  manager->startUpdatingLocation();
  backend->sendLocation(at(2.0));
  backend->setServicesEnabled(false);
  runUntilIdle();
  EXPECT_EQ(listener->locations.size(), 1u);
}

TEST_F(LocationTest, ARoutePlaysOnePositionPerInterval) {
  backend->setAuthorizationStatus(kit::AuthorizationStatus::AuthorizedAlways);
  manager->startUpdatingLocation();
  backend->playRoute({at(1.0), at(1.2), at(-1)}, 1.0);
  fastForwardBy(2.5);
  ASSERT_EQ(listener->locations.size(), 2u);
  EXPECT_EQ(listener->locations[1].speed, 1.2);
  fastForwardBy(5.0);
  ASSERT_EQ(listener->locations.size(), 3u);
  EXPECT_EQ(listener->locations[2].speed, -1.0);
}

}  // namespace
