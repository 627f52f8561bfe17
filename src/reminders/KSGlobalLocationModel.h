#pragma once
// The application's one access point to the device position: asks for
// location access and takes one fix per start, handed to the completion of
// the latest start.
#include <functional>
#include <memory>

#include "kit/devices/location/location_manager.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"

class KSGlobalLocationModel : public kit::Object, public kit::LocationManagerDelegate {
 public:
  using CompletionHandler = std::function<void(const kit::OptError& error, double latitude, double longitude)>;
  // An error and nothing, or no error and one address line: called once per
  // placemark found, or once with the geocoder's error.
  using ReverseHandler = std::function<void(const kit::OptError& error, const std::optional<std::string>& address)>;

  static std::shared_ptr<KSGlobalLocationModel> sharedInstance();

  // Made on first use: best accuracy, this model as its delegate.
  std::shared_ptr<kit::LocationManager> locationManager();
  // The latest start's completion; replaced by each start, never cleared.
  const CompletionHandler& innerCompletionHandler() const { return innerCompletionHandler_; }

  void startApplyUserLocationWithTipsOn(bool tipsOn, CompletionHandler completionHandler);
  void requestForLocationWithAlertShow(bool show);
  void reverseLocation(double latitude, double longitude, ReverseHandler completionHandler);

  void locationManagerDidUpdateLocations(kit::LocationManager& manager,
                                         const std::vector<kit::Location>& locations) override;
  void locationManagerDidFailWithError(kit::LocationManager& manager, const kit::Error& error) override;

 private:
  std::shared_ptr<kit::LocationManager> locationManager_;
  CompletionHandler innerCompletionHandler_;
};
