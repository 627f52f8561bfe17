/*
 * Paints a red grid and, over it, a green curve from a borrowed point buffer and a separate count.
 * Handing over points only stores them and requests a redraw; the reading happens later in
 * drawRect, so the buffer must still be alive then and hold at least the stored count of points.
 */
#include "measurement/KSECGTraceView.h"

#include "kit/graphics/canvas.h"
#include "kit/runtime/thread_check.h"

std::shared_ptr<KSECGTraceView> KSECGTraceView::initWithFrame(const kit::Rect& frame) {
  return std::make_shared<KSECGTraceView>(frame);
}

KSECGTraceView::KSECGTraceView(const kit::Rect& frame) : kit::View(frame) {}

void KSECGTraceView::setPoints(const kit::Point* points) {
  KS_ASSERT_MAIN_QUEUE();
  points_ = points;
  setNeedsDisplay();
}

void KSECGTraceView::fireDrawingWithPoints(const kit::Point* points, int64_t pointsCount) {
  KS_ASSERT_MAIN_QUEUE();
  setCurrentPointsCount(pointsCount);
  setPoints(points);
}

std::vector<KSECGTraceView::GridLine> KSECGTraceView::gridLines(kit::Size size) {
  const double w = size.width, h = size.height;
  std::vector<GridLine> lines;
  auto vertical = [&](int first, int step, double width) {
    // The right edge is excluded here while the bottom edge below is included: at 61 by 61 the
    // major verticals stop at x = 31, but the major horizontals fall at y = 1, 31 and 61.
    for (int x = first; x < w; x += step) lines.push_back({{double(x), 1}, {double(x), h}, width});
  };
  auto horizontal = [&](int first, int step, double width) {
    for (int y = first; y <= h; y += step) lines.push_back({{1, double(y)}, {w, double(y)}, width});
  };
  if (w > 1) vertical(1 + kMajorStep, kMajorStep, kMajorLineWidth);
  if (h >= 1) horizontal(1, kMajorStep, kMajorLineWidth);
  if (w > 7) vertical(1 + kMinorStep, kMinorStep, kMinorLineWidth);
  if (h >= 7) horizontal(1 + kMinorStep, kMinorStep, kMinorLineWidth);
  return lines;
}

std::vector<std::pair<int64_t, int64_t>> KSECGTraceView::curveSegments(const kit::Point* points, int64_t count) {
  std::vector<std::pair<int64_t, int64_t>> segments;
  if (!points) return segments;
  // A count of 0 or 1 starts below zero and yields nothing. With x values 3, 2, 5 only the pair
  // (1, 0) results, since 5 is not below 2.
  for (int64_t i = count - 2; i >= 0; --i)
    if (points[i + 1].x < points[i].x) segments.emplace_back(i + 1, i);
  return segments;
}

void KSECGTraceView::drawGrid(kit::Canvas& canvas) {
  const kit::Rect f = frame();
  for (const GridLine& line : gridLines(f.size)) {
    kit::Path path;
    path.moveTo(line.from);
    path.lineTo(line.to);
    path.setLineWidth(line.width);
    canvas.strokePath(path, kit::Color::redColor());
  }
}

void KSECGTraceView::drawCurve(kit::Canvas& canvas) {
  if (currentPointsCount_ <= 0 || !points_) return;
  kit::Path path;
  path.setLineWidth(1.0);
  path.moveTo(points_[currentPointsCount_ - 1]);
  // Applies the same test as curveSegments, so change both together. Where x does not fall, moveTo
  // lifts the pen and leaves a gap.
  for (int64_t i = currentPointsCount_ - 2; i >= 0; --i) {
    if (points_[i + 1].x < points_[i].x) path.lineTo(points_[i]);
    else path.moveTo(points_[i]);
  }
  canvas.strokePath(path, kit::Color::greenColor());
}

void KSECGTraceView::drawRect(kit::Canvas& canvas, const kit::Rect&) {
  drawGrid(canvas);
  drawCurve(canvas);
}
