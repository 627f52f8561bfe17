#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/bp_simulator.h"
#include "instruments/glucose_meter_simulator.h"
#include "kit/foundation/notification_center.h"
#include "kit/runtime/run_loop.h"
#include "measurement/check_screen_test.h"
#include "ui/alert_driver.h"

namespace {

namespace cls = KSCheckScreenClass;
using kit::BLEManagerState;
using kstest::BloodPressureMonitorSimulator;
using kstest::TestCheckScreen;
using Panel = KSBLEConnectionProgressView;

class CheckScreenFrameworkTest : public kstest::CheckScreenTest {
 protected:
  // A monitor the blood-pressure accessory accepts by its advertised name.
  std::unique_ptr<BloodPressureMonitorSimulator> addMonitor() {
    return std::make_unique<BloodPressureMonitorSimulator>(backend(), BloodPressureMonitorSimulator::Family::spple);
  }
};

TEST_F(CheckScreenFrameworkTest, ModeFollowsTheScreenClassAndTheSettingItRead) {
  const std::map<std::string, std::array<bool, 3>> expected = {
      // {defaults, all off, no entries}
      {cls::kBloodPressure, {true, false, true}},
      {cls::kTemperature, {true, false, true}},
      {cls::kWeight, {true, false, true}},
      {cls::kBloodGlucose, {true, false, true}},
      {cls::kECG, {true, true, true}},
      {cls::kBloodOxygen, {true, true, true}},
      {cls::kExercise, {false, false, false}},
      {"KSMultiFunCheckViewController", {false, false, false}},
  };
  const kit::Value settings[] = {
      kit::Value::array({{{"Type_0", true}}, {{"Type_2", true}}, {{"Type_6", true}}, {{"Type_9", true}}}),
      kit::Value::array({{{"Type_0", false}}, {{"Type_2", false}}, {{"Type_6", false}}, {{"Type_9", false}}}),
      kit::Value::array({{{"Type_1", false}}, {{"Type_10", false}}}),
  };
  for (int s = 0; s < 3; ++s) {
    storeDataInputSetting(settings[s]);
    for (const auto& [name, modes] : expected) {
      SCOPED_TRACE(name + " with setting " + std::to_string(s));
      auto screen = std::make_shared<TestCheckScreen>(name);
      EXPECT_EQ(screen->isCurrentViewControllerBlueToothMode(), modes[s]);
    }
  }
  // A live screen keeps what it read; a new one reads the change.
  storeDataInputSetting(settings[0]);
  auto glucose = std::make_shared<TestCheckScreen>(cls::kBloodGlucose);
  EXPECT_TRUE(glucose->isCurrentViewControllerBlueToothMode());
  storeDataInputSetting(settings[1]);
  EXPECT_TRUE(glucose->isCurrentViewControllerBlueToothMode());
  EXPECT_FALSE(std::make_shared<TestCheckScreen>(cls::kBloodGlucose)->isCurrentViewControllerBlueToothMode());
}

// Every advertised name of the family table (a sample for a prefix or a
// part), walked through each screen's own accessory and then the screen. The
// expectations are the instruments' and the screens' own lists; the glucose
// and ECG lists overlap on purpose (one instrument may serve both), and the
// screens' lists hold names no accessory connects.
TEST_F(CheckScreenFrameworkTest, EveryInstrumentNameIsWalkedThroughEachAccessoryAndScreen) {
  const std::vector<std::string> names = {"SZLSD SPPLE Module",
                                          "SZLSD SPPLE Module 2",
                                          "SZLSD SPPLE",
                                          "BPM-0A1",
                                          "bpm-0A1",
                                          "xBPM-0A1",
                                          "iBT-11 UART",
                                          "Tv221u-4C53BFD2",
                                          "xTv221u-7",
                                          "tv221u",
                                          "Electronic Scales BH",
                                          "Electronic Scale",
                                          "SJM.EPG",
                                          "SPPLE",
                                          "finltop",
                                          "BLEBRDG",
                                          " POD",
                                          "POD",
                                          "POD ",
                                          "Imposter"};
  using Names = std::set<std::string>;
  struct Expected {
    Names connects;  // by the accessory
    Names keeps;     // by the screen
  };
  const std::map<std::string, Expected> expected = {
      {cls::kBloodPressure, {{"SZLSD SPPLE Module", "BPM-0A1"}, {"SZLSD SPPLE Module", "BPM-0A1"}}},
      {cls::kTemperature,
       {{"iBT-11 UART", "Tv221u-4C53BFD2", "xTv221u-7"}, {"iBT-11 UART", "Tv221u-4C53BFD2", "xTv221u-7"}}},
      {cls::kWeight, {{"Electronic Scales BH"}, {"Electronic Scales BH", "Electronic Scale"}}},
      {cls::kBloodGlucose, {{"SJM.EPG", "SPPLE", "finltop"}, {"SJM.EPG", "SPPLE", "finltop"}}},
      {cls::kECG, {{"SJM.EPG", "finltop"}, {"SJM.EPG", "finltop", "BLEBRDG"}}},
      {cls::kBloodOxygen, {{" POD", "POD"}, {" POD", "POD"}}},
  };
  // The table holds the screens' lists as they are.
  for (const auto& [screenName, e] : expected) {
    auto screen = std::make_shared<TestCheckScreen>(screenName);
    const auto* family = screen->instrumentFamily();
    ASSERT_TRUE(family) << screenName;
    for (const auto& name : names) {
      SCOPED_TRACE(screenName + " and \"" + name + "\"");
      EXPECT_EQ(family->acceptedByAccessory(name) != nullptr, e.connects.count(name) > 0);
      EXPECT_EQ(family->keptByScreen(name), e.keeps.count(name) > 0);
    }
  }
  EXPECT_FALSE(std::make_shared<TestCheckScreen>(cls::kExercise)->instrumentFamily());
  EXPECT_FALSE(std::make_shared<TestCheckScreen>("KSMultiFunCheckViewController")->instrumentFamily());

  // Through the real accessory: it connects what it accepts, and its screen
  // then keeps it and names it by the peripheral's own name.
  int n = 0;
  for (const auto& [screenName, e] : expected) {
    for (const auto& name : names) {
      SCOPED_TRACE(screenName + " and \"" + name + "\"");
      const std::string id = "p" + std::to_string(n++);
      auto p = backend().addPeripheral(id, "Device " + id);
      p->setLocalName(name);
      auto screen = std::make_shared<TestCheckScreen>(screenName);
      screen->startConnectToBlueToothDeviceWithDiscoveringResult(nullptr);
      settle();
      EXPECT_EQ(p->isConnected(), e.connects.count(name) > 0);
      EXPECT_EQ(screen->isCurrentViewControllerConnectedCorrectBlueToothDevice(),
                e.connects.count(name) > 0 && e.keeps.count(name) > 0);
      EXPECT_EQ(screen->progressView()->connectionSucceedTipsHTMLText(),
                p->isConnected() ? "设备“Device " + id + "”已连接" : "设备“”已连接");
      manager->cleanUpConnection();
      settle();
      backend().removePeripheral(id);
    }
  }
}

TEST_F(CheckScreenFrameworkTest, TheExerciseScreenAcceptsAnythingAndUnknownScreensNothing) {
  auto exercise = std::make_shared<TestCheckScreen>(cls::kExercise);
  EXPECT_TRUE(exercise->isCurrentViewControllerConnectedCorrectBlueToothDevice());
  auto other = std::make_shared<TestCheckScreen>("KSMultiFunCheckViewController");
  EXPECT_FALSE(other->isCurrentViewControllerConnectedCorrectBlueToothDevice());
}

// The next screen may appear before the last one goes: the leaving screen's
// clean-up then finds the central taken by the next screen's accessory and
// stops neither its scan nor anything of it.
TEST_F(CheckScreenFrameworkTest, TheLeavingScreensCleanUpLeavesTheNextScreensScan) {
  auto leaving = show(cls::kBloodPressure);
  settle();
  auto next = std::make_shared<TestCheckScreen>(cls::kWeight);
  (void)next->view();
  next->beginAppearanceTransition(true, false);
  settle();
  ASSERT_TRUE(backend().isScanning());
  leaving->beginAppearanceTransition(false, false);
  settle();
  EXPECT_TRUE(backend().isScanning());
  next->beginAppearanceTransition(false, false);
  settle();
  EXPECT_FALSE(backend().isScanning());
}

// Simulated instruments the member did not ask for are never passed off as
// real ones, whose readings are the member's health records.
TEST_F(CheckScreenFrameworkTest, ASimulatedInstrumentIsNamedAsSimulated) {
  backend().addPeripheral("bp", "SZLSD SPPLE Module");
  for (bool simulated : {false, true}) {
    KSBluetoothCheckAccessory::setInstrumentsSimulated(simulated);
    auto screen = std::make_shared<TestCheckScreen>(cls::kBloodPressure);
    screen->startConnectToBlueToothDeviceWithDiscoveringResult(nullptr);
    settle();
    EXPECT_TRUE(screen->isCurrentViewControllerConnectedCorrectBlueToothDevice());
    EXPECT_EQ(screen->progressView()->connectionSucceedTipsHTMLText(),
              simulated ? "模拟设备“SZLSD SPPLE Module”已连接" : "设备“SZLSD SPPLE Module”已连接");
    manager->cleanUpConnection();
    settle();
  }
}

// The card calls itself "BLEBRDG" and advertises "SJM.EPG": both screens
// that list that name take it, each through its own accessory, and name it
// by its own name; an instrument's own name advertised under another is not
// that instrument.
TEST_F(CheckScreenFrameworkTest, OneInstrumentServesBothScreensThatListItsName) {
  auto card = backend().addPeripheral("card", "BLEBRDG");
  card->setLocalName("SJM.EPG");
  for (const char* screenName : {cls::kBloodGlucose, cls::kECG}) {
    SCOPED_TRACE(screenName);
    auto screen = std::make_shared<TestCheckScreen>(screenName);
    screen->startConnectToBlueToothDeviceWithDiscoveringResult(nullptr);
    settle();
    ASSERT_TRUE(card->isConnected());
    EXPECT_TRUE(screen->isCurrentViewControllerConnectedCorrectBlueToothDevice());
    EXPECT_EQ(screen->progressView()->connectionSucceedTipsHTMLText(), "设备“BLEBRDG”已连接");
    manager->cleanUpConnection();
    settle();
  }
  backend().removePeripheral("card");
  auto impostor = backend().addPeripheral("impostor", "SJM.EPG");
  impostor->setLocalName("Imposter");
  for (const char* screenName : {cls::kBloodGlucose, cls::kECG}) {
    auto screen = std::make_shared<TestCheckScreen>(screenName);
    screen->startConnectToBlueToothDeviceWithDiscoveringResult(nullptr);
    settle();
    EXPECT_FALSE(impostor->isConnected());
    EXPECT_FALSE(screen->isCurrentViewControllerConnectedCorrectBlueToothDevice());
  }
}

// The central's current peripheral is whatever it heard last; the screen
// names and keeps the instrument its accessory connected.
TEST_F(CheckScreenFrameworkTest, TheBannerNamesTheInstrumentTheAccessoryConnected) {
  auto meter = backend().addPeripheral("meter", "Glucose-1");
  meter->setLocalName("SPPLE");
  auto screen = show(cls::kBloodGlucose);
  settle();
  advance(3.0);
  ASSERT_TRUE(meter->isConnected());
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  // A scan report of the ECG card makes it the central's current peripheral.
  backend().addPeripheral("card", "BLEBRDG")->setLocalName("BLEBRDG");
  manager->centralManager()->scanForPeripherals({}, true);
  settle();
  ASSERT_EQ(manager->discoveredPeripheral(), manager->centralManager()->peripheral("card"));
  EXPECT_TRUE(screen->isCurrentViewControllerConnectedCorrectBlueToothDevice());
  EXPECT_EQ(screen->progressView()->connectionSucceedTipsHTMLText(), "设备“Glucose-1”已连接");
  manager->centralManager()->stopScan();
}

TEST_F(CheckScreenFrameworkTest, FailureTipsOfferManualEntryExceptOnTheECGAndOxygenScreens) {
  for (const auto& name : TestCheckScreen::screenClassNames()) {
    SCOPED_TRACE(name);
    auto screen = std::make_shared<TestCheckScreen>(name);
    std::vector<std::string> links;
    for (const auto& link : screen->progressView()->connectFailedTipLabel()->links()) links.push_back(link.text);
    if (name == cls::kECG || name == cls::kBloodOxygen) EXPECT_EQ(links, std::vector<std::string>{"重新搜索"});
    else EXPECT_EQ(links, (std::vector<std::string>{"重新搜索", "手动录入"}));
    EXPECT_EQ(screen->progressView()->connectFailedTipLabel()->plainText().rfind("设备未连接，", 0), 0u);
  }
}

TEST_F(CheckScreenFrameworkTest, ATypicalMeasurementRowByRow) {
  auto monitor = addMonitor();
  monitor->peripheral()->setAdvertising(false);
  auto screen = show(cls::kBloodPressure);

  // Appear: connecting, "开始", red.
  EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
  EXPECT_EQ(buttonState(*screen), 0);
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(dotColour(*screen), "red");
  EXPECT_FALSE(screen->progressView()->connectingView()->isHidden());

  // The right instrument within 10 s: the bar is sped up, then connected, green.
  advance(3);
  monitor->peripheral()->setAdvertising(true);
  monitor->peripheral()->advertise();
  settle();
  EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);  // the bar still closing
  EXPECT_EQ(dotColour(*screen), "green");
  advance(0.5);
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_FALSE(screen->progressView()->connectSucceedView()->isHidden());
  EXPECT_EQ(screen->progressView()->connectSucceedTipLabel()->text(), "设备“SZLSD SPPLE Module”已连接");
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(screen->events(), (std::vector<std::string>{"discover", "instrument", "connected"}));

