#pragma once
// A geocoder backend a test scripts: each request takes the next answer
// (placemarks with their first address lines, or an error), or "no result"
// when none is left; every asked position is kept.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kit/devices/location/geocoder.h"

namespace kstest {

class ScriptedGeocoder final : public kit::GeocoderBackend {
 public:
  struct Answer {
    std::vector<std::string> lines;  // one placemark per line
    kit::OptError error;
  };
  void answer(std::vector<std::string> lines) {
    std::lock_guard lock(mutex_);
    answers_.push_back({std::move(lines), std::nullopt});
  }
  void fail(kit::Error error) {
    std::lock_guard lock(mutex_);
    answers_.push_back({{}, std::move(error)});
  }
  std::vector<kit::Location> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void reverseGeocode(const kit::Location& location, kit::GeocodeCompletionHandler answer) override {
    Answer next;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(location);
      if (answers_.empty()) {
        next.error = kit::Error::make(kit::kLocationErrorDomain, kit::kGeocodeFoundNoResult, "未能找到该位置的地址");
      } else {
        next = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    std::vector<kit::Placemark> placemarks;
    for (auto& line : next.lines) {
      kit::Placemark p;
      p.location = location;
      p.addressDictionary["FormattedAddressLines"] = kit::Value::array({line});
      placemarks.push_back(std::move(p));
    }
    answer(placemarks, next.error);
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<kit::Location> asked_;
};

}  // namespace kstest
