// links: measurement
// One frame of the measuring screens while something moves, on a clock
// advanced by a sixtieth of a second per frame: a check screen whose
// connection panel sweeps its ring while the start button's ring fills and
// turns, and the health-check home while its five bars spring out. Each
// frame runs the due animation steps and renders the whole window at scale
// 2. Target: under 2 ms a frame.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/paths.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "measurement/KSHealthCheckHomeViewController.h"
#include "measurement/KSMeasurementClasses.h"

namespace {

constexpr double kFrame = 1.0 / 60;

// A virtual clock and a data root of its own for the run, and the classes
// the screens' nibs name registered as the application does when it starts.
struct Stage {
  Stage() {
    KSMeasurementRegisterClasses();
    root = std::filesystem::temp_directory_path() / "kestova-bench-measuring";
    std::filesystem::create_directories(root);
    kit::paths::setDataRoot(root);
    clock = std::make_shared<kit::VirtualClock>(1425780000.0);
    kit::Clock::setCurrent(clock);
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
  }
  ~Stage() {
    kit::setRootViewController(window, nullptr);
    window.reset();
    kit::RunLoop::main().runUntilIdle();
    kit::Clock::setCurrent(nullptr);
    std::filesystem::remove_all(root);
  }
  void show(const kit::ViewControllerPtr& screen) {
    kit::setRootViewController(window, std::make_shared<kit::NavigationController>(screen));
    kit::RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();
  }
  void frame() {
    kit::RunLoop::main().fastForwardBy(kFrame);
    auto image = window->renderImage(2);
    benchmark::DoNotOptimize(image);
  }

  std::filesystem::path root;
  std::shared_ptr<kit::VirtualClock> clock;
  std::shared_ptr<kit::Window> window;
};

void BM_CheckScreenFrameWithBothRings(benchmark::State& state) {
  Stage stage;
  auto screen = std::make_shared<KSCheckItemsBaseViewController>();
  stage.show(screen);
  int frames = 0;
  for (auto _ : state) {
    // Both rings start again every 5 s, so every frame has both moving.
    if (frames++ % 300 == 0) {
      state.PauseTiming();
      screen->progressView()->changeDeviceConnectionStateViewTo(KSBLEConnectionProgressView::kStateConnecting);
      screen->startButton()->startAnimationWithSupposedDuration(KSCheckItemsBaseViewController::kCollectingSeconds);
      state.ResumeTiming();
    }
    stage.frame();
  }
}
BENCHMARK(BM_CheckScreenFrameWithBothRings)->Unit(benchmark::kMillisecond);

void BM_HomeFrameWhileTheBarsSpring(benchmark::State& state) {
  Stage stage;
  auto home = std::make_shared<KSHealthCheckHomeViewController>();
  stage.show(home);
  const long levels[] = {15, 50, 85, 100, 9};
  int frames = 0;
  for (auto _ : state) {
    // New rows every second, so the springs keep moving.
    if (frames++ % 60 == 0) {
      state.PauseTiming();
      auto& rows = home->tableViewDataSources();
      for (size_t i = 0; i < rows.size(); ++i) {
        kit::Value row = *rows[i];
        row[kMainCellProgressValueKey] = levels[(i + frames / 60) % 5];
        rows[i] = std::make_shared<const kit::Value>(std::move(row));
      }
      home->mainTableView()->reloadData();
      stage.window->layoutIfNeeded();
      state.ResumeTiming();
    }
    stage.frame();
  }
}
BENCHMARK(BM_HomeFrameWhileTheBarsSpring)->Unit(benchmark::kMillisecond);

}  // namespace