  // The screen starts a measurement: collecting, the ring sweeps.
  screen->changeCheckButtonStateTo(1);
  settle();
  EXPECT_EQ(buttonState(*screen), 1);
  EXPECT_EQ(buttonTitle(*screen), "采集数据");
  EXPECT_NE(screen->startButton()->circleLayer()->animationForKey(KSCheckButton::kSweepKey), nullptr);

  // A reading: submit.
  advance(2);
  screen->changeCheckButtonStateTo(2);
  settle();
  EXPECT_EQ(buttonTitle(*screen), "提交");
  advance(0.3);
  EXPECT_DOUBLE_EQ(screen->startButton()->circleLayer()->strokeEnd(), 1);

  // Submitted: back to start, still connected.
  screen->changeCheckButtonStateTo(0);
  settle();
  EXPECT_EQ(buttonTitle(*screen), "开始");
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
}

TEST_F(CheckScreenFrameworkTest, NoInstrumentALostConnectionOrPowerOffFailRed) {
  enum class Way { timeout, lost, powerOff };
  for (Way way : {Way::timeout, Way::lost, Way::powerOff}) {
    SCOPED_TRACE(static_cast<int>(way));
    std::unique_ptr<BloodPressureMonitorSimulator> monitor;
    if (way != Way::timeout) monitor = addMonitor();
    auto screen = show(cls::kBloodPressure);
    if (way == Way::timeout) {
      advance(9.9);
      EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
      advance(0.2);
    } else {
      advance(1);
      ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
      screen->changeCheckButtonStateTo(1);
      settle();
      if (way == Way::lost) monitor->peripheral()->dropConnection();
      else backend().setState(BLEManagerState::poweredOff);
      settle();
    }
    EXPECT_EQ(panelState(*screen), Panel::kStateFailed);
    EXPECT_FALSE(screen->progressView()->connectFailedView()->isHidden());
    EXPECT_TRUE(screen->progressView()->connectingView()->isHidden());
    EXPECT_EQ(buttonState(*screen), 0);
    EXPECT_EQ(buttonTitle(*screen), "开始");
    EXPECT_EQ(dotColour(*screen), "red");
    EXPECT_FALSE(backend().isScanning());
    EXPECT_EQ(kstest::openAlertCount(), 0u);

    if (way == Way::powerOff) {
      // Power on while failed: a new attempt by itself.
      const int before = screen->discoveryCount();
      backend().setState(BLEManagerState::poweredOn);
      settle();
      EXPECT_EQ(screen->discoveryCount(), before + 1);
      EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
      advance(1);
      EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
    }
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    settle();
    if (monitor) backend().removePeripheral(monitor->peripheral()->identifier());
  }
}

