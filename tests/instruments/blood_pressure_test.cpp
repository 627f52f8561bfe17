/*
 * Drives KSBloodPressureCheckAccessory against simulated monitors of two families, SPPLE and BPM,
 * and checks what its callbacks say. The fixture writes connections, starts and stops, readings,
 * errors and start-handler calls into one event log as text; a test sends raw notifications,
 * settles, and compares the lines. Frame cases cover checksums, frames cut between notifications
 * and junk around them, while others cover the five-second watchdog of the start command. The D0
 * decoder and the byte helpers are called directly, without a simulated monitor.
 */
#include <gtest/gtest.h>

#include "instrument_test.h"
#include "instruments/CRC8.h"
#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/bp_simulator.h"

namespace {

using kit::Bytes;
using kstest::BloodPressureMonitorSimulator;
using kstest::Lines;
using PressureFamily = BloodPressureMonitorSimulator::Family;
using StartAnswer = BloodPressureMonitorSimulator::StartAnswer;

// Gives domain, code and text in one string, so a single comparison checks all three; "nil" stands
// for success.
std::string describe(const kit::OptError& e) {
  return e ? e->domain + " " + std::to_string(e->code) + " " + e->localizedDescription : "nil";
}

// One named run of notifications and the lines it must produce, with "started" and "stopped" left
// out because expectSppleCases removes them.
struct SpplFrameCase {
  const char* name;
  std::vector<Bytes> notifications;
  Lines expected;
};

// Wires the accessory's callbacks to one log, so that the order between different callbacks can be
// checked as well as their content.
class BloodPressureTest : public kstest::InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    log = std::make_unique<kstest::EventLog>(manager->centralConnectQueue());
    accessory = std::make_shared<KSBloodPressureCheckAccessory>();
    accessory->setConnectionCompletedBlock(
        [this](bool connected, const kit::OptError&) { log->note(connected ? "connected" : "disconnected"); });
    accessory->setDidStartOrStopMeasureBlock([this](bool started) { log->note(started ? "started" : "stopped"); });
  }

  // Scans as the screen does and lets the accessory connect and subscribe.
  void connect() {
    // The first block hears readings and errors, the second how the scan went. Both stay in use
    // after this call returns, so they capture the fixture and no locals.
    accessory->startDiscoveringBloodPressureServices(
        std::nullopt,
        [this](const kit::OptError& e, const std::string& s, const std::string& d, const std::string& t,
               const std::string& p, const std::shared_ptr<kit::BLEPeripheral>&) {
          // An error comes with empty texts.
          const std::string texts = (s + d + t + p).empty() ? "" : " with texts";
          // The time is quoted so that an empty one, as BPM monitors give, stays visible: "reading
          // 120 80 '' 72".
          log->note(e ? "error " + describe(e) + texts : "reading " + s + " " + d + " '" + t + "' " + p);
        },
        [this](const kit::OptError& e) { log->note("scan " + describe(e)); });
    settle();
  }
  void startMeasure() {
    // The handler can run more than once for one command: with an error when the watchdog ends,
    // and again with nil if the acknowledgement comes late.
    accessory->startMeasureBloodPressureWithCompletionHandler(
        [this](const kit::OptError& e) { log->note("handler " + describe(e)); });
    settle();
  }

  // An SPPLE monitor measuring; each case after an idle frame, so with a
  // fresh frame buffer; what the result block heard, without start and stop.
  template <size_t N>
  void expectSppleCases(const SpplFrameCase (&cases)[N]) {
    BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple);
    connect();
    startMeasure();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      log->take();
      // Sent after the log is emptied, so a "stopped" that this idle frame causes lands among the
      // lines of the case; the filter below removes it.
      sim.send({{0x00}});
      ASSERT_TRUE(sim.send(c.notifications));
      settle();
      auto lines = log->lines();
      std::erase_if(lines, [](const std::string& l) { return l == "started" || l == "stopped"; });
      EXPECT_EQ(lines, c.expected);
    }
  }

  std::unique_ptr<kstest::EventLog> log;
  std::shared_ptr<KSBloodPressureCheckAccessory> accessory;
};

// A monitor family, whether it also has the 18F0 service, and the exact start command and write
// type the accessory must use for it.
struct FamilyCase {
  PressureFamily family;
  bool service18F0;
  Bytes command;
  kit::BLEWriteType type;
};

