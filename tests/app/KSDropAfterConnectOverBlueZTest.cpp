// A measuring screen whose instrument's link ends soon after it connected,
// with the instruments reached through BlueZ: the end comes as BlueZ tells
// it (the device's Connected property turning false, the device leaving
// BlueZ's list, a Connect answered late with a failure), not as a call of
// the simulated radio. A link that ends within the Connect's answer bound
// of its connection, before the instrument said anything or a measurement
// began, came to nothing: the search goes on (BlueZ discovers again) and
// another instrument of the family coming in range meanwhile is connected.
// Later, after the instrument spoke, or once a measurement began, the
// screen fails: the failed face, the button back to 开始, red.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/KSProgram.h"
#include "core/KSDataBaseUpGrade.h"
#include "dbus/fake_bluez.h"
#include "dbus/private_bus.h"
#include "instruments/KSBLECentralManager.h"
#include "instruments/KSBluetoothCheckAccessory.h"
#include "kit/components/rich_text_label.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/nib.h"
#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/button.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "measurement/KSBLEConnectionProgressView.h"
#include "measurement/KSCheckButton.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "simulators/bp_simulator.h"
#include "simulators/pulse_oximeter_simulator.h"
#include "ui/color/UIColor+Addition.h"
#include "ui/ui_driver.h"

namespace {

using Panel = KSBLEConnectionProgressView;

// How BlueZ tells that the link ended.
enum class Drop {
  connectedTurnsFalse,  // switched off: Connected false, the device stays listed
  removed,              // InterfacesRemoved: out of range, forgotten
  connectFailsLate,     // the Connect itself is answered with a failure
};

enum class Instrument { monitor, oximeter };

// How the screen comes up: sliding in, pushed as a member opens it (the
// panel is not seen until it has come in, and a connection made meanwhile
// finds no bar running), or at once, its bar running from the start.
enum class Opening { slidesIn, atOnce };

struct DropCase {
  const char* name;
  Instrument instrument;
  Opening opening;
  Drop drop;
  double afterConnect;  // seconds from the Connect to the end of the link
  bool spoke;           // the instrument answered before the end (the oximeter's handshake)
  bool measuring;       // the member pressed 开始 before the end
  bool searchGoesOn;
};
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class KSDropAfterConnectOverBlueZTest : public kstest::KitTest, public testing::WithParamInterface<DropCase> {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    KSRegisterApplicationClasses();
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
    ASSERT_TRUE(bus.ok()) << bus.error();
  }
  void TearDown() override {
    if (ui) kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    if (fake) settle();
    ui.reset();
    manager.reset();
    kit::resetSharedInstances();
    kit::BLEBackend::setDefaultBackend(nullptr);
    connection.reset();
    fake.reset();
    oximeters.clear();
    monitors.clear();
    KitTest::TearDown();
  }

  // Two instruments of the family: the first listed in BlueZ from the start,
  // the second made now but listed only when it comes in range.
  void makeInstruments(Instrument instrument, bool firstSpeaks) {
    for (const char* id : {"first", "second"}) {
      if (instrument == Instrument::monitor) {
        monitors.push_back(std::make_unique<simulators::BloodPressureMonitorSimulator>(
            *simulated, simulators::BloodPressureMonitorSimulator::Family::spple, id));
      } else {
        oximeters.push_back(std::make_unique<simulators::PulseOximeterSimulator>(simulated, "POD", id));
        oximeters.back()->setAnswersHandshake(firstSpeaks || std::string(id) == "second");
      }
    }
    std::string error;
    fake = kstest::FakeBlueZ::start(bus, simulated, {"first"}, &error);
    ASSERT_TRUE(fake) << error;
    connection = kit::DBusConnection::open(bus.address());
    ASSERT_TRUE(connection);
    kit::BLEBackend::setDefaultBackend(kit::BlueZBackend::make(connection));
    manager = KSBLECentralManager::sharedInstance();
    ui = std::make_unique<kstest::UIDriver>();
    ASSERT_TRUE(until([&] { return manager->centralManager()->state() == kit::BLEManagerState::poweredOn; }));
  }

  std::shared_ptr<KSCheckItemsBaseViewController> show(Instrument instrument, Opening opening) {
    const char* name =
        instrument == Instrument::monitor ? KSCheckScreenClass::kBloodPressure : KSCheckScreenClass::kBloodOxygen;
    auto screen = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(kit::ClassRegistry::shared().make(name));
    EXPECT_TRUE(screen) << name;
    if (!screen) return nullptr;
    if (opening == Opening::atOnce) {
      nav = std::make_shared<kit::NavigationController>(screen);
      kit::setRootViewController(ui->windowPtr(), nav);
    } else {
      nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
      kit::setRootViewController(ui->windowPtr(), nav);
      settle();
      nav->pushViewController(screen, true);
    }
    settle();
    return screen;
  }

