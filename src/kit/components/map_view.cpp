/*
 * Draws the ground and its grid lines from the region, and keeps one marker at the user's
 * position. Turning the location on creates a location manager, which reports back to the map; a
 * position is stored first, then the marker is made if missing, then layout places it and the
 * delegate is told. Layout and drawing both go through the same coordinate conversion, so marker
 * and grid agree. The map must be owned by a shared_ptr before the location is turned on, since it
 * hands itself out as delegate.
 */
#include "kit/components/map_view.h"

#include <algorithm>
#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/graphics/path.h"

namespace kit {

namespace {

// A round step (1, 2 or 5 times a power of ten) giving a few lines a span.
double graticuleStep(double span) {
  // Zero, negative and NaN spans all fail this test, which keeps them out of the logarithm.
  if (!(span > 0)) return 1;
  const double rough = span / 4;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // A span of 10 gives rough 2.5 and power 1, so 5 is the first step large enough. A span of 40
  // gives exactly 10.
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= rough) return m * power;
  // Reached when rough lies above 5 times the power: a span of 30 gives rough 7.5 and a step of
  // 10.
  return 10 * power;
}

}  // namespace

// --- Annotation view ------------------------------------------------------------

AnnotationView::AnnotationView(std::shared_ptr<Annotation> annotation)
    : View({0, 0, kSide, kSide}), annotation_(std::move(annotation)) {
  setBackgroundColor(Color::clearColor());
  callout_ = std::make_shared<Label>();
  callout_->setBackgroundColor(Color::whiteColor());
  callout_->setTextAlignment(TextAlignment::Center);
  callout_->setFont(Font::systemFontOfSize(14));
  callout_->layer()->setCornerRadius(6);
  callout_->layer()->setMasksToBounds(true);
  callout_->setHidden(true);
}

// Also run again on a marker already selected, to take up a changed title and measure the callout
// anew. An empty or missing title keeps the callout hidden although the view counts as selected.
void AnnotationView::setSelected(bool selected) {
  selected_ = selected;
  const std::string title = annotation_ ? annotation_->title().value_or("") : "";
  callout_->setHidden(!selected || title.empty());
  if (callout_->isHidden()) return;
  if (callout_->superview().get() != this) addSubview(callout_);
  callout_->setText(title);
  Size size = callout_->sizeThatFits({0, 0});
  const double width = std::min(size.width + 16, 300.0);
  // Centres the callout on the marker, beyond its bounds: a width of 76 starts at x = -27. Its
  // bottom edge lies 6 points above the marker, whatever the text height.
  callout_->setFrame({(kSide - width) / 2, -size.height - 14, width, size.height + 8});
}

void AnnotationView::drawRect(Canvas& canvas, const Rect& b) {
  const Point c{b.midX(), b.midY()};
  canvas.fillPath(Path::ovalInRect({c.x - 11, c.y - 11, 22, 22}), Color::rgba(0, 0.48, 1, 0.18));
  canvas.fillPath(Path::ovalInRect({c.x - 8, c.y - 8, 16, 16}), Color::whiteColor());
  canvas.fillPath(Path::ovalInRect({c.x - 6, c.y - 6, 12, 12}), Color::rgba(0, 0.48, 1));
}

void AnnotationView::touchesEnded(const Touches& touches) {
  if (touches.empty()) return;
  if (auto map = map_.lock()) map->selectAnnotationView(std::static_pointer_cast<AnnotationView>(shared_from_this()));
}

// --- Map view -------------------------------------------------------------------

MapView::MapView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::rgba(0.93, 0.92, 0.88));
  setClipsToBounds(true);
}

MapView::~MapView() {
  if (manager_) manager_->stopUpdatingLocation();
}

void MapView::setShowsUserLocation(bool shows) {
  if (shows == showsUserLocation_) return;
  showsUserLocation_ = shows;
  // The manager is kept for the next time, but the marker is dropped, so it only returns with a
  // new position.
  if (!shows) {
    if (manager_) manager_->stopUpdatingLocation();
    userLocation_->updating_ = false;
    if (userLocationView_) userLocationView_->removeFromSuperview();
    userLocationView_.reset();
    return;
  }
  if (!manager_) {
    manager_ = std::make_shared<LocationManager>();
    manager_->setDesiredAccuracy(kLocationAccuracyBest);
    manager_->setDelegate(std::static_pointer_cast<MapView>(shared_from_this()));
  }
  startIfAllowed();
}