TEST_F(BloodPressureTest, EachFamilyIsAcceptedAndGetsItsStartCommand) {
  const FamilyCase cases[] = {
      {PressureFamily::spple, false, {0xFE, 0x81, 0x00, 0x00, 0x00, 0x01}, kit::BLEWriteType::withResponse},
      {PressureFamily::spple, true, {0xFE, 0x81, 0x00, 0x00, 0x00, 0x01}, kit::BLEWriteType::withResponse},
      {PressureFamily::bpm, false, {0x02, 0x40, 0xDC, 0x01, 0xA1, 0x3C}, kit::BLEWriteType::withoutResponse},
      {PressureFamily::bpm, true, {0x02, 0x40, 0xDC, 0x01, 0xA1, 0x3C}, kit::BLEWriteType::withoutResponse},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // A device of another kind in range of the same scan, to show that the accessory does not
    // connect to whatever it hears.
    auto other = backend().addPeripheral("other" + std::to_string(n), "Thermometer");
    const std::string id = "bp" + std::to_string(n++);
    BloodPressureMonitorSimulator sim(backend(), c.family, id, c.service18F0);
    // Drops whatever the removal of the previous monitor logged, such as its disconnection.
    log->take();
    connect();
    EXPECT_EQ(log->take(), (Lines{"scan nil", "connected"}));
    EXPECT_FALSE(other->isConnected());
    // SPPLE modules share one fixed name, while a BPM name ends in the identifier: the third case,
    // with n at 2, gives "BPM-bp2".
    EXPECT_EQ(accessory->deviceType(), c.family == PressureFamily::spple ? "SZLSD SPPLE Module" : "BPM-" + id);
    startMeasure();
    ASSERT_EQ(sim.startCommands().size(), 1u);
    EXPECT_EQ(sim.startCommands()[0].value, c.command);
    EXPECT_EQ(sim.startCommands()[0].type, c.type);
    EXPECT_EQ(log->take(), (Lines{"handler nil"}));
    // Twice the watchdog's five seconds, so a timer still running would have logged its error by
    // now.
    advance(10);  // the acknowledgement stopped the watchdog
    EXPECT_TRUE(log->take().empty());
    // Both devices go before the next round, so that the next scan meets only its own pair.
    backend().removePeripheral(sim.peripheral()->identifier());
    backend().removePeripheral(other->identifier());
    settle();
  }
}

TEST_F(BloodPressureTest, SppleModuleFramesGiveReadingsAndErrors) {
  // The 24-byte result holds systolic, diastolic and pulse in bytes 10-12 and the time in bytes
  // 13-16. Year 2015 is 0x0F (15), and 0xC7 packs month 3 over day 7: 3 * 64 + 7 = 199. Hour 9 and
  // minute 5 follow as plain bytes.
  const Bytes result = BloodPressureMonitorSimulator::sppleResult(120, 80, 72, 2015, 3, 7, 9, 5);
  ASSERT_EQ(Bytes(result.begin() + 13, result.begin() + 17), (Bytes{0x0F, 0xC7, 0x09, 0x05}));
  // Byte 10 is the systolic value. Changing 120 to 121 without touching the stored sum must give
  // the interference error and no reading.
  Bytes corrupted = result;
  corrupted[10] = 121;  // the checksum no longer fits
  const std::string interference =
      "error kKSErrorCodeBlueToothErrorDomain 100 与蓝牙设备交换数据时出错，可能是存在较大干扰";
  const std::string noPulse = "error kKSErrorCodeBlueToothErrorDomain 0 测量过程中没有检测到脉搏信号";
  // The error cases show that the monitor's number is passed on as the code even where the text is
  // shared, as for 0 and 1 or 4 and 5. A failed checksum and a low battery both use code 100 and
  // differ in text.
  const SpplFrameCase cases[] = {
      {"result", {result}, {"reading 120 80 '2015-3-7 9:5' 72"}},
      {"result as 20 + 4", kstest::splitFrame(result, {20}), {"reading 120 80 '2015-3-7 9:5' 72"}},
      {"result in 20-byte pieces after a running frame",
       [&] {
         auto n = kstest::chunkFrame(result, 20);
         n.insert(n.begin(), BloodPressureMonitorSimulator::sppleRunning());
         return n;
       }(),
       {"reading 120 80 '2015-3-7 9:5' 72"}},
      {"wrong checksum", {corrupted}, {interference}},
      {"error 0", {BloodPressureMonitorSimulator::sppleError(0)}, {noPulse}},
      {"error 1",
       {BloodPressureMonitorSimulator::sppleError(1)},
       {"error kKSErrorCodeBlueToothErrorDomain 1 测量过程中没有检测到脉搏信号"}},
      {"error 2",
       {BloodPressureMonitorSimulator::sppleError(2)},
       {"error kKSErrorCodeBlueToothErrorDomain 2 测量错误，测量过程中干扰过大"}},
      {"error 3",
       {BloodPressureMonitorSimulator::sppleError(3)},
       {"error kKSErrorCodeBlueToothErrorDomain 3 充气失败或袖带漏气"}},
      {"error 4",
       {BloodPressureMonitorSimulator::sppleError(4)},
       {"error kKSErrorCodeBlueToothErrorDomain 4 测量失败，测量的结果高压与低压相差太大"}},
      {"error 5",
       {BloodPressureMonitorSimulator::sppleError(5)},
       {"error kKSErrorCodeBlueToothErrorDomain 5 测量失败，测量的结果高压与低压相差太大"}},
      {"error 9",
       {BloodPressureMonitorSimulator::sppleError(9)},
       {"error kKSErrorCodeBlueToothErrorDomain 9 测量失败，血压计报告了未知错误"}},
      {"low battery",
       {BloodPressureMonitorSimulator::sppleLowBattery()},
       {"error kKSErrorCodeBlueToothErrorDomain 100 电池电量不足，请更换电池"}},
      {"error split 2 + 4", kstest::splitFrame(BloodPressureMonitorSimulator::sppleError(0), {2}), {noPulse}},
      {"short junk", {{0x12, 0x34}, {0xFE}}, {}},
  };
  expectSppleCases(cases);
  // Results are reported on the connect queue, not on the main thread.
  EXPECT_EQ(log->places().back(), "queue");
}