TEST_F(CheckScreenFrameworkTest, ARadioThatHasNotReportedRaisesNoAlertAndIsTriedAgainWhenOn) {
  backend().setState(BLEManagerState::unknown);
  settle();
  auto monitor = addMonitor();
  auto screen = show(cls::kBloodPressure);
  EXPECT_EQ(kstest::openAlertCount(), 0u);
  EXPECT_EQ(panelState(*screen), Panel::kStateFailed);
  EXPECT_EQ(screen->discoveryCount(), 1);
  backend().setState(BLEManagerState::poweredOn);
  settle();
  EXPECT_EQ(screen->discoveryCount(), 2);
  advance(1);
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
}

TEST_F(CheckScreenFrameworkTest, ARadioThatIsOffIsAnnouncedOnce) {
  backend().setState(BLEManagerState::poweredOff);
  settle();
  auto screen = show(cls::kBloodPressure);
  EXPECT_EQ(kstest::openAlertCount(), 1u);
  EXPECT_EQ(kstest::alertTitle(), "蓝牙未连接");
  EXPECT_EQ(kstest::alertMessage(), "蓝牙已关闭。若要继续使用本功能，请在“设置”->“蓝牙”中打开");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  EXPECT_EQ(panelState(*screen), Panel::kStateFailed);
  EXPECT_EQ(buttonState(*screen), 0);
  EXPECT_EQ(dotColour(*screen), "red");
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
}

