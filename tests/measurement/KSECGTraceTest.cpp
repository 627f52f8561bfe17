/*
 * Checks the two parts behind the drawn ECG trace without a recorder or a screen. PointContainer
 * holds up to 300 points: it fills from the right and then scrolls by moving y values along fixed
 * x positions. KSECGTraceView takes a pointer and a count, joins neighbouring points where x
 * falls, and lays the curve over a grid worked out from the view's size. The segment and grid
 * rules are tested as plain data, and the last test looks at rendered pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "kit/graphics/canvas.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "measurement/KSECGCheckViewController.h"
#include "measurement/KSECGTraceView.h"
#include "measurement/PointContainer.h"

namespace {

using kit::Point;

class ECGTraceTest : public kstest::KitTest {};

// Adding has two phases. The first 300 points are stored as given; after that the y values move up
// one index, the x values stay, and the new y enters at index 0 with x set to 0.
TEST_F(ECGTraceTest, ContainerFillsToIndex299ThenScrollsTheYValues) {
  auto container = PointContainer::sharedContainer();
  EXPECT_EQ(container, PointContainer::sharedContainer());
  EXPECT_EQ(container->numberOfTranslationElements(), 0);
  for (int i = 0; i < 300; ++i) container->addPointAsTranslationChangeform({299.0 - i, 100.0 + i});
  // Fetched once and read again after later adds, so the container must keep its points in the
  // same storage.
  const Point* p = container->translationPointContainer();
  EXPECT_EQ(container->numberOfTranslationElements(), 300);
  EXPECT_EQ(p[0], (Point{299, 100}));
  EXPECT_EQ(p[299], (Point{0, 399}));  // the 300th add still fills

  container->addPointAsTranslationChangeform({250, 7});  // the 301st scrolls; its x is ignored
  EXPECT_EQ(container->numberOfTranslationElements(), 300);
  EXPECT_EQ(p[0], (Point{0, 7}));
  EXPECT_EQ(p[1], (Point{298, 100}));  // x stays, y moved on from index 0
  EXPECT_EQ(p[299], (Point{0, 398}));  // the old last y is dropped
  container->addPointAsTranslationChangeform({1, 8});
  EXPECT_EQ(p[0], (Point{0, 8}));
  EXPECT_EQ(p[1], (Point{298, 7}));
  EXPECT_EQ(p[2], (Point{297, 100}));
}

// A segment is an index pair (i, i - 1), listed from the last point backwards, and exists where x
// at i is smaller than x at i - 1. In the wrap case x goes 1, 0, 299, 298: the step from 0 to 299
// rises, so no line crosses the whole view.
TEST_F(ECGTraceTest, CurveJoinsOnlyWhereXFalls) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    std::vector<std::pair<int64_t, int64_t>> lines;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one point: moved to only", {{299, 5}}, {}},
      {"filling from the right", {{299, 1}, {298, 2}, {297, 3}}, {{2, 1}, {1, 0}}},
      {"scrolled: index 0 at x 0 is moved to", {{0, 1}, {298, 2}, {297, 3}}, {{2, 1}}},
      {"the column wraps", {{1, 1}, {0, 2}, {299, 3}, {298, 4}}, {{3, 2}, {1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KSECGTraceView::curveSegments(c.points.data(), static_cast<int64_t>(c.points.size())), c.lines);
  }
}

TEST_F(ECGTraceTest, GridLinesByViewSize) {
  // Picks the positions of the lines with one direction and one width: x for vertical lines, which
  // have equal x at both ends, and y for horizontal ones.
  auto positions = [](kit::Size size, bool vertical, double width) {
    std::vector<double> out;
    for (const auto& line : KSECGTraceView::gridLines(size)) {
      if (line.width != width || (line.from.x == line.to.x) != vertical) continue;
      out.push_back(vertical ? line.from.x : line.from.y);
    }
    return out;
  };
  const double major = KSECGTraceView::kMajorLineWidth, minor = KSECGTraceView::kMinorLineWidth;
  // The screen's trace: 301 wide, 122 high.
  EXPECT_EQ(positions({301, 122}, false, major), (std::vector<double>{1, 31, 61, 91, 121}));
  // Major lines are 30 apart. A vertical one must lie strictly inside the width, so 301 is missing
  // here; a horizontal one may lie exactly on the height, as the flat views below show.
  EXPECT_EQ(positions({301, 122}, true, major), (std::vector<double>{31, 61, 91, 121, 151, 181, 211, 241, 271}));
  auto minors = positions({301, 122}, true, minor);
  // Minor lines run from 7 in steps of 6: (295 - 7) / 6 + 1 = 49. The next would be 301, the width
  // itself.
  ASSERT_EQ(minors.size(), 49u);
  EXPECT_EQ(minors.front(), 7);
  EXPECT_EQ(minors[1], 13);
  EXPECT_EQ(minors.back(), 295);
  // Every major position also has a minor line.
  const std::set<double> minorSet(minors.begin(), minors.end());
  for (double x : positions({301, 122}, true, major)) EXPECT_TRUE(minorSet.count(x)) << x;
  EXPECT_EQ(positions({301, 122}, false, minor).back(), 121);
  // Lines run from 1 to the far edge.
  for (const auto& line : KSECGTraceView::gridLines({301, 122})) {
    const bool vertical = line.from.x == line.to.x;
    EXPECT_EQ(vertical ? line.from.y : line.from.x, 1);
    EXPECT_EQ(vertical ? line.to.y : line.to.x, vertical ? 122 : 301);
  }
  // Narrow and flat views.
  EXPECT_TRUE(positions({31, 122}, true, major).empty());
  EXPECT_EQ(positions({32, 122}, true, major), std::vector<double>{31});
  EXPECT_TRUE(positions({7, 122}, true, minor).empty());
  EXPECT_EQ(positions({8, 122}, true, minor), std::vector<double>{7});
  EXPECT_TRUE(positions({301, 0.5}, false, major).empty());
  EXPECT_EQ(positions({301, 1}, false, major), std::vector<double>{1});
  EXPECT_TRUE(positions({301, 6.9}, false, minor).empty());
  EXPECT_EQ(positions({301, 7}, false, minor), std::vector<double>{7});
}

TEST_F(ECGTraceTest, ACountOfZeroDrawsTheGridAlone) {
  auto view = KSECGTraceView::initWithFrame({0, 0, 122, 122});
  view->setBackgroundColor(kit::Color::whiteColor());
  Point points[2] = {{100, 10}, {90, 110}};
  // The view keeps the caller's pointer and makes no copy, so the array must live as long as the
  // view may draw from it.
  view->fireDrawingWithPoints(points, 0);
  EXPECT_EQ(view->points(), points);
  auto image = kit::snapshotView(*view, 1);
  // No green anywhere; red grid at x 31.
  bool green = false;
  for (int y = 0; y < 122; ++y)
    for (int x = 0; x < 122; ++x) {
      auto c = image->pixelAt(x, y);
      // The white background has plenty of green as well; it is the low red that marks a pixel of
      // the curve.
      if (c.green() > 0.8 && c.red() < 0.4) green = true;
    }
  EXPECT_FALSE(green);
  // Raising the count is enough to draw the points already handed over. Their x falls from 100 to
  // 90, so they are joined.
  view->setCurrentPointsCount(2);
  image = kit::snapshotView(*view, 1);
  // (95, 60) is the midpoint between (100, 10) and (90, 110). The limits are looser than above,
  // since the edges of a slanted line blend with the background.
  auto mid = image->pixelAt(95, 60);
  EXPECT_GT(mid.green(), 0.6);
  EXPECT_LT(mid.red(), 0.6);
}

}  // namespace