// A result frame written from the protocol: FF, eight unread bytes, the
// checksum range (bytes 9-20), the range's sum low and high, FE.
Bytes sppleResultFrame(const Bytes& unread, const Bytes& range) {
  // Callers pass 8 unread bytes and a range of 12, which makes 1 + 8 + 12 + 3 = 24 bytes, the
  // length of a result.
  Bytes f{0xFF};
  f.insert(f.end(), unread.begin(), unread.end());
  f.insert(f.end(), range.begin(), range.end());
  // Wider than a byte on purpose: twelve bytes can add up to 3060, so the sum is sent as two
  // bytes, low one first.
  unsigned sum = 0;
  for (uint8_t b : range) sum += b;
  f.push_back(static_cast<uint8_t>(sum & 0xFF));
  f.push_back(static_cast<uint8_t>(sum >> 8));
  f.push_back(0xFE);
  return f;
}

// FE and FF mark frame ends and starts but may also be ordinary data. These frames carry them in
// the checksum, the values and the unread bytes, so a decoder that cuts at the first FE or
// restarts at the latest FF would fail.
TEST_F(BloodPressureTest, SppleResultFrameIsFoundByItsShapeWithFEAndFFInside) {
  const Bytes zeros(8, 0x00);
  // 2015-3-7 9:5, as bytes 13-16.
  const Bytes lowFE = sppleResultFrame(zeros, {0x01, 120, 80, 72, 0x0F, 0xC7, 0x09, 0x05, 0xFF, 0x0A, 0x00, 0x00});
  // The range adds up to 1 + 120 + 80 + 72 + 15 + 199 + 9 + 5 + 255 + 10 = 766, which is 0x02FE,
  // so byte 21 looks like the end of the frame two bytes early.
  ASSERT_EQ(lowFE[21], 0xFE);
  // Systolic 254, diastolic 255 and pulse 254 are all marker values; they must come out as
  // numbers.
  const Bytes valuesFEFF = sppleResultFrame(zeros, {0x01, 0xFE, 0xFF, 0xFE, 0x0F, 0xC7, 0x09, 0x05, 0, 0, 0, 0});
  // The unread bytes begin with FE 84 00 01 00 04, a complete running frame, which must not be
  // taken for one inside a result.
  const Bytes unreadFEFF = sppleResultFrame({0xFE, 0x84, 0x00, 0x01, 0x00, 0x04, 0xFF, 0xFE},
                                            {0x01, 130, 85, 66, 0x10, 0x1F, 0xD7, 0x3B, 0xFE, 0xFF, 0x00, 0xFE});
  const std::string reading = "reading 120 80 '2015-3-7 9:5' 72";
  const std::string extremes = "reading 254 255 '2015-3-7 9:5' 254";
  const std::string late = "reading 130 85 '2016-12-31 23:59' 66";
  // The cuts fall where markers mislead: 22 + 2 ends the first notification on the checksum's FE,
  // and 11 + 13 ends it on the systolic FE and starts the next with the diastolic FF.
  const SpplFrameCase cases[] = {
      {"checksum low byte FE", {lowFE}, {reading}},
      {"checksum low byte FE, 20 + 4", kstest::splitFrame(lowFE, {20}), {reading}},
      {"checksum low byte FE, 22 + 2", kstest::splitFrame(lowFE, {22}), {reading}},
      {"values FE and FF", {valuesFEFF}, {extremes}},
      {"values FE and FF, 11 + 13", kstest::splitFrame(valuesFEFF, {11}), {extremes}},
      {"values FE and FF in 5-byte pieces", kstest::chunkFrame(valuesFEFF, 5), {extremes}},
      {"a running frame among the unread bytes", {unreadFEFF}, {late}},
      {"a running frame among the unread bytes, 3 + 21", kstest::splitFrame(unreadFEFF, {3}), {late}},
      {"after a running frame", {BloodPressureMonitorSimulator::sppleRunning(), lowFE}, {reading}},
      {"two frames in one notification",
       {[&] {
         Bytes two = lowFE;
         two.insert(two.end(), valuesFEFF.begin(), valuesFEFF.end());
         return two;
       }()},
       {reading, extremes}},
  };
  expectSppleCases(cases);
}