TEST_F(CheckScreenFrameworkTest, SearchingAgainWorksOnlyFromTheFailedFace) {
  auto screen = show(cls::kBloodPressure);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnecting);
  // "重新搜索" while connecting does nothing.
  screen->richTextLabelDidSelectLinkWithURL(*screen->progressView()->connectFailedTipLabel(), "ReSearch");
  settle();
  EXPECT_EQ(screen->discoveryCount(), 1);
  advance(10.1);
  ASSERT_EQ(panelState(*screen), Panel::kStateFailed);
  auto monitor = addMonitor();
  ASSERT_TRUE(ui->tapLink("重新搜索"));
  settle();
  EXPECT_EQ(screen->discoveryCount(), 2);
  advance(1);
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
  // Unknown links do nothing.
  screen->richTextLabelDidSelectLinkWithURL(*screen->progressView()->connectFailedTipLabel(), "Login");
  settle();
  EXPECT_EQ(screen->discoveryCount(), 2);
}

TEST_F(CheckScreenFrameworkTest, ManualEntryChosenInTheTipHoldsForTheScreensLife) {
  auto screen = show(cls::kBloodPressure);
  advance(10.1);
  ASSERT_EQ(panelState(*screen), Panel::kStateFailed);
  screen->clearEvents();
  ASSERT_TRUE(ui->tapLink("手动录入"));
  settle();
  advance(0.3);
  EXPECT_TRUE(screen->isCurrentManualInputMode());
  EXPECT_TRUE(screen->progressView()->isHidden());
  EXPECT_EQ(screen->contentView()->frame(), kit::Rect(0, 0, 320, 504));
  EXPECT_EQ(screen->contentView()->contentInset().top, 30);
  EXPECT_EQ(buttonState(*screen), 2);
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_EQ(dotColour(*screen), "green");
  EXPECT_DOUBLE_EQ(screen->startButton()->circleLayer()->strokeEnd(), 1);
  EXPECT_EQ(screen->events(), std::vector<std::string>{"manual"});

  // Covered by another screen and back: still manual, no search.
  auto other = std::make_shared<kit::ViewController>();
  nav->pushViewController(other, false);
  settle();
  nav->popViewControllerAnimated(false);
  settle();
  EXPECT_TRUE(screen->isCurrentManualInputMode());
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_EQ(screen->discoveryCount(), 1);
  // An instrument appearing now changes nothing the member sees.
  auto monitor = addMonitor();
  monitor->peripheral()->advertise();
  settle();
  EXPECT_EQ(buttonTitle(*screen), "提交");
  EXPECT_TRUE(screen->progressView()->isHidden());
}

