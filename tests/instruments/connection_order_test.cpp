#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "instruments/KSBLECentralManager.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/bluetooth_test.h"
#include "scripted_central.h"
#include "support/instruments/glucose_meter_simulator.h"

namespace {

using kstest::GlucoseMeterSimulator;

// What the central does next in an order, to meter A or B; or the screen
// lets its meter go (leaves, or gives the search up), a new screen takes the
// central before the old one lets go, or the scan runs out of time. The
// checks say which meter the accessory asked to connect last, or that a
// reading of one reaches the screen.
enum class Do { search, leave, nextScreen, timeOut, hear, answer, fail, drop, remove, asked, read };
struct Step {
  Do what;
  const char* meter = "";
};

struct Order {
  const char* name;
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const Order& order) { return os << order.name; }

constexpr const char* kMeterName = "SJM.EPG";

// A glucose accessory over the scripted central, with meters A and B in range.
class ScriptedMetersTest : public kstest::BluetoothTest {
 protected:
  void SetUp() override {
    BluetoothTest::SetUp();
    kit::BLEBackend::setDefaultBackend(central);
    manager = KSBLECentralManager::sharedInstance();
    central->place("A", kMeterName);
    central->place("B", kMeterName);
    settle();
  }
  std::shared_ptr<kit::Strand> bluetoothQueue() override { return manager ? manager->centralConnectQueue() : nullptr; }

  void search() {
    accessory->startDiscoveringBloodGlucoseServices(
        std::nullopt,
        [this](const kit::OptError& error, const kit::Value&, double glucose,
               const std::shared_ptr<kit::BLEPeripheral>& meter) {
          std::lock_guard lock(mutex);
          if (!error && meter) readings.push_back(meter->identifier() + " " + std::to_string(glucose).substr(0, 3));
        },
        [](const kit::OptError& error) { EXPECT_FALSE(error); });
    settle();
    EXPECT_TRUE(central->isScanning());
  }
  std::string lastAsked() const {
    auto asked = central->connects();
    return asked.empty() ? "" : asked.back();
  }
  void expectReadingOf(const std::string& meter) {
    settle();
    ASSERT_TRUE(central->send(meter, GlucoseMeterSimulator::sjmEpgFrame(0x3A)));
    settle();
    std::lock_guard lock(mutex);
    EXPECT_EQ(readings, std::vector<std::string>{meter + " 5.8"});
    readings.clear();
  }