TEST_F(BloodPressureTest, SppleModuleReportsRunningStoppedAndIdle) {
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple);
  connect();
  log->take();
  // The monitor starts by itself here, without a start command, and "started" comes from its first
  // running frame. The second one, with a different value, must not repeat it.
  sim.send({BloodPressureMonitorSimulator::sppleRunning(), BloodPressureMonitorSimulator::sppleRunning(0x40)});
  settle();
  EXPECT_EQ(log->take(), (Lines{"started"}));  // reported once while running
  EXPECT_TRUE(accessory->isAlreadyStartMeasuring());
  sim.send({{0xFF, 0x01, 0x01, 0x00}});  // shorter than 11 bytes: not a stopped frame
  settle();
  EXPECT_TRUE(log->take().empty());
  sim.send({BloodPressureMonitorSimulator::sppleStopped()});
  settle();
  EXPECT_EQ(log->take(), (Lines{"stopped"}));
  EXPECT_FALSE(accessory->isAlreadyStartMeasuring());
  // D0 C2 is another idle frame. It reports "stopped" just as a stopped frame does, but only the
  // stopped frame clears isAlreadyStartMeasuring().
  sim.send({BloodPressureMonitorSimulator::sppleRunning(), {0xD0, 0xC2}});
  settle();
  EXPECT_EQ(log->take(), (Lines{"started", "stopped"}));
  EXPECT_TRUE(accessory->isAlreadyStartMeasuring());  // idle leaves the flag
}

// The monitor stops and reports why at once: the error reaches the member
// whatever part of a frame came before it, also when an idle frame follows.
TEST_F(BloodPressureTest, AnErrorIsSaidWhateverPartOfAFrameCameBeforeIt) {
  // Eleven bytes, the shortest length at which a frame beginning FF 01 01 counts as stopped.
  const Bytes stopped{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x0D};
  const Bytes error = BloodPressureMonitorSimulator::sppleError(2);
  // The first ten bytes of a result. With the six-byte error after them there are only 16 bytes,
  // so a decoder that waited for 24 would keep the error back.
  const Bytes halfResult =
      kstest::splitFrame(BloodPressureMonitorSimulator::sppleResult(120, 80, 72, 2015, 3, 7, 9, 5), {10})[0];
  const std::string said = "error kKSErrorCodeBlueToothErrorDomain 2 测量错误，测量过程中干扰过大";
  // The idle frame that ends three of these cases empties the buffer, so an error not yet reported
  // by then would be lost.
  const SpplFrameCase cases[] = {
      {"running, stopped, error, idle", {{0xFE, 0x84, 0x00, 0x01, 0x00, 0x04}, stopped, error, {0x00}}, {said}},
      {"half a result, stopped, error", {halfResult, stopped, error, {0x00}}, {said}},
      {"half a result, error", {halfResult, error, {0x00}}, {said}},
      {"low battery after half a result",
       {halfResult, BloodPressureMonitorSimulator::sppleLowBattery()},
       {"error kKSErrorCodeBlueToothErrorDomain 100 电池电量不足，请更换电池"}},
  };
  expectSppleCases(cases);
}

TEST_F(BloodPressureTest, IdleFrameEmptiesAHalfFrame) {
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple);
  connect();
  log->take();
  // Twelve of the 24 bytes go first, then the idle frame, then the whole result; exactly one
  // reading must come out.
  const Bytes result = BloodPressureMonitorSimulator::sppleResult(130, 85, 66, 2016, 12, 31, 23, 59);
  // Without the idle frame, the half frame's FF would hide the next frame's.
  sim.send({kstest::splitFrame(result, {12})[0], {0x00}, result});
  settle();
  EXPECT_EQ(log->take(), (Lines{"reading 130 85 '2016-12-31 23:59' 66"}));
}

