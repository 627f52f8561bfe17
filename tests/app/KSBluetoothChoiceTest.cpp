#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/KSBluetoothChoice.h"
#include "dbus/fake_bluez.h"
#include "dbus/private_bus.h"
#include "frames.h"
#include "instruments/KSBluetoothCheckAccessory.h"
#include "kit/app/sdl_host.h"
#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/bluetooth/central.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"
#include "kit_test.h"

namespace {

class StateDelegate final : public kit::BLECentralDelegate {};

class KSBluetoothChoiceTest : public kstest::KitTest {
 protected:
  void TearDown() override {
    kit::BLEBackend::setDefaultBackend(nullptr);
    KitTest::TearDown();
  }
  // Runs the main loop until `done`, its clock moving on with real time (the
  // choice's bound counts as in the program); `each` runs at every turn.
  bool runInRealTime(const std::function<bool()>& done, double realSeconds, const std::function<void(double)>& each) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    while (!done()) {
      const auto now = Clock::now();
      const double elapsed = std::chrono::duration<double>(now - start).count();
      if (elapsed > realSeconds) return false;
      if (each) each(elapsed);
      kit::RunLoop::main().runUntil(done, 0.01);
      fastForwardBy(std::chrono::duration<double>(Clock::now() - last).count());
      last = Clock::now();
    }
    return true;
  }

  std::shared_ptr<kit::SimulatedBLEBackend> simulated = std::make_shared<kit::SimulatedBLEBackend>();
};

// The system bus the program finds, and what it asks for.
enum class SystemBus { blueZWithAdapter, withoutBlueZ, silentBlueZ, mute, none };

struct Case {
  const char* name;
  SystemBus bus;
  std::optional<std::string> asked;
  bool answers;  // the choice is made without waiting out the bound
  bool blueZ;    // BlueZ is chosen, not the simulated instruments
};