  // Bluetooth, BlueZ and the main loop until nothing is under way: every
  // call over the bus answered (but the Connects BlueZ holds), what BlueZ
  // sent handed over, and the queues run out. The clock stays.
  void settle() {
    auto& loop = kit::RunLoop::main();
    for (int round = 0; round < 1000; ++round) {
      ASSERT_TRUE(until([&] { return quiet(); })) << "a call over the bus is not answered";
      ASSERT_TRUE(fake->roundTrip(*connection)) << "BlueZ gives no answer";
      manager->centralConnectQueue()->drain();
      if (loop.pendingTaskCount() == 0 && quiet()) return;
      runUntilIdle();
    }
    ADD_FAILURE() << "did not settle";
  }
  bool quiet() const { return connection->unfinished() <= static_cast<size_t>(fake->heldCalls()); }
  // Runs Bluetooth and the main loop until `done` (bounded in real seconds,
  // against a hang); the clock stays.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (manager) manager->centralConnectQueue()->drain();
      runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The virtual clock moves on by `seconds`, everything settled at each timer.
  void advance(double seconds) {
    advanceSettling(seconds, [this] { settle(); });
  }

  bool connectedTo(KSCheckItemsBaseViewController& screen, const std::string& id) {
    auto instrument = screen.connectedInstrument();
    return instrument && instrument->peripheral->identifier() == fake->address(id) &&
           screen.progressView()->currentState() == Panel::kStateConnected;
  }
  int discoveries() { return fake->callsOf("StartDiscovery", "/org/bluez/hci0"); }
  int connects(const std::string& id) { return fake->callsOf("Connect", fake->devicePath(id)); }
  static bool red(KSCheckItemsBaseViewController& screen) {
    auto stroke = screen.startButton()->dotCircleLayer()->strokeColor();
    return stroke && *stroke == *UIColorAddition::darkerColor(kit::Color::redColor());
  }

  kstest::PrivateBus bus;
  std::shared_ptr<kit::SimulatedBLEBackend> simulated = std::make_shared<kit::SimulatedBLEBackend>();
  std::vector<std::unique_ptr<simulators::BloodPressureMonitorSimulator>> monitors;
  std::vector<std::unique_ptr<simulators::PulseOximeterSimulator>> oximeters;
  std::shared_ptr<kstest::FakeBlueZ> fake;
  std::shared_ptr<kit::DBusConnection> connection;
  std::shared_ptr<KSBLECentralManager> manager;
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<kit::NavigationController> nav;
};

TEST_P(KSDropAfterConnectOverBlueZTest, TheSearchGoesOnOnlyForAConnectThatCameToNothing) {
  const DropCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(makeInstruments(c.instrument, c.spoke));
  // Its Connect waits, to be answered with BlueZ's failure.
  if (c.drop == Drop::connectFailsLate) {
    ASSERT_TRUE(fake->neverAnswerConnect("first"));
  }
  auto screen = show(c.instrument, c.opening);
  ASSERT_TRUE(screen);
  const double barEnds = kit::currentMediaTime() + Panel::kConnectingSeconds;

  // The first is asked, and connects (or its Connect waits), with the clock still.
  ASSERT_TRUE(until([&] { return connects("first") > 0; }));
  settle();
  if (c.drop == Drop::connectFailsLate) {
    ASSERT_FALSE(screen->connectedInstrument());
  } else {
    ASSERT_TRUE(screen->connectedInstrument());
  }
  if (c.measuring) {
    advance(c.afterConnect / 2);
    ASSERT_EQ(screen->startButton()->innerButton()->currentTitle(), "开始");
    ASSERT_TRUE(ui->tap(screen->startButton()->innerButton()));
    advance(c.afterConnect / 2);
  } else {
    advance(c.afterConnect);
  }
  if (c.spoke) {
    ASSERT_TRUE(oximeters.front()->handshakeReceived());
  }
  const int discoveriesBefore = discoveries();
  switch (c.drop) {
    case Drop::connectedTurnsFalse:
      // Switched off: still listed, it answers no Connect any more.
      ASSERT_TRUE(fake->neverAnswerConnect("first"));
      ASSERT_TRUE(fake->dropLink("first"));
      break;
    case Drop::removed: ASSERT_TRUE(fake->removeDevice("first")); break;
    case Drop::connectFailsLate: ASSERT_TRUE(fake->failHeldConnects("first")); break;
  }
  settle();
  if (c.searchGoesOn) {
    EXPECT_EQ(screen->progressView()->currentState(), Panel::kStateConnecting);
    if (c.drop != Drop::connectFailsLate) {
      // The scan the connection stopped starts again.
      EXPECT_GT(discoveries(), discoveriesBefore);
    }
    EXPECT_TRUE(fake->discovering());
  }
  advance(0.8);
  ASSERT_TRUE(fake->addPeripheral("second"));
  settle();

  if (c.searchGoesOn) {
    EXPECT_NE(screen->progressView()->currentState(), Panel::kStateFailed);
    // The second is asked and connected within the bar's own time.
    while (kit::currentMediaTime() < barEnds - 0.1 && !connectedTo(*screen, "second")) advance(0.1);
    EXPECT_TRUE(connectedTo(*screen, "second"));
    EXPECT_EQ(connects("second"), 1);
    EXPECT_FALSE(red(*screen));
  } else {
    EXPECT_EQ(screen->progressView()->currentState(), Panel::kStateFailed);
    EXPECT_FALSE(screen->progressView()->connectFailedView()->isHidden());
    EXPECT_TRUE(screen->progressView()->connectingView()->isHidden());
    EXPECT_EQ(screen->startButton()->buttonState(), 0);
    EXPECT_EQ(screen->startButton()->innerButton()->currentTitle(), "开始");
    EXPECT_TRUE(red(*screen));
    // Nothing searches: the second, in range, is never asked.
    advance(Panel::kConnectingSeconds);
    EXPECT_EQ(discoveries(), discoveriesBefore);
    EXPECT_EQ(connects("second"), 0);
    EXPECT_EQ(screen->progressView()->currentState(), Panel::kStateFailed);
  }
}

