#include <gtest/gtest.h>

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

class ConnectionOrderTest : public kstest::BluetoothTest, public testing::WithParamInterface<Order> {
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
  settle();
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

}  // namespace
