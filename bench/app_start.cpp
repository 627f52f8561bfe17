// links: kestova_app ks_support_dbus
// The application's cold start without a display: the delegate's launch
// (window, appearance, drawer and the four tabs) up to the first rendered
// frame of the home, on data of an earlier run and on a fresh install (which
// also creates the database and applies every schema script). Target: at
// most 100 ms. The same on earlier data with the program's choice of the
// instruments' radio before it, with a system bus whose BlueZ offers an
// adapter, a BlueZ that never answers and a system bus that never answers:
// the first frame waits for none of them. The same windowed (the program's
// window on SDL's dummy display) with a system bus that never answers, and
// with a session bus that never answers as well. Then the peak resident memory
// after visiting every tab, reported as a counter. Target: at most 80 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/KSBluetoothChoice.h"
#include "app/KSProgram.h"
#include "brief.h"
#include "core/KSAppConfiguration.h"
#include "dbus/fake_bluez.h"
#include "dbus/private_bus.h"
#include "kit/app/application.h"
#include "kit/app/sdl_host.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/user_defaults.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "shell/KSAppDelegate.h"

namespace {

std::filesystem::path freshDataRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestova-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data());
}

// A launch as the entry point makes it, on a fresh data root whose starter
// pages were seen; the version check goes to a closed port.
std::shared_ptr<KSAppDelegate> launch(const std::filesystem::path& root) {
  kit::paths::setDataRoot(root);
  KSAppConfiguration::setServiceHost("http://127.0.0.1:9");
  kit::UserDefaults::standardUserDefaults()->setBool(true, "PresentStarterPagesForVersion1.2.0");
  auto delegate = KSAppDelegate::install();
  auto app = kit::Application::sharedApplication();
  app->setDelegate(delegate);
  app->launch();
  return delegate;
}

// A data root an earlier launch installed: database and preferences in place.
std::filesystem::path installedDataRoot() {
  auto root = freshDataRoot();
  auto first = launch(root);
  kit::RunLoop::main().runUntil([] { return kit::HttpClient::shared()->activeCount() == 0; }, 5);
  return root;
}

// Not counted: what the last launch left goes.
void startAfresh(benchmark::State& state) {
  state.PauseTiming();
  kit::RunLoop::main().reset();
  kit::resetSharedInstances();
  state.ResumeTiming();
}