// The first screen waits for none of it: the frames keep coming, none costs
// the main thread more than a frame, and the radio is "unknown" until the system bus has
// answered (or the bound has passed); then it is the one chosen, and the
// central made meanwhile hears it as a change of state.
TEST_F(KSBluetoothChoiceTest, TheRadioIsChosenWhenTheBusAnswersOrAfterTheBoundWithoutHoldingUpAFrame) {
  const Case cases[] = {
      {"BlueZ with an adapter", SystemBus::blueZWithAdapter, std::nullopt, true, true},
      {"no BlueZ on the bus", SystemBus::withoutBlueZ, std::nullopt, true, false},
      {"no bus", SystemBus::none, std::nullopt, true, false},
      {"BlueZ that never answers", SystemBus::silentBlueZ, std::nullopt, false, true},
      {"a bus that never answers", SystemBus::mute, std::nullopt, false, false},
      {"simulated asked for", SystemBus::mute, "simulated", true, false},
      {"BlueZ asked for", SystemBus::mute, "bluez", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kstest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    std::string address = bus.address(), error;
    std::shared_ptr<kstest::FakeBlueZ> fake;
    switch (c.bus) {
      case SystemBus::blueZWithAdapter:
        fake = kstest::FakeBlueZ::start(bus, std::make_shared<kit::SimulatedBLEBackend>(), {}, &error);
        break;
      case SystemBus::silentBlueZ:
        if (!bus.startSilent("org.bluez")) error = bus.error();
        break;
      case SystemBus::mute: address = bus.muteAddress(); break;
      case SystemBus::none: address = "unix:path=" + (dataRoot() / "no-bus").string(); break;
      case SystemBus::withoutBlueZ: break;
    }
    ASSERT_TRUE(error.empty() && bus.ok()) << error << bus.error();

    const auto started = std::chrono::steady_clock::now();
    const double clockStarted = clock().now();
    auto choice = KSBluetoothChoice::start(c.asked, simulated, address);
    EXPECT_EQ(kit::BLEBackend::defaultBackend(), choice->radio());
    auto delegate = std::make_shared<StateDelegate>();
    auto central = kit::BLECentral::make(delegate, kit::Strand::make());
    // Each row waits for the event it is about: the bus's answer (for a
    // BlueZ that owns its name and never answers, its call's time-out, in
    // real time, with the clock still), or, for a bus that never connects,
    // the bound on the clock, which moves a tenth of it at every frame.
    const bool clockBound = !c.answers && c.bus != SystemBus::silentBlueZ;
    bool unknownMeanwhile = true;
    // Ten frames are measured, as many as the clock-bound rows turn: the
    // silent BlueZ's two seconds of frames would each be exposed to a busy
    // machine's stalls, which the frame's bound is not about.
    int turned = 0;
    const auto waiting = [&] {
      unknownMeanwhile = unknownMeanwhile && central->state() == kit::BLEManagerState::unknown;
      if (clockBound) clock().set(clock().now() + KSBluetoothChoice::kBound / 10);
    };
    const auto frames = kstest::turnFrames(
        [&] {
          if (choice->chosen()) return true;
          waiting();
          return ++turned >= 10 && c.bus == SystemBus::silentBlueZ;
        },
        60);
    EXPECT_TRUE(kstest::heldUpNoFrame(frames));
    if (!choice->chosen())
      kstest::turnFrames(
          [&] {
            if (choice->chosen()) return true;
            waiting();
            return false;
          },
          60);
    ASSERT_TRUE(choice->chosen()) << "nothing was chosen";
    EXPECT_TRUE(unknownMeanwhile);
    if (c.answers) {
      // Made on the answer, with the clock still: the bound was not waited out,
      // and the start-up settles at once.
      EXPECT_EQ(clock().now(), clockStarted);
      EXPECT_EQ(kit::RunLoop::main().scheduledTimerCount(), 0u);
    } else if (clockBound) {
      EXPECT_GE(clock().now() - clockStarted, KSBluetoothChoice::kBound);
    } else {
      // Not before its call's own bound: the answer was waited for.
      EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                KSBluetoothChoice::kBound);
      EXPECT_EQ(central->state(), kit::BLEManagerState::unknown);
      // The bound passing on the clock after it changes nothing.
      const auto chosen = choice->chosen();
      fastForwardBy(KSBluetoothChoice::kBound);
      EXPECT_EQ(choice->chosen(), chosen);
    }
    ASSERT_TRUE(choice->chosen());
    if (c.blueZ) {
      EXPECT_TRUE(std::dynamic_pointer_cast<kit::BlueZBackend>(choice->chosen()));
    } else {
      EXPECT_EQ(choice->chosen(), simulated);
    }
    // Simulated instruments nobody asked for are said to be simulated.
    const bool inPlace = !c.blueZ && c.asked != "simulated";
    EXPECT_EQ(choice->simulatedInPlaceOfBlueZ(), inPlace);
    EXPECT_EQ(KSBluetoothCheckAccessory::instrumentsSimulated(), inPlace);
    if (c.bus == SystemBus::silentBlueZ) {
      // Waited for: Bluetooth is not available yet, and not "unsupported".
      kstest::turnFrames([] { return false; }, 0.3);
      EXPECT_EQ(central->state(), kit::BLEManagerState::unknown);
    } else if (c.bus != SystemBus::mute || !c.blueZ) {
      EXPECT_TRUE(waitFor([&] { return central->state() == kit::BLEManagerState::poweredOn; }));
    }
    KSBluetoothCheckAccessory::setInstrumentsSimulated(false);
    central.reset();
    choice.reset();
    kit::BLEBackend::setDefaultBackend(nullptr);
  }
}

