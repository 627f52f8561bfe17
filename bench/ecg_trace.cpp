// links: measurement simulators
// The live ECG trace and the stored ECG page.
// - One trace tick: the next sample read from the recorder's store, its
//   point added to the 300-point container and the trace view redrawn at
//   the screen's size (scale 2). Target: at most 1 ms; ticks come every 4.5
//   to 10 ms.
// - Handing the ECG board a 10-minute record (150 000 samples) and rendering
//   its page. Target: at most 16 ms; each later frame of it at most 2 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "kit/foundation/bytes.h"
#include "kit/foundation/clock.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "measurement/KSECGCheckViewController.h"
#include "measurement/KSECGWaveBoardView.h"
#include "measurement/KSMeasurementClasses.h"
#include "measurement/PointContainer.h"
#include "simulators/ecg_simulator.h"

namespace {

// The virtual clock, and the classes the screen's nibs name registered as
// the application does when it starts.
struct Clock {
  Clock() {
    kit::Clock::setCurrent(std::make_shared<kit::VirtualClock>(1425780000.0));
    KSMeasurementRegisterClasses();
  }
  ~Clock() {
    kit::RunLoop::main().reset();
    kit::Clock::setCurrent(nullptr);
  }
};

void BM_TraceTick(benchmark::State& state) {
  Clock clock;
  auto window = std::make_shared<kit::Window>();
  auto screen = std::make_shared<KSECGCheckViewController>();
  window->addSubview(screen->view());
  screen->viewDidLoad();
  // A long recording in the store: every tick has a sample.
  auto accessory = screen->ECGCheckAccessory();
  const auto card = std::make_shared<kit::BLEPeripheral>(std::weak_ptr<kit::BLECentral>(), "card");
  for (int frame = 0; frame < 1200; ++frame)
    accessory->updateECGWaveValueForCharacteristic(
        card, simulators::ECGRecorderSimulator::waveFrame(
                  75, simulators::ECGRecorderSimulator::traceSamples(75, static_cast<size_t>(frame) * 199)));
  auto trace = screen->translationMoniterView();
  auto timer = screen->drawTimer();
  for (auto _ : state) {
    screen->timerTranslationFun(*timer);
    benchmark::DoNotOptimize(kit::snapshotView(*trace, 2));
  }
  state.counters["points"] = static_cast<double>(PointContainer::sharedContainer()->numberOfTranslationElements());
}
BENCHMARK(BM_TraceTick)->Unit(benchmark::kMicrosecond);

std::shared_ptr<KSECGDataModel> tenMinuteRecord() {
  kit::Bytes samples(150000);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<uint8_t>(128 + 60 * std::sin(static_cast<double>(i) * 0.08));
  auto record = std::make_shared<KSECGDataModel>();
  record->measureTime = "2015-03-08 08:30:45";
  record->ecgWaveValue = kit::hexText(samples);
  return record;
}

struct BoardFixture {
  std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();
  std::shared_ptr<KSECGWaveBoardView> board = KSECGWaveBoardView::loadFromNib(nullptr);
  BoardFixture() {
    board->setFrame({0, 100, 320, 290});
    window->addSubview(board);
    window->layoutIfNeeded();
  }
};

void BM_ECGBoardTenMinuteRecord(benchmark::State& state) {
  Clock clock;
  BoardFixture f;
  auto record = tenMinuteRecord();
  for (auto _ : state) {
    f.board->setDataSource({});
    f.board->setDataSource({record});
    benchmark::DoNotOptimize(kit::snapshotView(*f.board, 2));
  }
}
BENCHMARK(BM_ECGBoardTenMinuteRecord)->Unit(benchmark::kMillisecond);

void BM_ECGBoardLaterFrame(benchmark::State& state) {
  Clock clock;
  BoardFixture f;
  f.board->setDataSource({tenMinuteRecord()});
  kit::RunLoop::main().runUntilIdle();
  auto strip = f.board->collectionView();
  double x = 0;
  for (auto _ : state) {
    // The page scrolled a little, then drawn.
    x = std::fmod(x + 7, 140000);
    strip->setContentOffset({x, 0});
    benchmark::DoNotOptimize(kit::snapshotView(*f.board, 2));
  }
}
BENCHMARK(BM_ECGBoardLaterFrame)->Unit(benchmark::kMillisecond);

}  // namespace