// Tried when showing is turned on and again at every authorization change, so a permission granted
// later starts the updates without another call. Does nothing when they already run.
void MapView::startIfAllowed() {
  if (!showsUserLocation_ || !manager_ || manager_->isUpdatingLocation()) return;
  const auto status = LocationManager::authorizationStatus();
  if (!LocationManager::locationServicesEnabled() ||
      (status != AuthorizationStatus::AuthorizedAlways && status != AuthorizationStatus::AuthorizedWhenInUse))
    return;
  userLocation_->updating_ = true;
  manager_->startUpdatingLocation();
}

std::shared_ptr<AnnotationView> MapView::viewForUserLocation() const { return userLocationView_; }

void MapView::setRegion(const CoordinateRegion& region, bool) {
  region_ = region;
  setNeedsLayout();
  setNeedsDisplay();
}

Point MapView::convertCoordinateToPoint(Coordinate c) const {
  const Rect b = bounds();
  // A span that is not positive counts as one degree, so the division below stays defined.
  const double lonSpan = region_.span.longitudeDelta > 0 ? region_.span.longitudeDelta : 1;
  const double latSpan = region_.span.latitudeDelta > 0 ? region_.span.latitudeDelta : 1;
  // Latitude grows northwards while y grows downwards, hence the minus. With the centre at 35,
  // 105, spans of 40 and a 400 by 400 view at the origin, latitude 45, longitude 115 lands at x
  // 300, y 100.
  return {b.midX() + (c.longitude - region_.center.longitude) / lonSpan * b.width(),
          b.midY() - (c.latitude - region_.center.latitude) / latSpan * b.height()};
}

void MapView::selectAnnotationView(const std::shared_ptr<AnnotationView>& view) {
  if (!view) return;
  if (auto d = delegate()) d->mapViewDidSelectAnnotationView(*this, *view);
  // The callout shows the title as the delegate left it.
  view->setSelected(true);
}

void MapView::deselectAll() {
  if (userLocationView_) userLocationView_->setSelected(false);
}

void MapView::layoutSubviews() {
  if (!userLocationView_) return;
  const Point p = convertCoordinateToPoint(userLocation_->coordinate());
  userLocationView_->setCenter(p);
  // Selecting again refreshes the callout's text and width without telling the delegate.
  if (userLocationView_->isSelected()) userLocationView_->setSelected(true);
}

void MapView::drawRect(Canvas& canvas, const Rect&) {
  const Rect b = bounds();
  const Color line = Color::white(0.8);
  const double lonStep = graticuleStep(region_.span.longitudeDelta),
               latStep = graticuleStep(region_.span.latitudeDelta);
  const double west = region_.center.longitude - region_.span.longitudeDelta / 2;
  const double south = region_.center.latitude - region_.span.latitudeDelta / 2;
  // Starts at the first multiple of the step inside the region, so lines stay on round degrees as
  // the map moves. The default region begins at 85 with step 10 and gets lines at 90, 100, 110 and
  // 120.
  for (double lon = std::ceil(west / lonStep) * lonStep; lon <= west + region_.span.longitudeDelta; lon += lonStep) {
    const double x = std::round(convertCoordinateToPoint({0, lon}).x) + 0.5;
    canvas.fillRect({x - 0.5, b.y(), 1, b.height()}, line);
  }
  for (double lat = std::ceil(south / latStep) * latStep; lat <= south + region_.span.latitudeDelta; lat += latStep) {
    const double y = std::round(convertCoordinateToPoint({lat, 0}).y) + 0.5;
    canvas.fillRect({b.x(), y - 0.5, b.width(), 1}, line);
  }
}

void MapView::touchesEnded(const Touches&) { deselectAll(); }

void MapView::locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>& locations) {
  // An update arriving after showing was turned off is dropped; it would otherwise bring the
  // marker back.
  if (locations.empty() || !showsUserLocation_) return;
  const Location& l = locations.back();
  userLocation_->location_ = l;
  userLocation_->setCoordinate({l.latitude, l.longitude});
  if (!userLocationView_) {
    userLocationView_ = std::make_shared<AnnotationView>(userLocation_);
    // The marker refers to its map weakly, since the map already owns the marker.
    userLocationView_->map_ = std::static_pointer_cast<MapView>(shared_from_this());
    addSubview(userLocationView_);
  }
  setNeedsLayout();
  if (auto d = delegate()) d->mapViewDidUpdateUserLocation(*this, *userLocation_);
}

void MapView::locationManagerDidFailWithError(LocationManager&, const Error& error) {
  if (auto d = delegate()) d->mapViewDidFailToLocateUserWithError(*this, error);
}

void MapView::locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus) { startIfAllowed(); }

}  // namespace kit
