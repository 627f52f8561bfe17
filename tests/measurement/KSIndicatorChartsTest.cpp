#include <gtest/gtest.h>

#include <cfloat>

#include "kit/views/animation.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "measurement/BloodPressureIndicateView.h"
#include "ui/golden.h"

namespace {

class KSIndicatorChartsTest : public kstest::KitTest {
 protected:
  // The chart alone, as a picture.
  static void expectGolden(const kit::ViewPtr& chart, const std::string& name) {
    EXPECT_TRUE(kstest::matchesGolden(*kit::snapshotView(*chart), "tests/measurement/golden/" + name + ".png"));
  }
};

// --- Blood-pressure grade chart ---------------------------------------------

TEST_F(KSIndicatorChartsTest, GradeChartPlacesTheClampedReadingOnItsScale) {
  auto chart = BloodPressureIndicateView::initWithFrame({8, 0, 304, 250});
  // The board: the bounds inset by 25 and moved 5 right.
  const kit::Rect board = chart->mainBoardView()->frame();
  EXPECT_EQ(board, (kit::Rect{30, 25, 254, 200}));
  auto dot = chart->valueLabel();

  // (0, 0) first: the stored value already, so no dot.
  chart->setBloodPressureValue({0, 0});
  EXPECT_EQ(dot->superview(), nullptr);

  struct Case {
    kit::Point reading, stored, centre;
  };
  const double sx = board.width() / 130, sy = board.height() / 80;
  const Case cases[] = {
      {{-1, -1}, {60, 40}, {board.minX(), board.maxY()}},
      {{200, 130}, {190, 120}, {board.maxX(), board.minY()}},
      {{150, 85}, {150, 85}, {30 + 90 * sx, 25 + 35 * sy}},
      {{185, 70}, {185, 70}, {30 + 125 * sx, 25 + 50 * sy}},
      {{120, 80}, {120, 80}, {30 + 60 * sx, 25 + 40 * sy}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reading.x) + "/" + std::to_string(c.reading.y));
    chart->setBloodPressureValue(c.reading);
    EXPECT_EQ(chart->bloodPressureValue(), c.stored);
    ASSERT_EQ(dot->superview(), chart);
    EXPECT_NEAR(dot->center().x, c.centre.x, 1e-9);
    EXPECT_NEAR(dot->center().y, c.centre.y, 1e-9);
  }
  // Both isolated-systolic readings lie in its area: systolic 140 and up,
  // diastolic below 90, up to the board's right edge.
  const double left = chart->xCoordinatelabels()[2]->center().x, top = chart->yCoordinatelabels()[2]->center().y;
  for (kit::Point p : {kit::Point{150, 85}, kit::Point{185, 70}}) {
    kit::Point at = chart->convertToTrulyDrawPointWithBloodValue(p);
    EXPECT_TRUE(at.x > left && at.x < board.maxX() && at.y > top && at.y < board.maxY());
  }

  // The same out-of-range reading twice is placed again, its pulse restarted.
  chart->setBloodPressureValue({250, 30});
  auto first = dot->layer()->animationForKey(BloodPressureIndicateView::kPulseScaleKey);
  chart->setBloodPressureValue({250, 30});
  auto second = dot->layer()->animationForKey(BloodPressureIndicateView::kPulseScaleKey);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(dot->center(), (kit::Point{board.maxX(), board.maxY()}));
  // The stored value again does nothing.
  chart->setBloodPressureValue({190, 40});
  EXPECT_EQ(dot->layer()->animationForKey(BloodPressureIndicateView::kPulseScaleKey), second);

  // The pulse: scale 0.3 to 1.6 in 0.5 s, eased out, reversed, endless.
  auto pulse = std::dynamic_pointer_cast<kit::BasicAnimation>(second);
  ASSERT_TRUE(pulse);
  EXPECT_EQ(pulse->property(), kit::AnimatableProperty::Scale);
  EXPECT_EQ(pulse->fromValue(), kit::animValue(0.3));
  EXPECT_EQ(pulse->toValue(), kit::animValue(1.6));
  EXPECT_EQ(pulse->duration(), 0.5);
  EXPECT_EQ(pulse->curve(), kit::AnimationCurve::EaseOut);
  EXPECT_TRUE(pulse->autoreverses());
  EXPECT_EQ(pulse->repeatCount(), FLT_MAX);
  fastForwardBy(60);
  EXPECT_TRUE(pulse->isRunning());
}

TEST_F(KSIndicatorChartsTest, GradeChartScaleLabelsSitOnTheirMarks) {
  auto chart = BloodPressureIndicateView::initWithFrame({8, 0, 304, 250});
  const kit::Rect board = chart->mainBoardView()->frame();
  const auto& xs = chart->xDirectionCoordinates();
  const auto& ys = chart->yDirectionCoordinates();
  ASSERT_EQ(chart->xCoordinatelabels().size(), 5u);
  ASSERT_EQ(chart->yCoordinatelabels().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const auto& x = chart->xCoordinatelabels()[i];
    EXPECT_EQ(x->text(), std::to_string(xs[i]));
    EXPECT_NEAR(x->center().x, chart->convertToTrulyDrawPointWithBloodValue({double(xs[i]), 40}).x, 1e-9);
    EXPECT_EQ(x->frame().y(), board.maxY() + 3);
    const auto& y = chart->yCoordinatelabels()[i];
    EXPECT_EQ(y->text(), std::to_string(ys[i]));
    EXPECT_NEAR(y->center().y, chart->convertToTrulyDrawPointWithBloodValue({60, double(ys[i])}).y, 1e-9);
    EXPECT_EQ(y->frame().maxX(), board.minX() - 3);
  }
}

TEST_F(KSIndicatorChartsTest, GradeChartPictures) {
  auto chart = BloodPressureIndicateView::initWithFrame({8, 0, 304, 250});
  const kit::Point readings[] = {{-1, -1}, {128, 84}, {165, 72}};
  const char* names[] = {"grade_chart_reset", "grade_chart_high_normal", "grade_chart_isolated_systolic"};
  for (size_t i = 0; i < 3; ++i) {
    chart->setBloodPressureValue(readings[i]);
    fastForwardBy(0.5);  // the dot at its largest
    expectGolden(chart, names[i]);
  }
}

}  // namespace
