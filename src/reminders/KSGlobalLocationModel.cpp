/*
 * Starts position updates when access allows it and passes the outcome to the completion stored by
 * the latest start. A start stores its completion first and then looks at the authorization
 * status; the delegate methods pick that completion up later, so one shared slot links the two
 * halves. Turning coordinates into address lines is a separate path with its own handler, and it
 * touches neither the slot nor the location manager.
 */
#include "reminders/KSGlobalLocationModel.h"

#include <cstdlib>

#include "core/KSDataHelper.h"
#include "kit/devices/location/geocoder.h"
#include "kit/foundation/device.h"
#include "kit/foundation/shared.h"

std::shared_ptr<KSGlobalLocationModel> KSGlobalLocationModel::sharedInstance() {
  return kit::SharedInstance<KSGlobalLocationModel>::get();
}

std::shared_ptr<kit::LocationManager> KSGlobalLocationModel::locationManager() {
  if (!locationManager_) {
    locationManager_ = std::make_shared<kit::LocationManager>();
    locationManager_->setDelegate(weakAs<KSGlobalLocationModel>());
    locationManager_->setDesiredAccuracy(kit::kLocationAccuracyBest);
  }
  return locationManager_;
}

// Each start overwrites the slot, so when two overlap only the later caller is answered. With
// services off, or access denied or restricted, the request ends without calling the completion.
void KSGlobalLocationModel::startApplyUserLocationWithTipsOn(bool tipsOn, CompletionHandler completionHandler) {
  innerCompletionHandler_ = std::move(completionHandler);
  requestForLocationWithAlertShow(tipsOn);
}

void KSGlobalLocationModel::requestForLocationWithAlertShow(bool show) {
  if (!kit::LocationManager::locationServicesEnabled()) return;
  switch (kit::LocationManager::authorizationStatus()) {
    case kit::AuthorizationStatus::NotDetermined:
      // Systems before 8.0 ask on the first start by themselves.
      if (std::strtod(kit::Device::currentDevice()->systemVersion().c_str(), nullptr) >= 8.0)
        locationManager()->requestWhenInUseAuthorization();
      else locationManager()->startUpdatingLocation();
      break;
    case kit::AuthorizationStatus::Restricted:
      if (show)
        KSDataHelper::tipsAlertWithTitle("定位服务不可用", "由于某些限制，如家长控制、活跃限制等，暂不能获取您的位置。",
                                         "确认");
      break;
    case kit::AuthorizationStatus::Denied: break;
    case kit::AuthorizationStatus::AuthorizedAlways:
    case kit::AuthorizationStatus::AuthorizedWhenInUse: locationManager()->startUpdatingLocation(); break;
  }
}

void KSGlobalLocationModel::locationManagerDidUpdateLocations(kit::LocationManager& manager,
                                                              const std::vector<kit::Location>& locations) {
  if (locations.empty()) return;
  // Of a batch of three fixes only the third is reported; updates stop before the completion hears
  // of it.
  const kit::Location last = locations.back();
  manager.stopUpdatingLocation();
  if (innerCompletionHandler_) innerCompletionHandler_(std::nullopt, last.latitude, last.longitude);
}

void KSGlobalLocationModel::locationManagerDidFailWithError(kit::LocationManager& manager, const kit::Error& error) {
  if (!innerCompletionHandler_) return;
  manager.stopUpdatingLocation();
  // -1 is also a real coordinate, so a caller must test the error and not the numbers.
  innerCompletionHandler_(error, -1.0, -1.0);
}

void KSGlobalLocationModel::reverseLocation(double latitude, double longitude, ReverseHandler completionHandler) {
  if (!completionHandler) return;
  kit::Location location;
  location.latitude = latitude;
  location.longitude = longitude;
  auto geocoder = std::make_shared<kit::Geocoder>();
  geocoder->reverseGeocodeLocation(
      location, [completionHandler](const std::vector<kit::Placemark>& placemarks, const kit::OptError& error) {
        if (error) {
          completionHandler(error, std::nullopt);
          return;
        }
        // Three placemarks give three calls; an empty list without an error gives none.
        for (const auto& placemark : placemarks) completionHandler(std::nullopt, placemark.firstAddressLine());
      });
}