TEST_F(BloodPressureTest, SppleBuffersStayWithinAFrameOnAStreamWithoutFrames) {
  // A megabyte without a frame start, after an FF that starts no frame, in
  // 512-byte notifications; the start command is never acknowledged.
  std::vector<Bytes> junk{{0xFF}};
  // 2048 notifications of 512 bytes make 1,048,576 bytes.
  for (int i = 0; i < 2048; ++i) junk.emplace_back(512, 0x11);
  const Bytes result = BloodPressureMonitorSimulator::sppleResult(120, 80, 72, 2015, 3, 7, 9, 5);
  // The second round renames the monitor so that it still connects but its frames are not decoded.
  // The buffers must stay bounded there as well, though no reading is expected.
  for (bool decoderName : {true, false}) {
    SCOPED_TRACE(decoderName ? "SPPLE module" : "advertised as one, named otherwise");
    BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple, decoderName ? "bp-a" : "bp-b");
    if (!decoderName) sim.peripheral()->setName("SZLSD SPPLE");
    // Without an acknowledgement the accessory keeps looking for one, so the buffer used for that
    // check is exercised by the junk too.
    sim.setStartAnswer(StartAnswer::silent);
    connect();
    startMeasure();
    log->take();
    ASSERT_TRUE(sim.send(junk));
    settle();
    // 24 bytes is one whole result frame; the buffer for the start check may hold no more than 7.
    EXPECT_LE(accessory->bloodPressureMeasureResult().size(), 24u);
    // Stops the test before the next line dereferences a missing buffer.
    ASSERT_TRUE(accessory->manualStartMeasureCheckData());
    EXPECT_LE(accessory->manualStartMeasureCheckData()->size(), 7u);
    ASSERT_TRUE(sim.send(kstest::splitFrame(result, {20})));
    settle();
    // The junk does not hide a whole frame after it.
    EXPECT_EQ(log->take(), decoderName ? Lines{"reading 120 80 '2015-3-7 9:5' 72"} : Lines{});
    // Leaves three bytes in the buffer, so that the check after the next connection has something
    // to find if buffers were carried over.
    ASSERT_TRUE(sim.send({{0xFF, 0x02, 0x03}}));  // half a frame left behind
    settle();
    EXPECT_FALSE(accessory->bloodPressureMeasureResult().empty());
    backend().removePeripheral(sim.peripheral()->identifier());
    settle();
  }
  // A new connection starts with empty buffers.
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple, "bp-c");
  connect();
  EXPECT_TRUE(accessory->bloodPressureMeasureResult().empty());
}

// With no monitor connected no command can be sent, so the failure does not wait for the watchdog.
// It shares code 123 with the watchdog's error; the domain tells the two apart.
TEST_F(BloodPressureTest, StartWithoutConnectionFailsAtOnceOnTheCallersThread) {
  startMeasure();
  EXPECT_EQ(log->lines(), (Lines{"handler kKSErrorCodeBlueToothErrorDomain 123 蓝牙未连接或者蓝牙设备工作不正常"}));
  EXPECT_EQ(log->places(), (Lines{"main"}));
}

TEST_F(BloodPressureTest, UnansweredStartFailsAfterFiveSecondsAndALateAcknowledgementStillArrives) {
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple);
  sim.setStartAnswer(StartAnswer::silent);
  connect();
  log->take();
  startMeasure();
  // 4.9 seconds is still inside the watchdog's time; the next 0.1 completes the five seconds.
  advance(4.9);
  EXPECT_TRUE(log->lines().empty());
  advance(0.1);
  EXPECT_EQ(log->lines(), (Lines{"handler NODATA 123 发送的测量命名无法得到血压计的反馈"}));
  EXPECT_EQ(log->places(), (Lines{"main"}));
  advance(10);  // the watchdog stopped
  // One line after 15 seconds in all: the watchdog reports once and does not repeat.
  EXPECT_EQ(log->take().size(), 1u);
  sim.send({BloodPressureMonitorSimulator::sppleAcknowledgement()});
  settle();
  // The handler is kept after the time-out, so the late acknowledgement calls it again with nil,
  // this time on the connect queue instead of the main thread.
  EXPECT_EQ(log->lines(), (Lines{"handler nil"}));
  EXPECT_EQ(log->places(), (Lines{"queue"}));
}

TEST_F(BloodPressureTest, RunningFrameBeforeTheAcknowledgementHidesIt) {
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple);
  // The monitor sends a running frame before its acknowledgement. The measurement counts as
  // started, yet the handler hears nothing until the watchdog fails it after five seconds.
  sim.setStartAnswer(StartAnswer::runningFirst);
  connect();
  log->take();
  startMeasure();
  EXPECT_EQ(log->take(), (Lines{"started"}));
  advance(5);
  EXPECT_EQ(log->take(), (Lines{"handler NODATA 123 发送的测量命名无法得到血压计的反馈"}));
}

TEST_F(BloodPressureTest, ANewStartCommandKeepsItsOwnWatchdog) {
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple);
  connect();
  startMeasure();
  // The first command was acknowledged and its watchdog ended. That earlier answer must not count
  // for the second command, which gets none and has to fail after its own five seconds.
  sim.setStartAnswer(StartAnswer::silent);
  log->take();
  startMeasure();
  advance(5);
  EXPECT_EQ(log->take(), (Lines{"handler NODATA 123 发送的测量命名无法得到血压计的反馈"}));
}

