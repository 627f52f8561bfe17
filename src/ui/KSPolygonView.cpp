/*
 * Computes a regular polygon's corners, fills them white into an image and shows that image in a
 * subview. The first drawing pass runs this whole chain and later passes return at once, so the
 * picture shows the values held at that first pass.
 */
#include "ui/KSPolygonView.h"

#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/views/gesture.h"
#include "kit/views/image_view.h"
#include "ui/color/NSString+Color.h"

KSPolygonView::KSPolygonView(const kit::Rect& frame, long numberOfSides, double rotation, double scale)
    : kit::View(frame), numberOfSides_(numberOfSides), scalingFactor_(scale), rotation_(rotation) {
  setOpaque(false);
}

std::vector<kit::Point> KSPolygonView::polygonPoints() const {
  std::vector<kit::Point> points;
  // Read once from the atomic, so the test, the angle step and the loop's end share one count.
  long n = numberOfSides_;
  if (n < 3) return points;
  double r = scalingFactor_, w = bounds().width(), h = bounds().height();
  for (long i = 0; i <= n; ++i) {
    // Degrees and radians pass through single precision, as the corners
    // were always computed.
    float degrees = static_cast<float>(360.0 / static_cast<double>(n) * static_cast<double>(i) + rotation_);
    float radians = static_cast<float>(degrees * 0.017453292519943295);
    // With 4 sides, rotation 0, radius 10 and a 40 by 40 view, i = 0 gives (20, 30), straight
    // below the centre, and i = 1 gives (30, 20), to its right.
    points.push_back({std::sin(radians) * r + w / 2, std::cos(radians) * r + h / 2});
  }
  return points;
}

kit::ImagePtr KSPolygonView::polyImage() const {
  auto points = polygonPoints();
  return kit::Image::imageWithSize(bounds().size, false, 0, [&](kit::Canvas& canvas) {
    canvas.clear();
    if (points.empty()) return;
    kit::Path path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    canvas.fillPath(path, NSStringColor::toColor("#FFFFFF"));
  });
}

void KSPolygonView::drawRect(kit::Canvas&, const kit::Rect&) {
  // Views here are redrawn for every picture; the image view is added once,
  // as one drawing pass of the platform would.
  if (drawn_) return;
  drawn_ = true;
  auto imageView = std::make_shared<kit::ImageView>(polyImage());
  addSubview(imageView);
  auto press = std::make_shared<kit::LongPressGestureRecognizer>();
  press->setMinimumPressDuration(1.0);
  // Weak because the view holds the recognizer: a strong pointer in its block would keep the view
  // alive for good.
  std::weak_ptr<KSPolygonView> weak = sharedAs<KSPolygonView>();
  press->addTarget(weak, [weak](kit::GestureRecognizer&) {
    if (auto self = weak.lock()) self->cleanUp();
  });
  addGestureRecognizer(press);
}
