#pragma once
// A map without tiles: flat ground with a graticule, regions given by a
// centre and a span, and the user-location marker. Showing the user's
// location follows kit's location manager: every update and failure goes
// to the delegate. A tap on an annotation view selects it (the delegate is
// told) and shows its title above it.
#include <memory>
#include <optional>
#include <string>

#include "kit/devices/location/location_manager.h"
#include "kit/views/label.h"
#include "kit/views/view.h"

namespace kit {

struct Coordinate {
  double latitude = 0, longitude = 0;
};
struct CoordinateSpan {
  double latitudeDelta = 0, longitudeDelta = 0;
};
struct CoordinateRegion {
  Coordinate center;
  CoordinateSpan span;
};

enum class MapType { Standard, Satellite, Hybrid };

class Annotation : public Object {
 public:
  virtual Coordinate coordinate() const { return coordinate_; }
  void setCoordinate(Coordinate c) { coordinate_ = c; }
  const std::optional<std::string>& title() const { return title_; }
  // Whether the title may be changed (the platform's respondsToSelector:).
  virtual bool canSetTitle() const { return true; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

 private:
  Coordinate coordinate_;
  std::optional<std::string> title_;
};

// The user's position as the map shows it; titled "当前位置".
class UserLocation final : public Annotation {
 public:
  UserLocation() { setTitle("当前位置"); }
  const std::optional<Location>& location() const { return location_; }
  bool isUpdating() const { return updating_; }

 private:
  friend class MapView;
  std::optional<Location> location_;
  bool updating_ = false;
};

class MapView;

class AnnotationView : public View {
 public:
  static constexpr double kSide = 22;
  explicit AnnotationView(std::shared_ptr<Annotation> annotation);
  const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
  bool isSelected() const { return selected_; }
  // The callout above the marker, showing the title while selected.
  const std::shared_ptr<Label>& calloutLabel() const { return callout_; }

  void drawRect(Canvas& canvas, const Rect& rect) override;
  void touchesEnded(const Touches& touches) override;

 private:
  friend class MapView;
  void setSelected(bool selected);
  std::shared_ptr<Annotation> annotation_;
  std::shared_ptr<Label> callout_;
  std::weak_ptr<MapView> map_;
  bool selected_ = false;
};

class MapViewDelegate {
 public:
  virtual ~MapViewDelegate() = default;
  virtual void mapViewDidUpdateUserLocation(MapView&, UserLocation&) {}
  virtual void mapViewDidFailToLocateUserWithError(MapView&, const Error&) {}
  virtual void mapViewDidSelectAnnotationView(MapView&, AnnotationView&) {}
  virtual void mapViewDidFailLoadingMap(MapView&, const Error&) {}
};

class MapView : public View, public LocationManagerDelegate {
 public:
  explicit MapView(const Rect& frame = {});
  ~MapView() override;

  void setDelegate(std::weak_ptr<MapViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }
  MapType mapType() const { return mapType_; }
  void setMapType(MapType t) {
    mapType_ = t;
    setNeedsDisplay();
  }

  // Follows the location manager while on; the marker shows once a
  // position came.
  bool showsUserLocation() const { return showsUserLocation_; }
  void setShowsUserLocation(bool shows);
  const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }
  // The user-location marker, or nullptr before the first position.
  std::shared_ptr<AnnotationView> viewForUserLocation() const;

  const CoordinateRegion& region() const { return region_; }
  void setRegion(const CoordinateRegion& region, bool animated);
  // Where a coordinate lies in this view.
  Point convertCoordinateToPoint(Coordinate c) const;

  void selectAnnotationView(const std::shared_ptr<AnnotationView>& view);
  void deselectAll();

  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;
  void touchesEnded(const Touches& touches) override;

  void locationManagerDidUpdateLocations(LocationManager& manager, const std::vector<Location>& locations) override;
  void locationManagerDidFailWithError(LocationManager& manager, const Error& error) override;
  void locationManagerDidChangeAuthorizationStatus(LocationManager& manager, AuthorizationStatus status) override;

 private:
  void startIfAllowed();
  std::weak_ptr<MapViewDelegate> delegate_;
  MapType mapType_ = MapType::Standard;
  bool showsUserLocation_ = false;
  std::shared_ptr<LocationManager> manager_;
  std::shared_ptr<UserLocation> userLocation_ = std::make_shared<UserLocation>();
  std::shared_ptr<AnnotationView> userLocationView_;
  CoordinateRegion region_{{35, 105}, {40, 40}};
};

}  // namespace kit
