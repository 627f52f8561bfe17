/*
 * Runs one set of scenarios over a table of instrument families, so that connecting, choosing
 * between two instruments and joining cut frames are tested alike for each. A table entry knows
 * how to put a simulator in range, start the matching accessory and build a frame; the tests
 * supply ids, values and the order of discovery. Readings arrive through a logger as lines such as
 * "61 from glucose-a", which the tests empty with take and compare. The central manager and the
 * simulated backend are shared by all rounds, so a round ends by disconnecting, removing its
 * peripherals and resetting the discovery order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instrument_test.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/KSBodyStatusCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "instruments/KSTemperatureCheckAccessory.h"
#include "instruments/body_scale_simulator.h"
#include "instruments/bp_simulator.h"
#include "instruments/ecg_simulator.h"
#include "instruments/glucose_meter_simulator.h"
#include "instruments/pulse_oximeter_simulator.h"
#include "instruments/thermometer_simulator.h"

// Two instruments of one family in range of one accessory, for every family:
// the first one heard is the only one asked to connect, the other is not
// connected or written to, and when it is connected behind the accessory's
// back its notifications, interleaved with the accessory's own instrument's,
// change nothing: the one reading is the accessory's instrument's, handed on
// with it.
namespace {

using kit::Bytes;
using Peripheral = std::shared_ptr<kit::BLEPeripheral>;
using Log = std::function<void(const std::string& value, const Peripheral& from)>;

// A reading handed on without a peripheral becomes "nobody", which fails the comparison with the
// expected id instead of dereferencing null.
std::string from(const Peripheral& p) { return p ? p->identifier() : "nobody"; }

// One row of the table. A test calls add, then start, then ask if it is set, and sends the bytes
// from frame on frameCharacteristic. A null ask means that the reading comes from notifications
// the test sends itself.
struct Family {
  const char* name;
  // Adds an instrument of the family that reads `value`; the holder keeps it in range.
  std::function<std::shared_ptr<void>(const std::shared_ptr<kit::SimulatedBLEBackend>&, const std::string& id,
                                      uint8_t value)>
      add;
  // The family's accessory, searching, its readings logged.
  std::function<std::shared_ptr<KSBluetoothCheckAccessory>(const Log& log)> start;
  // What the accessory asks of its connected instrument for a reading, if anything.
  std::function<void(KSBluetoothCheckAccessory&, const Log& log)> ask;
  kit::BLEUUID frameCharacteristic;
  // The frame that carries a reading of `value`, and the pieces it comes in.
  std::function<Bytes(uint8_t value)> frame;
  // Size of the pieces in the test that interleaves two instruments; the cut test chooses its own
  // split points.
  size_t piece;
};

template <class Simulator, class... Args>
std::shared_ptr<void> keep(Args&&... args) {
  // The pointer to void hides the simulator's type but still destroys it as a Simulator, because
  // shared_ptr remembers the deleter it was created with.
  return std::make_shared<Simulator>(std::forward<Args>(args)...);
}

// The table is built once and shared by the tests. The position of the glucose entry matters:
// another test takes it as families()[1] and casts its accessory to the glucose class, so a new
// family belongs after it.
const std::vector<Family>& families() {
  using simulators::BloodPressureMonitorSimulator;
  using simulators::BodyScaleSimulator;
  using simulators::ECGRecorderSimulator;
  using simulators::GlucoseMeterSimulator;
  using simulators::PulseOximeterSimulator;
  using simulators::ThermometerSimulator;
  static const std::vector<Family> all = {
      {"blood pressure",
       [](const std::shared_ptr<kit::SimulatedBLEBackend>& b, const std::string& id, uint8_t) {
         // The value is not needed here: the reading comes from the frame the test sends, not from
         // the simulator's own state.
         return keep<BloodPressureMonitorSimulator>(*b, BloodPressureMonitorSimulator::Family::spple, id);
       },
       [](const Log& log) {
         auto a = std::make_shared<KSBloodPressureCheckAccessory>();
         a->startDiscoveringBloodPressureServices(
             std::nullopt,
             [log](const kit::OptError& e, const std::string& systolic, const std::string&, const std::string&,
                   const std::string&, const Peripheral& p) { log(e ? "error" : systolic, p); },
             nullptr);
         return a;
       },
       nullptr, kit::BLEUUID(0xFFF2),
       [](uint8_t v) { return BloodPressureMonitorSimulator::sppleResult(v, 80, 70, 2026, 1, 2, 3, 4); }, 5},
      {"glucose",
       [](const std::shared_ptr<kit::SimulatedBLEBackend>& b, const std::string& id, uint8_t) {
         return keep<GlucoseMeterSimulator>(b, GlucoseMeterSimulator::Family::sjmEpg, id);
       },
       [](const Log& log) {
         auto a = std::make_shared<KSBloodGlucoseCheckAccessory>();
         a->startDiscoveringBloodGlucoseServices(
             std::nullopt,
             [log](const kit::OptError&, const kit::Value&, double g, const Peripheral& p) {
               // Back to whole tenths, rounded: a frame of 61 arrives as 6.1, and adding 0.5
               // before the cast keeps 60.999 from becoming 60.
               log(std::to_string(static_cast<int>(g * 10 + 0.5)), p);
             },
             nullptr);
         return a;
       },
       nullptr, kit::BLEUUID(0xFF61), [](uint8_t v) { return GlucoseMeterSimulator::sjmEpgFrame(v); }, 4},
      {"oximeter",
       [](const std::shared_ptr<kit::SimulatedBLEBackend>& b, const std::string& id, uint8_t) {
         return keep<PulseOximeterSimulator>(b, "POD", id);
       },
       [](const Log& log) {
         auto a = std::make_shared<KSBloodOxygenCheckAccessory>();
         a->startDiscoveringBloodOxygenServices(
             std::nullopt,
             [log](const kit::OptError&, const kit::Value&, long saturation, long, long, const Peripheral& p) {
               // The saturation alone is logged, since that is where the frame carries the test's
               // value; 70 and 3 are the same for both instruments.
               log(std::to_string(saturation), p);
             },
             nullptr);
         return a;
       },
       nullptr, kit::BLEUUID(0xFFB1), [](uint8_t v) { return PulseOximeterSimulator::measurementFrame(v, 70, 3); }, 64},
      {"ECG",
       [](const std::shared_ptr<kit::SimulatedBLEBackend>& b, const std::string& id, uint8_t) {
         return keep<ECGRecorderSimulator>(*b, ECGRecorderSimulator::Model::sjm, id);
       },
       [](const Log& log) {
         auto a = std::make_shared<KSECGCheckAccessory>();
         // The wave callback is set before the search starts, so that no early frame goes
         // unlogged.
         a->setDidECGWaveCallback([log](int rate, const Peripheral& p) { log(std::to_string(rate), p); });
         a->startDiscoveringECGServices(std::nullopt, nullptr);
         return a;
       },
       nullptr, kit::BLEUUID(0xFF61),
       [](uint8_t v) { return ECGRecorderSimulator::waveFrame(v, ECGRecorderSimulator::traceSamples(v, 0)); }, 20},
      {"thermometer",
       [](const std::shared_ptr<kit::SimulatedBLEBackend>& b, const std::string& id, uint8_t) {
         return keep<ThermometerSimulator>(b, ThermometerSimulator::Family::tv221u, std::string(), id);
       },
       [](const Log& log) {
         auto a = std::make_shared<KSTemperatureCheckAccessory>();
         // As with the ECG, readings have their own callback, set before the search; the line is
         // the text the accessory made, not a number.
         a->setFetchResultBlock([log](long, const std::string& text, const Peripheral& p) { log(text, p); });
         a->startDiscoveringTemperatureServices(std::vector<std::string>{"FFF0"}, nullptr);
         return a;
       },
       nullptr, kit::BLEUUID(0xFFF6), [](uint8_t v) { return ThermometerSimulator::tvFrame(2, v, 0); }, 13},
      {"scale",
       [](const std::shared_ptr<kit::SimulatedBLEBackend>& b, const std::string& id, uint8_t value) {
         auto scale = std::make_shared<BodyScaleSimulator>(b, "Electronic Scales BH", id);
         BodyScaleSimulator::Body body;
         // The scale sends its reading itself when asked, so its simulator needs the value, in
         // tenths: 61 becomes 610.
         body.rawWeight = static_cast<uint16_t>(value * 10);
         scale->setBody(body);
         return std::shared_ptr<void>(scale);
       },
       [](const Log&) {
         // Starting the scale's accessory logs nothing. Its readings come through the callback
         // given to ask.
         auto a = std::make_shared<KSBodyStatusCheckAccessory>();
         a->startDiscoveringServices(std::vector<std::string>{"FFF0"}, nullptr);
         return a;
       },
       // The scale answers the member's profile with its reading.
       [](KSBluetoothCheckAccessory& a, const Log& log) {
         // The downcast relies on the accessory having been made by start of this same entry, so
         // the two functions must be changed together.
         static_cast<KSBodyStatusCheckAccessory&>(a).fetchResultWithGender(
             1, 1, 0, 170, 30, 0, [log](const kit::Value& result, const kit::OptError&, const Peripheral& p) {
               // A null result has no weight to look up, so it is logged as "error" before the key
               // is used.
               log(result.is_null() ? "error" : result[kWeightKey].get<std::string>(), p);
             });
       },
       kit::BLEUUID(0xFFF4),
       [](uint8_t v) {
         BodyScaleSimulator::Body body;
         body.rawWeight = static_cast<uint16_t>(v * 10);
         // The same six profile values as in ask. The other scale's frame therefore answers the
         // very profile requested, and the profile cannot be what tells it from the accessory's
         // own.
         return BodyScaleSimulator::resultFrame(body, BodyScaleSimulator::userCommand(1, 1, 0, 170, 30, 0));
       },
       16},
  };
  return all;
}

class OneInstrumentTest : public kstest::InstrumentTest {
 protected:
  Log logger() {
    // Captures the fixture, so the function must not be called after the test has ended. The mutex
    // covers lines here and in take.
    return [this](const std::string& value, const Peripheral& p) {
      std::lock_guard lock(mutex);
      lines.push_back(value + " from " + from(p));
    };
  }
  // Connects `id` the way another program would, not through the accessory,
  // and subscribes to its frames.
  void connectBehindTheAccessory(const std::string& id, kit::BLEUUID characteristic) {
    // Works on the central directly, so the accessory takes no part in choosing or connecting this
    // peripheral.
    auto central = manager->centralManager();
    auto p = central->peripheral(id);
    // A failed ASSERT ends this helper but not the test, which is why the caller checks
    // isNotifying itself afterwards.
    ASSERT_TRUE(p);
    central->connectPeripheral(p);
    // Each stage needs the result of the one before: services are listed after they are
    // discovered, and characteristics are looked up after theirs are. Without settle in between,
    // the loops below could run over empty lists.
    settle();
    p->discoverServices();
    settle();
    for (const auto& service : p->services()) p->discoverCharacteristics(std::nullopt, service);
    settle();
    for (const auto& service : p->services())
      if (auto c = service->characteristic(characteristic)) p->setNotifyValue(true, c);
    settle();
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Returns the lines and leaves the log empty, so the next call gives just what was logged
    // since.
    return std::exchange(lines, {});
  }

  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST_F(OneInstrumentTest, TheFirstInstrumentHeardIsTheOnlyOneConnectedAndHeard) {
  // Two values with no common leading digit, so a reading of the wrong instrument cannot pass the
  // check of the first digits.
  constexpr uint8_t kValues[] = {61, 73};
  for (const auto& family : families()) {
    // Both orders are tried, so an accessory that chose by id or by order of adding, rather than
    // by who is heard first, would fail one of them.
    for (int first : {0, 1}) {
      SCOPED_TRACE(std::string(family.name) + (first ? ", the second added heard first" : ", in the order added"));
      const std::string ids[] = {std::string(family.name) + "-a", std::string(family.name) + "-b"};
      auto a = family.add(sharedBackend(), ids[0], kValues[0]);
      auto b = family.add(sharedBackend(), ids[1], kValues[1]);
      const int other = 1 - first;
      // Set before start, because the scan reports the peripherals as it begins.
      backend().setDiscoveryOrder({ids[first], ids[other]});
      auto accessory = family.start(logger());
      advance(1);
      auto mine = backend().peripheral(ids[first]);
      auto theirs = backend().peripheral(ids[other]);
      ASSERT_TRUE(mine->isConnected());
      EXPECT_FALSE(theirs->isConnected());
      EXPECT_FALSE(theirs->isConnecting());
      EXPECT_TRUE(theirs->writes().empty());
      auto instrument = accessory->connectedInstrument();
      ASSERT_TRUE(instrument);
      EXPECT_EQ(instrument->peripheral->identifier(), ids[first]);

      connectBehindTheAccessory(ids[other], family.frameCharacteristic);
      // Without this the test could pass simply because the other instrument's frames never
      // reached the central.
      ASSERT_TRUE(theirs->isNotifying(family.frameCharacteristic));
      // Drops whatever was logged while connecting, so the checks below see the interleaved frames
      // alone.
      take();
      // Their frame and (unless asked for) mine, piece by piece in turn.
      const auto theirPieces = kstest::chunkFrame(family.frame(kValues[other]), family.piece);
      // An instrument that is asked sends its own answer, so the test adds no pieces of its own
      // for it.
      const auto myPieces =
          family.ask ? std::vector<Bytes>{} : kstest::chunkFrame(family.frame(kValues[first]), family.piece);
      if (family.ask) family.ask(*accessory, logger());
      // The other instrument goes first in each turn. A 12-byte glucose frame in pieces of 4 gives
      // three turns: theirs, mine, theirs, mine, theirs, mine. If the accessory gathered both into
      // one buffer, neither frame would come together. Lists of unequal length are run to the end
      // of the longer.
      for (size_t i = 0; i < std::max(theirPieces.size(), myPieces.size()); ++i) {
        if (i < theirPieces.size()) {
          ASSERT_TRUE(theirs->notify(family.frameCharacteristic, theirPieces[i]));
        }
        if (i < myPieces.size()) {
          ASSERT_TRUE(mine->notify(family.frameCharacteristic, myPieces[i]));
        }
        // Lets this pair be handled before the next is sent, so that the pieces really alternate.
        settle();
      }
      // Leaves time for a reading that comes after the last piece, and for a wrong one to show
      // itself.
      advance(1);
      // Each family's reading of the value begins with its digits.
      const std::string value = std::to_string(kValues[first]);
      const auto heard = take();
      ASSERT_FALSE(heard.empty());
      // rfind with position 0 matches only at the start of the line. The digits are compared as a
      // prefix because a family's text may go on after them.
      EXPECT_EQ(heard.front().rfind(value, 0), 0u) << heard.front();
      // The logger puts " from " into each line, so the search finds it; the rest of the line has
      // to be the accessory's own instrument.
      for (const auto& line : heard) EXPECT_EQ(line.substr(line.find(" from ")), " from " + ids[first]) << line;
      EXPECT_TRUE(theirs->writes().empty());

      // Disconnects first and lets that finish, then removes the peripherals. Left behind, they
      // could be found by the next family's search.
      manager->cleanUpConnection();
      settle();
      backend().removePeripheral(ids[0]);
      backend().removePeripheral(ids[1]);
      backend().setDiscoveryOrder({});
      settle();
    }
  }
}

// Every way an attempt at the first meter ends leaves the accessory where
// the second, or the next search, connects: refused, never answered and
// given up (the Connect cancelled), connected and dropped at once, and the
// search ended by the screen (nothing more connected until a new search).
TEST_F(OneInstrumentTest, EveryEndOfAnAttemptLeavesTheNextConnectionPossible) {
  using simulators::GlucoseMeterSimulator;
  using Answer = kit::SimulatedPeripheral::ConnectAnswer;
  // The ways an attempt can end. The first two must lead on to the second meter by themselves; the
  // last two must lead nowhere until a new search is started.
  enum class End { refused, droppedAtOnce, searchEndedWhilePending, searchEndedWhileConnected };
  struct Case {
    const char* name;
    End end;
  };
  const Case cases[] = {{"refused", End::refused},
                        {"dropped at once", End::droppedAtOnce},
                        {"search ended while its Connect is pending", End::searchEndedWhilePending},
                        {"search ended while connected", End::searchEndedWhileConnected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlucoseMeterSimulator a(sharedBackend(), GlucoseMeterSimulator::Family::sjmEpg, "meter-a");
    GlucoseMeterSimulator b(sharedBackend(), GlucoseMeterSimulator::Family::sjmEpg, "meter-b");
    // The answers below are set on meter-a, so it has to be the first one asked.
    backend().setDiscoveryOrder({"meter-a", "meter-b"});
    if (c.end == End::refused)
      a.peripheral()->setConnectAnswer(Answer::refuse, kit::Error::make(kit::kBLEErrorDomain, 10, "refused"));
    // An ignored Connect stays pending, which holds the accessory in the middle of an attempt.
    if (c.end == End::searchEndedWhilePending) a.peripheral()->setConnectAnswer(Answer::ignore);
    // Relies on the glucose entry being second in the table; any other accessory gives null here
    // and stops the test at the next line.
    auto accessory = std::dynamic_pointer_cast<KSBloodGlucoseCheckAccessory>(families()[1].start(logger()));
    ASSERT_TRUE(accessory);
    settle();
    switch (c.end) {
      case End::refused:
        // The next candidate is asked at once.
        EXPECT_TRUE(b.peripheral()->isConnected());
        break;
      case End::droppedAtOnce:
        ASSERT_TRUE(a.peripheral()->isConnected());
        // The search is still on, so losing the first meter has to move on to the second.
        a.peripheral()->dropConnection();
        settle();
        EXPECT_TRUE(b.peripheral()->isConnected());
        break;
      case End::searchEndedWhilePending:
      case End::searchEndedWhileConnected:
        // One check for both cases: a must still be connecting if its Connect is pending, and must
        // not be if it was connected.
        ASSERT_EQ(a.peripheral()->isConnecting(), c.end == End::searchEndedWhilePending);
        // The search ends before the connection is let go. While a search is on, losing one meter
        // leads to the next, and here meter-b has to stay untouched.
        accessory->endSearch();
        manager->cleanUpConnection();
        // Three seconds in which a late retry or a move to the other meter would show.
        for (int i = 0; i < 3; ++i) advance(1);
        // Let go, and called off when still pending; the other untouched.
        EXPECT_FALSE(a.peripheral()->isConnected());
        EXPECT_FALSE(a.peripheral()->isConnecting());
        EXPECT_FALSE(b.peripheral()->isConnected());
        EXPECT_FALSE(b.peripheral()->isConnecting());
        // A new search connects.
        a.peripheral()->setConnectAnswer(Answer::accept);
        // No callbacks are passed, as this part looks at the connection alone.
        accessory->startDiscoveringBloodGlucoseServices(std::nullopt, nullptr, nullptr);
        settle();
        // The earlier end must leave no state that blocks the same meter from being connected
        // again.
        EXPECT_TRUE(a.peripheral()->isConnected());
        break;
    }
    // Also needed after the cases that succeed by connecting: the next round uses the same ids and
    // must start with neither meter connected.
    manager->cleanUpConnection();
    settle();
    backend().removePeripheral("meter-a");
    backend().removePeripheral("meter-b");
    backend().setDiscoveryOrder({});
    settle();
  }
}

// Every family whose frames come as notifications: its reading frame, cut
// at every byte into two, gives the reading it gives whole.
TEST_F(OneInstrumentTest, EachFamilysReadingSurvivesACutAtEveryByte) {
  // One value will do, as a single instrument is in range and no other reading has to be told
  // apart.
  constexpr uint8_t kValue = 66;
  for (const auto& family : families()) {
    // The thermometer's value is read whole (polled); the scale's result
    // frame has no start to tell a cut one's front from a short notification,
    // which it drops.
    if (std::string(family.name) == "thermometer" || std::string(family.name) == "scale") continue;
    SCOPED_TRACE(family.name);
    const std::string id = std::string(family.name) + "-cut";
    auto instrument = family.add(sharedBackend(), id, kValue);
    auto accessory = family.start(logger());
    advance(1);
    auto peripheral = backend().peripheral(id);
    ASSERT_TRUE(peripheral->isConnected());
    const Bytes frame = family.frame(kValue);
    // Runs from 1 to size - 1, so neither piece is empty: a 12-byte frame is cut 11 times, from 1
    // + 11 to 11 + 1 bytes. The connection stays up throughout, so bytes left over from one cut
    // would disturb the next.
    for (size_t cut = 1; cut < frame.size(); ++cut) {
      SCOPED_TRACE(cut);
      if (family.ask) family.ask(*accessory, logger());
      settle();
      // Emptied before each cut, or the reading of the cut before could stand in for a missing
      // one.
      take();
      for (const auto& piece : kstest::splitFrame(frame, {cut})) {
        ASSERT_TRUE(peripheral->notify(family.frameCharacteristic, piece));
        // Settling after the first piece makes the accessory handle it by itself before the rest
        // arrives.
        settle();
      }
      const auto heard = take();
      // An ASSERT, because front on an empty list is undefined.
      ASSERT_FALSE(heard.empty());
      EXPECT_EQ(heard.front().rfind(std::to_string(kValue), 0), 0u) << heard.front();
    }
    manager->cleanUpConnection();
    settle();
    backend().removePeripheral(id);
    settle();
  }
}

// The glucose meter "finltop" and the ECG card "BLEBRDG" advertise names
// both families accept: each screen connects its own instrument whichever
// is heard first, and the other is neither started nor heard.
TEST_F(OneInstrumentTest, EachScreenConnectsItsOwnOfTheMeterAndCardThatShareNames) {
  using simulators::ECGRecorderSimulator;
  using simulators::GlucoseMeterSimulator;
  struct Case {
    const char* screen;
    const char* firstHeard;
  };
  // In both rounds the instrument heard first is the one the screen should not keep, so taking the
  // first accepted name is not enough to pass.
  for (const Case& c : {Case{"glucose", "ecg-card"}, Case{"ECG", "glucose-meter"}}) {
    SCOPED_TRACE(std::string(c.screen) + ", " + c.firstHeard + " heard first");
    GlucoseMeterSimulator meter(sharedBackend(), GlucoseMeterSimulator::Family::finltop, "glucose-meter");
    // 63 tenths arrive as 6.3 and are logged as "63".
    meter.setReadingTenths(63);
    ECGRecorderSimulator card(backend(), ECGRecorderSimulator::Model::brdg, "ecg-card");
    // The card is given its frame to send, as the meter is given its reading: here the instruments
    // produce the readings, not the test.
    card.setRecording({ECGRecorderSimulator::waveFrame(72, ECGRecorderSimulator::traceSamples(72, 0))});
    const bool glucose = std::string(c.screen) == "glucose";
    // The screen's own instrument always comes second.
    backend().setDiscoveryOrder({c.firstHeard, glucose ? "glucose-meter" : "ecg-card"});
    std::shared_ptr<KSBluetoothCheckAccessory> accessory;
    take();
    if (glucose) {
      auto a = std::make_shared<KSBloodGlucoseCheckAccessory>();
      a->startDiscoveringBloodGlucoseServices(
          std::nullopt,
          [log = logger()](const kit::OptError&, const kit::Value&, double g, const Peripheral& p) {
            log(std::to_string(static_cast<int>(g * 10 + 0.5)), p);
          },
          nullptr);
      accessory = a;
    } else {
      auto a = std::make_shared<KSECGCheckAccessory>();
      a->setDidECGWaveCallback([log = logger()](int rate, const Peripheral& p) { log(std::to_string(rate), p); });
      a->startDiscoveringECGServices(std::nullopt, nullptr);
      accessory = a;
    }
    const std::string own = glucose ? "glucose-meter" : "ecg-card";
    const std::string other = glucose ? "ecg-card" : "glucose-meter";
    // Time to let the wrong instrument go, connect the right one and receive its reading; the
    // meter's start command alone waits 0.3 s after connecting.
    for (int i = 0; i < 5; ++i) advance(1);
    auto instrument = accessory->connectedInstrument();
    ASSERT_TRUE(instrument);
    EXPECT_EQ(instrument->peripheral->identifier(), own);
    EXPECT_FALSE(backend().peripheral(other)->isConnected());
    // The check above looks at the final state, so it allows a short connection to the wrong
    // instrument. This one covers the whole round: nothing may have been written to it at any
    // time.
    EXPECT_TRUE(backend().peripheral(other)->writes().empty());
    const auto heard = take();
    ASSERT_FALSE(heard.empty());
    // Compared in full, not by its first digits, as both texts are known: "63 from glucose-meter"
    // or "72 from ecg-card".
    EXPECT_EQ(heard.front(), (glucose ? "63" : "72") + std::string(" from ") + own);
    for (const auto& line : heard) EXPECT_EQ(line.substr(line.find(" from ")), " from " + own) << line;

    manager->cleanUpConnection();
    settle();
    backend().setDiscoveryOrder({});
    settle();
  }
}

}  // namespace
