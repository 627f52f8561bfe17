/*
 * Drives a line chart through a real key window and checks where its parts stand, how values map
 * to points, how taps are reported and what survives a redraw. A test usually calls makeChart,
 * then draw, which hands over the series and the days before it starts the drawing. Time is moved
 * by hand with fastForwardBy, because the newest point selects itself only once the line animation
 * has run out. Taps go in through the window and come back through the chart's callback into
 * reports, where the tests read them.
 */
#include "ui/BrokenLineChart.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/desktop_keys.h"
#include "ui/golden.h"

namespace {

using kit::Point;
using kit::Rect;
using kit::Value;

class BrokenLineChartTest : public kstest::KitTest {
 protected:
  // The chart goes first, then its window, and both go before the base class resets the shared
  // state. The chart's callback also holds a pointer to this fixture, so the chart must not live
  // on past it.
  void TearDown() override {
    chart.reset();
    window.reset();
    KitTest::TearDown();
  }

  // A chart as the review screens make it: 320 wide, y ticks set once.
  void makeChart(double height = 250) {
    // Tests that loop over cases call this once per case, which replaces both window and chart.
    // The reports vector is not cleared here, so a test that counts reports across charts has to
    // clear it itself.
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
    chart = BrokenLineChart::initWithFrame({0, 0, 320, height});
    window->addSubview(chart);
    chart->setCoordinateYAxis({"300", "250", "200", "150", "100", "50", "0"});
    // The callback gives one value per series, in series order, and the position of the day
    // counted from the oldest, which is 0.
    chart->setDidTappedOnPoint(
        [this](const std::vector<Value>& values, long index) { reports.emplace_back(values, index); });
  }
  // Dates run oldest first. The padding keeps two digits: i = 8 gives "2015-03-09" and i = 9 gives
  // "2015-03-10". The month never rolls over, so n should stay at 31 or below.
  static std::vector<std::string> days(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("2015-03-" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1));
    return out;
  }
  static BrokenLineAttribute line(std::vector<Value> points, kit::Color color = kit::Color::redColor()) {
    return {color, 1, std::move(points), 8};
  }
  // Draws one or more series over `n` days.
  void draw(std::vector<BrokenLineAttribute> lines, int n, bool scrollToNewest = true) {
    // Series and days must both be in place before the start call, since the drawing depends on
    // their counts agreeing. Passing an n that differs from a series' length is how the invalid
    // cases are made.
    chart->setLinesAttribute(std::move(lines));
    chart->setCoordinateXAxis(days(n));
    chart->startDrawShouldScrollToLastest(scrollToNewest);
  }
  // The result has one entry per sublayer of that name, in back-to-front order. An entry is null
  // if the sublayer is not a ShapeLayer, so the size alone does not prove the type.
  std::vector<std::shared_ptr<kit::ShapeLayer>> layersNamed(const char* name) const {
    std::vector<std::shared_ptr<kit::ShapeLayer>> out;
    for (auto& l : chart->graphicDrawView()->layer()->sublayers())
      if (l->name() == name) out.push_back(std::dynamic_pointer_cast<kit::ShapeLayer>(l));
    return out;
  }
  std::vector<BrokenLineCalloutButton> buttons() const { return chart->calloutView()->buttons(); }
  // Position counts from the oldest day while the labels are held newest first, hence the
  // reversal: with 3 labels, position 0 reads labels[2]. The position must be below the label
  // count, or the unsigned subtraction wraps round. The centre is converted from the label's
  // parent to the plot, so it can be compared with point coordinates.
  double labelCentreX(long position) const {
    auto& labels = chart->xAxisLabels();
    auto label = labels[labels.size() - 1 - static_cast<size_t>(position)];
    return label->superview()->convertPointToView(label->center(), chart->graphicDrawView().get()).x;
  }

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<BrokenLineChart> chart;
  std::vector<std::pair<std::vector<Value>, long>> reports;
};

