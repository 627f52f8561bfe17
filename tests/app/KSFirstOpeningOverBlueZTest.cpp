// The first opening of the check-item container with the instruments
// reached through BlueZ: the shared central is made as the container loads
// its screens, and BlueZ's first report of its radio comes in on the bus's
// own thread, while the screens load, or before or after the blood-pressure
// screen has shown the failed face of a search that found the radio not
// reported yet. Whatever the order, and however long the guide and the menu
// lie over the screen, the monitor in range is connected by one search.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <thread>

#include "app/KSProgram.h"
#include "core/KSDataBaseUpGrade.h"
#include "dbus/fake_bluez.h"
#include "dbus/private_bus.h"
#include "instruments/KSBLECentralManager.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/bluetooth/pending_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "measurement/KSCheckItemHomeViewController.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "simulators/bp_simulator.h"
#include "ui/ui_driver.h"

namespace {

// When BlueZ's first report of the radio reaches the new central.
enum class FirstRadioReport {
  // While the opening's turn of the main thread still runs: after the
  // screen's search found no radio, before its failed face is shown.
  duringTheOpeningTurn,
  // Once the failed face is shown.
  afterTheFailedFace,
  // The radio is chosen (BlueZ) only while the opening's turn runs.
  chosenDuringTheOpeningTurn,
  // While the container loads its screens, before the blood-pressure screen
  // appears: a screen that is loaded but not shown hears it.
  whileTheScreensLoad,
};

struct OpeningCase {
  const char* name;
  FirstRadioReport report;
  double guideSeconds;
};
void PrintTo(const OpeningCase& c, std::ostream* out) { *out << c.name; }

class KSFirstOpeningOverBlueZTest : public kstest::KitTest, public testing::WithParamInterface<OpeningCase> {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    KSRegisterApplicationClasses();
    // The guide marks live in the database; none is shown yet.
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
    ASSERT_TRUE(bus.ok()) << bus.error();
    monitor = std::make_unique<simulators::BloodPressureMonitorSimulator>(
        *simulated, simulators::BloodPressureMonitorSimulator::Family::spple);
    std::string error;
    fake = kstest::FakeBlueZ::start(bus, simulated, {"bp-1"}, &error);
    ASSERT_TRUE(fake) << error;
    connection = kit::DBusConnection::open(bus.address());
    ASSERT_TRUE(connection);
    // As the program has it: a radio that stands in until BlueZ is chosen.
    kit::BLEBackend::setDefaultBackend(radio);
    blueZ = kit::BlueZBackend::make(connection);
    ASSERT_TRUE(waitFor([&] { return blueZ->state() == kit::BLEManagerState::poweredOn; }));
    ui = std::make_unique<kstest::UIDriver>();
    nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
    kit::setRootViewController(ui->windowPtr(), nav);
    ui->runUntilIdle();
  }
  void TearDown() override {
    release();
    if (nav) nav->popToRootViewControllerAnimated(false);
    pump([] { return false; }, 0.05);
    if (ui) kit::setRootViewController(ui->windowPtr(), nullptr);
    container.reset();
    nav.reset();
    manager.reset();
    ui.reset();
    pump([] { return false; }, 0.05);
    kit::BLEBackend::setDefaultBackend(nullptr);
    kit::resetSharedInstances();
    blueZ.reset();
    connection.reset();
    fake.reset();
    monitor.reset();
    KitTest::TearDown();
  }

  // The bus thread of the client's connection holds still until released,
  // as while the opening's turn of the main thread runs on.
  void holdTheBus() {
    std::shared_future<void> released = gate.get_future().share();
    connection->post([released] { released.wait(); });
    held = true;
  }
  void release() {
    if (!held) return;
    held = false;
    gate.set_value();
  }
  // Without turning the main loop: the central hears the radio on, and
  // hands what it heard to the main queue.
  bool radioReportQueuedForTheMainThread() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (manager->centralManager()->state() != kit::BLEManagerState::poweredOn) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    manager->centralConnectQueue()->drain();
    return true;
  }
  // Bluetooth and the main loop, until `done` holds (bounded in real
  // seconds); the virtual clock stays.
  bool pump(const std::function<bool()>& done, double seconds = 120) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (manager) manager->centralConnectQueue()->drain();
      kit::RunLoop::main().runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // The virtual clock moves on by `seconds`, every timer on its way run,
  // once every call over the bus has its answer handled: no watchdog
  // overtakes an answer a busy machine holds up on its way.
  void advance(double seconds) {
    settleTheBus();
    ui->advance(seconds);
    settleTheBus();
  }
  void settleTheBus() {
    EXPECT_TRUE(pump([&] { return connection->unfinished() == 0; })) << "a call over the bus is not answered";
    pump([] { return true; });  // what its answer queued
  }
  // The monitor is connected and notifies: what a connection sets up has
  // come through BlueZ.
  bool monitorReady() {
    return monitor->peripheral()->isConnected() && monitor->peripheral()->isNotifying(kit::BLEUUID(0xFFF2));
  }
  static long panelState(KSCheckItemsBaseViewController& screen) { return screen.progressView()->currentState(); }
  void closeTheGuide() {
    for (const auto& view : ui->window().subviews())
      if (std::dynamic_pointer_cast<kit::ImageView>(view)) {
        EXPECT_TRUE(ui->tap(view));
      }
  }
  void closeTheMenuOnBloodPressure() {
    const auto& menu = container->dropMenuVC();
    ASSERT_TRUE(menu->isCurrentOpenState());
    kit::ViewPtr item;
    for (const auto& button : ui->findAllByClass<kit::Button>())
      if (button->isDescendantOfView(menu->view().get()) && button->currentTitle() == "血压") item = button;
    ASSERT_TRUE(item);
    ASSERT_TRUE(ui->tap(item));
  }

  kstest::PrivateBus bus;
  std::shared_ptr<kit::SimulatedBLEBackend> simulated = std::make_shared<kit::SimulatedBLEBackend>();
  std::unique_ptr<simulators::BloodPressureMonitorSimulator> monitor;
  std::shared_ptr<kstest::FakeBlueZ> fake;
  std::shared_ptr<kit::DBusConnection> connection;
  std::shared_ptr<kit::PendingBLEBackend> radio = std::make_shared<kit::PendingBLEBackend>();
  std::shared_ptr<kit::BlueZBackend> blueZ;
  std::promise<void> gate;
  bool held = false;
  std::shared_ptr<KSBLECentralManager> manager;
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<kit::NavigationController> nav;
  std::shared_ptr<KSCheckItemHomeViewController> container;
};