TEST_F(CheckScreenFrameworkTest, ButtonStatesAndTheNotificationLandOnALaterTurn) {
  storeDataInputSetting(kit::Value::array({{{"Type_0", false}}}));
  auto screen = show(cls::kBloodPressure);  // manual by setting: no connection
  EXPECT_TRUE(screen->progressView()->isHidden());
  EXPECT_EQ(buttonTitle(*screen), "提交");

  screen->changeCheckButtonStateTo(0);
  EXPECT_EQ(buttonTitle(*screen), "提交");  // not yet
  runUntilIdle();
  EXPECT_EQ(buttonTitle(*screen), "开始");

  // State 1 twice: the sweep is not restarted.
  screen->changeCheckButtonStateTo(1);
  runUntilIdle();
  auto sweep = screen->startButton()->circleLayer()->animationForKey(KSCheckButton::kSweepKey);
  ASSERT_NE(sweep, nullptr);
  advance(2);
  const double extent = screen->startButton()->circleLayer()->strokeEnd();
  screen->changeCheckButtonStateTo(1);
  runUntilIdle();
  EXPECT_EQ(screen->startButton()->circleLayer()->animationForKey(KSCheckButton::kSweepKey), sweep);
  advance(1);
  EXPECT_GT(screen->startButton()->circleLayer()->strokeEnd(), extent);

  // An unknown state changes nothing, but its handler runs, a turn later still.
  std::vector<std::string> order;
  screen->changeCheckButtonStateTo(7, [&] { order.push_back("handler"); });
  kit::dispatchMain([&] { order.push_back("next turn"); });
  EXPECT_TRUE(order.empty());
  runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"next turn", "handler"}));
  EXPECT_EQ(buttonState(*screen), 1);
  EXPECT_EQ(buttonTitle(*screen), "采集数据");

  // The notification: no object, {"type": n}, a turn later.
  std::vector<kit::Notification> heard;
  auto token = kit::NotificationCenter::defaultCenter()->addObserverForName(
      kLasetestHealthCheckDataUpdateNotification, nullptr, [&](const kit::Notification& n) { heard.push_back(n); });
  screen->postLasetestHealthCheckDataUpdateNotificationWithHealthType(6);
  EXPECT_TRUE(heard.empty());
  runUntilIdle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].object, nullptr);
  EXPECT_EQ(heard[0].userInfo, kit::Value::object({{"type", 6}}));
  kit::NotificationCenter::defaultCenter()->removeObserver(token);
}

