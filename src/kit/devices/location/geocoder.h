#pragma once
// Reverse geocoding: a position turned into placemarks whose address
// dictionary holds "FormattedAddressLines". One geocoder per request; the
// answer comes on a later turn of the main run loop, never within the call.
// A backend stands for the system's service; PlacesTableGeocoderBackend,
// the default, answers from a bundled table of places.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/devices/location/location_manager.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace kit {

// Error codes of kLocationErrorDomain the geocoder answers with.
inline constexpr long kGeocodeFoundNoResult = 8;
inline constexpr long kGeocodeCanceled = 10;

struct Placemark {
  Location location;
  Value addressDictionary = Value::object();
  // The first of "FormattedAddressLines", or empty.
  std::string firstAddressLine() const;
};

using GeocodeCompletionHandler = std::function<void(const std::vector<Placemark>& placemarks, const OptError& error)>;

class GeocoderBackend {
 public:
  virtual ~GeocoderBackend() = default;
  // Answers exactly once, on any thread: placemarks or an error.
  virtual void reverseGeocode(const Location& location, GeocodeCompletionHandler answer) = 0;
};

// The nearest place of the table within `kReachMetres`, else "no result".
// The table is the bundle's Places.json: an array of {"latitude",
// "longitude", "lines": [address lines]}.
class PlacesTableGeocoderBackend final : public GeocoderBackend {
 public:
  static constexpr double kReachMetres = 30000;
  PlacesTableGeocoderBackend();  // reads the bundle's table
  explicit PlacesTableGeocoderBackend(const Value& table);
  void reverseGeocode(const Location& location, GeocodeCompletionHandler answer) override;
  size_t placeCount() const { return places_.size(); }

 private:
  std::vector<Placemark> places_;
};

class Geocoder final : public Object {
 public:
  static std::shared_ptr<GeocoderBackend> backend();
  static void setBackend(std::shared_ptr<GeocoderBackend> backend);

  // The handler runs once on the main run loop, also when this geocoder
  // is gone by then.
  void reverseGeocodeLocation(const Location& location, GeocodeCompletionHandler handler);
  bool isGeocoding() const { return *pending_ > 0; }

 private:
  std::shared_ptr<int> pending_ = std::make_shared<int>(0);
};

// Great-circle distance in metres.
double distanceBetween(const Location& a, const Location& b);

}  // namespace kit
