/*
 * Turns a position into the nearest known address. Geocoder hands each request to the shared
 * backend, wraps the answer so that it holds either placemarks or an error, and passes it on
 * through the main run loop. The default backend loads its places once, on construction, and scans
 * them linearly for each request.
 */
#include "kit/devices/location/geocoder.h"

#include <cmath>
#include <mutex>

#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"

namespace kit {

namespace {

Error noResult() {
  return Error::make(kLocationErrorDomain, kGeocodeFoundNoResult, "未能找到该位置的地址", "no result");
}

}  // namespace

std::string Placemark::firstAddressLine() const {
  // Either branch yields a temporary Value, which the const reference keeps alive until the
  // function returns.
  const Value& lines = addressDictionary.is_object() && addressDictionary.contains("FormattedAddressLines")
                           ? addressDictionary["FormattedAddressLines"]
                           : Value();
  if (lines.is_array() && !lines.empty() && lines[0].is_string()) return lines[0].get<std::string>();
  return {};
}

// Haversine formula on a sphere. One degree of latitude comes to about 111195 metres. Longitudes
// 179 and -179 differ by -358 degrees here, yet the squared sine gives the same result as 2
// degrees.
double distanceBetween(const Location& a, const Location& b) {
  constexpr double kEarthRadius = 6371000;
  constexpr double kRad = M_PI / 180;
  const double dLat = (b.latitude - a.latitude) * kRad, dLon = (b.longitude - a.longitude) * kRad;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.latitude * kRad) * std::cos(b.latitude * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can lift h just above 1 for opposite points, where asin would give NaN.
  return 2 * kEarthRadius * std::asin(std::sqrt(std::min(1.0, h)));
}

PlacesTableGeocoderBackend::PlacesTableGeocoderBackend()
    : PlacesTableGeocoderBackend([] {
        // A missing, unreadable or malformed table becomes an empty array, so the backend still
        // works and answers "no result".
        const auto path = Bundle::mainBundle()->pathForResource("Places", "json");
        auto text = path.empty() ? std::nullopt : paths::readWholeFile(path, paths::kMaximumDataFileBytes);
        if (!text) return Value::array();
        Value parsed = readJson(*text);
        return parsed.is_discarded() ? Value::array() : parsed;
      }()) {}

PlacesTableGeocoderBackend::PlacesTableGeocoderBackend(const Value& table) {
  if (!table.is_array()) return;
  for (const Value& row : table) {
    // A bad row is skipped without losing the rest. The entries of "lines" are not checked here;
    // firstAddressLine() does that for the first one.
    if (!row.is_object() || !row.contains("latitude") || !row.contains("longitude") || !row.contains("lines")) continue;
    if (!row["latitude"].is_number() || !row["longitude"].is_number() || !row["lines"].is_array()) continue;
    Placemark p;
    p.location.latitude = row["latitude"].get<double>();
    p.location.longitude = row["longitude"].get<double>();
    p.addressDictionary["FormattedAddressLines"] = row["lines"];
    places_.push_back(std::move(p));
  }
}

void PlacesTableGeocoderBackend::reverseGeocode(const Location& location, GeocodeCompletionHandler answer) {
  const Placemark* nearest = nullptr;
  // Starting at the reach makes one comparison serve both limits. Places 12000 and 5000 metres
  // away bring best from 30000 to 12000 to 5000; one at exactly 30000 still counts, and on a tie
  // the later row wins.
  double best = kReachMetres;
  if (std::isfinite(location.latitude) && std::isfinite(location.longitude))
    for (const auto& p : places_) {
      const double d = distanceBetween(location, p.location);
      if (d <= best) {
        best = d;
        nearest = &p;
      }
    }
  if (!nearest) {
    answer({}, noResult());
    return;
  }
  answer({*nearest}, std::nullopt);
}

std::shared_ptr<GeocoderBackend> Geocoder::backend() {
  return SharedBackend<GeocoderBackend>::get<PlacesTableGeocoderBackend>();
}

void Geocoder::setBackend(std::shared_ptr<GeocoderBackend> backend) {
  SharedBackend<GeocoderBackend>::set(std::move(backend));
}

void Geocoder::reverseGeocodeLocation(const Location& location, GeocodeCompletionHandler handler) {
  ++*pending_;
  // The callbacks hold the counter and handler themselves, not the geocoder, which may be
  // destroyed before the answer.
  auto pending = pending_;
  auto shared = std::make_shared<GeocodeCompletionHandler>(std::move(handler));
  backend()->reverseGeocode(location,
                            [pending, shared](const std::vector<Placemark>& placemarks, const OptError& error) {
                              // Never an empty success: no placemark is "no result".
                              OptError told = error;
                              if (!told && placemarks.empty()) told = noResult();
                              // Placemarks that come along with an error are dropped.
                              std::vector<Placemark> found = told ? std::vector<Placemark>{} : placemarks;
                              dispatchMain([pending, shared, found = std::move(found), told] {
                                // Lowered first, so a handler that asks isGeocoding() no longer
                                // counts its own request.
                                --*pending;
                                if (*shared) (*shared)(found, told);
                              });
                            });
}

}  // namespace kit
