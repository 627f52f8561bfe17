#pragma once
// The system's location service as the application sees it: whether it is
// switched on, the user's authorization, requests for it, and position
// updates (with speed) delivered to each manager's delegate on the main
// run loop. A backend stands for the system; SimulatedLocationBackend is
// the one used on Linux and in tests.
#include <memory>
#include <optional>
#include <vector>

#include "kit/foundation/date.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"

namespace kit {

class Timer;

enum class AuthorizationStatus {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  AuthorizedAlways = 3,
  AuthorizedWhenInUse = 4,
};

struct Location {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double horizontalAccuracy = 0;
  double course = -1;
  // Metres per second; negative when no valid speed is known.
  double speed = -1;
  Date timestamp;
};

inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kDistanceFilterNone = -1;
inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";

class LocationManager;

class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  virtual void locationManagerDidUpdateLocations(LocationManager& manager, const std::vector<Location>& locations) {
    (void)manager;
    (void)locations;
  }
  virtual void locationManagerDidFailWithError(LocationManager& manager, const Error& error) {
    (void)manager;
    (void)error;
  }
  virtual void locationManagerDidChangeAuthorizationStatus(LocationManager& manager, AuthorizationStatus status) {
    (void)manager;
    (void)status;
  }
};

class LocationBackend {
 public:
  virtual ~LocationBackend() = default;
  virtual bool servicesEnabled() const = 0;
  virtual AuthorizationStatus authorizationStatus() const = 0;
  // Asks the user, when nobody has yet; the answer arrives later through
  // the managers' delegates.
  virtual void requestAuthorization(const std::shared_ptr<LocationManager>& asker, bool always) = 0;
  virtual void startUpdating(const std::shared_ptr<LocationManager>& manager) = 0;
  virtual void stopUpdating(const LocationManager* manager) = 0;
};

class LocationManager final : public Object {
 public:
  // The system's service; a SimulatedLocationBackend unless set.
  static std::shared_ptr<LocationBackend> backend();
  static void setBackend(std::shared_ptr<LocationBackend> backend);

  static bool locationServicesEnabled();
  static AuthorizationStatus authorizationStatus();

  ~LocationManager() override;

  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDesiredAccuracy(double accuracy) { desiredAccuracy_ = accuracy; }
  double desiredAccuracy() const { return desiredAccuracy_; }
  void setDistanceFilter(double metres) { distanceFilter_ = metres; }
  double distanceFilter() const { return distanceFilter_; }

  void requestWhenInUseAuthorization();
  void requestAlwaysAuthorization();
  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdatingLocation() const { return updating_; }
  // The last position delivered to this manager.
  std::optional<Location> location() const { return location_; }

  // Called by the backend on the main run loop.
  void deliverLocations(const std::vector<Location>& locations);
  void deliverError(const Error& error);
  void deliverAuthorizationStatus(AuthorizationStatus status);

 private:
  std::weak_ptr<LocationManagerDelegate> delegate_;
  double desiredAccuracy_ = 100;
  double distanceFilter_ = kDistanceFilterNone;
  bool updating_ = false;
  std::optional<Location> location_;
};

class SimulatedLocationBackend final : public LocationBackend,
                                       public std::enable_shared_from_this<SimulatedLocationBackend> {
 public:
  SimulatedLocationBackend();
  ~SimulatedLocationBackend() override;

  bool servicesEnabled() const override { return enabled_; }
  AuthorizationStatus authorizationStatus() const override { return status_; }
  void requestAuthorization(const std::shared_ptr<LocationManager>& asker, bool always) override;
  void startUpdating(const std::shared_ptr<LocationManager>& manager) override;
  void stopUpdating(const LocationManager* manager) override;

  void setServicesEnabled(bool enabled) { enabled_ = enabled; }
  // Changes the authorization as the user would in the settings: every
  // manager hears of it on the main run loop.
  void setAuthorizationStatus(AuthorizationStatus status);
  // What the user answers when asked; when-in-use unless set.
  void setAnswerToRequest(AuthorizationStatus answer) { answer_ = answer; }
  int requestCount() const { return requests_; }
  size_t updatingManagerCount() const;

  // A position (or a failure) reaches every updating manager on the main
  // run loop.
  void sendLocation(const Location& location);
  void sendError(const Error& error);
  // Plays a route: one position every `interval` seconds, in order.
  void playRoute(std::vector<Location> route, double interval = 1.0);

 private:
  void remember(const std::shared_ptr<LocationManager>& manager);
  std::vector<std::shared_ptr<LocationManager>> liveManagers(bool updatingOnly) const;

  bool enabled_ = true;
  AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
  AuthorizationStatus answer_ = AuthorizationStatus::AuthorizedWhenInUse;
  int requests_ = 0;
  // Managers that asked or updated: they hear authorization changes.
  std::vector<std::weak_ptr<LocationManager>> managers_;
  std::shared_ptr<Timer> routeTimer_;
};

}  // namespace kit
