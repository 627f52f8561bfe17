// links: ui
// Drawing the history chart with a year of daily values: clearing, building
// every line, dot and tap target, and rendering the plot once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/clock.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "ui/BrokenLineChart.h"

namespace {

// Puts the chart in a window and gives it two lines with one value per day. The labels and both
// value lists are filled in the same loop, so their lengths always agree.
struct ChartFixture {
  std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();
  std::shared_ptr<BrokenLineChart> chart = BrokenLineChart::initWithFrame({0, 0, 320, 250});

  explicit ChartFixture(int days) {
    window->addSubview(chart);
    chart->setCoordinateYAxis({"300", "250", "200", "150", "100", "50", "0"});
    std::vector<std::string> texts;
    std::vector<kit::Value> systolic, diastolic;
    for (int i = 0; i < days; ++i) {
      // Label text only, not a running calendar: days stop at 28 so that each exists in any month,
      // and labels can repeat. Index 0 and index 28 both give 2015-1-1, and index 364 gives
      // 2015-12-1.
      texts.push_back("2015-" + std::to_string(1 + i / 31 % 12) + "-" + std::to_string(1 + i % 28));
      // The values stay within 105 to 135 here and 70 to 90 below, inside the axis from 0 to 300.
      systolic.push_back(120 + 15 * std::sin(i * 0.2));
      diastolic.push_back(80 + 10 * std::cos(i * 0.3));
    }
    chart->setLinesAttribute({{kit::Color::redColor(), 1, systolic, 8}, {kit::Color::blueColor(), 1, diastolic, 8}});
    chart->setCoordinateXAxis(texts);
  }
};

void BM_DrawChartOf365Points(benchmark::State& state) {
  // Set before the chart exists, so that it is built and drawn under the virtual clock.
  kit::Clock::setCurrent(std::make_shared<kit::VirtualClock>(1425780000.0));
  ChartFixture f(365);
  for (auto _ : state) {
    f.chart->startDrawShouldScrollToLastest(true);
    benchmark::DoNotOptimize(f.chart->newestButton());
  }
  // The run loop and the current clock are global, so both are put back for the next benchmark.
  kit::RunLoop::main().reset();
  kit::Clock::setCurrent(nullptr);
}
BENCHMARK(BM_DrawChartOf365Points)->Unit(benchmark::kMillisecond);

void BM_DrawAndRenderVisiblePlot(benchmark::State& state) {
  kit::Clock::setCurrent(std::make_shared<kit::VirtualClock>(1425780000.0));
  ChartFixture f(365);
  for (auto _ : state) {
    f.chart->startDrawShouldScrollToLastest(true);
    // Takes the picture of the chart itself, not of the window, after each redraw.
    benchmark::DoNotOptimize(kit::snapshotView(*f.chart));
  }
  kit::RunLoop::main().reset();
  kit::Clock::setCurrent(nullptr);
}
BENCHMARK(BM_DrawAndRenderVisiblePlot)->Unit(benchmark::kMillisecond);

}  // namespace
