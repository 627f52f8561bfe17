/*
 * Drives the glucose accessory with simulated meters of three kinds and checks which bytes become
 * readings, which are kept for later and which are dropped. A test builds a meter, calls connect
 * to scan and subscribe, then sends frames whole or in parts. The accessory's callback appends
 * each value to a vector under a mutex, and taken returns a copy of it. The checks come after
 * settle or advance, which let the accessory work through what was sent.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "accessory_test.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "support/instruments/glucose_meter_simulator.h"

namespace {

using kstest::GlucoseMeterSimulator;
using GlucoseFamily = GlucoseMeterSimulator::Family;

// The vector fills over a whole test, so an expectation lists all values since the test began,
// except where a loop clears it.
class GlucoseTest : public kstest::AccessoryTest<KSBloodGlucoseCheckAccessory> {
 protected:
  // Scans, lets the meter advertise and waits until it is set up.
  void connect(GlucoseMeterSimulator& meter) {
    accessory->startDiscoveringBloodGlucoseServices(
        std::nullopt,
        [this](const kit::OptError& error, const kit::Value& second, double glucose,
               const std::shared_ptr<kit::BLEPeripheral>&) {
          // The callback and taken reach the same vector, so both hold the mutex while they touch
          // it.
          std::lock_guard lock(mutex);
          EXPECT_FALSE(error);
          EXPECT_TRUE(second.is_null());
          readings.push_back(glucose);
        },
        [](const kit::OptError& error) { EXPECT_FALSE(error); });
    // The scan reports every advertising peripheral as it starts.
    settle();
    // Both must hold before a test sends anything, or an empty list of readings would prove
    // nothing.
    ASSERT_TRUE(meter.peripheral()->isConnected());
    ASSERT_TRUE(meter.peripheral()->isNotifying(meter.frameCharacteristic()));
  }

  std::vector<double> taken() {
    std::lock_guard lock(mutex);
    return readings;
  }

  std::mutex mutex;
  std::vector<double> readings;
};

TEST_F(GlucoseTest, SJMEPGFramesGiveTheirValueWholeOrSplit) {
  GlucoseMeterSimulator meter(sharedBackend(), GlucoseFamily::sjmEpg);
  connect(meter);
  // 0x3A is 58, read as tenths: 5.8.
  const auto frame = GlucoseMeterSimulator::sjmEpgFrame(0x3A);
  ASSERT_TRUE(meter.send(frame));
  ASSERT_TRUE(meter.send(frame, 7));  // 7 + 5 bytes
  settle();
  // One value for the whole frame and one for the joined halves; a lost half or a frame read twice
  // would change the count.
  EXPECT_EQ(taken(), (std::vector<double>{5.8, 5.8}));
  EXPECT_TRUE(accessory->receivedDataContainer().empty());
}

TEST_F(GlucoseTest, SJMEPGLookAlikesAreIgnored) {
  GlucoseMeterSimulator meter(sharedBackend(), GlucoseFamily::sjmEpg);
  connect(meter);
  auto nibbleF = GlucoseMeterSimulator::sjmEpgFrame(0x3A);
  nibbleF[0] = 0x0F;
  // Turning 0x02 into 0x0F changes an XOR over the frame by 0x0D, so the check byte takes the same
  // change and the first byte alone is left as a reason to refuse the frame.
  nibbleF[11] ^= 0x02 ^ 0x0F;  // the check still holds
  auto badCheck = GlucoseMeterSimulator::sjmEpgFrame(0x3A);
  badCheck[11] ^= 0x01;
  // The look-alikes are sent and checked one at a time, so a failure shows which of them got
  // through.
  ASSERT_TRUE(meter.send(nibbleF));
  settle();
  EXPECT_TRUE(taken().empty());
  ASSERT_TRUE(meter.send(badCheck));
  settle();
  EXPECT_TRUE(taken().empty());
  // A reading longer than 12 bytes may still end after the wrong check:
  // the next whole reading gives it up, and nothing of it is read.
  ASSERT_TRUE(meter.send(GlucoseMeterSimulator::sjmEpgFrame(0x41)));
  settle();
  // 0x41 is 65 tenths. A single value also proves that the bad frame was not read late.
  EXPECT_EQ(taken(), std::vector<double>{6.5});
  EXPECT_TRUE(accessory->receivedDataContainer().empty());
}

TEST_F(GlucoseTest, BytesThatBeginNoReadingAreNotGathered) {
  GlucoseMeterSimulator meter(sharedBackend(), GlucoseFamily::sjmEpg);
  connect(meter);
  // 11 44 and zeros: no run of them has 06 01 at bytes 7-8.
  kit::Bytes noise(129, 0x00);
  noise[0] = 0x11;
  noise[1] = 0x44;
  // Six notifications of 20 bytes, 120 in all, which would pile up if the accessory kept whatever
  // it cannot read.
  for (size_t at = 0; at < 120; at += 20) ASSERT_TRUE(meter.send({noise.begin() + at, noise.begin() + at + 20}));
  settle();
  // With 8 bytes kept, byte 7 (counted from 0) would be present and is not 06, so a possible front
  // is shorter than that.
  EXPECT_LT(accessory->receivedDataContainer().size(), 8u);
  // The front of a reading is kept until it is whole; a notification that
  // is whole by itself gives up what was kept.
  ASSERT_TRUE(meter.send({noise.begin(), noise.begin() + 5}));
  const auto frame = GlucoseMeterSimulator::sjmEpgFrame(0x3A);
  ASSERT_TRUE(meter.send(frame));
  ASSERT_TRUE(meter.send({frame.begin(), frame.begin() + 9}));
  settle();
  // The five earlier bytes are gone and the nine of the cut frame remain; the last three then
  // complete it.
  EXPECT_EQ(accessory->receivedDataContainer(), kit::Bytes(frame.begin(), frame.begin() + 9));
  ASSERT_TRUE(meter.send({frame.begin() + 9, frame.end()}));
  settle();
  EXPECT_EQ(taken(), (std::vector<double>{5.8, 5.8}));
  EXPECT_TRUE(accessory->receivedDataContainer().empty());
}

TEST_F(GlucoseTest, FinltopIsStartedAfterThreeTenthsAndItsCheckFrameAnswered) {
  struct Case {
    uint16_t tenths;
    // 0x003A fits in the low byte; 0x0100 is 256 tenths, 25.6, and comes out right only if the
    // high byte is read and the two are not swapped.
    double glucose;
  } cases[] = {{0x003A, 5.8}, {0x0100, 25.6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glucose);
    readings.clear();
    // The second round must not find the first round's meter still in range.
    backend().removePeripheral("glucose-meter");
    GlucoseMeterSimulator meter(sharedBackend(), GlucoseFamily::finltop);
    meter.setReadingTenths(c.tenths);
    connect(meter);
    ASSERT_TRUE(meter.peripheral()->isNotifying(kit::BLEUUID(0xFF60)));
    // Nothing may be written at 0.29 s; the further 0.01 s reaches 0.3 s, when the start command
    // is due.
    advance(0.29);
    EXPECT_TRUE(meter.peripheral()->writes().empty());
    advance(0.01);
    ASSERT_TRUE(meter.startCommandReceived());
    EXPECT_TRUE(meter.checkAnswered());
    const auto writes = meter.peripheral()->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, GlucoseMeterSimulator::finltopStartCommand());
    EXPECT_EQ(writes[0].type, kit::BLEWriteType::withResponse);
    // The ninth byte is the XOR of the eight before it, here 0xBC.
    const kit::Bytes reply{
        0x4F, 0x06, 0x12, 0x34, 0x03, 0x56, 0x78, 0xFE, 0x4F ^ 0x06 ^ 0x12 ^ 0x34 ^ 0x03 ^ 0x56 ^ 0x78 ^ 0xFE};
    EXPECT_EQ(writes[1].value, reply);
    EXPECT_EQ(writes[1].characteristic, kit::BLEUUID(0xFF61));
    EXPECT_EQ(taken(), std::vector<double>{c.glucose});
    // Disconnects while this round's meter still exists, so the next round scans from an
    // unconnected state.
    accessory->bluetoothManager()->cleanUpConnection();
    settle();
  }
}

TEST_F(GlucoseTest, FinltopGathersEachNotificationOnce) {
  GlucoseMeterSimulator meter(sharedBackend(), GlucoseFamily::finltop);
  connect(meter);
  const auto result = GlucoseMeterSimulator::finltopResultFrame(0x3A);
  ASSERT_TRUE(meter.send(kit::Bytes(result.begin(), result.begin() + 5)));
  settle();
  // A notification gathered twice would leave 10 bytes here.
  EXPECT_EQ(accessory->receivedDataContainer().size(), 5u);
  ASSERT_TRUE(meter.send(kit::Bytes(result.begin() + 5, result.begin() + 10)));
  ASSERT_TRUE(meter.send(kit::Bytes(result.begin() + 10, result.end())));
  settle();
  EXPECT_EQ(taken(), std::vector<double>{5.8});
  // An 18-byte frame of another kind is dropped whole.
  kit::Bytes other(18, 0x22);
  ASSERT_TRUE(meter.send(other));
  settle();
  EXPECT_EQ(taken().size(), 1u);
  EXPECT_TRUE(accessory->receivedDataContainer().empty());
}

TEST_F(GlucoseTest, SPPLEFramesAreCheckedButGiveNoMadeUpReading) {
  GlucoseMeterSimulator meter(sharedBackend(), GlucoseFamily::spple);
  connect(meter);
  const auto frame = GlucoseMeterSimulator::sppleFrame(0x3A);
  EXPECT_TRUE(KSBloodGlucoseCheckAccessory::checkoutByteDataValidity(frame, "SPPLE"));
  auto corrupted = frame;
  // One flipped bit must be enough to fail the check.
  corrupted[6] ^= 0x40;
  EXPECT_FALSE(KSBloodGlucoseCheckAccessory::checkoutByteDataValidity(corrupted, "SPPLE"));
  ASSERT_TRUE(meter.send(frame));
  ASSERT_TRUE(meter.send(frame, 8));
  settle();
  // The frame passes the check, yet no value may be reported for it.
  EXPECT_TRUE(taken().empty());
  EXPECT_TRUE(accessory->receivedDataContainer().empty());  // the split frame was used
}

TEST_F(GlucoseTest, OtherNamesAreNotConnected) {
  // Near misses of accepted names: a trailing space, other letter case, an extra character, and no
  // name at all.
  for (const char* name : {"SJM.EPG ", "sppLE", "finltop2", ""}) {
    auto p = backend().addPeripheral(std::string("other-") + name, name);
    p->addService(kit::BLEUUID(0xFFF0), {{kit::BLEUUID(0xFFF2), kit::kBLEPropertyNotify}});
  }
  // No reading is expected, so there is no reading callback, and an error from the scan is let
  // pass.
  accessory->startDiscoveringBloodGlucoseServices(std::nullopt, nullptr, [](const kit::OptError&) {});
  settle();
  for (const char* name : {"SJM.EPG ", "sppLE", "finltop2", ""})
    EXPECT_FALSE(backend().peripheral(std::string("other-") + name)->isConnecting()) << name;
}

}  // namespace