constexpr auto kMonitor = Instrument::monitor;
constexpr auto kOximeter = Instrument::oximeter;
constexpr auto kOff = Drop::connectedTurnsFalse;
constexpr auto kGone = Drop::removed;
constexpr auto kFailed = Drop::connectFailsLate;

constexpr auto kSlides = Opening::slidesIn;
constexpr auto kAtOnce = Opening::atOnce;

const DropCase kDropCases[] = {
    // Within the Connect's answer bound, nothing heard, nothing begun.
    {"MonitorSwitchedOffAfter100ms", kMonitor, kSlides, kOff, 0.1, false, false, true},
    {"MonitorSwitchedOffAfter1s", kMonitor, kSlides, kOff, 1.0, false, false, true},
    {"MonitorSwitchedOffAfter2900ms", kMonitor, kSlides, kOff, 2.9, false, false, true},
    {"MonitorGoneAfter100ms", kMonitor, kSlides, kGone, 0.1, false, false, true},
    {"MonitorGoneAfter1s", kMonitor, kSlides, kGone, 1.0, false, false, true},
    {"MonitorGoneAfter2900ms", kMonitor, kSlides, kGone, 2.9, false, false, true},
    {"MonitorConnectFailedAfter100ms", kMonitor, kSlides, kFailed, 0.1, false, false, true},
    {"MonitorConnectFailedAfter1s", kMonitor, kSlides, kFailed, 1.0, false, false, true},
    {"MonitorConnectFailedAfter2900ms", kMonitor, kSlides, kFailed, 2.9, false, false, true},
    {"SilentOximeterSwitchedOffAfter1s", kOximeter, kSlides, kOff, 1.0, false, false, true},
    {"MonitorShownAtOnceSwitchedOffAfter100ms", kMonitor, kAtOnce, kOff, 0.1, false, false, true},
    {"MonitorShownAtOnceGoneAfter2900ms", kMonitor, kAtOnce, kGone, 2.9, false, false, true},
    // Past the bound.
    {"MonitorSwitchedOffAfter3100ms", kMonitor, kSlides, kOff, 3.1, false, false, false},
    {"MonitorSwitchedOffAfter6s", kMonitor, kSlides, kOff, 6.0, false, false, false},
    {"MonitorGoneAfter3100ms", kMonitor, kSlides, kGone, 3.1, false, false, false},
    {"SilentOximeterSwitchedOffAfter3100ms", kOximeter, kSlides, kOff, 3.1, false, false, false},
    {"MonitorShownAtOnceSwitchedOffAfter3100ms", kMonitor, kAtOnce, kOff, 3.1, false, false, false},
    // The instrument spoke.
    {"OximeterSwitchedOffAfterItsAnswerAt1s", kOximeter, kSlides, kOff, 1.0, true, false, false},
    {"OximeterGoneAfterItsAnswerAt100ms", kOximeter, kSlides, kGone, 0.1, true, false, false},
    {"OximeterShownAtOnceSwitchedOffAfterItsAnswerAt1s", kOximeter, kAtOnce, kOff, 1.0, true, false, false},
    // A measurement began.
    {"MonitorSwitchedOffMeasuringAt1s", kMonitor, kSlides, kOff, 1.0, false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Drops, KSDropAfterConnectOverBlueZTest, testing::ValuesIn(kDropCases),
                         [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