TEST_F(BrokenLineChartTest, PartsStandWhereTheLayoutPutsThem) {
  makeChart();
  EXPECT_EQ(chart->bottomBar()->frame(), Rect(0, 200, 320, 50));
  EXPECT_EQ(chart->yCoordinateAxisView()->frame(), Rect(0, 0, 50, 200));
  EXPECT_EQ(chart->loadMoreView()->frame(), Rect(0, 200, 50, 50));
  chart->setCoordinateXAxis(days(3));
  // The 320 points of width split into 50 for the y axis and 270 for the plot. The scroll view
  // runs the full 250 down, so it also covers the strip where the x labels stand.
  EXPECT_EQ(chart->contentScrollView()->frame(), Rect(50, 0, 270, 250));
  // Back to front: bar, grid lines, y axis, load-more square, scroll view.
  auto& subs = chart->subviews();
  EXPECT_EQ(subs.front(), chart->bottomBar());
  // One bar, seven grid lines for the seven y ticks, and three views on top. The y axis is
  // therefore at index 1 + 7 = 8, and another tick would shift the indexes below.
  EXPECT_EQ(subs.size(), 1u + 7u + 3u);
  EXPECT_EQ(subs[8], chart->yCoordinateAxisView());
  EXPECT_EQ(subs[9], chart->loadMoreView());
  EXPECT_EQ(subs[10], chart->contentScrollView());
  // The tick's y value is the top edge of its grid line, not the middle of its 2-point thickness.
  EXPECT_EQ(subs[1]->frame(), Rect(50, chart->yAxisValues()[0], 270, 2));
}

// A label is 54 wide, a fifth of 270. Below five the spare width is shared out as equal gaps:
// three labels leave 270 - 162 = 108, or 27 for each of four gaps, so the first centre is 27 + 27
// = 54 and the next is 81 further on. From five the gaps are gone, and seven labels need 7 * 54 =
// 378, which scrolls.
TEST_F(BrokenLineChartTest, XLabelsSpreadBelowFiveAndScrollFromFive) {
  struct Case {
    int labels;
    double plotWidth;
    std::vector<double> centres;
  } cases[] = {
      {3, 270, {54, 135, 216}},
      {1, 270, {135}},
      {5, 270, {27, 81, 135, 189, 243}},
      {7, 378, {27, 81, 135, 189, 243, 297, 351}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.labels);
    makeChart();
    chart->setCoordinateXAxis(days(c.labels));
    EXPECT_EQ(chart->graphicDrawView()->frame().width(), c.plotWidth);
    EXPECT_EQ(chart->contentScrollView()->contentSize(), (kit::Size{c.plotWidth, 250}));
    EXPECT_EQ(chart->xCoordinateAxisView()->frame(), Rect(0, 200, std::max(270.0, 54.0 * c.labels), 50));
    ASSERT_EQ(chart->xAxisLabels().size(), static_cast<size_t>(c.labels));
    for (int i = 0; i < c.labels; ++i) EXPECT_NEAR(labelCentreX(i), c.centres[static_cast<size_t>(i)], 1e-9);
    EXPECT_EQ(chart->xAxisLabels().back()->text(), "03-01");  // held newest first
  }
}

TEST_F(BrokenLineChartTest, DrawingSevenDaysScrollsToTheNewestAndGrowsFromThere) {
  struct Case {
    bool scroll;
    // Seven days are 378 wide in a 270 window, so the newest end sits at offset 378 - 270 = 108.
    // The stroke then starts at 108 / 378 = 0.2857 of its length, the part already off to the
    // left, and the growth is seen from the left edge of the visible part. Without the scroll it
    // starts at 0.
    double offset, from;
  } cases[] = {{true, 108, 1 - 270.0 / 378}, {false, 0, 0}};
  for (const auto& c : cases) {
    makeChart();
    draw({line({10, 20, 30, 40, 50, 60, 70})}, 7, c.scroll);
    EXPECT_EQ(chart->contentScrollView()->contentOffset().x, c.offset);
    auto lines = layersNamed(kBrokenLineLayerName);
    ASSERT_EQ(lines.size(), 1u);
    auto grow = lines[0]->animationForKey("strokeEnd");
    ASSERT_TRUE(grow);
    EXPECT_NEAR((*grow->fromValue())[0], c.from, 1e-9);
    EXPECT_NEAR(c.from, c.scroll ? 0.2857 : 0, 1e-4);
  }
}