TEST_P(KSFirstOpeningOverBlueZTest, TheMonitorInRangeIsConnected) {
  const OpeningCase& c = GetParam();
  const bool chosenLater =
      c.report == FirstRadioReport::chosenDuringTheOpeningTurn || c.report == FirstRadioReport::whileTheScreensLoad;
  if (!chosenLater) {
    ASSERT_TRUE(radio->choose(blueZ));
  }
  container = KSCheckItemHomeViewController::initWithDefaultCheckType();
  if (c.report == FirstRadioReport::whileTheScreensLoad) {
    container->view();
    manager = KSBLECentralManager::sharedInstance();
    ASSERT_TRUE(radio->choose(blueZ));
    ASSERT_TRUE(radioReportQueuedForTheMainThread());
  } else {
    holdTheBus();
  }

  // Opened from the home's shortcut.
  nav->pushViewController(container, true);
  auto screen = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(container->currentCheckViewController());
  ASSERT_TRUE(screen);
  // Its search began in the opening's turn: the central was made by it,
  // before BlueZ could say anything.
  ASSERT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnecting);
  manager = KSBLECentralManager::sharedInstance();
  if (c.report != FirstRadioReport::whileTheScreensLoad) {
    ASSERT_EQ(manager->centralManager()->state(), kit::BLEManagerState::unknown);
  }

  switch (c.report) {
    case FirstRadioReport::whileTheScreensLoad: break;
    case FirstRadioReport::duringTheOpeningTurn:
      release();
      ASSERT_TRUE(radioReportQueuedForTheMainThread());
      break;
    case FirstRadioReport::afterTheFailedFace:
      ui->runUntilIdle();
      ASSERT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateFailed);
      release();
      break;
    case FirstRadioReport::chosenDuringTheOpeningTurn:
      ASSERT_TRUE(radio->choose(blueZ));
      release();
      ASSERT_TRUE(radioReportQueuedForTheMainThread());
      break;
  }
  // Behind the guide the search has all the time BlueZ needs.
  pump([&] { return monitorReady(); });
  // One search, the shown screen's: BlueZ is asked to discover once, not
  // stopped and started again by a screen nobody sees (a real BlueZ refuses
  // a start while the stop before it is still under way).
  EXPECT_EQ(fake->callsOf("StartDiscovery", "/org/bluez/hci0"), 1);
  for (const auto& child : container->childViewControllers())
    if (auto other = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(child); other && other != screen) {
      EXPECT_NE(panelState(*other), KSBLEConnectionProgressView::kStateConnecting) << other->className();
    }
  advance(c.guideSeconds);
  closeTheGuide();
  advance(1);
  ASSERT_NO_FATAL_FAILURE(closeTheMenuOnBloodPressure());
  advance(20);

  EXPECT_TRUE(monitorReady());
  EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnected);
  EXPECT_EQ(screen->progressView()->connectSucceedTipLabel()->text(), "设备“SZLSD SPPLE Module”已连接");
  EXPECT_EQ(fake->callsOf("Connect", fake->devicePath("bp-1")), 1);
}

const OpeningCase kOpeningCases[] = {
    {"RadioReportedDuringTheOpeningGuideAtOnce", FirstRadioReport::duringTheOpeningTurn, 0},
    {"RadioReportedDuringTheOpeningGuide25s", FirstRadioReport::duringTheOpeningTurn, 25},
    {"RadioReportedDuringTheOpeningGuide30s", FirstRadioReport::duringTheOpeningTurn, 30},
    {"RadioReportedDuringTheOpeningGuide3min", FirstRadioReport::duringTheOpeningTurn, 180},
    {"RadioReportedAfterTheFailedFaceGuide25s", FirstRadioReport::afterTheFailedFace, 25},
    {"RadioChosenDuringTheOpeningGuide25s", FirstRadioReport::chosenDuringTheOpeningTurn, 25},
    {"RadioChosenDuringTheOpeningGuide3min", FirstRadioReport::chosenDuringTheOpeningTurn, 180},
    {"RadioReportedWhileTheScreensLoadGuideAtOnce", FirstRadioReport::whileTheScreensLoad, 0},
    {"RadioReportedWhileTheScreensLoadGuide25s", FirstRadioReport::whileTheScreensLoad, 25},
    {"RadioReportedWhileTheScreensLoadGuide30s", FirstRadioReport::whileTheScreensLoad, 30},
    {"RadioReportedWhileTheScreensLoadGuide3min", FirstRadioReport::whileTheScreensLoad, 180},
};

INSTANTIATE_TEST_SUITE_P(Orders, KSFirstOpeningOverBlueZTest, testing::ValuesIn(kOpeningCases),
                         [](const testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });

}  // namespace