TEST_F(CheckScreenFrameworkTest, AWrongInstrumentIsDroppedAndTheSearchGoesOn) {
  // Another accessory's instrument, still connected as the screen comes.
  kstest::GlucoseMeterSimulator meter(sharedBackend(), kstest::GlucoseMeterSimulator::Family::sjmEpg);
  auto glucose = std::make_shared<TestCheckScreen>(cls::kBloodGlucose);
  nav = std::make_shared<kit::NavigationController>(glucose);
  kit::setRootViewController(ui->windowPtr(), nav);
  settle();
  advance(1);
  ASSERT_EQ(panelState(*glucose), Panel::kStateConnected);
  ASSERT_TRUE(meter.peripheral()->isConnected());
  // The blood-pressure screen takes the central over without the glucose
  // screen letting go (as a screen does while it sends the member to sign in).
  glucose->setDidPresentedLoginViewController(true);
  auto screen = std::make_shared<TestCheckScreen>(cls::kBloodPressure);
  screen->view();
  screen->viewWillAppear(false);
  settle();
  EXPECT_FALSE(meter.peripheral()->isConnected());
  EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
  EXPECT_EQ(dotColour(*screen), "red");
  EXPECT_TRUE(backend().isScanning());
  auto monitor = addMonitor();
  monitor->peripheral()->advertise();
  settle();
  advance(1);
  EXPECT_EQ(panelState(*screen), Panel::kStateConnected);
  EXPECT_EQ(dotColour(*screen), "green");
  screen->viewWillDisappear(false);
  settle();
}

