/*
 * Puts a set of simulated instruments in Bluetooth range and checks what they report, both read
 * directly from the simulator and as the temperature and blood pressure accessories decode it.
 * Each test builds its simulator on the shared backend with a readings file, or with a path
 * nothing here writes to, so that the readings vary. Accessory callbacks collect their results
 * under a mutex while the test moves the clock or settles the loop. Tests that build several
 * simulators in a loop take the six instruments off the backend between passes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/KSTemperatureCheckAccessory.h"
#include "instruments/accessory_test.h"
#include "kit/foundation/clock.h"
#include "kit/runtime/run_loop.h"
#include "simulators/instruments_in_range.h"

namespace {

// The base is set up for the temperature accessory, so the inherited accessory is a thermometer's;
// the blood pressure test makes its own.
class InstrumentsInRangeTest : public kstest::AccessoryTest<KSTemperatureCheckAccessory> {
 protected:
  std::filesystem::path writeReadings(const std::string& text) {
    auto file = simulators::InstrumentsInRange::readingsFile(dataRoot());
    // The stream is a temporary, so it is closed at the end of this statement and the text is in
    // the file before the path is returned. A second call overwrites the first text.
    std::ofstream(file) << text;
    return file;
  }
};

TEST_F(InstrumentsInRangeTest, OneOfEachFamilyIsInRangeUnderANameItsAccessoryAccepts) {
  simulators::InstrumentsInRange instruments(sharedBackend(), dataRoot() / "none.json", 7);
  // A path with no file behind it is no fault: the readings simply vary.
  EXPECT_FALSE(instruments.readingsError());
  std::set<std::string> ids;
  for (const char* id : {"blood-pressure-monitor", "glucose-meter", "oximeter", "ecg-card", "thermometer", "scale"})
    EXPECT_TRUE(backend().peripheral(id)) << id;
}

// Merely in range, the instruments leave nothing due soon, so a start-up
// that waits for the loop to go quiet is not held back by them.
TEST_F(InstrumentsInRangeTest, InRangeButUnconnectedTheyLetTheLoopSettle) {
  simulators::InstrumentsInRange instruments(sharedBackend(), dataRoot() / "none.json", 5);
  const auto next = kit::RunLoop::main().nextTimerDate();
  ASSERT_TRUE(next);  // the readings still move on
  // The nearest timer must be at least 10 s away, so nothing falls due while a start-up waits for
  // quiet.
  EXPECT_GE(next->timeIntervalSince1970() - kit::Clock::current().now(), 10);
}

TEST_F(InstrumentsInRangeTest, ReadingsVaryAroundNormalValues) {
  simulators::InstrumentsInRange instruments(sharedBackend(), dataRoot() / "none.json", 11);
  std::set<int> systolics;
  for (int i = 0; i < 20; ++i) {
    // The first pass looks at the readings as constructed, before any vary(), so the starting
    // values are held to the same limits.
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
  // At least four different values in 20 readings, which rules out readings that stay within the
  // limits because they never move.
  EXPECT_GT(systolics.size(), 3u);
}

// A thermometer sends a new value only for a new measurement, and nobody
// measures with the simulated one: as the other readings move on, it sends
// the value it holds.
TEST_F(InstrumentsInRangeTest, TheThermometerKeepsItsMeasurementAsTheOthersMoveOn) {
  simulators::InstrumentsInRange instruments(sharedBackend(), dataRoot() / "none.json", 17);
  std::mutex mutex;
  std::vector<std::string> texts;
  accessory->startDiscoveringTemperatureServices(std::vector<std::string>{"FFF0"}, [](const kit::OptError&) {});
  // Lets discovery and connection finish before results are asked for.
  settle();
  accessory->fetchResultWithFinishedBlock(
      [&](long, const std::string& text, const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        texts.push_back(text);
      },
      [](const kit::OptError&) {});
  // Copied before the clock moves, as the value each later reading is compared with.
  const double celsius = instruments.readings().celsius;
  std::set<int> systolics;
  for (int step = 0; step < 12; ++step) {
    advance(10);  // the others' readings move on every 10 s
    systolics.insert(instruments.readings().systolic);
    EXPECT_DOUBLE_EQ(instruments.readings().celsius, celsius);
  }
  // The other readings did change over these 120 s, so the steady temperature is not just a
  // simulator standing still.
  EXPECT_GT(systolics.size(), 2u);
  std::lock_guard lock(mutex);
  // Stops the test before front() is called on an empty vector.
  ASSERT_FALSE(texts.empty());
  // The set folds repeats together, so however many results came in, they pass only if all carry
  // the same text.
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), std::set<std::string>{texts.front()});
}

TEST_F(InstrumentsInRangeTest, TheReadingsFileFixesWhatItNamesAndTheThermometerSendsIt) {
  simulators::InstrumentsInRange instruments(
      sharedBackend(), writeReadings(R"({"temperature": {"celsius": 37.2}, "bloodPressure": {"systolic": 131}})"), 3);
  EXPECT_FALSE(instruments.readingsError());
  // The first pass checks the values as loaded, the later ones after vary(): a value the file
  // names must not move.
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
      [&](long, const std::string& text, const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        texts.push_back(text);
      },
      [](const kit::OptError&) {});
  // Long enough for the thermometer to send at least one result, which the checks below need.
  advance(0.35);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "37.2");
}

// The monitor's measurement ends with its result: nothing after it tells
// the accessory that the measurement stopped, so a screen keeps the reading
// (and "提交"). Every varied reading is decoded.
TEST_F(InstrumentsInRangeTest, TheMonitorEndsItsMeasurementWithTheResultAndNoStop) {
  simulators::InstrumentsInRange instruments(sharedBackend(), dataRoot() / "none.json", 13);
  auto monitor = std::make_shared<KSBloodPressureCheckAccessory>();
  std::mutex mutex;
  std::vector<std::string> events;
  // The start and stop block, the readings and the completion handler all write to this one list,
  // so it also shows the order in which they came.
  auto note = [&](std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  };
  monitor->setDidStartOrStopMeasureBlock([&](bool started) { note(started ? "started" : "stopped"); });
  monitor->startDiscoveringBloodPressureServices(
      std::nullopt,
      [&](const kit::OptError& e, const std::string& s, const std::string& d, const std::string&, const std::string& p,
          const std::shared_ptr<kit::BLEPeripheral>&) {
        note(e ? "error " + e->localizedDescription : "reading " + s + "/" + d + " " + p);
      },
      [](const kit::OptError&) {});
  settle();
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    // Varied before the measurement starts and not again until the comparison, so the reading sent
    // and the one compared are the same.
    instruments.vary();
    const auto& r = instruments.readings();
    monitor->startMeasureBloodPressureWithCompletionHandler(
        [&](const kit::OptError& e) { note(e ? "handler " + e->localizedDescription : "handler nil"); });
    settle();
    std::lock_guard lock(mutex);
    // The whole list is compared, so one event too many fails as well. For 118 over 76 with a
    // pulse of 70 it must be "handler nil" and then "reading 118/76 70"; a "stopped" after them
    // would break the match.
    ASSERT_EQ(events, (std::vector<std::string>{"handler nil", "reading " + std::to_string(r.systolic) + "/" +
                                                                   std::to_string(r.diastolic) + " " +
                                                                   std::to_string(r.pulse)}));
    // Emptied while the lock is still held, so each pass compares only its own events.
    events.clear();
  }
}

TEST_F(InstrumentsInRangeTest, TheThermometerMeasuresInBodyModeUnlessTheFileNamesAnother) {
  // An empty object names no mode and gives body mode; the second text names mode 1 and must get
  // it.
  for (const auto& [text, mode] : std::vector<std::pair<std::string, long>>{
           {"{}", simulators::InstrumentsInRange::kBodyMode}, {R"({"temperature": {"mode": 1}})", 1}}) {
    SCOPED_TRACE(text);
    simulators::InstrumentsInRange instruments(sharedBackend(), writeReadings(text), 3);
    EXPECT_FALSE(instruments.readingsError());
    std::mutex mutex;
    std::vector<long> modes;
    auto thermometer = std::make_shared<KSTemperatureCheckAccessory>();
    thermometer->startDiscoveringTemperatureServices(std::vector<std::string>{"FFF0"}, [](const kit::OptError&) {});
    settle();
    thermometer->fetchResultWithFinishedBlock(
        [&](long m, const std::string&, const std::shared_ptr<kit::BLEPeripheral>&) {
          std::lock_guard lock(mutex);
          modes.push_back(m);
        },
        [](const kit::OptError&) {});
    advance(0.35);
    {
      // The lock ends with this block. The result callback takes the same mutex, so holding it
      // through the settle() below could leave the two waiting on each other.
      std::lock_guard lock(mutex);
      ASSERT_FALSE(modes.empty());
      EXPECT_EQ(modes.back(), mode);
    }
    // The connection is closed and the accessory dropped before the instruments are removed, so
    // the next pass connects afresh to the simulator with the new file.
    thermometer->bluetoothManager()->cleanUpConnection();
    thermometer.reset();
    settle();
    // Takes this pass's instruments off the backend, so the next simulator puts its own there
    // under the same ids.
    for (const char* id : {"blood-pressure-monitor", "glucose-meter", "oximeter", "ecg-card", "thermometer", "scale"})
      backend().removePeripheral(id);
  }
}

// Steps are turns of the tilt, one per step, at the file's cadence or 110 a
// minute; a cadence the step counter could not follow is refused.
TEST_F(InstrumentsInRangeTest, TheWalkKeepsItsCadence) {
  struct Case {
    std::string text;
    int stepsPerMinute;
    bool refused;
  };
  // The last case is the refused one: 400 is reported as an error and the cadence falls back to
  // 110, the same as when the file says nothing.
  const Case cases[] = {
      {"{}", 110, false},
      {R"({"walking": {"stepsPerMinute": 96}})", 96, false},
      {R"({"walking": {"stepsPerMinute": 150}})", 150, false},
      {R"({"walking": {"stepsPerMinute": 400}})", 110, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    simulators::InstrumentsInRange instruments(sharedBackend(), writeReadings(c.text), 3);
    EXPECT_EQ(static_cast<bool>(instruments.readingsError()), c.refused);
    EXPECT_EQ(instruments.readings().stepsPerMinute, c.stepsPerMinute);
    int turns = 0;
    double last = 0;
    for (int sample = 0; sample < 600; ++sample) {  // a minute at 0.1 s
      const auto a = instruments.walk()->nextSample();
      ASSERT_TRUE(a);
      // A turn is a change of sign in y between two samples, with zero counted as not positive.
      // The first sample has nothing before it to compare with.
      if (sample > 0 && (a->y > 0) != (last > 0)) ++turns;
      last = a->y;
    }
    // 600 samples of 0.1 s make 60 s, so the turns counted are the steps per minute: about 96 for
    // a cadence of 96. The margin of one allows for a step cut off at either end of the minute.
    EXPECT_NEAR(turns, c.stepsPerMinute, 1);
    for (const char* id : {"blood-pressure-monitor", "glucose-meter", "oximeter", "ecg-card", "thermometer", "scale"})
      backend().removePeripheral(id);
  }
}

TEST_F(InstrumentsInRangeTest, AnUnusableFileIsReportedAndItsReadingsVary) {
  // What the console says names the fault as a person editing the file sees
  // it, and every refused value.
  const struct {
    const char* text;
    // Each part must occur somewhere in the message, not make up the whole of it. In the last case
    // the faults are listed in the message's own order: the file names temperature first, yet
    // blood pressure leads.
    std::vector<std::string> says;
  } cases[] = {
      {"not json", {"is not valid JSON (line 1, column 2)"}},  // "n" could begin null
      {"{\n  \"glucose\": {\"mmolPerLitre\": 5.4},\n  x\n}", {"is not valid JSON (line 3, column 3)"}},
      {R"({"temperature": {"celsius": 36.6}, "glucose": {"mmolPer)", {"ends before the value is complete"}},
      {"{\"temperature\": {\"celsius\": 36.6\n", {"ends before the value is complete"}},
      {"  \n", {"is not valid JSON (it is empty)"}},
      {"[1, 2]", {"holds JSON but not an object"}},
      {R"({"temperature": {"celsius": "hot"}})", {"temperature.celsius must be a number from 32 to 43; it varies"}},
      {R"({"temperature": {"celsius": 50}, "bloodPressure": {"systolic": 300}, "body": {"boneKg": 0}})",
       {"bloodPressure.systolic must be a number from 60 to 250; temperature.celsius must be a number from 32 to 43; "
        "body.boneKg must be a number from 1 to 10; they vary"}},
  };
  for (const auto& c : cases) {
    // A file that cannot be used does not stop the simulator from being built; the fault is kept
    // for readingsError() and the readings vary instead.
    simulators::InstrumentsInRange instruments(sharedBackend(), writeReadings(c.text), 5);
    ASSERT_TRUE(instruments.readingsError()) << c.text;
    for (const auto& part : c.says)
      EXPECT_NE(instruments.readingsError()->find(part), std::string::npos) << *instruments.readingsError();
    // This wording must not appear in any case, not even for the array, which is valid JSON of the
    // wrong kind.
    EXPECT_EQ(instruments.readingsError()->find("not a JSON object"), std::string::npos) << c.text;
    // The refused temperature of 50 must not slip into the readings although the file names it.
    EXPECT_NE(instruments.readings().celsius, 50) << c.text;
    for (const char* id : {"blood-pressure-monitor", "glucose-meter", "oximeter", "ecg-card", "thermometer", "scale"})
      backend().removePeripheral(id);
  }
}

}  // namespace