// Every core busy while the program starts.
class LoadedCPU {
 public:
  LoadedCPU() {
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
      burners_.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  ~LoadedCPU() {
    stop_ = true;
    for (auto& t : burners_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> burners_;
};

// The threads the program starts beside the choice: the session bus's
// connection, the window's SDL, work on the pool.
struct ProgramStartUp {
  explicit ProgramStartUp(const kit::BusAddresses& buses) : session(kit::DBusConnection::connect(buses.session)) {
    for (int i = 0; i < 4; ++i) kit::ThreadPool::global().execute([] {});
    window = std::make_unique<kit::SDLHost>(kit::SDLHost::Options{"test", true, kit::Rect{0, 0, 1920, 1200}});
    std::string error;
    opened = window->open(&error);
  }
  std::shared_ptr<kit::DBusConnection> session;
  std::unique_ptr<kit::SDLHost> window;
  bool opened = false;
};

class KSBluetoothChoiceStartUpTest : public KSBluetoothChoiceTest {
 protected:
  void SetUp() override {
    KSBluetoothChoiceTest::SetUp();
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(bus.ok()) << bus.error();
    std::string error;
    fake = kstest::FakeBlueZ::start(bus, std::make_shared<kit::SimulatedBLEBackend>(), {}, &error);
    ASSERT_TRUE(fake) << error;
    // The program reads the addresses as it starts; nothing it runs reads
    // the environment after that.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    buses = kit::BusAddresses::fromEnvironment();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestova-test-system-bus", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestova-test-session-bus", 1);
  }
  void TearDown() override {
    fake.reset();
    KSBluetoothChoiceTest::TearDown();
  }
  kstest::PrivateBus bus;
  std::shared_ptr<kstest::FakeBlueZ> fake;
  kit::BusAddresses buses;
};

// The connections reach the buses the program found as it started, whatever
// the environment says later.
TEST_F(KSBluetoothChoiceStartUpTest, TheChoiceReachesTheBusReadAtStartUpNotTheEnvironmentLater) {
  EXPECT_EQ(buses.system, bus.address());
  EXPECT_EQ(buses.session, bus.address());
  auto choice = KSBluetoothChoice::start(std::nullopt, simulated, buses.system);
  ASSERT_TRUE(waitFor([&] { return choice->chosen() != nullptr; }));
  EXPECT_TRUE(std::dynamic_pointer_cast<kit::BlueZBackend>(choice->chosen()));
  EXPECT_FALSE(choice->simulatedInPlaceOfBlueZ());
}

// Twenty starts with a BlueZ that answers at once, while the program's other
// threads start and every core is busy: BlueZ every time.
TEST_F(KSBluetoothChoiceStartUpTest, ALiveBlueZIsChosenAtEveryStartUnderLoad) {
  LoadedCPU load;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto choice = KSBluetoothChoice::start(std::nullopt, simulated, buses.system);
    ProgramStartUp others(buses);
    EXPECT_TRUE(others.opened);
    ASSERT_TRUE(runInRealTime([&] { return choice->chosen() != nullptr; }, 60, {}));
    EXPECT_TRUE(std::dynamic_pointer_cast<kit::BlueZBackend>(choice->chosen()));
    EXPECT_FALSE(choice->simulatedInPlaceOfBlueZ());
    choice.reset();
    kit::BLEBackend::setDefaultBackend(nullptr);
  }
}

// Twenty starts with a BlueZ that owns its name but answers only after 3 s
// (past the bound): each waits for it and takes it once it answers.
TEST_F(KSBluetoothChoiceStartUpTest, ABlueZThatAnswersAfterThreeSecondsIsWaitedForAtEveryStartUnderLoad) {
  LoadedCPU load;
  ASSERT_TRUE(bus.pauseMock("org.bluez"));
  std::vector<std::shared_ptr<KSBluetoothChoice>> choices;
  std::vector<std::shared_ptr<kit::BLECentral>> centrals;
  std::vector<std::unique_ptr<ProgramStartUp>> others;
  auto delegate = std::make_shared<StateDelegate>();
  for (int i = 0; i < 20; ++i) {
    choices.push_back(KSBluetoothChoice::start(std::nullopt, simulated, buses.system));
    centrals.push_back(kit::BLECentral::make(delegate, kit::Strand::make()));
    others.push_back(std::make_unique<ProgramStartUp>(buses));
    others.back()->window.reset();
  }
  bool resumed = false;
  auto allOn = [&] {
    for (const auto& c : centrals)
      if (c->state() != kit::BLEManagerState::poweredOn) return false;
    return true;
  };
  const bool done = runInRealTime(allOn, 120, [&](double elapsed) {
    if (!resumed && elapsed >= 3) resumed = bus.resumeMock("org.bluez");
  });
  if (!resumed) bus.resumeMock("org.bluez");
  EXPECT_TRUE(done);
  EXPECT_TRUE(resumed);
  for (size_t i = 0; i < choices.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::dynamic_pointer_cast<kit::BlueZBackend>(choices[i]->chosen()));
    EXPECT_FALSE(choices[i]->simulatedInPlaceOfBlueZ());
  }
  EXPECT_FALSE(KSBluetoothCheckAccessory::instrumentsSimulated());
  centrals.clear();
  choices.clear();
}

}  // namespace
