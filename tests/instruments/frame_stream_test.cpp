// Every family's frames as its UART bridge sends them: a stream of two or
// three frames cut into notifications wherever the bytes fall, one cut at
// every byte, in pieces of every length, and whole in one notification. Each
// decoder reads every frame of it, in order (the BPM monitor only the first
// after its start command, as it reads one reading per start).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "instrument_test.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "instruments/bp_simulator.h"
#include "instruments/ecg_simulator.h"
#include "instruments/glucose_meter_simulator.h"
#include "instruments/pulse_oximeter_simulator.h"

namespace {

using kit::Bytes;
using kstest::Lines;
using Notifications = std::vector<Bytes>;

// A fresh decoder of the family reads the notifications and says what their
// frames gave, one line a frame.
using Reader = std::function<Lines(const Notifications&)>;

struct StreamCase {
  const char* name;
  std::vector<Bytes> frames;
  Lines expected;
  Reader read;
  // The SPPLE monitor's idle frame is a notification of the one byte 00:
  // pieces of one byte of its stream would be read as that.
  size_t smallestPiece = 1;
};

// A fresh decoder of that type reads the notifications in the dialect;
// `say` gives the lines of each frame it read.
template <class Decoder, class Dialect, class Say>
Reader readerOf(Dialect dialect, Say say) {
  return [dialect, say](const Notifications& notifications) {
    Decoder decoder;
    Lines lines;
    for (const auto& n : notifications)
      for (const auto& out : decoder.decode(n, dialect)) say(out, lines);
    return lines;
  };
}

void sayReply(const Bytes& reply, Lines& lines) {
  if (!reply.empty()) lines.push_back("reply " + std::to_string(reply[2]));
}

Reader glucoseReader(KSBloodGlucoseDialect dialect) {
  return readerOf<KSBloodGlucoseFrameDecoder>(dialect, [](const KSBloodGlucoseFrameDecoder::Output& out, Lines& lines) {
    if (out.glucose) lines.push_back("glucose " + std::to_string(static_cast<int>(*out.glucose * 10 + 0.5)));
    sayReply(out.reply, lines);
  });
}

Reader ecgReader(KSECGDialect dialect) {
  return readerOf<KSECGFrameDecoder>(dialect, [](const KSECGFrameDecoder::Output& out, Lines& lines) {
    if (out.heartRate)
      lines.push_back("wave " + std::to_string(*out.heartRate) + " " + std::to_string(out.samples.size()) + " from " +
                      std::to_string(out.samples.empty() ? -1 : out.samples[0]));
    if (out.finished) lines.push_back("finished");
    sayReply(out.reply, lines);
  });
}

Reader pressureReader(KSBloodPressureDialect dialect) {
  return [dialect](const Notifications& notifications) {
    using Kind = KSBloodPressureFrameDecoder::Event::Kind;
    KSBloodPressureFrameDecoder decoder;
    if (dialect == KSBloodPressureDialect::bpm) {
      // Started, and acknowledged: the result frames follow.
      decoder.expectAcknowledgement();
      decoder.decode(kstest::BloodPressureMonitorSimulator::bpmAcknowledgement(), dialect, true);
    }
    Lines lines;
    for (const auto& n : notifications)
      for (const auto& e : decoder.decode(n, dialect, false)) {
        if (e.kind == Kind::reading) lines.push_back("reading " + e.systolic + "/" + e.diastolic + " " + e.pulse);
        if (e.kind == Kind::failed) lines.push_back("error " + std::to_string(e.error->code));
      }
    return lines;
  };
}

Lines readOximeter(const Notifications& notifications) {
  KSBloodOxygenFrameDecoder decoder;
  Lines lines;
  for (const auto& n : notifications)
    for (const auto& frame : decoder.decode(n, KSBloodOxygenDialect::pod))
      if (frame.kind == KSBloodOxygenFrame::Kind::measurement)
        lines.push_back("oxygen " + std::to_string(frame.oxygenSaturation) + " " + std::to_string(frame.pulseRate));
  return lines;
}

std::vector<uint8_t> ramp(uint8_t start) {
  std::vector<uint8_t> samples(KSECGFrameDecoder::kSamplesPerFrame);
  std::iota(samples.begin(), samples.end(), start);
  return samples;
}

std::vector<StreamCase> streamCases() {
  using Meter = kstest::GlucoseMeterSimulator;
  using Recorder = kstest::ECGRecorderSimulator;
  using Monitor = kstest::BloodPressureMonitorSimulator;
  using Oximeter = kstest::PulseOximeterSimulator;
  return {
      {"glucose SJM.EPG",
       {Meter::sjmEpgFrame(0x3A), Meter::sjmEpgFrame(0x41), Meter::sjmEpgFrame(0x50)},
       {"glucose 58", "glucose 65", "glucose 80"},
       glucoseReader(KSBloodGlucoseDialect::sjmEpg)},
      {"glucose finltop",
       {Meter::finltopCheckFrame(0x12, 0x34, 0x56, 0x78), Meter::finltopResultFrame(0x3A),
        Meter::finltopResultFrame(0x0100)},
       {"reply 18", "glucose 58", "glucose 256"},
       glucoseReader(KSBloodGlucoseDialect::finltop)},
      {"ECG card",
       {Recorder::waveFrame(72, ramp(0)), Recorder::waveFrame(75, ramp(30), 0x4E), Recorder::finishInstruction()},
       {"wave 72 199 from 0", "wave 75 199 from 30", "finished"},
       ecgReader(KSECGDialect::sjmEpg)},
      {"ECG finltop",
       {Recorder::checkFrame(0x11, 0x22, 0x33, 0x44), Recorder::waveFrame(80, ramp(5)), Recorder::finishInstruction()},
       {"reply 17", "wave 80 199 from 5", "finished"},
       ecgReader(KSECGDialect::finltop)},
      {"blood pressure SPPLE",
       {Monitor::sppleResult(120, 80, 72, 2015, 3, 7, 9, 5), Monitor::sppleResult(131, 85, 70, 2015, 3, 7, 9, 6),
        Monitor::sppleError(3)},
       {"reading 120/80 72", "reading 131/85 70", "error 3"},
       pressureReader(KSBloodPressureDialect::spple),
       2},
      {"blood pressure BPM",
       {Monitor::bpmResult(120, 80, 72), Monitor::bpmResult(140, 90, 75)},
       {"reading 120/80 72"},
       pressureReader(KSBloodPressureDialect::bpm)},
      {"oximeter",
       {Oximeter::measurementFrame(97, 71, 10), Oximeter::waveFrame(40), Oximeter::measurementFrame(98, 300, 12)},
       {"oxygen 97 71", "oxygen 98 300"},
       readOximeter},
  };
}

class FrameStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(FrameStreamTest, EveryFrameIsReadWhereverTheStreamIsCut) {
  const StreamCase& c = GetParam();
  Bytes stream;
  for (const auto& frame : c.frames) stream.insert(stream.end(), frame.begin(), frame.end());
  EXPECT_EQ(c.read(c.frames), c.expected) << "a frame a notification";
  EXPECT_EQ(c.read({stream}), c.expected) << "all frames in one notification";
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    EXPECT_EQ(c.read(kstest::splitFrame(stream, {cut})), c.expected) << "cut at " << cut;
    if (cut >= c.smallestPiece) {
      EXPECT_EQ(c.read(kstest::chunkFrame(stream, cut)), c.expected) << "in pieces of " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, FrameStreamTest, testing::ValuesIn(streamCases()), [](const auto& info) {
  std::string name = info.param.name;
  for (auto& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
