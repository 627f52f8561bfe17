#include "app/KSSimulatedDevices.h"

#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/devices/location/location_manager.h"
#include "kit/devices/motion/accelerometer.h"
#include "kit/runtime/timer.h"

KSSimulatedDevices::KSSimulatedDevices(const std::filesystem::path& dataRoot, bool instrumentsInRange) {
  // No radio here: the Bluetooth the application sees has one simulated
  // instrument of each family in range.
  if (instrumentsInRange) {
    radio_ = std::make_shared<kit::SimulatedBLEBackend>();
    kit::BLEBackend::setDefaultBackend(radio_);
    instruments_ = std::make_unique<simulators::InstrumentsInRange>(
        radio_, simulators::InstrumentsInRange::readingsFile(dataRoot));
  }
  // No motion sensor either: while the step counter listens, the phone is
  // carried on a walk.
  kit::Accelerometer::sharedAccelerometer()->setSource(
      instruments_ ? instruments_->walk()
                   : std::make_shared<kit::SimulatedWalkSource>(
                         simulators::InstrumentsInRange::Readings{}.stepsPerMinute / 60.0));

  // No satellite fix either: the position is the one place below, offered
  // every few seconds to whoever is asking (a screen waiting for its first
  // fix), spaced so that start-up still settles.
  places_ = std::make_shared<kit::SimulatedLocationBackend>();
  kit::LocationManager::setBackend(places_);
  auto places = places_;
  fix_ = kit::Timer::scheduledTimer(3, true, [places](kit::Timer&) {
    kit::Location here;
    here.latitude = 30.274085;  // 武林广场, Hangzhou: in the places table
    here.longitude = 120.15507;
    here.horizontalAccuracy = 65;
    here.timestamp = kit::Date::now();
    places->sendLocation(here);
  });
}

KSSimulatedDevices::~KSSimulatedDevices() {
  fix_->invalidate();
  kit::LocationManager::setBackend(nullptr);
  kit::Accelerometer::sharedAccelerometer()->setSource(nullptr);
  instruments_.reset();
  if (radio_) kit::BLEBackend::setDefaultBackend(nullptr);
}