TEST_F(BrokenLineChartTest, YTicksAndTheValueMapping) {
  makeChart(250);
  const auto& ys = chart->yAxisValues();
  ASSERT_EQ(ys.size(), 7u);
  // Seven ticks share 195 points. The first lies three quarters of a step down, 0.75 * 27.857 =
  // 20.89, and the last six steps below it, 20.89 + 167.14 = 188.04.
  double step = 195.0 / 7;
  EXPECT_NEAR(step, 27.857, 1e-3);
  EXPECT_NEAR(ys.front(), 20.89, 0.01);
  EXPECT_NEAR(ys.back(), 188.04, 0.01);
  chart->setCoordinateXAxis(days(3));
  // Numbers and numeric strings may be mixed in one series. The value 150 is halfway between the
  // end ticks 300 and 0, so its y is the mean of 20.89 and 188.04, which is 104.46.
  std::vector<Value> points = {150, "300", 0, 400};
  EXPECT_NEAR(chart->fetchCoordinateInGrapicViewWithOrignalPointsArray(points, 0).y, 104.46, 0.01);
  EXPECT_NEAR(chart->fetchCoordinateInGrapicViewWithOrignalPointsArray(points, 1).y, ys.front(), 1e-9);
  EXPECT_NEAR(chart->fetchCoordinateInGrapicViewWithOrignalPointsArray(points, 2).y, ys.back(), 1e-9);
  EXPECT_EQ(chart->fetchCoordinateInGrapicViewWithOrignalPointsArray(points, 1).x, 135);
}

TEST_F(BrokenLineChartTest, LabelsAndTheLoadMoreYear) {
  makeChart();
  EXPECT_EQ(chart->loadMoreText(),
            "<font size=19 color='#F0AB4F'> </font>\n<font size=12 color='#FFFFFF'>加载更多</font>");
  // The label drops the year and its dash but keeps a time of day if there is one. The year moves
  // to the load-more text, which holds a single space there until days are set.
  chart->setCoordinateXAxis({"2015-01-05 08:00", "2015-03-12"});
  EXPECT_EQ(chart->xAxisLabels()[0]->text(), "03-12");
  EXPECT_EQ(chart->xAxisLabels()[1]->text(), "01-05 08:00");
  EXPECT_EQ(chart->loadMoreText(),
            "<font size=19 color='#F0AB4F'>2015</font>\n<font size=12 color='#FFFFFF'>加载更多</font>");

  // The same texts again change nothing.
  auto xAxis = chart->xCoordinateAxisView();
  auto yAxis = chart->yCoordinateAxisView();
  chart->setCoordinateXAxis({"2015-01-05 08:00", "2015-03-12"});
  chart->setCoordinateYAxis({"300", "250", "200", "150", "100", "50", "0"});
  // Comparing the pointers shows that the axis views are the same objects, not equal ones built
  // again.
  EXPECT_EQ(chart->xCoordinateAxisView(), xAxis);
  EXPECT_EQ(chart->yCoordinateAxisView(), yAxis);

  // No x texts: no labels, an empty year, and nothing drawn.
  chart->setLinesAttribute({line({1, 2})});
  chart->setCoordinateXAxis({});
  EXPECT_TRUE(chart->xAxisLabels().empty());
  EXPECT_EQ(chart->loadMoreText(),
            "<font size=19 color='#F0AB4F'></font>\n<font size=12 color='#FFFFFF'>加载更多</font>");
  chart->startDrawShouldScrollToLastest(true);
  EXPECT_TRUE(buttons().empty());
  EXPECT_TRUE(layersNamed(kBrokenLineLayerName).empty());

  int loads = 0;
  // This is the centre of the load-more square. The first tap comes before a block is set and must
  // pass without effect, so the count ends at 1 and not 2.
  window->tapAt({25, 225});
  chart->setLoadMoreBlock([&] { ++loads; });
  window->tapAt({25, 225});
  EXPECT_EQ(loads, 1);
}

