/*
 * Checks where the measurement charts put their markers, labels and band names, and compares whole
 * charts with stored pictures. The blood pressure, temperature and BMI charts share a pattern: a
 * value equal to the stored one does nothing, while another is clamped, stored and used to place
 * the marker, which joins the chart only then. The comparison is made before clamping, so a value
 * out of range differs from what is stored and is placed again each time. The glucose chart
 * instead picks a row by measuring period and lets a high reading stand a little past its board.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "kit/views/animation.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "measurement/BMIIndicatorView.h"
#include "measurement/BloodGlucoseIndicatorView.h"
#include "measurement/BloodOxygenIndicatorView.h"
#include "measurement/BloodPressureIndicateView.h"
#include "measurement/TemperatureIndicatorView.h"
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
  // Points per unit: systolic 60 to 190 spans the width, 254 / 130 = 1.95, and diastolic 40 to 120
  // the height, 200 / 80 = 2.5. For 150/85 the dot is 90 units from the left, at about x 205.8,
  // and 35 units below the top, at y 112.5, as y grows downwards.
  const double sx = board.width() / 130, sy = board.height() / 80;
  const Case cases[] = {
      {{-1, -1}, {60, 40}, {board.minX(), board.maxY()}},   {{200, 130}, {190, 120}, {board.maxX(), board.minY()}},
      {{150, 85}, {150, 85}, {30 + 90 * sx, 25 + 35 * sy}}, {{185, 70}, {185, 70}, {30 + 125 * sx, 25 + 50 * sy}},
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
  // The third labels mark 140 and 90. A lower diastolic value has the larger y, so being under 90
  // on the scale means at.y > top.
  for (kit::Point p : {kit::Point{150, 85}, kit::Point{185, 70}}) {
    kit::Point at = chart->convertToTrulyDrawPointWithBloodValue(p);
    EXPECT_TRUE(at.x > left && at.x < board.maxX() && at.y > top && at.y < board.maxY());
  }

  // The same out-of-range reading twice is placed again, its pulse restarted.
  chart->setBloodPressureValue({250, 30});
  auto first = dot->layer()->animationForKey(BloodPressureIndicateView::kPulseScaleKey);
  // The stored reading is the clamped (190, 40), so 250/30 never equals it and goes through the
  // whole placement again.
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
  // One pulse there and back takes 1 s, so a minute is about 60 of them; a small fixed repeat
  // count would have run out.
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
    // The labels are compared with the same conversion that places the dot, so the two cannot
    // drift apart unnoticed. The 40 here and the 60 below only fill the other axis and do not bear
    // on the result.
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
    // Each new reading restarts the pulse, so half a second later every picture catches it at the
    // same moment.
    fastForwardBy(0.5);  // the dot at its largest
    expectGolden(chart, names[i]);
  }
}

// --- Temperature band chart --------------------------------------------------

TEST_F(KSIndicatorChartsTest, TemperatureMarkerPointsAtTheClampedValue) {
  auto chart = TemperatureIndicatorView::initWithFrame({0, 0, 320, 140});
  const kit::Rect bar = chart->drawRect();
  EXPECT_EQ(bar, (kit::Rect{10, 35, 300, 65}));
  auto marker = chart->indicatorButton();
  const kit::Size size = marker->frame().size;
  // Where the marker's reference x (its right edge less 5) lies.
  auto pointedAt = [&] { return marker->frame().maxX() - 5; };

  chart->setTemperatureValue(0);  // the initial value: nothing shows
  EXPECT_EQ(marker->superview(), nullptr);

  struct Case {
    double value, stored, x;
  };
  // The bar covers 34 to 43 in 300 pt, 33.33 pt to the degree, so 36.5 lies 2.5 degrees in, at
  // 93.33. Values are clamped to 34 and 42, one degree short of the bar's end, so 42.5 and 45 both
  // point at 276.67.
  const Case cases[] = {
      {36.5, 36.5, 10 + 2.5 * 300 / 9}, {36.0, 36, 10 + 2 * 300 / 9.0}, {33, 34, 10},
      {42.5, 42, 10 + 8 * 300 / 9.0},   {45, 42, 10 + 8 * 300 / 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    chart->setTemperatureValue(c.value);
    EXPECT_EQ(chart->temperatureValue(), c.stored);
    ASSERT_EQ(marker->superview(), chart);
    EXPECT_NEAR(pointedAt(), c.x, 1e-6);
    EXPECT_EQ(marker->frame().y(), bar.maxY());
    EXPECT_EQ(marker->frame().size, size);
  }
  // 36.5 lies in "正常" (36 to 37), 42.5 in "超高热" (41 to 43).
  EXPECT_GT(chart->fetchTrulyXCoordinateValueWithTemperatureValue(36.5),
            chart->fetchTrulyXCoordinateValueWithTemperatureValue(36));
  // The same out-of-range value twice is placed again at the same place.
  marker->removeFromSuperview();
  // The marker was taken off by hand, so finding it again proves that 45, which differs from the
  // stored 42, was handled as new.
  chart->setTemperatureValue(45);
  EXPECT_EQ(marker->superview(), chart);
  EXPECT_NEAR(pointedAt(), 10 + 8 * 300 / 9.0, 1e-6);
}

// The band names stand apart: centred under their bands, the two-line name
// of the narrow 38–39 band moves right, off the name before it.
TEST_F(KSIndicatorChartsTest, TemperatureBandNamesKeepTheirDistance) {
  auto chart = TemperatureIndicatorView::initWithFrame({0, 0, 320, 140});
  const std::vector<kit::Rect> names = chart->bandNameFrames();
  ASSERT_EQ(names.size(), 6u);
  for (size_t i = 1; i < names.size(); ++i) EXPECT_GE(names[i].minX() - names[i - 1].maxX(), 6 - 1e-9) << i;
  // Index 3 is left out because it is the 38–39 name that is moved aside. A band's ends are its
  // own entry in xCoordinateValues and the next one, so six bands need seven entries.
  for (size_t i : {0u, 1u, 2u, 4u, 5u}) {
    const double x0 = chart->fetchTrulyXCoordinateValueWithTemperatureValue(chart->xCoordinateValues()[i].value);
    const double x1 = chart->fetchTrulyXCoordinateValueWithTemperatureValue(chart->xCoordinateValues()[i + 1].value);
    EXPECT_NEAR(names[i].midX(), (x0 + x1) / 2, 1e-9) << i;
  }
  EXPECT_EQ(names[3].minY(), chart->drawRect().maxY() + 10);
}

// --- BMI band chart ----------------------------------------------------------

TEST_F(KSIndicatorChartsTest, BMIScaleShrinksTowardsTheLeftEdgeOfA320PointView) {
  auto chart = BMIIndicatorView::initWithFrame({0, 0, 320, 170});
  EXPECT_EQ(chart->mainBoardView()->frame(), (kit::Rect{7.5, 0, 305, 170}));
  EXPECT_DOUBLE_EQ(chart->barTop(), 34);
  // The four points lie on one line of 10.37 pt to the BMI unit. 10, the lowest value the chart
  // stores, comes out left of zero: 6.375 - 5 * 10.37 = -45.475.
  const std::pair<double, double> scale[] = {{15, 6.375}, {40, 265.625}, {43, 296.735}, {10, -45.475}};
  for (auto [bmi, x] : scale) EXPECT_NEAR(chart->fetchTrulyXCoordinateWithBMIValue(bmi), x, 1e-3) << bmi;

  auto marker = chart->indicatorButton();
  const kit::Size size = marker->frame().size;
  chart->setBMIValue(0);
  EXPECT_EQ(marker->superview(), nullptr);
  struct Case {
    double value, stored;
  };
  for (Case c : {Case{22.0, 22.0}, Case{18.5, 18.5}, Case{45, 43}, Case{9, 10}}) {
    SCOPED_TRACE(c.value);
    chart->setBMIValue(c.value);
    EXPECT_EQ(chart->BMIValue(), c.stored);
    ASSERT_EQ(marker->superview(), chart);
    const double x = chart->fetchTrulyXCoordinateWithBMIValue(c.stored);
    // The marker is not centred on the value: its middle lies 0.425 of its width, less 4 pt, to
    // the left.
    EXPECT_NEAR(marker->center().x, x - 0.425 * size.width + 4, 1e-9);
    EXPECT_NEAR(marker->center().y, 34 + 65 + size.height, 1e-9);
  }
  // 45 is placed again: the stored value is the clamped one.
  marker->removeFromSuperview();
  chart->setBMIValue(45);
  EXPECT_EQ(marker->superview(), chart);
}

// --- Glucose range chart -----------------------------------------------------

TEST_F(KSIndicatorChartsTest, GlucoseMarkerLiesOnItsPeriodsRowAtTheValue) {
  auto chart = BloodGlucoseIndicatorView::initWithFrame({8, 0, 304, 220});
  const kit::Rect board = chart->mainBoardView()->frame();
  EXPECT_NEAR(board.x(), 37.8, 1e-9);
  EXPECT_EQ(board.y(), 8);
  EXPECT_EQ(board.size, (kit::Size{234, 140}));
  const double rowH = board.height() / 3;
  // Maps a glucose value to x, with 0 at the board's left edge and 12 at the right, 19.5 pt to the
  // unit.
  auto x = [&](double v) { return board.minX() + board.width() * v / 12; };
  auto marker = chart->indicatorButton();
  EXPECT_EQ(marker->superview(), nullptr);

  // The range (its lower and upper x) of a row's band holding a value.
  struct Case {
    const char* value;
    int period;  // 0 random (top), 1 two hours, 2 fasting (bottom)
    double low, high;
  };
  // The same value falls into different bands by period: 6.5 is in 6.1 to 7.0 when fasting but in
  // 3.9 to 7.8 after two hours. Each value lies well inside its band, so the strict comparisons
  // below need no tolerance.
  const Case cases[] = {
      {"5.6", 2, 3.9, 6.1},  {"6.5", 2, 6.1, 7.0}, {"6.5", 1, 3.9, 7.8},  {"9.0", 1, 7.8, 11.1},
      {"9.0", 0, 3.9, 11.1}, {"3.5", 1, 0, 3.9},   {"11.5", 0, 11.1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " in row " + std::to_string(c.period));
    // The period doubles as the row's index from the top: period 2 puts the marker's centre at y 8
    // + 46.67 * 2.5 + 12 = 136.67.
    chart->setGlucoseValueDict({{kGlucoseValueKey, c.value}, {kMeasureTimeKey, c.period}});
    ASSERT_EQ(marker->superview(), chart);
    EXPECT_EQ(chart->subviews().back(), marker);
    const double mx = marker->center().x;
    EXPECT_GT(mx, x(c.low));
    EXPECT_LT(mx, x(c.high));
    // 12 pt under its row's centre line, just under the band.
    EXPECT_NEAR(marker->center().y, board.minY() + rowH * (c.period + 0.5) + 12, 1e-9);
  }
  // 15.0 is placed at 12.4: W / 30 right of the board.
  chart->setGlucoseValueDict({{kGlucoseValueKey, "15.0"}, {kMeasureTimeKey, 0}});
  // The 0.4 past the scale's end is 234 * 0.4 / 12 = 7.8 pt, which is W / 30, so a high reading
  // stays in sight just right of the board.
  EXPECT_NEAR(marker->center().x, board.maxX() + board.width() / 30, 1e-4);
  // The reading already held does not move it.
  marker->setCenter({0, 0});
  chart->setGlucoseValueDict({{kGlucoseValueKey, "15.0"}, {kMeasureTimeKey, 0}});
  // Still at the origin, so the marker was not placed again. Setting 15.0 twice does nothing the
  // second time although it lies past the scale, unlike an out-of-range value in the other charts
  // with a marker.
  EXPECT_EQ(marker->center(), (kit::Point{0, 0}));
}

TEST_F(KSIndicatorChartsTest, BandChartPictures) {
  auto temperature = TemperatureIndicatorView::initWithFrame({0, 0, 320, 140});
  temperature->setTemperatureValue(36.5);
  expectGolden(temperature, "temperature_chart_normal");
  temperature->setTemperatureValue(39.4);
  expectGolden(temperature, "temperature_chart_high");

  auto bmi = BMIIndicatorView::initWithFrame({0, 0, 320, 170});
  bmi->setBMIValue(22);
  expectGolden(bmi, "bmi_chart_normal");
  bmi->setBMIValue(31.2);
  expectGolden(bmi, "bmi_chart_obese");

  auto glucose = BloodGlucoseIndicatorView::initWithFrame({8, 0, 304, 220});
  glucose->setGlucoseValueDict({{kGlucoseValueKey, "5.6"}, {kMeasureTimeKey, 2}});
  expectGolden(glucose, "glucose_chart_fasting");
  glucose->setGlucoseValueDict({{kGlucoseValueKey, "9.0"}, {kMeasureTimeKey, 1}});
  expectGolden(glucose, "glucose_chart_after_meal");

  // This chart is given no reading; its scale is drawn as it is built.
  expectGolden(std::make_shared<BloodOxygenIndicatorView>(kit::Rect{0, 0, 320, 130}), "oxygen_scale");
}

}  // namespace
