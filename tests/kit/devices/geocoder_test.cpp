/*
 * Tests turning a position into a place name through Geocoder. The fixture's geocode() makes one
 * request, runs the loop until idle and returns what the handler received, checking on the way
 * that the answer did not come within the call. The tests vary the backend behind it: a small
 * table, the bundled one, and one that succeeds with nothing.
 */
#include "kit/devices/location/geocoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit_test.h"

namespace {

using kit::Location;

Location at(double latitude, double longitude) {
  Location l;
  l.latitude = latitude;
  l.longitude = longitude;
  return l;
}

class GeocoderTest : public kstest::KitTest {
 protected:
  struct Answer {
    int calls = 0;
    std::vector<kit::Placemark> placemarks;
    kit::OptError error;
  };
  // The handler writes to a local by reference, so the loop must run until idle before this
  // returns.
  Answer geocode(const Location& where) {
    Answer answer;
    auto geocoder = std::make_shared<kit::Geocoder>();
    geocoder->reverseGeocodeLocation(where, [&](const std::vector<kit::Placemark>& p, const kit::OptError& e) {
      ++answer.calls;
      answer.placemarks = p;
      answer.error = e;
    });
    // Never within the call.
    EXPECT_EQ(answer.calls, 0);
    EXPECT_TRUE(geocoder->isGeocoding());
    runUntilIdle();
    EXPECT_FALSE(geocoder->isGeocoding());
    return answer;
  }
};

TEST_F(GeocoderTest, TheNearestPlaceWithinReachAnswersElseNoResult) {
  kit::Geocoder::setBackend(std::make_shared<kit::PlacesTableGeocoderBackend>(kit::Value::parse(R"([
    {"latitude": 30.0, "longitude": 120.0, "lines": ["甲地"]},
    {"latitude": 30.1, "longitude": 120.0, "lines": ["乙地", "第二行"]},
    {"latitude": "x", "longitude": 120.0, "lines": ["坏行"]}
  ])")));
  // A degree of latitude is about 111.2 km. The point at 30.07 is 0.07 degrees (7.8 km) from the
  // first place and 0.03 (3.3 km) from the second, so the second wins. The 29 and 31 km cases lie
  // south, away from the second place, and bracket the reach.
  struct Case {
    const char* name;
    Location where;
    const char* line;  // nullptr: no result
  } cases[] = {
      {"on the first", at(30.0, 120.0), "甲地"},
      {"nearer the second", at(30.07, 120.0), "乙地"},
      {"29 km off", at(30.0 - 29.0 / 111.2, 120.0), "甲地"},
      {"31 km off", at(30.0 - 31.0 / 111.2, 120.0), nullptr},
      {"far away", at(22.5, 113.9), nullptr},
      {"not a number", at(std::nan(""), 120.0), nullptr},
  };
  for (const auto& c : cases) {
    auto answer = geocode(c.where);
    EXPECT_EQ(answer.calls, 1) << c.name;
    if (c.line) {
      EXPECT_FALSE(answer.error) << c.name;
      ASSERT_EQ(answer.placemarks.size(), 1u) << c.name;
      EXPECT_EQ(answer.placemarks[0].firstAddressLine(), c.line) << c.name;
    } else {
      ASSERT_TRUE(answer.error) << c.name;
      EXPECT_TRUE(answer.error->is(kit::kLocationErrorDomain, kit::kGeocodeFoundNoResult)) << c.name;
      EXPECT_TRUE(answer.placemarks.empty()) << c.name;
    }
  }
}

// The bundled table knows the positions the local service gives its
// family members.
TEST_F(GeocoderTest, TheBundledTableCoversTheServicesPositions) {
  // Used only for the count; geocode() goes through Geocoder, for which this test sets no backend.
  kit::PlacesTableGeocoderBackend bundled;
  EXPECT_GE(bundled.placeCount(), 24u);
  for (auto where : {at(30.287459, 120.153576), at(30.208906, 120.211981), at(22.5, 113.9)}) {
    auto answer = geocode(where);
    ASSERT_EQ(answer.placemarks.size(), 1u);
    EXPECT_NE(answer.placemarks[0].firstAddressLine().find("中国"), std::string::npos);
  }
}

// A backend answering an empty success is told as "no result".
TEST_F(GeocoderTest, AnEmptyAnswerIsNoResult) {
  struct Empty : kit::GeocoderBackend {
    // Answers inside the call, yet geocode() still expects nothing before the loop runs.
    void reverseGeocode(const Location&, kit::GeocodeCompletionHandler answer) override { answer({}, std::nullopt); }
  };
  kit::Geocoder::setBackend(std::make_shared<Empty>());
  auto answer = geocode(at(30, 120));
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, kit::kGeocodeFoundNoResult);
}

}  // namespace