  std::shared_ptr<kstest::ScriptedCentral> central =
      std::make_shared<kstest::ScriptedCentral>(kit::BLEUUID(0xFFE0), kit::BLEUUID(0xFF61));
  std::shared_ptr<KSBLECentralManager> manager;
  std::shared_ptr<KSBloodGlucoseCheckAccessory> accessory = std::make_shared<KSBloodGlucoseCheckAccessory>();
  std::mutex mutex;
  std::vector<std::string> readings;
};

class ConnectionOrderTest : public ScriptedMetersTest, public testing::WithParamInterface<Order> {};

// Whatever came before, the attempt is over: a new search scans, asks a
// meter in range to connect, and that meter's reading reaches the screen.
TEST_P(ConnectionOrderTest, NextSearchConnectsAfterEveryOrder) {
  for (const auto& step : GetParam().steps) {
    const std::string meter = step.meter;
    switch (step.what) {
      case Do::search: search(); break;
      case Do::leave:
        accessory->endSearch();
        manager->cleanUpConnection();
        break;
      case Do::nextScreen: {
        auto left = std::exchange(accessory, std::make_shared<KSBloodGlucoseCheckAccessory>());
        accessory->bluetoothManager();
        left->endSearch();
        break;
      }
      case Do::timeOut: advance(KSBLECentralManager::kScanTimeout + 1); break;
      case Do::hear: central->hear(meter); break;
      case Do::answer: central->answer(meter); break;
      case Do::fail: central->fail(meter); break;
      case Do::drop: central->drop(meter); break;
      case Do::remove: central->remove(meter); break;
      case Do::asked:
        settle();
        ASSERT_EQ(lastAsked(), meter);
        break;
      case Do::read: expectReadingOf(meter); break;
    }
  }
  settle();

  const size_t before = central->connects().size();
  search();
  for (const char* meter : {"A", "B"}) central->hear(meter);
  // A meter that left a Connect unanswered before waits a moment for others.
  advance(KSBluetoothCheckAccessory::kUnansweredWaitSeconds);
  const auto asked = central->connects();
  ASSERT_GT(asked.size(), before) << "no meter asked to connect";
  const std::string meter = asked[before];
  EXPECT_FALSE(central->isConnected(meter));
  central->answer(meter);
  expectReadingOf(meter);
}

using D = Do;
const Order kOrders[] = {
    {"FailedConnectStepsToTheNextCandidate",
     {{D::search},
      {D::hear, "A"},
      {D::hear, "B"},
      {D::asked, "A"},
      {D::fail, "A"},
      {D::asked, "B"},
      {D::answer, "B"},
      {D::read, "B"},
      {D::drop, "B"}}},
    {"FailedConnectWithoutCandidate", {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::fail, "A"}}},
    {"RemovedWhilePendingAnswersAndDrops",
     {{D::search},
      {D::hear, "A"},
      {D::hear, "B"},
      {D::asked, "A"},
      {D::remove, "A"},
      {D::answer, "A"},
      {D::drop, "A"},
      {D::asked, "B"}}},
    {"RemovedWhilePendingAnswersThenTheScreenLeaves",
     {{D::search}, {D::hear, "A"}, {D::hear, "B"}, {D::asked, "A"}, {D::remove, "A"}, {D::answer, "A"}, {D::leave}}},
    {"RemovedWhilePendingFails",
     {{D::search}, {D::hear, "A"}, {D::hear, "B"}, {D::asked, "A"}, {D::remove, "A"}, {D::fail, "A"}, {D::asked, "B"}}},
    {"RemovedWhilePendingAnswersAfterTheScreenLeft",
     {{D::search}, {D::hear, "A"}, {D::hear, "B"}, {D::asked, "A"}, {D::remove, "A"}, {D::leave}, {D::answer, "A"}}},
    {"ConnectsAndDropsAtOnce", {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::answer, "A"}, {D::drop, "A"}}},
    {"ConnectsAndDropsAtOnceWithACandidate",
     {{D::search}, {D::hear, "A"}, {D::hear, "B"}, {D::asked, "A"}, {D::answer, "A"}, {D::drop, "A"}, {D::asked, "B"}}},
    {"ConnectsAndDropsAtOnceThenTheScreenLeaves",
     {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::answer, "A"}, {D::drop, "A"}, {D::leave}}},
    {"ConnectsAndDropsAtOnceThenTheNextScreenSearches",
     {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::answer, "A"}, {D::drop, "A"}, {D::nextScreen}}},
    {"NextScreenTakesOverAsTheConnectionDrops",
     {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::answer, "A"}, {D::nextScreen}, {D::drop, "A"}}},
    {"NextScreenTakesOverWhilePendingThenAnsweredLate",
     {{D::search}, {D::hear, "A"}, {D::hear, "B"}, {D::asked, "A"}, {D::nextScreen}, {D::answer, "A"}}},
    {"ScanTimesOutWhilePendingThenAnsweredLate",
     {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::timeOut}, {D::answer, "A"}}},
    {"ScanTimesOutWhilePendingThenFails",
     {{D::search}, {D::hear, "A"}, {D::hear, "B"}, {D::asked, "A"}, {D::timeOut}, {D::fail, "A"}}},
    {"GivenUpThenAnsweredLate",
     {{D::search},
      {D::hear, "A"},
      {D::hear, "B"},
      {D::asked, "A"},
      {D::fail, "A"},
      {D::answer, "A"},
      {D::asked, "B"},
      {D::answer, "B"},
      {D::read, "B"},
      {D::drop, "B"}}},
    {"ScreenLeftWhilePendingThenAnsweredLateInTheNextSearch",
     {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::leave}, {D::search}, {D::answer, "A"}}},
    {"ScreenLeftWhilePendingThenAnsweredLateWhileTheNextSearchAsks",
     {{D::search},
      {D::hear, "A"},
      {D::asked, "A"},
      {D::leave},
      {D::search},
      {D::hear, "B"},
      {D::asked, "B"},
      {D::answer, "A"},
      {D::answer, "B"},
      {D::read, "B"},
      {D::drop, "B"}}},
    {"ScreenLeftWhilePendingThenAnsweredLate",
     {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::leave}, {D::answer, "A"}}},
    {"ScreenLeftWhileConnected",
     {{D::search}, {D::hear, "A"}, {D::hear, "B"}, {D::answer, "A"}, {D::read, "A"}, {D::leave}}},
    {"RemovedWhileConnected",
     {{D::search}, {D::hear, "A"}, {D::asked, "A"}, {D::answer, "A"}, {D::read, "A"}, {D::remove, "A"}}},
    {"AnsweredBeforeHeard", {{D::search}, {D::answer, "B"}, {D::hear, "A"}, {D::drop, "B"}}},
};

