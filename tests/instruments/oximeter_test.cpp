/*
 * Checks how the blood oxygen accessory finds, connects and talks to a pulse oximeter, with a
 * simulator in place of the device. A test makes its simulators first, starts the search, lets
 * queued work finish with settle() or moves the clock with advance(), and only then looks at
 * results. Connection reports and measurements arrive through callbacks that append to vectors
 * under one mutex. The handshake comes after the connection, and the ready command after its
 * answer; other tests break that sequence on purpose with silence, damaged frames or no device at
 * all.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "accessory_test.h"
#include "instruments/CRC8.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "support/instruments/pulse_oximeter_simulator.h"

namespace {

using kstest::PulseOximeterSimulator;

struct Measurement {
  long saturation, pulse, third;
  friend bool operator==(const Measurement&, const Measurement&) = default;
};

class OximeterTest : public kstest::AccessoryTest<KSBloodOxygenCheckAccessory> {
 protected:
  // Both error callbacks fail the running test, so a test that expects a search or measurement
  // error cannot use this helper.
  void start() {
    accessory->setConnectionCompletedBlock([this](bool connected, const kit::OptError&) {
      std::lock_guard lock(mutex);
      connections.push_back(connected);
    });
    accessory->startDiscoveringBloodOxygenServices(
        std::nullopt,
        [this](const kit::OptError& error, const kit::Value&, long saturation, long pulse, long third,
               const std::shared_ptr<kit::BLEPeripheral>&) {
          std::lock_guard lock(mutex);
          EXPECT_FALSE(error);
          measurements.push_back({saturation, pulse, third});
        },
        [](const kit::OptError& error) { EXPECT_FALSE(error); });
  }
  // The simulator must exist before this call, since it has to be advertising when the scan
  // starts. A failed ASSERT returns from this helper only; the calling test runs on.
  void connect(PulseOximeterSimulator& oximeter) {
    start();
    // The scan reports every advertising peripheral as it starts.
    settle();
    ASSERT_TRUE(oximeter.peripheral()->isConnected());
  }
  // Starts the handshake; the answer's error, or "none yet".
  std::shared_ptr<std::optional<kit::OptError>> handshake() {
    // Two layers of optional: an empty outer one means no answer yet, while a filled outer one
    // with an empty inner one means answered without error. The callback shares ownership, so a
    // late answer still has somewhere to go after this function returns.
    auto answer = std::make_shared<std::optional<kit::OptError>>();
    accessory->startHandshakeWithFinishedBlock([this, answer](const kit::OptError& error) {
      std::lock_guard lock(mutex);
      EXPECT_FALSE(answer->has_value()) << "answered twice";
      *answer = error;
    });
    settle();
    return answer;
  }
  // Returns a copy, so the comparison runs without holding the lock.
  std::vector<Measurement> taken() {
    std::lock_guard lock(mutex);
    return measurements;
  }

  std::mutex mutex;
  std::vector<Measurement> measurements;
  std::vector<bool> connections;
};

TEST_F(OximeterTest, CommandsEndInTheCRCOfTheirOtherBytes) {
  for (const auto* command :
       {&KSBloodOxygenCheckAccessory::handshakeCommand(), &KSBloodOxygenCheckAccessory::readyCommand()}) {
    // The CRC covers everything before the last byte, hence size minus one.
    EXPECT_EQ(command->back(), crc8MaximTable(command->data(), long(command->size()) - 1));
    // Byte 3 holds the number of bytes after the first four, CRC included: a command of 6 bytes
    // would carry 2 there.
    EXPECT_EQ((*command)[3], command->size() - 4);
  }
  // Fixed values catch a change to the command bytes that the comparison above would accept
  // because the CRC was recomputed with them.
  EXPECT_EQ(KSBloodOxygenCheckAccessory::handshakeCommand().back(), 0x77);
  EXPECT_EQ(KSBloodOxygenCheckAccessory::readyCommand().back(), 0xE0);
}

TEST_F(OximeterTest, OnlyTheTwoPODNamesAreConnected) {
  // The match is exact, including case: a leading space is accepted, a trailing one or an extra
  // character is not.
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {{"POD", true}, {" POD", true}, {"POD ", false}, {"pod", false}, {"POD2", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PulseOximeterSimulator oximeter(sharedBackend(), c.name, "oximeter-" + std::to_string(n++));
    start();
    // The scan reports every advertising peripheral as it starts.
    settle();
    EXPECT_EQ(oximeter.peripheral()->isConnected(), c.accepted);
    // The connection must end before the next name is tried, or the accessory would enter the next
    // round still holding this oximeter.
    accessory->bluetoothManager()->cleanUpConnection();
    settle();
    backend().removePeripheral(oximeter.peripheral()->identifier());
  }
}

// Frames are read in the dialect of the name the oximeter advertised: one
// of a name the family does not list is not read as a "POD".
TEST_F(OximeterTest, AnOximeterOfAnUnlistedNameIsNotReadAsAPOD) {
  PulseOximeterSimulator listed(sharedBackend(), "POD", "oximeter-listed");
  PulseOximeterSimulator other(sharedBackend(), "POD2", "oximeter-other");
  start();
  settle();
  auto central = accessory->bluetoothManager()->centralManager();
  const auto frame = PulseOximeterSimulator::measurementFrame(97, 70, 5);
  for (const char* id : {"oximeter-other", "oximeter-listed"}) {
    auto peripheral = central->peripheral(id);
    ASSERT_TRUE(peripheral) << id;
    // The frame is handed straight to the accessory, so the peripheral's name is the only thing
    // that differs between the two calls.
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, frame);
  }
  EXPECT_EQ(taken(), (std::vector<Measurement>{{97, 70, 5}}));
}

TEST_F(OximeterTest, HandshakeReadyThenMeasurements) {
  PulseOximeterSimulator oximeter(sharedBackend());
  connect(oximeter);
  EXPECT_EQ(connections, std::vector<bool>{true});  // after the characteristics were set up
  EXPECT_TRUE(oximeter.peripheral()->isNotifying(kit::BLEUUID(0xFFB1)));
  EXPECT_TRUE(oximeter.peripheral()->isNotifying(kit::BLEUUID(0xFFB2)));

  auto answer = handshake();
  EXPECT_TRUE(oximeter.handshakeReceived());
  ASSERT_TRUE(answer->has_value());
  EXPECT_FALSE(answer->value());
  accessory->readyForReceiveData();
  settle();
  ASSERT_TRUE(oximeter.isStreaming());
  const auto writes = oximeter.peripheral()->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].type, kit::BLEWriteType::withoutResponse);
  EXPECT_EQ(writes[1].value, KSBloodOxygenCheckAccessory::readyCommand());

  ASSERT_TRUE(oximeter.sendMeasurement(98, 72, 10));
  // 300 does not fit in one byte, so this catches a pulse cut to its low byte, which would read
  // 44.
  ASSERT_TRUE(oximeter.sendMeasurement(98, 300, 10));
  settle();
  // The pulse wave frames in between are not measurements.
  EXPECT_EQ(taken(), (std::vector<Measurement>{{98, 72, 10}, {98, 300, 10}}));
}

TEST_F(OximeterTest, AFrameFailingItsCheckAnswersAPendingHandshakeAndNothingElse) {
  PulseOximeterSimulator oximeter(sharedBackend());
  oximeter.setAnswersHandshake(false);
  connect(oximeter);
  auto corrupted = PulseOximeterSimulator::measurementFrame(98, 72, 10);
  // Flipping one bit of the last byte leaves the length and the readings intact, so only the check
  // can reject the frame.
  corrupted.back() ^= 0x01;

  ASSERT_TRUE(oximeter.send(corrupted));  // nobody waits: nothing happens
  settle();
  auto answer = handshake();
  // The damaged frame sent earlier is not remembered for a handshake that starts later.
  EXPECT_FALSE(answer->has_value());
  ASSERT_TRUE(oximeter.send(corrupted));
  ASSERT_TRUE(oximeter.send(corrupted));  // the block was cleared after one call
  settle();
  ASSERT_TRUE(answer->has_value());
  // The damaged frame counts as an answer without error, yet yields no measurement.
  EXPECT_FALSE(answer->value());
  EXPECT_TRUE(taken().empty());
}

TEST_F(OximeterTest, FramesShorterThanTheyClaimAreIgnored) {
  PulseOximeterSimulator oximeter(sharedBackend());
  oximeter.setAnswersHandshake(false);
  connect(oximeter);
  auto answer = handshake();
  auto frame = PulseOximeterSimulator::measurementFrame(98, 72, 10);
  // Each piece is the start of a good frame, from empty to 11 bytes, so any length it states is
  // still that of the whole.
  for (size_t length : {0u, 3u, 5u, 11u}) ASSERT_TRUE(oximeter.send(kit::Bytes(frame.begin(), frame.begin() + length)));
  settle();
  EXPECT_FALSE(answer->has_value());
  EXPECT_TRUE(taken().empty());
  // The whole frame is still read, so the pieces before it leave nothing behind that spoils it.
  ASSERT_TRUE(oximeter.send(frame));
  settle();
  EXPECT_EQ(taken(), (std::vector<Measurement>{{98, 72, 10}}));
}

TEST_F(OximeterTest, AHandshakeWithoutAnOximeterIsRefusedAtOnce) {
  auto answer = handshake();
  ASSERT_TRUE(answer->has_value());
  ASSERT_TRUE(answer->value());
  EXPECT_TRUE(answer->value()->is(kKSErrorCodeBlueToothErrorDomain, 123));
  accessory->readyForReceiveData();  // does nothing
  settle();
}

}  // namespace

namespace {

// An oximeter that never answers the handshake is let go after 5 s with a
// word for the screen; the other one in range is connected and answers.
TEST_F(OximeterTest, AnOximeterSilentAfterTheHandshakeIsLetGoAndTheNextOneTried) {
  PulseOximeterSimulator silent(sharedBackend(), "POD", "ox-silent");
  PulseOximeterSimulator other(sharedBackend(), "POD", "ox-other");
  silent.setAnswersHandshake(false);
  // Fixes which of two equally named oximeters is heard first, and so which one is connected.
  backend().setDiscoveryOrder({"ox-silent", "ox-other"});
  connect(silent);
  ASSERT_FALSE(other.peripheral()->isConnected());
  auto answer = handshake();
  advance(4.9);
  EXPECT_FALSE(answer->has_value());
  EXPECT_TRUE(silent.peripheral()->isConnected());
  // Brings the total to 5.0 s; at 4.9 s the handshake was still pending.
  advance(0.1);
  ASSERT_TRUE(answer->has_value());
  ASSERT_TRUE(answer->value());
  EXPECT_EQ(answer->value()->domain, kStartUnansweredDomain);
  EXPECT_EQ(answer->value()->code, 123);
  EXPECT_EQ(answer->value()->localizedDescription, kInstrumentNotWorkingMessage);
  EXPECT_FALSE(silent.peripheral()->isConnected());
  ASSERT_TRUE(other.peripheral()->isConnected());
  ASSERT_TRUE(accessory->instrumentPeripheral());
  EXPECT_EQ(accessory->instrumentPeripheral()->identifier(), "ox-other");
  // The replacement gets a handshake of its own; the first answer stays with its error.
  auto second = handshake();
  ASSERT_TRUE(second->has_value());
  EXPECT_FALSE(second->value());
  advance(10);  // answered: no word after it
  EXPECT_TRUE(other.peripheral()->isConnected());
}

// A handshake answered in time is not given up.
TEST_F(OximeterTest, AnAnsweredHandshakeKeepsTheOximeter) {
  PulseOximeterSimulator oximeter(sharedBackend());
  connect(oximeter);
  auto answer = handshake();
  ASSERT_TRUE(answer->has_value());
  EXPECT_FALSE(answer->value());
  // Twice the 5 s limit, so a timer left running after the answer would show up as a lost
  // connection.
  advance(10);
  EXPECT_TRUE(oximeter.peripheral()->isConnected());
}

}  // namespace
