/*
 * Passes positions, errors and authorisation changes from a shared backend to the delegates of
 * location managers. A manager registers itself with the backend when it starts updating or asks
 * for authorisation; the simulated backend remembers it weakly and calls its deliver methods.
 * Simulated positions and errors go through the main run loop, and the manager's own updating flag
 * decides whether they reach the delegate.
 */
#include "kit/devices/location/location_manager.h"

#include <algorithm>
#include <mutex>

#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/timer.h"

namespace kit {

std::shared_ptr<LocationBackend> LocationManager::backend() {
  return SharedBackend<LocationBackend>::get<SimulatedLocationBackend>();
}

void LocationManager::setBackend(std::shared_ptr<LocationBackend> backend) {
  SharedBackend<LocationBackend>::set(std::move(backend));
}

bool LocationManager::locationServicesEnabled() { return backend()->servicesEnabled(); }

AuthorizationStatus LocationManager::authorizationStatus() { return backend()->authorizationStatus(); }

LocationManager::~LocationManager() {
  // A raw pointer, since no shared reference to this object can be made any more; a backend may
  // use it only to identify the manager.
  if (updating_) backend()->stopUpdating(this);
}

void LocationManager::requestWhenInUseAuthorization() {
  backend()->requestAuthorization(sharedAs<LocationManager>(), false);
}

void LocationManager::requestAlwaysAuthorization() {
  backend()->requestAuthorization(sharedAs<LocationManager>(), true);
}

void LocationManager::startUpdatingLocation() {
  // Set before the backend is told, so a position it delivers within the call is not dropped.
  updating_ = true;
  backend()->startUpdating(sharedAs<LocationManager>());
}

void LocationManager::stopUpdatingLocation() {
  if (!updating_) return;
  // Cleared first: positions already queued for the main loop are then ignored by
  // deliverLocations().
  updating_ = false;
  backend()->stopUpdating(this);
}

void LocationManager::deliverLocations(const std::vector<Location>& locations) {
  if (!updating_ || locations.empty()) return;
  // The last element becomes the current position before the delegate hears of it. An empty list
  // leaves the old one in place.
  location_ = locations.back();
  if (auto d = delegate()) d->locationManagerDidUpdateLocations(*this, locations);
}

void LocationManager::deliverError(const Error& error) {
  if (!updating_) return;
  if (auto d = delegate()) d->locationManagerDidFailWithError(*this, error);
}

// Not tied to updating, because a manager may wait for the authorisation before it starts.
void LocationManager::deliverAuthorizationStatus(AuthorizationStatus status) {
  if (auto d = delegate()) d->locationManagerDidChangeAuthorizationStatus(*this, status);
}

SimulatedLocationBackend::SimulatedLocationBackend() = default;

SimulatedLocationBackend::~SimulatedLocationBackend() {
  if (routeTimer_) routeTimer_->invalidate();
}

void SimulatedLocationBackend::requestAuthorization(const std::shared_ptr<LocationManager>& asker, bool always) {
  ++requests_;
  // Remembered even when the status is already decided, so the asker hears of later changes.
  if (asker) remember(asker);
  if (status_ != AuthorizationStatus::NotDetermined) return;
  AuthorizationStatus answer = answer_;
  // A when-in-use request cannot gain more than it asked for: AuthorizedAlways is lowered to
  // AuthorizedWhenInUse, while a denial passes unchanged.
  if (!always && answer == AuthorizationStatus::AuthorizedAlways) answer = AuthorizationStatus::AuthorizedWhenInUse;
  // The user answers the system's prompt later, not within the call.
  std::weak_ptr<SimulatedLocationBackend> weak = shared_from_this();
  dispatchMain([weak, answer] {
    if (auto self = weak.lock()) self->setAuthorizationStatus(answer);
  });
}

// Drops managers that are gone, then adds this one unless it is listed; a duplicate would get each
// event twice.
void SimulatedLocationBackend::remember(const std::shared_ptr<LocationManager>& manager) {
  std::erase_if(managers_, [&](auto& w) { return w.expired(); });
  for (auto& w : managers_)
    if (w.lock() == manager) return;
  managers_.push_back(manager);
}

void SimulatedLocationBackend::startUpdating(const std::shared_ptr<LocationManager>& manager) {
  if (manager) remember(manager);
}

// Nothing to undo: liveManagers(true) skips a manager whose updating flag is off, and dead entries
// go at the next remember().
void SimulatedLocationBackend::stopUpdating(const LocationManager* manager) { (void)manager; }

void SimulatedLocationBackend::setAuthorizationStatus(AuthorizationStatus status) {
  if (status_ == status) return;
  // Stored before the managers are told, so a delegate that queries the status sees the new one.
  // An unchanged status is not announced.
  status_ = status;
  for (auto& m : liveManagers(false)) m->deliverAuthorizationStatus(status);
}

// Answers strong references in a list of its own, so delegates may start, stop or release managers
// while a caller walks it.
std::vector<std::shared_ptr<LocationManager>> SimulatedLocationBackend::liveManagers(bool updatingOnly) const {
  std::vector<std::shared_ptr<LocationManager>> out;
  for (auto& w : managers_)
    if (auto m = w.lock(); m && (!updatingOnly || m->isUpdatingLocation())) out.push_back(std::move(m));
  return out;
}

size_t SimulatedLocationBackend::updatingManagerCount() const { return liveManagers(true).size(); }

void SimulatedLocationBackend::sendLocation(const Location& location) {
  std::weak_ptr<SimulatedLocationBackend> weak = shared_from_this();
  dispatchMain([weak, location] {
    // Checked when the turn comes, not when the position was sent: a status revoked in between
    // stops the delivery.
    auto self = weak.lock();
    if (!self || !self->enabled_) return;
    const auto status = self->status_;
    if (status != AuthorizationStatus::AuthorizedAlways && status != AuthorizationStatus::AuthorizedWhenInUse) return;
    for (auto& m : self->liveManagers(true)) m->deliverLocations({location});
  });
}

// Unlike positions, errors are delivered whatever the authorisation or the enabled flag says.
void SimulatedLocationBackend::sendError(const Error& error) {
  std::weak_ptr<SimulatedLocationBackend> weak = shared_from_this();
  dispatchMain([weak, error] {
    if (auto self = weak.lock())
      for (auto& m : self->liveManagers(true)) m->deliverError(error);
  });
}

void SimulatedLocationBackend::playRoute(std::vector<Location> route, double interval) {
  // The old route ends first, so two routes never interleave; an empty route just stops playback.
  if (routeTimer_) routeTimer_->invalidate();
  routeTimer_.reset();
  if (route.empty()) return;
  std::weak_ptr<SimulatedLocationBackend> weak = shared_from_this();
  auto next = std::make_shared<size_t>(0);
  // The weak reference keeps the timer's callback from holding the backend that owns the timer.
  // With three positions, the first three firings send one each and the fourth ends the timer.
  routeTimer_ = Timer::scheduledTimer(interval, true, [weak, route = std::move(route), next](Timer& timer) {
    auto self = weak.lock();
    if (!self || *next >= route.size()) {
      timer.invalidate();
      return;
    }
    Location l = route[(*next)++];
    l.timestamp = Date::now();
    self->sendLocation(l);
  });
}

}  // namespace kit
