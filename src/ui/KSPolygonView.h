#pragma once
// A view that draws a filled white regular polygon: the calendar header's
// arrow buttons. The corners lie `scalingFactor` points from the centre; the
// first corner sits `rotation` degrees from straight down, turning towards
// the right.
#include <atomic>
#include <memory>
#include <vector>

#include "kit/graphics/image.h"
#include "kit/views/view.h"

class KSPolygonView : public kit::View {
 public:
  KSPolygonView(const kit::Rect& frame, long numberOfSides, double rotation, double scale);

  bool isDeleted() const { return isDeleted_; }
  void setIsDeleted(bool d) { isDeleted_ = d; }
  long numberOfSides() const { return numberOfSides_; }
  void setNumberOfSides(long n) { numberOfSides_ = n; }
  double scalingFactor() const { return scalingFactor_; }
  void setScalingFactor(double s) { scalingFactor_ = s; }
  double rotation() const { return rotation_; }
  void setRotation(double r) { rotation_ = r; }

  // The outline in the view's coordinates: n + 1 points, the last repeating
  // the first. Empty for fewer than three sides, which enclose no area (and
  // zero sides would divide by zero), so those draw nothing.
  std::vector<kit::Point> polygonPoints() const;
  // The polygon on a clear image of the view's size at the screen's scale.
  kit::ImagePtr polyImage() const;

  // Shows the polygon image in an image view with a long press that marks
  // the view deleted; done on the first drawing pass only.
  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;

 private:
  void cleanUp() { isDeleted_ = true; }

  bool isDeleted_ = false;
  std::atomic<long> numberOfSides_;
  std::atomic<double> scalingFactor_;
  std::atomic<double> rotation_;
  bool drawn_ = false;
};