void tearDown(const std::filesystem::path& root) {
  kit::RunLoop::main().runUntil([] { return kit::HttpClient::shared()->activeCount() == 0; }, 5);
  kit::RunLoop::main().reset();
  kit::resetSharedInstances();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void BM_ColdStartToFirstFrame(benchmark::State& state) {
  KSRegisterApplicationClasses();
  for (auto _ : state) {
    state.PauseTiming();
    auto root = freshDataRoot();
    state.ResumeTiming();
    auto delegate = launch(root);
    auto frame = delegate->window()->renderImage();
    benchmark::DoNotOptimize(frame);
    state.PauseTiming();
    delegate.reset();
    tearDown(root);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartOnEarlierDataToFirstFrame(benchmark::State& state) {
  KSRegisterApplicationClasses();
  auto root = installedDataRoot();
  for (auto _ : state) {
    startAfresh(state);
    auto delegate = launch(root);
    auto frame = delegate->window()->renderImage();
    benchmark::DoNotOptimize(frame);
    state.PauseTiming();
    kit::RunLoop::main().runUntil([] { return kit::HttpClient::shared()->activeCount() == 0; }, 5);
    delegate.reset();
    state.ResumeTiming();
  }
  tearDown(root);
}
BENCHMARK(BM_StartOnEarlierDataToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The system bus the program finds: BlueZ with an adapter, a BlueZ that
// takes every call and answers none, a bus that takes the connection and
// says nothing.
enum SystemBus { kBlueZWithAdapter, kSilentBlueZ, kMuteBus };

void BM_ProgramStartToFirstFrame(benchmark::State& state) {
  KSRegisterApplicationClasses();
  kstest::PrivateBus bus;
  auto simulated = std::make_shared<kit::SimulatedBLEBackend>();
  std::shared_ptr<kstest::FakeBlueZ> fake;
  std::string address = bus.address(), error;
  switch (state.range(0)) {
    case kBlueZWithAdapter: fake = kstest::FakeBlueZ::start(bus, simulated, {}, &error); break;
    case kSilentBlueZ:
      if (!bus.startSilent("org.bluez")) error = bus.error();
      break;
    case kMuteBus: address = bus.muteAddress(); break;
  }
  if (!bus.ok() || !error.empty()) {
    state.SkipWithError(("no private bus: " + bus.error() + error).c_str());
    return;
  }
  auto root = installedDataRoot();
  int blueZ = 0;
  for (auto _ : state) {
    startAfresh(state);
    auto bluetooth = KSBluetoothChoice::start(std::nullopt, simulated, address);
    auto delegate = launch(root);
    auto frame = delegate->window()->renderImage();
    benchmark::DoNotOptimize(frame);
    state.PauseTiming();
    // Not counted: the choice made, and nothing of this launch left running.
    kit::RunLoop::main().runUntil([&] { return bluetooth->chosen() != nullptr; }, 2 * KSBluetoothChoice::kBound + 1);
    blueZ += bluetooth->chosen() && bluetooth->chosen() != simulated;
    kit::RunLoop::main().runUntil([] { return kit::HttpClient::shared()->activeCount() == 0; }, 5);
    delegate.reset();
    bluetooth.reset();
    kit::BLEBackend::setDefaultBackend(nullptr);
    state.ResumeTiming();
  }
  state.counters["chose_BlueZ"] = benchmark::Counter(blueZ, benchmark::Counter::kAvgIterations);
  tearDown(root);
}
BENCHMARK(BM_ProgramStartToFirstFrame)
    ->ArgName("system_bus")
    ->Arg(kBlueZWithAdapter)
    ->Arg(kSilentBlueZ)
    ->Arg(kMuteBus)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(ksbench::iterations(5));

// The buses the windowed start finds: a system bus that never answers
// beside a working session bus, or both never answering.
enum StoppedBuses { kSystemBusStopped, kBothBusesStopped };

void BM_WindowedStartToFirstFrame(benchmark::State& state) {
  KSRegisterApplicationClasses();
  kstest::PrivateBus bus;
  if (!bus.ok()) {
    state.SkipWithError(("no private bus: " + bus.error()).c_str());
    return;
  }
  const std::string stopped = bus.muteAddress();
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  const std::string session = state.range(0) == kBothBusesStopped ? stopped : bus.address();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", stopped.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
  kit::SDLHost::keepOffDesktopBuses();
  auto simulated = std::make_shared<kit::SimulatedBLEBackend>();
  auto root = installedDataRoot();
  for (auto _ : state) {
    startAfresh(state);
    auto sessionBus = kit::DBusConnection::connect(session);
    auto bluetooth = KSBluetoothChoice::start(std::nullopt, simulated, stopped);
    std::string error;
    auto window = KSOpenProgramWindow("bench", &error);
    if (!window) {
      state.SkipWithError(("no window: " + error).c_str());
      break;
    }
    auto delegate = launch(root);
    benchmark::DoNotOptimize(window->presentIfChanged());
    state.PauseTiming();
    kit::RunLoop::main().runUntil([&] { return bluetooth->chosen() != nullptr; }, 2 * KSBluetoothChoice::kBound + 1);
    kit::RunLoop::main().runUntil([] { return kit::HttpClient::shared()->activeCount() == 0; }, 5);
    delegate.reset();
    window.reset();
    bluetooth.reset();
    kit::BLEBackend::setDefaultBackend(nullptr);
    // Let go off the timing: a bus that never answered holds its thread.
    sessionBus.reset();
    state.ResumeTiming();
  }
  tearDown(root);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
BENCHMARK(BM_WindowedStartToFirstFrame)
    ->ArgName("stopped")
    ->Arg(kSystemBusStopped)
    ->Arg(kBothBusesStopped)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_PeakMemoryAfterEveryTab(benchmark::State& state) {
  KSRegisterApplicationClasses();
  for (auto _ : state) {
    auto root = freshDataRoot();
    auto delegate = launch(root);
    auto tabs = delegate->tabBarController();
    for (long i = 0; i < 4; ++i) {
      tabs->setSelectedIndex(i);
      kit::RunLoop::main().runUntilIdle();
      benchmark::DoNotOptimize(delegate->window()->renderImage());
    }
    delegate.reset();
    tearDown(root);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_PeakMemoryAfterEveryTab)->Unit(benchmark::kMillisecond)->Iterations(ksbench::iterations(3));

}  // namespace