// Like SpplFrameCase, but the log is compared unfiltered.
struct BpmCase {
  const char* name;
  std::vector<Bytes> notifications;
  Lines expected;
};

TEST_F(BloodPressureTest, BpmFramesGiveOneReadingPerStartCommand) {
  // A BPM result has 19 bytes. Values take two bytes, high byte first: systolic in 7-8 (0x0078 is
  // 120), diastolic in 9-10 (0x0050 is 80) and pulse in 13-14 (0x0048 is 72).
  const Bytes frame = BloodPressureMonitorSimulator::bpmResult(120, 80, 72);
  ASSERT_EQ(Bytes(frame.begin() + 7, frame.begin() + 11), (Bytes{0x00, 0x78, 0x00, 0x50}));
  ASSERT_EQ(Bytes(frame.begin() + 13, frame.begin() + 15), (Bytes{0x00, 0x48}));
  Bytes wrongXor = frame;
  // One flipped bit in the check byte, with the data left intact, is enough to have the frame
  // refused.
  wrongXor[18] ^= 0x01;
  // The XOR runs over bytes 3-17: the three unread bytes before it count.
  Bytes withTail = frame, tailOutOfXor = frame;
  // 0x5A ^ 0xA5 ^ 0x3C is 0xC3. As that is not zero, the XOR with these bytes differs from the one
  // without them, and the two frames can tell which range the decoder uses.
  withTail[15] = tailOutOfXor[15] = 0x5A;
  withTail[16] = tailOutOfXor[16] = 0xA5;
  withTail[17] = tailOutOfXor[17] = 0x3C;
  withTail[18] = 0;
  for (int i = 3; i <= 17; ++i) withTail[18] ^= withTail[i];
  tailOutOfXor[18] = 0;
  for (int i = 3; i <= 14; ++i) tailOutOfXor[18] ^= tailOutOfXor[i];
  ASSERT_NE(withTail[18], tailOutOfXor[18]);
  const std::string interference =
      "error kKSErrorCodeBlueToothErrorDomain 100 与蓝牙设备交换数据时出错，可能是存在较大干扰";
  // The seven header bytes and four pieces of three make 19, a full frame length. The other 96
  // pieces belong to no header and must be dropped without hiding the good frame at the end.
  std::vector<Bytes> manyPieces(100, Bytes{0x01, 0x02, 0x03});
  manyPieces.insert(manyPieces.begin(), kstest::splitFrame(frame, {7})[0]);
  manyPieces.push_back(frame);
  // An interference error does not use up the start command, since a good frame after it is still
  // read; a good reading does, so the second of two frames is ignored.
  const BpmCase cases[] = {
      {"whole", {frame}, {"reading 120 80 '' 72"}},
      {"7 + 12", kstest::splitFrame(frame, {7}), {"reading 120 80 '' 72"}},
      {"measuring error",
       {BloodPressureMonitorSimulator::bpmMeasuringError()},
       {"error MearError 10 测量错误，请重新量测！"}},
      {"high bytes", {BloodPressureMonitorSimulator::bpmResult(0x0102, 0x00FF, 300)}, {"reading 258 255 '' 300"}},
      {"continuation without a header", {Bytes(frame.begin() + 7, frame.end())}, {}},
      {"header without FF FF never decodes", {Bytes(frame.begin() + 2, frame.end())}, {}},
      {"wrong XOR, then a good frame", {wrongXor, frame}, {interference, "reading 120 80 '' 72"}},
      // The header and the first four pieces make a frame whose XOR fails.
      {"a long run of junk after a header", manyPieces, {interference, "reading 120 80 '' 72"}},
      {"two frames", {frame, frame}, {"reading 120 80 '' 72"}},
      {"bytes 15-17 in the XOR", {withTail}, {"reading 120 80 '' 72"}},
      {"an XOR that leaves bytes 15-17 out", {tailOutOfXor}, {interference}},
  };
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::bpm);
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a command of its own, because one command yields one reading. Emptying the
    // log afterwards drops the "handler nil" line.
    startMeasure();
    log->take();
    ASSERT_TRUE(sim.send(c.notifications));
    settle();
    EXPECT_EQ(log->lines(), c.expected);
  }
}

