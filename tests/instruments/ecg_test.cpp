/*
 * Runs the ECG accessory against a simulated recorder and checks both directions: the commands it
 * writes, and the heart rates, samples and finish events it makes of the notifications. The
 * fixture turns each callback into a line of text in a shared log, which the tests compare whole,
 * so an extra or missing event fails as well. Tests connect first, then advance the clock by 0.4
 * seconds to let the start command out, and call settle() before they read the log.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "instrument_test.h"
#include "instruments/KSECGCheckAccessory.h"
#include "instruments/ecg_simulator.h"

namespace {

using kit::Bytes;
using kstest::ECGRecorderSimulator;
using kstest::Lines;
using Model = ECGRecorderSimulator::Model;

std::vector<uint8_t> rampSamples(uint8_t start) {
  std::vector<uint8_t> s(199);
  // The values wrap at 256: a start of 72 ends at 72 + 198 = 270, stored as 14.
  std::iota(s.begin(), s.end(), start);
  return s;
}

// Notifications of `total` bytes that never form a valid frame, whatever
// was gathered before them: each piece's last byte breaks the XOR.
std::vector<Bytes> junk(size_t total, uint8_t xorBefore = 0) {
  std::vector<Bytes> pieces;
  while (total > 0) {
    Bytes piece(std::min<size_t>(20, total), 0x11);
    for (size_t i = 0; i + 1 < piece.size(); ++i) xorBefore ^= piece[i];
    // Makes the XOR of everything so far FF, never the 0 of a valid frame. In a first piece of 20,
    // nineteen bytes 11 XOR to 11, the last byte becomes EE, and 11 ^ EE = FF.
    piece.back() = static_cast<uint8_t>(~xorBefore);
    xorBefore ^= piece.back();
    total -= piece.size();
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

class ECGTest : public kstest::InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    log = std::make_unique<kstest::EventLog>(manager->centralConnectQueue());
    accessory = std::make_shared<KSECGCheckAccessory>();
    accessory->setConnectionCompletedBlock(
        [this](bool connected, const kit::OptError&) { log->note(connected ? "connected" : "disconnected"); });
    // The line carries the size of the whole store, not of this frame, so a frame stored twice or
    // not at all shows in the totals.
    accessory->setDidECGWaveCallback([this](int heartRate, const std::shared_ptr<kit::BLEPeripheral>&) {
      log->note("wave " + std::to_string(heartRate) + " total " + std::to_string(accessory->totalECGData().size()));
    });
    accessory->setDidStoppedMeasureCallback(
        [this](const std::shared_ptr<kit::BLEPeripheral>&) { log->note("finished"); });
  }
  void connect() {
    accessory->startDiscoveringECGServices(std::nullopt,
                                           [this](const kit::OptError& e) { log->note(e ? "scan error" : "scan"); });
    // Lets the scan and connection callbacks reach the log. The clock has not moved by 0.4 seconds
    // yet, so the start command is still pending when this returns.
    settle();
  }

  // Declared before the accessory, so it is destroyed after the fixture's reference to the
  // accessory, whose callbacks write to it.
  std::unique_ptr<kstest::EventLog> log;
  std::shared_ptr<KSECGCheckAccessory> accessory;
};

struct StartCase {
  Model model;
  Bytes expected;  // empty: no start command
};

TEST_F(ECGTest, StartCommandGoesOutFourTenthsOfASecondAfterSubscribing) {
  // The ninth byte is the XOR of the eight before it: 4F ^ 02 ^ 03 ^ 01 ^ FE = B1, and with FC in
  // place of FE it is B3.
  const StartCase cases[] = {
      {Model::brdg, {0x4F, 0x02, 0x00, 0x00, 0x03, 0x00, 0x01, 0xFE, 0xB1}},
      {Model::finltop, {0x4F, 0x02, 0x00, 0x00, 0x03, 0x00, 0x01, 0xFC, 0xB3}},
      {Model::sjm, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    ECGRecorderSimulator sim(backend(), c.model, "ecg" + std::to_string(n++));
    // Drops what the previous round's removal of its peripheral may have logged, so that the next
    // comparison sees this connection alone.
    log->take();
    connect();
    EXPECT_EQ(log->take(), (Lines{"scan", "connected"}));
    // Stops just short of the delay, then the next step completes it: 0.39 + 0.01 = 0.4. A command
    // sent at once or too early fails here.
    advance(0.39);
    EXPECT_TRUE(sim.writes().empty());
    advance(0.01);
    if (c.expected.empty()) {
      EXPECT_TRUE(sim.writes().empty());
    } else {
      ASSERT_EQ(sim.writes().size(), 1u);
      EXPECT_EQ(sim.writes()[0].value, c.expected);
      EXPECT_EQ(sim.writes()[0].type, kit::BLEWriteType::withResponse);
    }
    // Without this the next round's scan could find the old recorder as well.
    backend().removePeripheral(sim.peripheral()->identifier());
    settle();
  }
}

TEST_F(ECGTest, WaveFrameInTwentyBytePiecesGivesItsSamplesAndHeartRateWhenComplete) {
  ECGRecorderSimulator sim(backend(), Model::brdg);
  const Bytes frame = ECGRecorderSimulator::waveFrame(72, rampSamples(10));
  // Ten header bytes, the heart rate, 199 samples and the XOR byte make 211. Cut by 20 that is ten
  // full pieces and a last one of 11 bytes.
  ASSERT_EQ(frame.size(), 211u);
  auto pieces = kstest::chunkFrame(frame, 20);
  sim.setRecording({pieces.begin(), pieces.end() - 1});
  connect();
  advance(0.4);
  log->take();
  EXPECT_TRUE(accessory->totalECGData().empty());  // all but the last piece
  sim.send({pieces.back()});
  settle();
  EXPECT_EQ(log->take(), (Lines{"wave 72 total 199"}));
  const auto samples = rampSamples(10);
  EXPECT_EQ(accessory->totalECGData(), Bytes(samples.begin(), samples.end()));

  // A first byte of 4E also marks a wave frame. Its samples are appended to those already stored:
  // 199 + 199 = 398.
  sim.send(kstest::chunkFrame(ECGRecorderSimulator::waveFrame(75, rampSamples(50), 0x4E), 20));
  settle();
  // Read with lines() rather than take(), which would empty the log before places() is checked.
  EXPECT_EQ(log->lines(), (Lines{"wave 75 total 398"}));
  EXPECT_EQ(log->places(), (Lines{"queue"}));
}

struct FrameCase {
  const char* name;
  std::vector<Bytes> notifications;
  Lines expected;
};

TEST_F(ECGTest, FramesAreTestedBeforeTheyAreRead) {
  const Bytes wave = ECGRecorderSimulator::waveFrame(80, rampSamples(0));
  const Bytes finish = ECGRecorderSimulator::finishInstruction();
  const FrameCase cases[] = {
      {"first byte 4F is no wave frame", {ECGRecorderSimulator::waveFrame(80, rampSamples(0), 0x4F)}, {}},
      // Read once the next frame begins: nothing says it was cut short before.
      {"short wave frame: heart rate only",
       {ECGRecorderSimulator::withXor(Bytes(wave.begin(), wave.begin() + 12)), finish},
       {"wave 80 total 0", "finished"}},
      {"wave start shorter than 11 bytes", {ECGRecorderSimulator::withXor(Bytes(wave.begin(), wave.begin() + 10))}, {}},
      {"finish instruction", {finish}, {"finished"}},
      {"finish as 2 + 7", kstest::splitFrame(finish, {2}), {"finished"}},
      {"finish as 3 + 6", kstest::splitFrame(finish, {3}), {"finished"}},
      {"finish as 4 + 5", kstest::splitFrame(finish, {4}), {"finished"}},
      {"other instruction",
       {ECGRecorderSimulator::withXor({0x41, 0x02, 0xFF, 0xFF, 0x05, 0xFF, 0xFF, 0xFB, 0x00})},
       {}},
      {"check frame from another recorder", {ECGRecorderSimulator::checkFrame(1, 2, 3, 4)}, {}},
  };
  // One recorder and one connection serve all the cases, so bytes or samples left by one would
  // show in the next. The "total 0" of the short frame also proves that the rejected 4F frame
  // before it stored nothing.
  ECGRecorderSimulator sim(backend(), Model::brdg);
  connect();
  advance(0.4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->take();
    ASSERT_TRUE(sim.send(c.notifications));
    settle();
    EXPECT_EQ(log->lines(), c.expected);
    // Each case leaves the frame buffer empty: a whole frame still decodes.
    log->take();
    sim.send({ECGRecorderSimulator::finishInstruction()});
    settle();
    EXPECT_EQ(log->lines(), (Lines{"finished"}));
  }
  // The check frame in the last case therefore got no reply from this model.
  EXPECT_EQ(sim.writes().size(), 1u);  // only the start command
}

TEST_F(ECGTest, FrameBufferIsEmptiedAt512BytesWithoutAValidFrame) {
  ECGRecorderSimulator sim(backend(), Model::brdg);
  connect();
  advance(0.4);
  log->take();
  const Bytes wave = ECGRecorderSimulator::waveFrame(66, rampSamples(0));
  // Goes out as 25 notifications of 20 bytes and one of 12, which brings the buffer exactly to its
  // limit.
  sim.send(junk(512));
  sim.send({wave});
  settle();
  EXPECT_EQ(log->take(), (Lines{"wave 66 total 199"}));

  // Junk in front is dropped when the next frame starts.
  sim.send(junk(300));
  sim.send({wave});
  settle();
  EXPECT_EQ(log->take(), (Lines{"wave 66 total 398"}));

  // Junk that ends in the middle of a frame's notifications spoils that
  // frame alone; the buffer never reaches 512 bytes meanwhile.
  const auto pieces = kstest::chunkFrame(wave, 20);
  sim.send(junk(300));
  // Leaves out the first piece, and with it the frame's start. The buffer holds at most 300 + 191
  // = 491 bytes here, so the limit cannot be what clears it before the whole frame arrives.
  sim.send({pieces.begin() + 1, pieces.end()});
  sim.send({wave});
  settle();
  EXPECT_EQ(log->take(), (Lines{"wave 66 total 597"}));
}

// One corrupt frame costs only itself: the frames after it and the finish
// instruction are taken (whole frames and frames in 20-byte pieces).
TEST_F(ECGTest, ACorruptFrameIsDroppedAlone) {
  ECGRecorderSimulator sim(backend(), Model::brdg);
  connect();
  advance(0.4);
  const Bytes wave = ECGRecorderSimulator::waveFrame(66, rampSamples(0));
  Bytes corrupted = wave;
  // Flips one bit of a sample and leaves the XOR byte as it was, so the header still looks right
  // and only the check can reject the frame.
  corrupted[100] ^= 0x40;
  for (bool inPieces : {false, true}) {
    SCOPED_TRACE(inPieces ? "in 20-byte pieces" : "whole frames");
    log->take();
    // The second pass counts its samples from zero again; otherwise its totals would include those
    // of the first.
    accessory->removeAllECGData();
    std::vector<Bytes> recording;
    for (int i = 0; i < 12; ++i) {
      const auto frame = kstest::chunkFrame(i == 3 ? corrupted : wave, inPieces ? 20 : wave.size());
      recording.insert(recording.end(), frame.begin(), frame.end());
    }
    recording.push_back(ECGRecorderSimulator::finishInstruction());
    ASSERT_TRUE(sim.send(recording));
    settle();
    const auto lines = log->take();
    // Eleven good waves and the finish make 12 lines. The last wave is at index 10 and its total,
    // 11 * 199 = 2189, lacks just the corrupt frame's samples.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[10], "wave 66 total " + std::to_string(11 * 199));
    EXPECT_EQ(lines.back(), "finished");
  }
}

TEST_F(ECGTest, FinltopCheckFrameIsAnswered) {
  ECGRecorderSimulator sim(backend(), Model::finltop);
  connect();
  advance(0.4);
  // Forgets the start command, so that the single write expected below is the reply.
  sim.peripheral()->clearWrites();
  sim.send(kstest::splitFrame(ECGRecorderSimulator::checkFrame(0x11, 0x22, 0x33, 0x44), {4}));
  settle();
  ASSERT_EQ(sim.writes().size(), 1u);
  // The reply carries the check frame's four values in two pairs, around a fixed 03. Its last byte
  // is the XOR of the eight before it, here E4.
  Bytes expected{0x5F, 0x02, 0x11, 0x22, 0x03, 0x33, 0x44, 0xFE};
  uint8_t x = 0;
  for (auto b : expected) x ^= b;
  expected.push_back(x);
  EXPECT_EQ(sim.writes()[0].value, expected);
  EXPECT_EQ(sim.writes()[0].type, kit::BLEWriteType::withResponse);
}

TEST_F(ECGTest, RecordingRunsFromStartToFinishAndANewConnectionStartsEmpty) {
  ECGRecorderSimulator sim(backend(), Model::brdg);
  std::vector<Bytes> recording;
  for (uint8_t hr : {70, 71, 72}) {
    auto pieces = kstest::chunkFrame(ECGRecorderSimulator::waveFrame(hr, rampSamples(hr)), 20);
    recording.insert(recording.end(), pieces.begin(), pieces.end());
  }
  recording.push_back(ECGRecorderSimulator::finishInstruction());
  // Has to be set before the clock reaches 0.4 seconds, as the simulator plays it once the start
  // command arrives.
  sim.setRecording(recording);
  connect();
  log->take();
  advance(0.4);
  EXPECT_EQ(log->take(), (Lines{"wave 70 total 199", "wave 71 total 398", "wave 72 total 597", "finished"}));

  accessory->bluetoothManager()->cleanUpConnection();
  settle();
  EXPECT_EQ(log->take(), (Lines{"disconnected"}));
  EXPECT_EQ(accessory->totalECGData().size(), 597u);  // kept for the upload
  connect();
  // The clock is not advanced after reconnecting, so no new recording has begun: the store is
  // empty because connecting cleared it.
  EXPECT_TRUE(accessory->totalECGData().empty());
}

TEST_F(ECGTest, SampleStoreIsReadAsWholeFramesWhileFramesArrive) {
  ECGRecorderSimulator sim(backend(), Model::brdg);
  connect();
  advance(0.4);
  const Bytes wave = ECGRecorderSimulator::waveFrame(60, rampSamples(0));
  size_t reads = 0;
  for (int i = 0; i < 200; ++i) {
    sim.send({wave});
    // There is no settle() before this read, so it may see any number of the frames sent so far.
    // The size must still be a multiple of 199, which means a frame's samples are appended in one
    // step as far as readers can tell.
    const Bytes copy = accessory->totalECGData();  // the queue appends meanwhile
    ASSERT_EQ(copy.size() % 199, 0u);
    ++reads;
  }
  settle();
  EXPECT_EQ(accessory->totalECGData().size(), 200u * 199u);
  EXPECT_EQ(reads, 200u);
}

TEST_F(ECGTest, FailedWriteIsReportedThroughTheSendBlock) {
  ECGRecorderSimulator sim(backend(), Model::brdg);
  // Set before connecting, so the start command is the write that fails.
  sim.peripheral()->setWriteError(kit::Error::make(kit::kBLEErrorDomain, 3, "Writing is not permitted."));
  accessory->setSendDataCallbackBlock([this](const kit::OptError& e, const std::shared_ptr<kit::Object>& object) {
    log->note(std::string("send ") + (e ? e->localizedDescription : "nil") + (object ? " object" : ""));
  });
  connect();
  log->take();
  advance(0.4);
  // The line has no " object" at its end: on a failed write the block gets the error and a null
  // object.
  EXPECT_EQ(log->lines(), (Lines{"send Writing is not permitted."}));
}

}  // namespace