TEST_F(BrokenLineChartTest, TappingAPointReportsEverySeriesOnceAndTheNewestSelectsItself) {
  makeChart();
  draw({line({120, 130, 125}), line({"80", "85", "82"}, kit::Color::blueColor())}, 3);
  EXPECT_EQ(layersNamed(kBrokenLineLayerName).size(), 2u);
  EXPECT_EQ(layersNamed(kDotLineLayerName).size(), 2u);
  EXPECT_EQ(buttons().size(), 6u);
  // Button tags count from the newest day, while reported positions count from the oldest. With
  // three days, tag 0 is reported as 3 - 1 - 0 = 2. The newest button belongs to the last series,
  // which is why its centre is compared with the value "82".
  EXPECT_EQ(chart->newestButton()->tag, 0);
  EXPECT_EQ(chart->newestButton()->center(),
            chart->fetchCoordinateInGrapicViewWithOrignalPointsArray({"80", "85", "82"}, 2));
  // The indicator lies beneath the lines.
  EXPECT_EQ(chart->graphicDrawView()->layer()->sublayers().front(), chart->indicatorLineLayer());

  // The line animation ends and the newest point is chosen.
  fastForwardBy(0.6);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, 2);
  // The report hands back the values as they were given, a number from one series and a string
  // from the other.
  EXPECT_EQ(reports[0].first, (std::vector<Value>{125, "82"}));
  EXPECT_EQ(chart->lastButtonIndex(), 0);

  // A tap on the oldest point of the second series.
  Point oldest = chart->fetchCoordinateInGrapicViewWithOrignalPointsArray({120, 130, 125}, 0);
  Point at = chart->graphicDrawView()->convertPointToWindow(oldest);
  window->tapAt(at);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].second, 0);
  EXPECT_EQ(reports[1].first, (std::vector<Value>{120, "80"}));
  // The indicator is a vertical line of no width at the day's x of 54, and it ends at 22 + 178 =
  // 200, the top of the bottom bar.
  EXPECT_EQ(chart->indicatorLineLayer()->path()->bounds(), Rect(54, 22, 0, 178));
  window->tapAt(at);
  EXPECT_EQ(reports.size(), 2u);  // the same position again: nothing

  // Drawing again clears and keeps one set of layers and buttons.
  chart->startDrawShouldScrollToLastest(true);
  EXPECT_EQ(chart->lastButtonIndex(), -1);
  EXPECT_EQ(layersNamed(kBrokenLineLayerName).size(), 2u);
  EXPECT_EQ(buttons().size(), 6u);
  // A drawing replaced before its lines finish selects nothing for it.
  chart->cleanUpPaintBoard();
  fastForwardBy(1);
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_TRUE(buttons().empty());
  EXPECT_FALSE(chart->indicatorLineLayer()->superlayer());
}

TEST_F(BrokenLineChartTest, EachPointTakesTapsInTheSquareOfFortyAroundIt) {
  makeChart();
  draw({line({120, 130, 125})}, 3);
  fastForwardBy(1);
  // The newest point has already chosen itself by now, so its report is dropped before the taps
  // are counted.
  reports.clear();
  const Point middle = chart->graphicDrawView()->convertPointToWindow(
      chart->fetchCoordinateInGrapicViewWithOrignalPointsArray({120, 130, 125}, 1));
  window->tapAt({middle.x + 25, middle.y});  // beside the square: nothing
  EXPECT_TRUE(reports.empty());
  // The square reaches 20 to each side. This corner is about 26.9 from the centre, so a round
  // target of radius 20 would miss it. The neighbouring days are 81 away and do not interfere.
  window->tapAt({middle.x + 19, middle.y - 19});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, 1);
  EXPECT_EQ(chart->lastButtonIndex(), 1);
}