// A frame cut anywhere into two notifications decodes as it does whole: a
// piece that may begin a result is kept until the frame is whole, whatever
// its leading bytes (a result's unread bytes 1-2 may be a stopped frame's
// 01 01), and a cut stopped frame hides no result after it.
TEST_F(BloodPressureTest, EachFrameDecodesWhereverItsNotificationsAreCut) {
  const std::string reading = "reading 120 80 '2015-3-7 9:5' 72";
  const std::string noPulse = "error kKSErrorCodeBlueToothErrorDomain 0 测量过程中没有检测到脉搏信号";
  // The values put into a result's unread bytes 1 and 2, so that its first piece can look like the
  // beginning of another frame.
  struct Lead {
    const char* name;
    uint8_t b1, b2;
  };
  std::vector<std::pair<std::string, std::vector<Bytes>>> sppleCases;
  for (const Lead lead : {Lead{"FF 01 01", 0x01, 0x01}, Lead{"FF 02 00", 0x02, 0x00}, Lead{"FF 00 00", 0x00, 0x00}}) {
    Bytes result = BloodPressureMonitorSimulator::sppleResult(120, 80, 72, 2015, 3, 7, 9, 5);
    result[1] = lead.b1;
    result[2] = lead.b2;
    // Cuts 1 to 23 of the 24-byte result, so neither piece is empty; with three leads that makes
    // 69 cases.
    for (size_t cut = 1; cut < result.size(); ++cut)
      sppleCases.emplace_back(std::string("result ") + lead.name + " cut at " + std::to_string(cut),
                              kstest::splitFrame(result, {cut}));
  }
  const Bytes error = BloodPressureMonitorSimulator::sppleError(0);
  const Bytes stopped = BloodPressureMonitorSimulator::sppleStopped();
  const Bytes result = BloodPressureMonitorSimulator::sppleResult(120, 80, 72, 2015, 3, 7, 9, 5);
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple);
  connect();
  startMeasure();
  // Does for one case what expectSppleCases does for a table, on a connection that stays open. A
  // failed ASSERT_TRUE leaves only this lambda, and the remaining cuts still run.
  auto expectSaid = [&](const std::string& name, const std::vector<Bytes>& notifications, const Lines& expected) {
    SCOPED_TRACE(name);
    log->take();
    sim.send({{0x00}});
    ASSERT_TRUE(sim.send(notifications));
    settle();
    auto lines = log->lines();
    std::erase_if(lines, [](const std::string& l) { return l == "started" || l == "stopped"; });
    EXPECT_EQ(lines, expected);
  };
  for (const auto& [name, notifications] : sppleCases) expectSaid(name, notifications, {reading});
  for (size_t cut = 1; cut < error.size(); ++cut)
    expectSaid("error cut at " + std::to_string(cut), kstest::splitFrame(error, {cut}), {noPulse});
  // After a stopped frame in two pieces, the whole result or error that follows must still be
  // found; leftover bytes of the stopped frame must not swallow it.
  for (size_t cut = 1; cut < stopped.size(); ++cut) {
    auto notifications = kstest::splitFrame(stopped, {cut});
    notifications.push_back(result);
    expectSaid("stopped cut at " + std::to_string(cut) + ", then a result", notifications, {reading});
    notifications = kstest::splitFrame(stopped, {cut});
    notifications.push_back(error);
    expectSaid("stopped cut at " + std::to_string(cut) + ", then an error", notifications, {noPulse});
  }
  // The other way round: a stopped frame that arrives whole must leave nothing behind that
  // disturbs a result arriving in two pieces.
  for (size_t cut = 1; cut < result.size(); ++cut) {
    auto notifications = kstest::splitFrame(result, {cut});
    notifications.insert(notifications.begin(), stopped);
    expectSaid("stopped, then a result cut at " + std::to_string(cut), notifications, {reading});
  }
  // The SPPLE monitor has to go first, so that the next scan finds the BPM one.
  backend().removePeripheral(sim.peripheral()->identifier());
  settle();

  BloodPressureMonitorSimulator bpm(backend(), PressureFamily::bpm, "bpm-cut");
  connect();
  const Bytes frame = BloodPressureMonitorSimulator::bpmResult(120, 80, 72);
  // Cuts 1 to 18 of the 19-byte frame, each under a fresh start command since a command gives one
  // reading.
  for (size_t cut = 1; cut < frame.size(); ++cut) {
    SCOPED_TRACE("BPM result cut at " + std::to_string(cut));
    startMeasure();
    log->take();
    ASSERT_TRUE(bpm.send(kstest::splitFrame(frame, {cut})));
    settle();
    EXPECT_EQ(log->lines(), (Lines{"reading 120 80 '' 72"}));
  }
}