INSTANTIATE_TEST_SUITE_P(Orders, ConnectionOrderTest, testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

// A meter switched off as it was asked leaves its Connect unanswered: a few
// seconds on, it is called off and the other meter heard is asked; and the
// silent one waits behind the others in the next search too.
TEST_F(ScriptedMetersTest, AConnectLeftUnansweredGivesWayAndGoesLastInTheNextSearch) {
  const double bound = KSBluetoothCheckAccessory::kConnectAnswerSeconds;
  search();
  central->hear("A");
  central->hear("B");
  settle();
  ASSERT_EQ(central->connects(), std::vector<std::string>{"A"});
  advance(bound - 0.1);
  EXPECT_EQ(central->connects(), std::vector<std::string>{"A"});
  EXPECT_TRUE(central->cancels().empty());
  advance(0.1);
  EXPECT_EQ(central->cancels(), std::vector<std::string>{"A"});
  ASSERT_EQ(central->connects(), (std::vector<std::string>{"A", "B"}));
  central->answer("B");
  expectReadingOf("B");
  // A late answer of the one called off is let go.
  central->answer("A");
  settle();
  EXPECT_FALSE(central->isConnected("A"));
  EXPECT_EQ(accessory->connectedInstrument()->peripheral->identifier(), "B");

  // Searching again (B dropped): A is heard first but B is asked first.
  central->drop("B");
  settle();
  search();
  central->hear("A");
  central->hear("B");
  settle();
  ASSERT_EQ(central->connects().back(), "B");
  central->answer("B");
  expectReadingOf("B");
  advance(bound + KSBluetoothCheckAccessory::kUnansweredWaitSeconds);
  EXPECT_EQ(central->connects().back(), "B");

  // Alone in range, A is still asked after a moment, and once it has
  // answered it is asked at once again.
  for (const char* askedAtOnce : {"B", "A"}) {
    accessory->endSearch();
    manager->cleanUpConnection();
    settle();
    search();
    central->hear("A");
    settle();
    EXPECT_EQ(central->connects().back(), askedAtOnce);
    advance(KSBluetoothCheckAccessory::kUnansweredWaitSeconds);
    ASSERT_EQ(central->connects().back(), "A");
    central->answer("A");
    expectReadingOf("A");
  }
  const auto asked = central->connects();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "A"), 3);
}

// A search begun while the meter of the search before is still connected
// (its end comes late): the meter silent in an earlier search is not asked
// while that one is connected, nor before it has advertised again.
TEST_F(ScriptedMetersTest, ASilentMeterWaitsBehindOneStillConnected) {
  const double wait = KSBluetoothCheckAccessory::kUnansweredWaitSeconds;
  search();
  central->hear("A");
  central->hear("B");
  settle();
  advance(KSBluetoothCheckAccessory::kConnectAnswerSeconds);
  ASSERT_EQ(central->connects(), (std::vector<std::string>{"A", "B"}));
  central->answer("B");
  expectReadingOf("B");

  central->holdBack();
  search();
  central->hear("A");
  settle();
  advance(3 * wait);
  EXPECT_EQ(central->connects().back(), "B");
  // B's notifications are switched off, then its connection is cancelled.
  ASSERT_TRUE(central->release("notify off B"));
  settle();
  advance(3 * wait);
  EXPECT_EQ(central->connects().back(), "B");
  central->holdBack(false);
  ASSERT_TRUE(central->release("cancel B"));
  settle();
  advance(wait / 2);
  EXPECT_EQ(central->connects().back(), "B");
  central->hear("B");
  settle();
  central->hear("A");
  EXPECT_EQ(central->connects(), (std::vector<std::string>{"A", "B", "B"}));
  central->answer("B");
  expectReadingOf("B");
  advance(3 * wait);
  EXPECT_EQ(central->connects(), (std::vector<std::string>{"A", "B", "B"}));
}

// The accessory takes instruments only between a search's start and its
// end: before it, a meter heard is not asked; after it, neither a meter
// heard, nor a candidate when the Connect pending fails, nor a late answer.
TEST_F(ScriptedMetersTest, OnlyASearchTakesInstruments) {
  accessory->bluetoothManager()->scanForServiceUUIDs(std::nullopt);
  settle();
  ASSERT_TRUE(central->isScanning());
  central->hear("A");
  settle();
  EXPECT_TRUE(central->connects().empty());

  search();
  central->hear("A");
  central->hear("B");
  settle();
  ASSERT_EQ(central->connects(), std::vector<std::string>{"A"});
  accessory->endSearch();
  settle();
  EXPECT_EQ(central->cancels(), std::vector<std::string>{"A"});
  central->fail("A");
  central->hear("B");
  settle();
  EXPECT_EQ(central->connects(), std::vector<std::string>{"A"});
  central->answer("A");
  settle();
  EXPECT_FALSE(central->isConnected("A"));
  EXPECT_FALSE(accessory->connectedInstrument());
  advance(KSBluetoothCheckAccessory::kConnectAnswerSeconds + KSBluetoothCheckAccessory::kUnansweredWaitSeconds);
  EXPECT_EQ(central->connects(), std::vector<std::string>{"A"});

  // A new search takes them again.
  search();
  central->hear("B");
  settle();
  EXPECT_EQ(central->connects().back(), "B");
}

}  // namespace
