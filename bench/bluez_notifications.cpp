// links: kit_devices ks_support_dbus
// A burst of 1,000 notifications of 20 bytes through the BlueZ backend: a
// fake BlueZ on a private bus sends them as Value changes, and the kit central
// delivers each to its peripheral's delegate on the main run loop. The time
// counted is the main thread's own CPU time until the last one has arrived;
// the wall time is a counter beside it.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "brief.h"
#include "dbus/fake_bluez.h"
#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/bluetooth/central.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"

namespace {

// A simulated peripheral is put on a private bus by the fake BlueZ, and a central built on the
// BlueZ backend reaches it over that bus. Setup goes in a fixed order, since each request uses
// what the one before it brought: adapter on, monitor found, connected, services, characteristics,
// notifications on. After each request the main loop runs until a field of the shared Counter
// shows the answer. The measured loop then replays one prepared burst per iteration and runs the
// main loop until the count of values has grown by its size.
const kit::BLEUUID kService(0xFFF0), kNotify(0xFFF2);

// Counts the calling thread alone, so time spent blocked or used by other threads stays out; both
// readings of a difference must come from the same thread.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts what reaches the accessory's side; every callback runs on the main loop.
class Counter final : public kit::BLECentralDelegate, public kit::BLEPeripheralDelegate {
 public:
  void centralManagerDidUpdateState(kit::BLECentral&) override {}
  void centralManagerDidDiscoverPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>& p,
                                           const kit::Value&, int) override {
    found = p;
  }
  void centralManagerDidConnectPeripheral(kit::BLECentral&, const std::shared_ptr<kit::BLEPeripheral>&) override {
    connected = true;
  }
  void peripheralDidDiscoverServices(const std::shared_ptr<kit::BLEPeripheral>&, const kit::OptError&) override {
    services = true;
  }
  void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<kit::BLEPeripheral>&,
                                                      const std::shared_ptr<kit::BLEService>&,
                                                      const kit::OptError&) override {
    characteristics = true;
  }
  void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                             const std::shared_ptr<kit::BLECharacteristic>& c,
                                                             const kit::OptError&) override {
    // Takes the state from the characteristic, so a callback that leaves notifications off doesn't
    // end the wait for them.
    notifying = c->isNotifying();
  }
  void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<kit::BLEPeripheral>&,
                                                 const std::shared_ptr<kit::BLECharacteristic>& c,
                                                 const kit::OptError&) override {
    // A value of any other length is not counted, so a cut or merged one leaves the burst short
    // and the wait runs into its limit.
    if (c->value().size() == 20) ++values;
  }

  std::shared_ptr<kit::BLEPeripheral> found;
  bool connected = false, services = false, characteristics = false, notifying = false;
  // Never set back between iterations; each burst aims at a total relative to it.
  size_t values = 0;
};

void BM_BlueZNotificationBurst(benchmark::State& state) {
  kstest::PrivateBus bus;
  if (!bus.ok()) {
    state.SkipWithError(bus.error().c_str());
    return;
  }
  auto simulated = std::make_shared<kit::SimulatedBLEBackend>();
  auto monitor = simulated->addPeripheral("bp-1", "SZLSD SPPLE Module");
  monitor->setAdvertisedServices({kService});
  monitor->addService(kService, {{kNotify, kit::kBLEPropertyNotify}});
  std::string error;
  auto fake = kstest::FakeBlueZ::start(bus, simulated, {"bp-1"}, &error);
  if (!fake) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto& loop = kit::RunLoop::main();
  auto counter = std::make_shared<Counter>();
  {
    auto connection = kit::DBusConnection::open(bus.address());
    auto central = kit::BLECentral::make(counter, kit::Strand::make(loop), kit::BlueZBackend::make(connection));
    // Runs the loop until the condition holds, for at most 20 seconds; on a timeout it marks the
    // benchmark as skipped with the given text, and the caller returns.
    const auto step = [&](const char* what, const std::function<bool()>& done) {
      if (loop.runUntil(done, 20)) return true;
      state.SkipWithError(what);
      return false;
    };
    if (!step("BlueZ's adapter did not come up", [&] { return central->state() == kit::BLEManagerState::poweredOn; }))
      return;
    central->scanForPeripherals({kService}, false);
    if (!step("the monitor was not found", [&] { return counter->found != nullptr; })) return;
    central->stopScan();
    auto peripheral = counter->found;
    // Set before connecting, so that the discovery and notification callbacks that follow have a
    // receiver.
    peripheral->setDelegate(counter);
    central->connectPeripheral(peripheral);
    if (!step("the monitor did not connect", [&] { return counter->connected; })) return;
    peripheral->discoverServices(std::nullopt);
    if (!step("no services", [&] { return counter->services; })) return;
    peripheral->discoverCharacteristics(std::nullopt, peripheral->service(kService));
    if (!step("no characteristics", [&] { return counter->characteristics; })) return;
    peripheral->setNotifyValue(true, peripheral->service(kService)->characteristic(kNotify));
    if (!step("notifications did not switch on", [&] { return counter->notifying; })) return;

    std::vector<kit::Bytes> burst;
    for (int i = 0; i < 1000; ++i) {
      kit::Bytes piece(20, static_cast<uint8_t>(i));
      // The fill keeps only the low byte of i, which repeats after 256 pieces; the high byte here
      // keeps all 1,000 distinct. For i = 300 the piece is 1 followed by nineteen 44s.
      piece[0] = static_cast<uint8_t>(i >> 8);
      burst.push_back(piece);
    }
    double wall = 0;
    for (auto _ : state) {
      // Read before the replay: 1,000 for the first burst, 2,000 for the second.
      const size_t target = counter->values + burst.size();
      const auto started = std::chrono::steady_clock::now();
      const double cpu = threadSeconds();
      // A refused replay ends the run at once, without the 30-second wait.
      if (!fake->replay("bp-1", kNotify, burst) || !loop.runUntil([&] { return counter->values >= target; }, 30)) {
        state.SkipWithError("the burst did not arrive");
        break;
      }
      state.SetIterationTime(threadSeconds() - cpu);
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    // Mean per iteration: 0.5 s over 20 iterations gives 25 ms. The floor of 1 avoids dividing by
    // zero.
    state.counters["wall_ms"] = benchmark::Counter(wall * 1000 / std::max<double>(1, state.iterations()));
    state.counters["notifications"] = static_cast<double>(burst.size());
    central->cancelPeripheralConnection(peripheral);
    // The condition is never true, so the loop runs for the whole 0.2 s and handles what the
    // disconnection brings while the central still exists.
    loop.runUntil([] { return false; }, 0.2);
  }
  loop.reset();
}

BENCHMARK(BM_BlueZNotificationBurst)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ksbench::iterations(20));

}  // namespace