TEST_F(CheckScreenFrameworkTest, AScreenCoveringAnotherDropsItsInstrumentAndFindsItsOwn) {
  kstest::GlucoseMeterSimulator meter(sharedBackend(), kstest::GlucoseMeterSimulator::Family::sjmEpg);
  auto glucose = show(cls::kBloodGlucose);
  advance(1);
  ASSERT_EQ(panelState(*glucose), Panel::kStateConnected);
  auto monitor = addMonitor();
  monitor->peripheral()->setAdvertising(false);
  auto pressure = std::make_shared<TestCheckScreen>(cls::kBloodPressure);
  nav->pushViewController(pressure, false);
  settle();
  EXPECT_FALSE(meter.peripheral()->isConnected());
  EXPECT_EQ(panelState(*pressure), Panel::kStateConnecting);
  EXPECT_TRUE(backend().isScanning());
  monitor->peripheral()->setAdvertising(true);
  monitor->peripheral()->advertise();
  settle();
  advance(1);
  EXPECT_EQ(panelState(*pressure), Panel::kStateConnected);
  EXPECT_EQ(pressure->progressView()->connectSucceedTipLabel()->text(), "设备“SZLSD SPPLE Module”已连接");
}

TEST_F(CheckScreenFrameworkTest, EventsAfterTheScreenHasGoneDoNothing) {
  auto monitor = addMonitor();
  std::weak_ptr<TestCheckScreen> weak;
  {
    auto screen = show(cls::kBloodPressure);
    advance(1);
    ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
    weak = screen;
    screen->changeCheckButtonStateTo(1);  // still queued when the screen goes
  }
  kit::setRootViewController(ui->windowPtr(), nullptr);
  nav.reset();
  settle();  // the queued change finds no screen
  EXPECT_TRUE(weak.expired());
  monitor->peripheral()->dropConnection();
  backend().setState(BLEManagerState::poweredOff);
  backend().setState(BLEManagerState::poweredOn);
  settle();
  advance(11);
  EXPECT_EQ(kstest::openAlertCount(), 0u);
}

// A screen covered by one without an instrument lets its instrument go; the
// report of that end reaches its accessory, still the central's delegate,
// and must change nothing of the screen that has left, nor run its block.
TEST_F(CheckScreenFrameworkTest, AScreenThatHasLeftIgnoresConnectionReports) {
  auto monitor = addMonitor();
  auto screen = show(cls::kBloodPressure);
  advance(1);
  ASSERT_EQ(panelState(*screen), Panel::kStateConnected);
  settle();
  screen->clearEvents();
  const int discoveries = screen->discoveryCount();
  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  settle();
  advance(1);
  ASSERT_FALSE(monitor->peripheral()->isConnected());
  EXPECT_EQ(screen->events(), std::vector<std::string>{});
  EXPECT_EQ(screen->discoveryCount(), discoveries);
  EXPECT_FALSE(backend().isScanning());
}

