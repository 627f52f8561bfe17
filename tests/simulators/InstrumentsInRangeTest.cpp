#include "simulators/instruments_in_range.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>

#include "instruments/KSTemperatureCheckAccessory.h"
#include "instruments/accessory_test.h"
#include "kit/foundation/clock.h"
#include "kit/runtime/run_loop.h"

namespace {

class InstrumentsInRangeTest : public kstest::AccessoryTest<KSTemperatureCheckAccessory> {
 protected:
  std::filesystem::path writeReadings(const std::string& text) {
    auto file = simulators::InstrumentsInRange::readingsFile(dataRoot());
    std::ofstream(file) << text;
    return file;
  }
};

TEST_F(InstrumentsInRangeTest, OneOfEachFamilyIsInRangeUnderANameItsAccessoryAccepts) {
  simulators::InstrumentsInRange instruments(sharedBackend(), dataRoot() / "none.json", 7);
  EXPECT_FALSE(instruments.readingsError());
  std::set<std::string> ids;
  for (const char* id :
       {"blood-pressure-monitor", "glucose-meter", "oximeter", "ecg-card", "thermometer", "scale"})
    EXPECT_TRUE(backend().peripheral(id)) << id;
}

// Merely in range, the instruments leave nothing due soon, so a start-up
// that waits for the loop to go quiet is not held back by them.
TEST_F(InstrumentsInRangeTest, InRangeButUnconnectedTheyLetTheLoopSettle) {
  simulators::InstrumentsInRange instruments(sharedBackend(), dataRoot() / "none.json", 5);
  const auto next = kit::RunLoop::main().nextTimerDate();
  ASSERT_TRUE(next);  // the readings still move on
  EXPECT_GE(next->timeIntervalSince1970() - kit::Clock::current().now(), 10);
}

TEST_F(InstrumentsInRangeTest, ReadingsVaryAroundNormalValues) {
  simulators::InstrumentsInRange instruments(sharedBackend(), dataRoot() / "none.json", 11);
  std::set<int> systolics;
  for (int i = 0; i < 20; ++i) {
    const auto& r = instruments.readings();
    EXPECT_GE(r.systolic, 90);
    EXPECT_LE(r.systolic, 145);
    EXPECT_LT(r.diastolic, r.systolic);
    EXPECT_GE(r.saturation, 94);
    EXPECT_LE(r.saturation, 100);
    EXPECT_GE(r.celsius, 35.8);
    EXPECT_LE(r.celsius, 37.4);
    systolics.insert(r.systolic);
    instruments.vary();
  }
  EXPECT_GT(systolics.size(), 3u);
}

TEST_F(InstrumentsInRangeTest, TheReadingsFileFixesWhatItNamesAndTheThermometerSendsIt) {
  simulators::InstrumentsInRange instruments(
      sharedBackend(), writeReadings(R"({"temperature": {"celsius": 37.2}, "bloodPressure": {"systolic": 131}})"), 3);
  EXPECT_FALSE(instruments.readingsError());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(instruments.readings().systolic, 131);
    EXPECT_DOUBLE_EQ(instruments.readings().celsius, 37.2);
    instruments.vary();
  }
  std::mutex mutex;
  std::vector<std::string> texts;
  accessory->startDiscoveringTemperatureServices(std::vector<std::string>{"FFF0"}, [](const kit::OptError&) {});
  settle();
  accessory->fetchResultWithFinishedBlock(
      [&](long, const std::string& text) {
        std::lock_guard lock(mutex);
        texts.push_back(text);
      },
      [](const kit::OptError&) {});
  advance(0.35);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "37.2");
}

TEST_F(InstrumentsInRangeTest, AnUnusableFileIsReportedAndItsReadingsVary) {
  const struct {
    const char* text;
    bool fixesCelsius;
  } cases[] = {
      {"not json", false},
      {"[1, 2]", false},
      {R"({"temperature": {"celsius": "hot"}})", false},
      {R"({"temperature": {"celsius": 50}, "bloodPressure": {"systolic": 140}})", false},
  };
  for (const auto& c : cases) {
    simulators::InstrumentsInRange instruments(sharedBackend(), writeReadings(c.text), 5);
    EXPECT_TRUE(instruments.readingsError()) << c.text;
    EXPECT_NE(instruments.readings().celsius, 50) << c.text;
    for (const char* id :
         {"blood-pressure-monitor", "glucose-meter", "oximeter", "ecg-card", "thermometer", "scale"})
      backend().removePeripheral(id);
  }
}

}  // namespace
