#pragma once
// The live ECG trace: a red paper grid and the green curve of the points it
// is handed. It keeps no copy of the points: every redraw reads the buffer
// it was last given (in practice the shared PointContainer's), so whatever
// the buffer holds then is drawn. Main thread only.
#include <cstdint>
#include <vector>

#include "kit/views/view.h"

class KSECGTraceView : public kit::View {
 public:
  static constexpr double kMajorLineWidth = 0.2;
  static constexpr double kMinorLineWidth = 0.1;
  static constexpr int kMajorStep = 30;
  static constexpr int kMinorStep = 6;

  struct GridLine {
    kit::Point from, to;
    double width = 0;
    friend bool operator==(const GridLine&, const GridLine&) = default;
  };

  static std::shared_ptr<KSECGTraceView> initWithFrame(const kit::Rect& frame);
  explicit KSECGTraceView(const kit::Rect& frame = {});

  const kit::Point* points() const { return points_; }
  // Stores the pointer (not owned) and asks for a redraw.
  void setPoints(const kit::Point* points);
  int64_t currentPointsCount() const { return currentPointsCount_; }
  void setCurrentPointsCount(int64_t count) { currentPointsCount_ = count; }
  // The count first, so the redraw the pointer asks for sees it.
  void fireDrawingWithPoints(const kit::Point* points, int64_t pointsCount);

  // The grid of a view of that size, majors first, in drawing order: each
  // major position also gets a minor line.
  static std::vector<GridLine> gridLines(kit::Size size);
  // The lines of the curve as index pairs (i + 1, i): drawn only where x
  // falls from the lower index to the higher one, from the last point down.
  static std::vector<std::pair<int64_t, int64_t>> curveSegments(const kit::Point* points, int64_t count);

  void drawGrid(kit::Canvas& canvas);
  void drawCurve(kit::Canvas& canvas);
  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;

 private:
  const kit::Point* points_ = nullptr;
  int64_t currentPointsCount_ = 0;
};