// The central's current peripheral is one it merely heard (no instrument of
// any screen): it is neither kept nor dropped, so the screen's own search
// runs once and the screen shows no failure meanwhile.
TEST_F(CheckScreenFrameworkTest, OnlyAConnectedInstrumentIsKeptOrDropped) {
  backend().addPeripheral("imposter", "Imposter")->setLocalName("Imposter");
  manager->setDelegate({});
  manager->centralManager()->scanForPeripherals({}, true);
  settle();
  manager->centralManager()->stopScan();
  ASSERT_TRUE(manager->discoveredPeripheral());
  ASSERT_FALSE(manager->discoveredPeripheral()->isConnected());
  auto screen = std::make_shared<TestCheckScreen>(cls::kBloodPressure);
  screen->view();
  // Nothing to drop first: the search starts at once, and only once.
  screen->viewWillAppear(false);
  EXPECT_EQ(screen->discoveryCount(), 1);
  EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
  settle();
  screen->viewDidAppear(false);
  settle();
  EXPECT_EQ(screen->discoveryCount(), 1);
  EXPECT_EQ(panelState(*screen), Panel::kStateConnecting);
  EXPECT_TRUE(backend().isScanning());
  screen->viewWillDisappear(false);
  settle();
}

TEST_F(CheckScreenFrameworkTest, ChartAndAdviceAreNeverVisibleTogether) {
  auto screen = show(cls::kBloodPressure);
  auto chart = screen->valueIndicatorView();
  auto advice = screen->adviceTextWebView();
  // Laid out under the tabs: chart 10 below their centre, advice inset 8.
  EXPECT_EQ(screen->segmentedControl()->center(), (kit::Point{160, 210}));
  EXPECT_EQ(chart->frame(), kit::Rect(10, 220, 300, 150));
  EXPECT_EQ(advice->frame(), kit::Rect(10, 228, 300, 134));
  // The content reaches the lower of the two, so either can be scrolled to.
  EXPECT_EQ(screen->contentView()->contentSize(), (kit::Size{320, 370}));
  auto tabs = screen->segmentedControl();
  EXPECT_EQ(tabs->titleForSegmentAtIndex(0), "测量结果");
  EXPECT_EQ(tabs->titleForSegmentAtIndex(1), "健康建议");
  EXPECT_EQ(tabs->frame().width(), 152);
  EXPECT_FALSE(chart->isHidden());
  EXPECT_TRUE(advice->isHidden());
  for (int tab : {1, 0, 1, 0}) {
    SCOPED_TRACE(tab);
    const kit::Rect b = tabs->bounds();
    ui->tapAt(tabs->convertPointToWindow({b.width() / 4 * (1 + 2 * tab), b.height() / 2}));
    settle();
    const bool adviceTab = tab == 1;
    EXPECT_EQ(tabs->selectedSegmentIndex(), tab);
    EXPECT_EQ(chart->isHidden(), adviceTab);
    EXPECT_EQ(advice->isHidden(), !adviceTab);
  }
}

TEST_F(CheckScreenFrameworkTest, TheAdvicePageLoadsAndTurnsTransparent) {
  auto screen = show(cls::kBloodPressure);
  screen->pasteAdviceTextOntoWebView("<h3>检测结果：正常</h3><h4>饮食</h4><p>少盐</p>");
  EXPECT_FALSE(screen->adviceTextWebView()->scrollView()->isScrollEnabled());
  settle();
  EXPECT_TRUE(screen->adviceTextWebView()->scrollView()->isScrollEnabled());
  EXPECT_EQ(screen->adviceTextWebView()->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"),
            "transparent");
}

TEST_F(CheckScreenFrameworkTest, TheStartButtonReachesTheScreen) {
  storeDataInputSetting(kit::Value::array({{{"Type_0", false}}}));
  auto screen = show(cls::kBloodPressure);
  ASSERT_TRUE(ui->tap(screen->startButton()->innerButton()));
  EXPECT_EQ(screen->events().back(), "press");
}

}  // namespace