TEST_F(BloodPressureTest, BpmFramesBeforeTheAcknowledgementAreIgnored) {
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::bpm);
  sim.setStartAnswer(StartAnswer::silent);
  connect();
  log->take();
  // A result before any start command, and below another after the command but before its
  // acknowledgement; neither may be reported.
  sim.send({BloodPressureMonitorSimulator::bpmResult(120, 80, 72)});
  startMeasure();
  sim.send({BloodPressureMonitorSimulator::bpmResult(120, 80, 72)});
  settle();
  EXPECT_TRUE(log->take().empty());
  // Different values, 121 81 71, prove that the reading comes from this frame and not from an
  // earlier one kept in a buffer.
  sim.send(
      {BloodPressureMonitorSimulator::bpmAcknowledgement(), BloodPressureMonitorSimulator::bpmResult(121, 81, 71)});
  settle();
  EXPECT_EQ(log->take(), (Lines{"handler nil", "reading 121 81 '' 71"}));
}

TEST_F(BloodPressureTest, MeasurementArrivesAfterTheAcknowledgementAsTheMonitorSendsIt) {
  BloodPressureMonitorSimulator sim(backend(), PressureFamily::spple);
  // The whole course of a measurement, which the simulator sends after it has acknowledged the
  // start command: two running frames, the result and the idle frame.
  sim.setMeasurement({BloodPressureMonitorSimulator::sppleRunning(),
                      BloodPressureMonitorSimulator::sppleRunning(0x60),
                      BloodPressureMonitorSimulator::sppleResult(118, 76, 70, 2015, 3, 8, 10, 0),
                      {0x00}});
  connect();
  log->take();
  startMeasure();
  // Running frames after the acknowledgement report nothing; idle ends it.
  EXPECT_EQ(log->take(), (Lines{"handler nil", "reading 118 76 '2015-3-8 10:0' 70", "stopped"}));
  startMeasure();  // the next measurement decodes as well
  EXPECT_EQ(log->take(), (Lines{"handler nil", "reading 118 76 '2015-3-8 10:0' 70", "stopped"}));
}

TEST_F(BloodPressureTest, D0FramesAreCheckedWithCrc8) {
  // Nine bytes: D0, two bytes, then the five that the check covers, with 125, 82 and 61 at
  // positions 4 to 6, and the CRC in byte 8.
  Bytes frame{0xD0, 0x01, 0x02, 0xCC, 125, 82, 61, 0x00, 0x00};
  // The CRC covers bytes 3 to 7, so it is computed after the values are in place.
  frame[8] = crc8MaximBitwise(frame.data() + 3, 5);
  // A D0 that starts no valid frame stands in front; the decoder has to go on to the real one
  // behind it.
  Bytes withJunk{0xD0, 0x55};
  withJunk.insert(withJunk.end(), frame.begin(), frame.end());
  Bytes corrupted = frame;
  // Changes the diastolic value from 82 to 83 under the old CRC.
  corrupted[5] = 83;
  accessory->setFinishedBlock([this](const kit::OptError& e, const std::string& s, const std::string& d,
                                     const std::string& t, const std::string& p,
                                     const std::shared_ptr<kit::BLEPeripheral>&) {
    log->note(describe(e) + " " + s + " " + d + " '" + t + "' " + p);
  });
  // Five calls but two readings: the intact frame and the one behind junk are reported, while the
  // wrong CRC, the frame one byte short and the empty input produce no callback at all. No
  // settling is needed, as the block runs within the call.
  accessory->decodeForYiShunWithCharacteristic(frame);
  accessory->decodeForYiShunWithCharacteristic(withJunk);
  accessory->decodeForYiShunWithCharacteristic(corrupted);
  accessory->decodeForYiShunWithCharacteristic(Bytes(frame.begin(), frame.end() - 1));
  accessory->decodeForYiShunWithCharacteristic({});
  EXPECT_EQ(log->lines(), (Lines{"nil 125 82 '' 61", "nil 125 82 '' 61"}));
}

TEST(BloodPressureBytesTest, SeekAndOffset) {
  const uint8_t bytes[] = {0xFE, 0x01, 0xFE, 0x02};
  // The last argument picks the direction: false gives the first match, index 0, and true the
  // last, index 2. A missing value or a length of zero gives -1.
  EXPECT_EQ(KSBloodPressureCheckAccessory::seekInByteArray(bytes, 4, 0xFE, false), 0);
  EXPECT_EQ(KSBloodPressureCheckAccessory::seekInByteArray(bytes, 4, 0xFE, true), 2);
  EXPECT_EQ(KSBloodPressureCheckAccessory::seekInByteArray(bytes, 4, 0x03, false), -1);
  EXPECT_EQ(KSBloodPressureCheckAccessory::seekInByteArray(bytes, 0, 0xFE, true), -1);
  Bytes data{1, 2, 3};
  // Removes the given number of bytes from the front, here leaving the third one. An offset beyond
  // the end, 5 with one byte left, empties the data.
  KSBloodPressureCheckAccessory::makeOffsetForData(data, 2);
  EXPECT_EQ(data, (Bytes{3}));
  KSBloodPressureCheckAccessory::makeOffsetForData(data, 5);
  EXPECT_TRUE(data.empty());
}

}  // namespace
