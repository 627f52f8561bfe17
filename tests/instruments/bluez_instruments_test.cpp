// Each instrument family measures end to end through the BlueZ backend: the
// application's simulated instruments answer byte for byte behind a fake
// BlueZ on a private bus, and the accessories reach them only over D-Bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "dbus/fake_bluez.h"
#include "instruments/KSBLECentralManager.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/KSBodyStatusCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "instruments/KSTemperatureCheckAccessory.h"
#include "kit/devices/bluetooth/bluez_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit_test.h"
#include "simulators/bp_simulator.h"
#include "simulators/glucose_meter_simulator.h"
#include "simulators/instruments_in_range.h"
#include "support/instruments/damaged_sequences.h"

namespace {

class BlueZInstrumentsTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_TRUE(bus.ok()) << bus.error();
    const auto readings = simulators::InstrumentsInRange::readingsFile(dataRoot());
    std::ofstream(readings) << R"({"bloodPressure": {"systolic": 121, "diastolic": 79, "pulse": 66},
        "glucose": {"mmolPerLitre": 6.1}, "oxygen": {"saturation": 97, "pulseRate": 71},
        "ecg": {"heartRate": 80}, "temperature": {"celsius": 36.8},
        "body": {"weightKg": 70.4, "fatPercent": 21.5, "waterPercent": 56.1, "muscleKg": 47.2,
                 "boneKg": 3.1, "visceralFat": 8, "calories": 1610}})";
    instruments = std::make_unique<simulators::InstrumentsInRange>(simulated, readings, 1);
    ASSERT_FALSE(instruments->readingsError()) << *instruments->readingsError();
  }
  // BlueZ lists only the instrument under test (an ECG card advertising
  // "SJM.EPG" would draw the glucose accessory too), then the central starts.
  void use(const std::string& identifier) { use(std::vector<std::string>{identifier}); }
  void use(const std::vector<std::string>& identifiers) {
    std::string error;
    fake = kstest::FakeBlueZ::start(bus, simulated, identifiers, &error);
    ASSERT_TRUE(fake) << error;
    connection = kit::DBusConnection::open(bus.address());
    ASSERT_TRUE(connection);
    kit::BLEBackend::setDefaultBackend(kit::BlueZBackend::make(connection, connectTimeout));
    manager = KSBLECentralManager::sharedInstance();
    ASSERT_TRUE(pump([&] {
      return manager->centralConnectQueue() &&
             kit::BLEBackend::defaultBackend()->state() == kit::BLEManagerState::poweredOn;
    }));
  }
  void TearDown() override {
    settle();
    manager.reset();
    kit::resetSharedInstances();
    kit::BLEBackend::setDefaultBackend(nullptr);
    connection.reset();
    fake.reset();
    instruments.reset();
    KitTest::TearDown();
  }

  // Runs the Bluetooth queue and the main loop until `done` holds (bounded,
  // in real seconds, against a hang). The virtual clock moves to the next
  // timer only while the client has no call over the bus awaiting its answer
  // (a Connect the fake never answers is none) and nothing has happened for
  // a while, so an accessory's short delays pass but no watchdog overtakes
  // an answer still on its way.
  bool pump(const std::function<bool()>& done, double seconds = 120) { return run(done, seconds, true); }
  // The same with the clock still, however long `done` takes here.
  bool hold(const std::function<bool()>& done, double seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      run(done, 1, false);  // returns once quiet, the clock not moved
    }
    return true;
  }
  // Runs them until the client has nothing under way and nothing has
  // happened for a while, with the clock still: what it was about to do
  // is done.
  void settle() {
    ASSERT_TRUE(run([] { return false; }, 120, false)) << "the client did not settle";
  }
  bool run(const std::function<bool()>& done, double seconds, bool moveClock) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto quietSince = Clock::now();
    bool caughtUp = false;  // with what BlueZ sent, since it was last quiet
    auto& loop = kit::RunLoop::main();
    while (Clock::now() < deadline) {
      // Read first: a call that ends meanwhile has queued its answer.
      const bool underWay = connection && connection->unfinished() > static_cast<size_t>(fake ? fake->heldCalls() : 0);
      if (auto queue = manager ? manager->centralConnectQueue() : nullptr) queue->drain();
      const bool ran = loop.pendingTaskCount() > 0;
      runUntilIdle();
      if (done()) return true;
      if (ran || underWay) quietSince = Clock::now(), caughtUp = false;
      if (Clock::now() - quietSince > std::chrono::milliseconds(200)) {
        if (!moveClock) return true;
        // Quiet here, but what BlueZ sent may still be on its way to the
        // fake or the client (a thread a busy machine has not run yet):
        // once it is handed over, the loop looks again before the clock moves.
        if (!caughtUp && fake && connection) {
          EXPECT_TRUE(fake->roundTrip(*connection)) << "BlueZ gives no answer";
          caughtUp = true;
          continue;
        }
        caughtUp = false;
        if (auto next = loop.nextTimerDate(); next && next->timeIntervalSince1970() > clock().now())
          clock().set(next->timeIntervalSince1970());
        quietSince = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  template <class T>
  std::vector<T> copy(const std::vector<T>& v) {
    std::lock_guard lock(mutex);
    return v;
  }

  kstest::PrivateBus bus;
  std::shared_ptr<kit::SimulatedBLEBackend> simulated = std::make_shared<kit::SimulatedBLEBackend>();
  std::unique_ptr<simulators::InstrumentsInRange> instruments;
  std::shared_ptr<kstest::FakeBlueZ> fake;
  std::shared_ptr<kit::DBusConnection> connection;
  std::shared_ptr<KSBLECentralManager> manager;
  double connectTimeout = kit::BlueZBackend::kConnectTimeout;
  std::mutex mutex;
  std::vector<std::string> got;
};

TEST_F(BlueZInstrumentsTest, BloodPressure) {
  ASSERT_NO_FATAL_FAILURE(use("blood-pressure-monitor"));
  auto accessory = std::make_shared<KSBloodPressureCheckAccessory>();
  std::atomic<bool> connected{false};
  accessory->setConnectionCompletedBlock([&](bool c, const kit::OptError&) {
    std::lock_guard lock(mutex);
    connected = c;
  });
  accessory->startDiscoveringBloodPressureServices(
      std::nullopt,
      [&](const kit::OptError& e, const std::string& s, const std::string& d, const std::string&, const std::string& p,
          const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        got.push_back(e ? "error" : s + "/" + d + " " + p);
      },
      [](const kit::OptError&) {});
  ASSERT_TRUE(pump(
      [&] { return connected && simulated->peripheral("blood-pressure-monitor")->isNotifying(kit::BLEUUID(0xFFF2)); }));
  accessory->startMeasureBloodPressureWithCompletionHandler([](const kit::OptError& e) { EXPECT_FALSE(e); });
  ASSERT_TRUE(pump([&] { return !copy(got).empty(); }));
  EXPECT_EQ(copy(got), std::vector<std::string>{"121/79 66"});

  // Let go twice over, as a leaving screen and a disconnection report may:
  // BlueZ hears one StopNotify and one Disconnect, after the one Connect.
  manager->cleanUpConnection();
  manager->cleanUpConnection();
  const std::string device = fake->devicePath("blood-pressure-monitor");
  const std::string notifying = fake->characteristicPath("blood-pressure-monitor", kit::BLEUUID(0xFFF2));
  ASSERT_TRUE(pump([&] {
    return !simulated->peripheral("blood-pressure-monitor")->isConnected() && fake->callsOf("Disconnect", device) > 0 &&
           fake->callsOf("StopNotify", notifying) > 0;
  }));
  settle();
  EXPECT_EQ(fake->callsOf("Connect", device), 1);
  EXPECT_EQ(fake->callsOf("Disconnect", device), 1);
  EXPECT_EQ(fake->callsOf("StopNotify", notifying), 1);
}

// Two of one family in range through BlueZ, listed in either order: one
// Connect in all, to the one the accessory heard first, and the one reading
// is that instrument's, handed on with it.
TEST_F(BlueZInstrumentsTest, TwoOfAFamilyInRangeOneConnectAndItsReadingOnly) {
  simulators::BloodPressureMonitorSimulator secondMonitor(
      *simulated, simulators::BloodPressureMonitorSimulator::Family::bpm, "bp-2");
  secondMonitor.setMeasurement({simulators::BloodPressureMonitorSimulator::bpmResult(140, 90, 75)});
  simulators::GlucoseMeterSimulator secondMeter(simulated, simulators::GlucoseMeterSimulator::Family::sjmEpg,
                                                "glucose-2");
  struct Case {
    std::vector<std::string> listed;
    // What each instrument reads, by identifier.
    std::map<std::string, std::string> readings;
  };
  const Case cases[] = {
      {{"blood-pressure-monitor", "bp-2"}, {{"blood-pressure-monitor", "121"}, {"bp-2", "140"}}},
      {{"bp-2", "blood-pressure-monitor"}, {{"blood-pressure-monitor", "121"}, {"bp-2", "140"}}},
      {{"glucose-meter", "glucose-2"}, {{"glucose-meter", "61"}, {"glucose-2", "73"}}},
      {{"glucose-2", "glucose-meter"}, {{"glucose-meter", "61"}, {"glucose-2", "73"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed[0] + " listed first");
    ASSERT_NO_FATAL_FAILURE(use(c.listed));
    const bool pressure = c.listed[0].find("glucose") == std::string::npos;
    std::shared_ptr<KSBluetoothCheckAccessory> accessory;
    auto note = [&](const std::string& value, const std::shared_ptr<kit::BLEPeripheral>& from) {
      std::lock_guard lock(mutex);
      got.push_back(value + " from " + (from ? from->identifier() : "nobody"));
    };
    if (pressure) {
      auto monitor = std::make_shared<KSBloodPressureCheckAccessory>();
      monitor->startDiscoveringBloodPressureServices(
          std::nullopt,
          [&](const kit::OptError& e, const std::string& s, const std::string&, const std::string&, const std::string&,
              const std::shared_ptr<kit::BLEPeripheral>& from) { note(e ? "error" : s, from); },
          [](const kit::OptError&) {});
      accessory = monitor;
    } else {
      auto meter = std::make_shared<KSBloodGlucoseCheckAccessory>();
      meter->startDiscoveringBloodGlucoseServices(
          std::nullopt,
          [&](const kit::OptError&, const kit::Value&, double g, const std::shared_ptr<kit::BLEPeripheral>& from) {
            note(std::to_string(static_cast<int>(g * 10 + 0.5)), from);
          },
          [](const kit::OptError&) {});
      accessory = meter;
    }
    ASSERT_TRUE(pump([&] {
      return accessory->connectedInstrument() &&
             (simulated->peripheral(c.listed[0])->isConnected() || simulated->peripheral(c.listed[1])->isConnected());
    }));
    // Time for a second connection, were one asked for.
    settle();
    const auto peripheral = accessory->connectedInstrument()->peripheral;
    const std::string mine = simulated->peripheral(c.listed[0])->isConnected() ? c.listed[0] : c.listed[1];
    const std::string theirs = mine == c.listed[0] ? c.listed[1] : c.listed[0];
    EXPECT_EQ(fake->callsOf("Connect", fake->devicePath(mine)), 1);
    EXPECT_EQ(fake->callsOf("Connect", fake->devicePath(theirs)), 0);
    EXPECT_FALSE(simulated->peripheral(theirs)->isConnected());
    if (pressure) {
      ASSERT_TRUE(pump([&] {
        return accessory->connectedInstrument() &&
               static_cast<KSBloodPressureCheckAccessory&>(*accessory).writeableCharacteristic();
      }));
      static_cast<KSBloodPressureCheckAccessory&>(*accessory)
          .startMeasureBloodPressureWithCompletionHandler([](const kit::OptError& e) { EXPECT_FALSE(e); });
    } else if (mine == "glucose-2") {
      ASSERT_TRUE(pump([&] { return simulated->peripheral(mine)->isNotifying(secondMeter.frameCharacteristic()); }));
      ASSERT_TRUE(secondMeter.send(simulators::GlucoseMeterSimulator::sjmEpgFrame(73), 5));
    }
    ASSERT_TRUE(pump([&] { return !copy(got).empty(); }));
    settle();
    EXPECT_EQ(copy(got), std::vector<std::string>{c.readings.at(mine) + " from " + peripheral->identifier()});
    EXPECT_EQ(fake->address(mine), peripheral->identifier());

    manager->cleanUpConnection();
    pump([&] { return !simulated->peripheral(mine)->isConnected(); });
    accessory.reset();
    {
      std::lock_guard lock(mutex);
      got.clear();
    }
    settle();
    manager.reset();
    kit::resetSharedInstances();
    kit::BLEBackend::setDefaultBackend(nullptr);
    connection.reset();
    // The next listing starts a BlueZ of its own.
    fake->stopDaemon();
    fake.reset();
  }
}

// A monitor switched off as it was asked leaves BlueZ's Connect unanswered:
// well within the screen's 10 s search limit that Connect is called off
// with a Disconnect, and the other monitor in range connects and measures.
// Searching again, the other monitor is asked first.
TEST_F(BlueZInstrumentsTest, AMonitorThatNeverAnswersItsConnectGivesWayToTheNext) {
  simulators::BloodPressureMonitorSimulator silent(*simulated, simulators::BloodPressureMonitorSimulator::Family::bpm,
                                                   "bp-2");
  // The unanswered Connect stays under way through the test: only the
  // accessory's own bound gives it up.
  connectTimeout = 600;
  // Listed first, so heard first.
  ASSERT_NO_FATAL_FAILURE(use(std::vector<std::string>{"bp-2", "blood-pressure-monitor"}));
  ASSERT_TRUE(fake->neverAnswerConnect("bp-2"));
  const std::string silentPath = fake->devicePath("bp-2");
  auto other = simulated->peripheral("blood-pressure-monitor");
  auto accessory = std::make_shared<KSBloodPressureCheckAccessory>();
  auto search = [&] {
    accessory->startDiscoveringBloodPressureServices(
        std::nullopt,
        [&](const kit::OptError& e, const std::string& s, const std::string& d, const std::string&,
            const std::string& p, const std::shared_ptr<kit::BLEPeripheral>& from) {
          std::lock_guard lock(mutex);
          got.push_back(e ? "error" : s + "/" + d + " " + p + " from " + (from ? from->identifier() : ""));
        },
        [](const kit::OptError&) {});
  };
  auto ready = [&] {
    auto instrument = accessory->connectedInstrument();
    return instrument && instrument->peripheral->identifier() == fake->address("blood-pressure-monitor") &&
           accessory->writeableCharacteristic() && other->isNotifying(kit::BLEUUID(0xFFF2));
  };
  const double bar = 10;
  double started = clock().now();
  search();
  ASSERT_TRUE(pump(ready));
  EXPECT_LT(clock().now() - started, bar);
  EXPECT_EQ(fake->callsOf("Connect", silentPath), 1);
  EXPECT_TRUE(pump([&] { return fake->callsOf("Disconnect", silentPath) == 1; }));
  accessory->startMeasureBloodPressureWithCompletionHandler([](const kit::OptError& e) { EXPECT_FALSE(e); });
  ASSERT_TRUE(pump([&] { return !copy(got).empty(); }));
  EXPECT_EQ(copy(got), std::vector<std::string>{"121/79 66 from " + fake->address("blood-pressure-monitor")});

  manager->cleanUpConnection();
  ASSERT_TRUE(pump([&] { return !other->isConnected(); }));
  started = clock().now();
  search();
  // The other monitor is heard within the silent one's wait, however long
  // its announcement takes to arrive here, and is asked at once.
  const std::string otherPath = fake->devicePath("blood-pressure-monitor");
  ASSERT_TRUE(hold([&] { return fake->callsOf("Connect", otherPath) == 2; }));
  ASSERT_TRUE(pump(ready));
  // No bound had to pass: the silent monitor was not asked first.
  EXPECT_LT(clock().now() - started, KSBluetoothCheckAccessory::kUnansweredWaitSeconds);
  EXPECT_EQ(fake->callsOf("Connect", otherPath), 2);
  EXPECT_EQ(fake->callsOf("Connect", silentPath), 1);
}

TEST_F(BlueZInstrumentsTest, Glucose) {
  ASSERT_NO_FATAL_FAILURE(use("glucose-meter"));
  auto accessory = std::make_shared<KSBloodGlucoseCheckAccessory>();
  std::vector<double> readings;
  accessory->startDiscoveringBloodGlucoseServices(
      std::nullopt,
      [&](const kit::OptError& e, const kit::Value&, double glucose, const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        if (!e) readings.push_back(glucose);
      },
      [](const kit::OptError&) {});
  // The reading waits on the start command, 0.3 s after the meter is
  // subscribed, and on nothing else timed: the clock moves only for that
  // delay, so no bound of the search overtakes what a busy machine has not
  // handed over yet.
  auto meter = simulated->peripheral("glucose-meter");
  ASSERT_TRUE(hold([&] { return meter->isNotifying(kit::BLEUUID(0xFF61)); }));
  ASSERT_TRUE(pump([&] { return !meter->writes().empty(); }));
  EXPECT_EQ(meter->writes()[0].value, simulators::GlucoseMeterSimulator::finltopStartCommand());
  ASSERT_TRUE(hold([&] { return !copy(readings).empty(); }));
  EXPECT_DOUBLE_EQ(copy(readings)[0], 6.1);

  // Then the "finltop" frames written from the protocol, not made by the
  // simulator: a check frame is answered as the protocol says, and a result
  // frame gives its value.
  // Check frame 5F 06 b2 b3 02 b5 b6 and one more byte; the reply is
  // 4F 06 b2 b3 03 b5 b6 FE and the XOR of those eight: B0.
  const kit::Bytes reply{0x4F, 0x06, 0xA1, 0xB2, 0x03, 0xC3, 0xD4, 0xFE, 0xB0};
  auto replied = [&] {
    for (const auto& write : meter->writes())
      if (write.value == reply) return true;
    return false;
  };
  ASSERT_FALSE(replied());
  ASSERT_TRUE(fake->replay("glucose-meter", kit::BLEUUID(0xFF61), {{0x5F, 0x06, 0xA1, 0xB2, 0x02, 0xC3, 0xD4, 0x00}}));
  ASSERT_TRUE(hold(replied));
  // Result frame: 51 06 0A 00, five unread bytes, the glucose times ten in
  // bytes 9-10 (high byte first: 01 00, 25.6), seven more to 18 bytes.
  kit::Bytes result{0x51, 0x06, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
  result.resize(18, 0x00);
  ASSERT_TRUE(fake->replay("glucose-meter", kit::BLEUUID(0xFF61), {result}));
  ASSERT_TRUE(hold([&] { return copy(readings).size() >= 2; }));
  EXPECT_EQ(copy(readings), (std::vector<double>{6.1, 25.6}));
}

TEST_F(BlueZInstrumentsTest, Oximeter) {
  ASSERT_NO_FATAL_FAILURE(use("oximeter"));
  auto accessory = std::make_shared<KSBloodOxygenCheckAccessory>();
  std::atomic<bool> connected{false}, shaken{false};
  std::vector<std::pair<long, long>> readings;
  accessory->setConnectionCompletedBlock([&](bool c, const kit::OptError&) {
    std::lock_guard lock(mutex);
    connected = c;
  });
  accessory->startDiscoveringBloodOxygenServices(
      std::nullopt,
      [&](const kit::OptError& e, const kit::Value&, long saturation, long pulse, long,
          const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        if (!e) readings.emplace_back(saturation, pulse);
      },
      [](const kit::OptError&) {});
  ASSERT_TRUE(pump([&] { return connected.load(); }));
  accessory->startHandshakeWithFinishedBlock([&](const kit::OptError& e) {
    std::lock_guard lock(mutex);
    shaken = !e;
  });
  ASSERT_TRUE(pump([&] { return shaken.load(); }));
  accessory->readyForReceiveData();
  ASSERT_TRUE(pump([&] { return !copy(readings).empty(); }));
  EXPECT_EQ(copy(readings)[0], (std::pair<long, long>{97, 71}));
}

TEST_F(BlueZInstrumentsTest, ECG) {
  ASSERT_NO_FATAL_FAILURE(use("ecg-card"));
  auto accessory = std::make_shared<KSECGCheckAccessory>();
  std::atomic<bool> finished{false};
  std::vector<int> rates;
  accessory->setDidECGWaveCallback([&](int heartRate, const std::shared_ptr<kit::BLEPeripheral>&) {
    std::lock_guard lock(mutex);
    rates.push_back(heartRate);
  });
  accessory->setDidStoppedMeasureCallback([&](const std::shared_ptr<kit::BLEPeripheral>&) {
    std::lock_guard lock(mutex);
    finished = true;
  });
  accessory->startDiscoveringECGServices(std::nullopt, [](const kit::OptError&) {});
  ASSERT_TRUE(pump([&] { return finished.load(); }));
  const auto seen = copy(rates);
  EXPECT_EQ(seen.size(), 10u);  // every wave frame, whole after 20-byte pieces
  for (int rate : seen) EXPECT_EQ(rate, 80);

  // Then frames written from the protocol, not made by the simulator.
  finished = false;
  {
    std::lock_guard lock(mutex);
    rates.clear();
  }
  // A wave frame: 4x 02 FF FF xx FF FF 02, two bytes, the heart rate at byte
  // 10, 199 samples, the XOR of all before it; then the finish instruction.
  kit::Bytes wave{0x41, 0x02, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x00, 91};
  for (int i = 0; i < 199; ++i) wave.push_back(static_cast<uint8_t>(0x80 + i % 16));
  uint8_t x = 0;
  for (uint8_t b : wave) x ^= b;
  wave.push_back(x);
  kit::Bytes corrupt = wave;
  corrupt[50] ^= 0x10;
  std::vector<kit::Bytes> frames;
  for (const auto* frame : {&wave, &corrupt, &wave})
    for (size_t at = 0; at < frame->size(); at += 20)
      frames.emplace_back(frame->begin() + at, frame->begin() + std::min(at + 20, frame->size()));
  frames.push_back({0x40, 0x02, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0xFE, 0xBF});
  ASSERT_TRUE(fake->replay("ecg-card", kit::BLEUUID(0xFF61), frames));
  ASSERT_TRUE(pump([&] { return finished.load(); }));
  EXPECT_EQ(copy(rates), (std::vector<int>{91, 91}));  // the corrupt frame alone is lost
}

TEST_F(BlueZInstrumentsTest, BodyScale) {
  ASSERT_NO_FATAL_FAILURE(use("scale"));
  auto accessory = std::make_shared<KSBodyStatusCheckAccessory>();
  accessory->startDiscoveringServices(std::vector<std::string>{"FFF0"}, [](const kit::OptError&) {});
  ASSERT_TRUE(pump([&] { return simulated->peripheral("scale")->isNotifying(kit::BLEUUID(0xFFF4)); }));
  std::vector<kit::Value> results;
  accessory->fetchResultWithGender(
      1, 3, 2, 170, 25, 1,
      [&](const kit::Value& result, const kit::OptError& e, const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        results.push_back(e ? kit::Value("error") : result);
      });
  ASSERT_TRUE(pump([&] { return !copy(results).empty(); }));
  const std::string result = copy(results)[0].dump();
  EXPECT_NE(result.find("70.4"), std::string::npos) << result;
  EXPECT_NE(result.find("21.5"), std::string::npos) << result;

  // The user command for a stature of 170 cm is the protocol's example; then
  // a result frame written from the protocol, not made by the simulator, is
  // decoded field by field.
  const kit::Bytes command{0xFE, 0x03, 0x01, 0x02, 0xAA, 0x19, 0x01, 0xB2};
  const auto writes = simulated->peripheral("scale")->writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().value, command);

  // CE (0.1 kg), sport level 2 and group 3, gender 1 and age 25, 170 cm,
  // weight 652, fat 225, bone 30, muscle 452, visceral fat 7, water 551,
  // 1530 calories; numbers high byte first.
  const kit::Bytes frame{0xCE, 0x23, 0x99, 0xAA, 0x02, 0x8C, 0x00, 0xE1,
                         0x1E, 0x01, 0xC4, 0x07, 0x02, 0x27, 0x05, 0xFA};
  ASSERT_TRUE(fake->replay("scale", kit::BLEUUID(0xFFF4), {frame}));
  ASSERT_TRUE(pump([&] { return copy(results).size() >= 2; }));
  const kit::Value decoded = copy(results)[1];
  const std::pair<const char*, const char*> fields[] = {
      {kDeviceTypeKey, "206"},
      {kSportLevelKey, "2"},
      {kUserGroupNumberKey, "3"},
      {kGenderKey, "1"},
      {kAgekey, "25"},
      {kStatureKey, "170"},
      {kWeightKey, "65.2"},
      {kWeightPrecisionKey, "0.1"},
      {kFatKey, "22.500"},
      {kBoneKey, "3.000"},
      {kMuscleKey, "45.200"},
      {kVisceraFatKey, "7"},
      {kWaterContentKey, "55.100"},
      {kCaloryKey, "1530"},
  };
  for (const auto& [key, text] : fields) EXPECT_EQ(kit::stringValue(kit::objectForKey(decoded, key)), text) << key;
}

TEST_F(BlueZInstrumentsTest, Thermometer) {
  ASSERT_NO_FATAL_FAILURE(use("thermometer"));
  auto accessory = std::make_shared<KSTemperatureCheckAccessory>();
  accessory->startDiscoveringTemperatureServices(std::vector<std::string>{"FFF0"}, [](const kit::OptError&) {});
  // The read at discovery is answered before the measurement starts, so what
  // follows comes from the accessory's own polls.
  ASSERT_TRUE(pump([&] {
    auto c = accessory->readCharacteristic();
    return simulated->peripheral("thermometer")->isConnected() && c && !c->value().empty();
  }));
  // The value is stored on the central's strand just before the accessory
  // hears it: let that delivery finish before a result block exists.
  manager->centralConnectQueue()->drain();
  const double started = clock().now();
  std::vector<std::string> texts;
  accessory->fetchResultWithFinishedBlock(
      [&](long, const std::string& text, const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        texts.push_back(text);
      },
      [](const kit::OptError& e) { EXPECT_FALSE(e); });
  ASSERT_TRUE(pump([&] { return copy(texts).size() >= 2; }));
  EXPECT_GT(clock().now() - started, 0.59);  // two polls, 0.3 s apart
  EXPECT_EQ(copy(texts)[0], "36.8");
  EXPECT_EQ(copy(texts)[1], "36.8");
}

// Frames written from the protocols, not made by the simulators, reach the
// accessories through BlueZ as the instruments would send them.

TEST_F(BlueZInstrumentsTest, BloodPressureResultFrameWrittenFromTheProtocol) {
  ASSERT_NO_FATAL_FAILURE(use("blood-pressure-monitor"));
  auto accessory = std::make_shared<KSBloodPressureCheckAccessory>();
  accessory->startDiscoveringBloodPressureServices(
      std::nullopt,
      [&](const kit::OptError& e, const std::string& s, const std::string& d, const std::string& t,
          const std::string& p, const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        got.push_back(e ? "error" : s + "/" + d + " " + p + " at " + t);
      },
      [](const kit::OptError&) {});
  ASSERT_TRUE(pump([&] { return simulated->peripheral("blood-pressure-monitor")->isNotifying(kit::BLEUUID(0xFFF2)); }));
  // FF, eight unread bytes, bytes 9-20 (01, 120, 80, 72, year 15, month and
  // day, month and hour, minute, FF 0A 00 00), their sum 0x02FE low byte
  // first, FE: the checksum's low byte is itself FE.
  const kit::Bytes result{0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x78, 0x50,
                          0x48, 0x0F, 0xC7, 0x09, 0x05, 0xFF, 0x0A, 0x00, 0x00, 0xFE, 0x02, 0xFE};
  ASSERT_TRUE(
      fake->replay("blood-pressure-monitor", kit::BLEUUID(0xFFF2),
                   {kit::Bytes(result.begin(), result.begin() + 20), kit::Bytes(result.begin() + 20, result.end())}));
  ASSERT_TRUE(pump([&] { return !copy(got).empty(); }));
  EXPECT_EQ(copy(got), std::vector<std::string>{"120/80 72 at 2015-3-7 9:5"});
}

TEST_F(BlueZInstrumentsTest, ThermometerFrameWrittenFromTheProtocol) {
  ASSERT_NO_FATAL_FAILURE(use("thermometer"));
  auto accessory = std::make_shared<KSTemperatureCheckAccessory>();
  accessory->startDiscoveringTemperatureServices(std::vector<std::string>{"FFF0"}, [](const kit::OptError&) {});
  ASSERT_TRUE(
      pump([&] { return accessory->readCharacteristic() && simulated->peripheral("thermometer")->isConnected(); }));
  // FA, three unread bytes, mode 1, 36 and 57 hundredths, (01 + 24 + 39 + 3A) mod 256.
  const kit::Bytes frame{0xFA, 0x00, 0x00, 0x00, 0x01, 0x24, 0x39, 0x98};
  const auto thermometer = simulated->peripheral("thermometer");
  const kit::BLEUUID value(0xFFF7);
  thermometer->setReadValue(value, frame);
  std::vector<std::string> texts;
  accessory->fetchResultWithFinishedBlock(
      [&](long mode, const std::string& text, const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        texts.push_back(std::to_string(mode) + " " + text);
      },
      [](const kit::OptError& e) { EXPECT_FALSE(e); });
  // The first poll may still answer what was offered before. The simulated
  // instruments set their own readings every few seconds of the clock,
  // which moves with every poll: the frame is put back until it is read.
  EXPECT_TRUE(pump([&] {
    if (thermometer->readValue(value) != frame) thermometer->setReadValue(value, frame);
    const auto seen = copy(texts);
    return std::find(seen.begin(), seen.end(), "1 36.5") != seen.end();
  }));
}

// Measurement frames written from the protocol (AA 55 0F, the count of the
// bytes that follow, 01 after 08, saturation, pulse rate low byte first, a
// third value, two more bytes, the CRC-8/MAXIM of all before it); the one
// with a wrong CRC is not read.
TEST_F(BlueZInstrumentsTest, OximeterFramesWrittenFromTheProtocol) {
  ASSERT_NO_FATAL_FAILURE(use("oximeter"));
  auto accessory = std::make_shared<KSBloodOxygenCheckAccessory>();
  std::atomic<bool> connected{false};
  std::vector<std::vector<long>> readings;
  accessory->setConnectionCompletedBlock([&](bool c, const kit::OptError&) {
    std::lock_guard lock(mutex);
    connected = c;
  });
  accessory->startDiscoveringBloodOxygenServices(
      std::nullopt,
      [&](const kit::OptError& e, const kit::Value&, long saturation, long pulse, long third,
          const std::shared_ptr<kit::BLEPeripheral>&) {
        std::lock_guard lock(mutex);
        if (!e) readings.push_back({saturation, pulse, third});
      },
      [](const kit::OptError&) {});
  ASSERT_TRUE(
      pump([&] { return connected.load() && simulated->peripheral("oximeter")->isNotifying(kit::BLEUUID(0xFFB1)); }));
  // Not told to send, the oximeter itself stays silent.
  const kit::Bytes first{0xAA, 0x55, 0x0F, 0x08, 0x01, 0x62, 0x48, 0x00, 0x0A, 0x00, 0x00, 0x4C};
  kit::Bytes wrongCheck = first;
  wrongCheck.back() ^= 0x01;
  const kit::Bytes second{0xAA, 0x55, 0x0F, 0x08, 0x01, 0x61, 0x2C, 0x01, 0x05, 0x00, 0x00, 0xCB};
  ASSERT_TRUE(fake->replay("oximeter", kit::BLEUUID(0xFFB1), {first, wrongCheck, second}));
  ASSERT_TRUE(pump([&] { return copy(readings).size() >= 2; }));
  settle();
  EXPECT_EQ(copy(readings), (std::vector<std::vector<long>>{{98, 72, 10}, {97, 300, 5}}));
}

TEST_F(BlueZInstrumentsTest, TheDaemonKilledMidMeasurementEndsTheConnection) {
  ASSERT_NO_FATAL_FAILURE(use("blood-pressure-monitor"));
  auto accessory = std::make_shared<KSBloodPressureCheckAccessory>();
  std::vector<std::string> reports;
  accessory->setConnectionCompletedBlock([&](bool c, const kit::OptError& e) {
    std::lock_guard lock(mutex);
    reports.push_back(c ? "connected" : e ? "disconnected with error" : "disconnected");
  });
  accessory->startDiscoveringBloodPressureServices(std::nullopt, nullptr, [](const kit::OptError&) {});
  ASSERT_TRUE(pump([&] { return simulated->peripheral("blood-pressure-monitor")->isNotifying(kit::BLEUUID(0xFFF2)); }));
  ASSERT_TRUE(fake->stopDaemon());
  ASSERT_TRUE(pump([&] { return copy(reports).size() >= 2; }));
  EXPECT_EQ(copy(reports), (std::vector<std::string>{"connected", "disconnected with error"}));
  EXPECT_FALSE(accessory->connectedInstrument());
}

}  // namespace

// The named damage shapes, as BlueZ hands an instrument's notifications
// over: each row's readings are what the screen is given, and nothing else.
TEST_F(BlueZInstrumentsTest, NamedDamageShapesReadAsSent) {
  using kstest::damage::Kind;
  const auto shapes = kstest::damage::namedShapes();
  auto rowsOf = [&](Kind kind) {
    std::vector<kstest::damage::NamedShape> rows;
    for (const auto& s : shapes)
      if (s.kind == kind) rows.push_back(s);
    return rows;
  };
  std::vector<long> read;
  auto readingsAfter = [&](const std::string& identifier, const kstest::damage::NamedShape& row) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard lock(mutex);
      read.clear();
    }
    EXPECT_TRUE(fake->replay(identifier, kit::BLEUUID(0xFF61), row.notifications));
    EXPECT_TRUE(hold([&] { return copy(read).size() >= row.read.size(); }));
    settle();
    EXPECT_EQ(copy(read), row.read);
  };
  auto glucoseMeter = [&](const std::string& identifier) {
    auto accessory = std::make_shared<KSBloodGlucoseCheckAccessory>();
    accessory->startDiscoveringBloodGlucoseServices(
        std::nullopt,
        [&](const kit::OptError&, const kit::Value&, double g, const std::shared_ptr<kit::BLEPeripheral>&) {
          std::lock_guard lock(mutex);
          read.push_back(std::lround(g * 10));
        },
        [](const kit::OptError&) {});
    EXPECT_TRUE(hold([&] { return simulated->peripheral(identifier)->isNotifying(kit::BLEUUID(0xFF61)); }));
    return accessory;
  };
  auto stop = [&] {
    manager.reset();
    kit::resetSharedInstances();
    kit::BLEBackend::setDefaultBackend(nullptr);
    connection.reset();
    fake->stopDaemon();
    fake.reset();
  };

  simulators::GlucoseMeterSimulator sjmEpg(simulated, simulators::GlucoseMeterSimulator::Family::sjmEpg, "sjm-meter");
  ASSERT_NO_FATAL_FAILURE(use("sjm-meter"));
  {
    auto accessory = glucoseMeter("sjm-meter");
    for (const auto& row : rowsOf(Kind::sjmEpg)) readingsAfter("sjm-meter", row);
    manager->cleanUpConnection();
    settle();
  }
  stop();

  ASSERT_NO_FATAL_FAILURE(use("glucose-meter"));
  {
    auto accessory = glucoseMeter("glucose-meter");
    // The meter's own reading after its start command first.
    ASSERT_TRUE(pump([&] { return !copy(read).empty(); }));
    settle();
    for (const auto& row : rowsOf(Kind::finltop)) readingsAfter("glucose-meter", row);
    manager->cleanUpConnection();
    settle();
  }
  stop();

  ASSERT_NO_FATAL_FAILURE(use("ecg-card"));
  auto card = std::make_shared<KSECGCheckAccessory>();
  std::atomic<bool> finished{false};
  size_t samples = 0;
  card->setDidECGWaveCallback([&](int heartRate, const std::shared_ptr<kit::BLEPeripheral>&) {
    const size_t now = card->totalECGDataLength();
    std::lock_guard lock(mutex);
    read.push_back(kstest::damage::waveValue(
        heartRate,
        now > samples ? std::vector<uint8_t>{*card->totalECGDataSampleAtIndex(samples)} : std::vector<uint8_t>{}));
    samples = now;
  });
  card->setDidStoppedMeasureCallback([&](const std::shared_ptr<kit::BLEPeripheral>&) { finished = true; });
  card->startDiscoveringECGServices(std::nullopt, [](const kit::OptError&) {});
  ASSERT_TRUE(pump([&] { return finished.load(); }));
  settle();
  for (const auto& row : rowsOf(Kind::ecgCard)) readingsAfter("ecg-card", row);
}