TEST_F(BrokenLineChartTest, InvalidDataDrawsNothing) {
  // Drawing needs as many values in every series as there are days, here three, and two end ticks
  // that differ. Equal ends, or one tick serving as both, leave a value range of zero that no
  // point can be mapped over.
  struct Case {
    const char* name;
    std::vector<std::string> yTicks;
    std::vector<BrokenLineAttribute> lines;
  } cases[] = {
      {"first line short", {"300", "0"}, {line({1, 2})}},
      {"second line short", {"300", "0"}, {line({1, 2, 3}), line({1})}},
      {"first line long", {"300", "0"}, {line({1, 2, 3, 4})}},
      {"equal end ticks", {"100", "100"}, {line({1, 2, 3})}},
      {"one tick", {"100"}, {line({1, 2, 3})}},
      {"no lines", {"300", "0"}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeChart();
    chart->setCoordinateYAxis(c.yTicks);
    draw(c.lines, 3);
    EXPECT_TRUE(buttons().empty());
    EXPECT_TRUE(layersNamed(kBrokenLineLayerName).empty());
    fastForwardBy(1);
    EXPECT_TRUE(reports.empty());
    // The rejected chart must still render.
    window->renderImage();
  }
}

TEST_F(BrokenLineChartTest, SeriesReplacedAfterDrawingAreNotReadPastTheirEnd) {
  makeChart();
  draw({line({120, 130, 125})}, 3);
  Point oldest = chart->graphicDrawView()->convertPointToWindow(
      chart->fetchCoordinateInGrapicViewWithOrignalPointsArray({120, 130, 125}, 0));
  // Setting series does not redraw, so the three days' buttons stay while the data shrinks to one
  // value and then to none. The tap and the later automatic choice must both cope with that and
  // report nothing.
  chart->setLinesAttribute({line({1})});
  window->tapAt(oldest);
  chart->setLinesAttribute({});
  fastForwardBy(1);
  EXPECT_TRUE(reports.empty());
  // Selection still moves: the newest point is chosen when the lines end.
  EXPECT_EQ(chart->lastButtonIndex(), 0);
}

}  // namespace

namespace {

TEST_F(BrokenLineChartTest, TwoLinesRenderWithTheirDotsGridAndTheNewestSelected) {
  makeChart();
  std::vector<Value> systolic{118, 126, 131, 122, 140, 135, 128}, diastolic{78, 82, 88, 80, 95, 90, 84};
  draw({line(systolic, kit::Color::rgba(240 / 255.0, 171 / 255.0, 79 / 255.0, 1)),
        line(diastolic, kit::Color::rgba(36 / 255.0, 173 / 255.0, 91 / 255.0, 1))},
       7);
  // The picture is taken after the animation, so it does not depend on how far a line has grown.
  // The single report checked next confirms that the selection has happened before the images are
  // compared.
  fastForwardBy(2);  // the lines finish and the newest point selects itself
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(kstest::matchesGolden(*kit::snapshotView(*chart), "tests/ui/golden/line_chart_two_lines.png", {16, 40}));
}

// At a desktop keyboard, with the pointer over the plot: the arrow keys,
// Home, End, Page Up/Down and the plain wheel move it along its days, as
// they move a list.
TEST_F(BrokenLineChartTest, KeysAndThePlainWheelOverThePlotMoveIt) {
  kstest::DesktopKeys keys;
  makeChart();
  std::vector<Value> values;
  // Thirty days at 54 each make a plot of 1620, far wider than the 270 shown. The room to scroll
  // is asserted below so that no single step is cut short by an end.
  for (int i = 0; i < 30; ++i) values.emplace_back(100 + i);
  draw({line(values)}, 30, false);
  auto plot = chart->contentScrollView();
  const double oldest = plot->minimumContentOffset().x, newest = plot->maximumContentOffset().x;
  ASSERT_GT(newest - oldest, 400);
  plot->setContentOffset({oldest, 0});
  // The pointer has to be over the plot, which starts at x = 50, for the keys to go to it.
  keys.pointTo({200, 100});
  auto at = [&] { return plot->contentOffset().x - oldest; };
  keys.key(SDLK_RIGHT);
  EXPECT_EQ(at(), 40);
  keys.key(SDLK_END);
  EXPECT_EQ(plot->contentOffset().x, newest);
  keys.key(SDLK_LEFT);
  EXPECT_EQ(plot->contentOffset().x, newest - 40);
  keys.key(SDLK_HOME);
  EXPECT_EQ(at(), 0);
  keys.key(SDLK_PAGEDOWN);
  // A page is the visible width less one 40-point step, 270 - 40 = 230, so some days stay in view.
  EXPECT_EQ(at(), plot->bounds().width() - 40);
  keys.key(SDLK_PAGEUP);
  EXPECT_EQ(at(), 0);
  // A vertical wheel turn is carried over to the horizontal axis, and the y offset must stay at 0.
  keys.wheel({200, 100}, 0, -1);  // towards the member: on to newer days
  EXPECT_EQ(at(), 40);
  EXPECT_EQ(plot->contentOffset().y, 0);
}

}  // namespace
