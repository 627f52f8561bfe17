// Every family's frames as its UART bridge sends them: a stream of two or
// three frames cut into notifications wherever the bytes fall, one cut at
// every byte, in pieces of every length, and whole in one notification. Each
// decoder reads every frame of it, in order (the BPM monitor only the first
// after its start command, as it reads one reading per start).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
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

// Readings shaped as each family's rule lets a meter shape them, not as the
// simulated instruments happen to: the n-th of `count` covers the lengths,
// free bytes and values the rule leaves open.
struct Shapes {
  const char* name;
  size_t count;
  std::function<Bytes(size_t)> frame;
  std::function<std::string(size_t)> says;  // the line the n-th reads as
  Reader read;
  // For the damage table: where the value lies, the frame made to fail its
  // check (or, unchecked, to carry a value no meter shows), the first of
  // four readings for each row, and, told by a check alone, the n-th shape
  // with a value equal to the check gathered before it.
  size_t valueAt;
  std::function<Bytes(Bytes)> spoil;
  std::vector<size_t> damageRows;
  std::function<std::pair<Bytes, std::string>(size_t)> collides = {};
};

Bytes flipLast(Bytes f) {
  f.back() ^= 0x01;
  return f;
}

// Free bytes from a seed, as the simulated meters draw them.
uint8_t freeByte(size_t seed, size_t at) {
  return kstest::GlucoseMeterSimulator::sjmEpgReading(0, 11 + at, seed)[at - 1] ^ static_cast<uint8_t>(at);
}

std::vector<uint8_t> samplesOf(size_t n) {
  // Below 40, so no run of samples looks like a frame's start.
  std::vector<uint8_t> samples(KSECGFrameDecoder::kSamplesPerFrame);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = freeByte(n, 1 + i % 8) % 40;
  return samples;
}

uint8_t heartRateOf(size_t n) { return static_cast<uint8_t>(n * 37 % 256); }

std::vector<Shapes> shapes() {
  using Meter = kstest::GlucoseMeterSimulator;
  using Recorder = kstest::ECGRecorderSimulator;
  using Oximeter = kstest::PulseOximeterSimulator;
  auto glucose = [](long tenths) { return "glucose " + std::to_string(tenths); };
  return {
      // 11 to 40 bytes, every value, free bytes drawn afresh for each.
      {"SJM_EPG",
       30 * 256,
       [](size_t n) { return Meter::sjmEpgReading(n % 256, 11 + n / 256, n); },
       [glucose](size_t n) { return glucose(static_cast<long>(n % 256)); },
       glucoseReader(KSBloodGlucoseDialect::sjmEpg),
       10,
       flipLast,
       // 11, 12, 13 and 20 bytes.
       {0x3F, 0x13F, 0x23F, 0x93F},
       [glucose](size_t n) {
         const size_t length = 11 + n / 256 % 30;
         const Bytes header = Meter::sjmEpgReading(0, length, n);
         uint8_t x = 0;
         for (size_t i = 0; i < 10; ++i) x ^= header[i];
         return std::pair{Meter::sjmEpgReading(x, length, n), glucose(x)};
       }},
      // Every value a meter shows, 1.1 to 33.3 mmol/L.
      {"finltop",
       323,
       [](size_t n) { return Meter::finltopResultFrame(static_cast<uint16_t>(11 + n), n + 1); },
       [glucose](size_t n) { return glucose(static_cast<long>(11 + n)); },
       glucoseReader(KSBloodGlucoseDialect::finltop),
       10,
       [](Bytes f) {
         f[9] = 0x47;  // 1818.3
         f[10] = 0x07;
         return f;
       },
       {50, 300}},
      // Byte 0 from 40 to 4E, bytes 4, 8 and 9 free, heart rates across the byte.
      {"ECG_card",
       32,
       [](size_t n) {
         auto f = Recorder::waveFrame(heartRateOf(n), samplesOf(n), static_cast<uint8_t>(0x40 + n % 15));
         f[4] = freeByte(n, 4);
         f[8] = freeByte(n, 8);
         f[9] = freeByte(n, 9);
         return Recorder::withXor(f);
       },
       [](size_t n) {
         return "wave " + std::to_string(heartRateOf(n)) + " 199 from " + std::to_string(samplesOf(n)[0]);
       },
       ecgReader(KSECGDialect::sjmEpg),
       10,
       flipLast,
       {3, 20}},
      {"oximeter",
       256,
       [](size_t n) {
         return Oximeter::measurementFrame(static_cast<uint8_t>(n % 101), static_cast<uint16_t>(n * 37 % 400),
                                           freeByte(n, 3));
       },
       [](size_t n) { return "oxygen " + std::to_string(n % 101) + " " + std::to_string(n * 37 % 400); },
       readOximeter,
       5,
       flipLast,
       {95, 150}},
  };
}

class ShapedReadingsTest : public testing::TestWithParam<Shapes> {};

// Every reading read, in order, once: each whole in a notification of its
// own, joined two and three to a notification, and cut at every byte. A
// piece cut from inside a reading that is itself a whole reading is read by
// itself, as a notification passing the check is: such cuts are counted
// apart.
TEST_P(ShapedReadingsTest, EveryReadingTheRuleAllowsIsRead) {
  const Shapes& c = GetParam();
  size_t ambiguous = 0, cuts = 0;
  for (size_t n = 0; n < c.count; ++n) {
    const size_t m = (n * 7 + 1) % c.count, k = (n * 13 + 2) % c.count;
    const Bytes a = c.frame(n), b = c.frame(m), d = c.frame(k);
    const Lines expected{c.says(n), c.says(m), c.says(k)};
    Bytes ab = a, bd = b, all;
    ab.insert(ab.end(), b.begin(), b.end());
    bd.insert(bd.end(), d.begin(), d.end());
    all = ab;
    all.insert(all.end(), d.begin(), d.end());
    ASSERT_EQ(c.read({a, b, d}), expected) << n << ": a reading a notification";
    ASSERT_EQ(c.read({ab, d}), expected) << n << ": two, then one";
    ASSERT_EQ(c.read({a, bd}), expected) << n << ": one, then two";
    ASSERT_EQ(c.read({all}), expected) << n << ": three in one";
    for (size_t cut = 1; cut < ab.size(); ++cut) {
      const Bytes head(ab.begin(), ab.begin() + static_cast<long>(cut)),
          tail(ab.begin() + static_cast<long>(cut), ab.end());
      ++cuts;
      const Lines read = c.read({head, tail, d});
      if (read != expected && c.read({tail}).size() > (cut <= a.size() ? 1u : 0u)) {
        ++ambiguous;
        continue;
      }
      ASSERT_EQ(read, expected) << n << ": cut at " << cut;
    }
  }
  // The check is one byte: such cuts are rare.
  EXPECT_LT(ambiguous * 1000, cuts) << ambiguous << " of " << cuts;
}

INSTANTIATE_TEST_SUITE_P(Families, ShapedReadingsTest, testing::ValuesIn(shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// A notification that begins with a whole frame is read by itself: the
// front gathered before it (a frame cut short, its rest lost) would take
// the new frame's first bytes for its own.
TEST(FrameStreamTest, AWholeFrameAfterACutOneIsReadByItself) {
  using Meter = kstest::GlucoseMeterSimulator;
  const Bytes cutCheck{0x5F, 0x06, 0x12, 0x34, 0x02, 0x56};
  EXPECT_EQ(glucoseReader(KSBloodGlucoseDialect::finltop)({cutCheck, Meter::finltopResultFrame(0x3A)}),
            Lines{"glucose 58"});
  // An ECG check frame's front whose XOR the wave's first six bytes make
  // hold: a wave the recorder cut short ends only where one begins.
  const Bytes wave = kstest::ECGRecorderSimulator::waveFrame(72, ramp(0));
  const Bytes cutFront{
      0x5F, 0x02, 0x11,
      static_cast<uint8_t>(0x5F ^ 0x02 ^ 0x11 ^ wave[0] ^ wave[1] ^ wave[2] ^ wave[3] ^ wave[4] ^ wave[5])};
  EXPECT_EQ(ecgReader(KSECGDialect::sjmEpg)({cutFront, wave}), Lines{"wave 72 199 from 0"});
}

// Damage as a meter's UART bridge may really send it, around good frames:
// a damaged frame, or stray bytes, cost only themselves. Every good frame
// is read once, in order, and nothing else, whether each frame comes in a
// notification of its own, all of them in one, or cut into notifications of
// 7 or 20 bytes as a UART bridge sends them.
struct DamagedStream {
  std::string name;
  Bytes before, victim, after1, after2;  // good frames; `victim` is damaged
  Lines readBefore, readAfter;           // what the good frames say
  size_t valueAt;
  Bytes wrongCheck;  // the victim with a check that fails (or, unchecked, a value no meter shows)
  Reader read;
  bool oneReading = false;  // the BPM monitor reads one frame per start command
  Bytes collides = {};      // a good frame whose value equals the check gathered so far
  Lines readCollides = {};
};

struct Damage {
  const char* name;
  std::function<std::vector<Bytes>(const DamagedStream&)> frames;  // between the good frames
  bool atFront = false;                                            // before every good frame instead
  bool extraGood = false;                                          // `collides` is read too
};

Bytes without(Bytes frame, size_t at) {
  frame.erase(frame.begin() + static_cast<long>(at));
  return frame;
}

std::vector<Damage> damages() {
  const Bytes stray{0x00, 0x5A, 0x33};
  return {
      {"lost_first_byte", [](const DamagedStream& s) { return std::vector<Bytes>{without(s.victim, 0)}; }},
      {"lost_middle_byte",
       [](const DamagedStream& s) { return std::vector<Bytes>{without(s.victim, s.victim.size() / 2)}; }},
      {"lost_value_byte", [](const DamagedStream& s) { return std::vector<Bytes>{without(s.victim, s.valueAt)}; }},
      {"lost_last_byte",
       [](const DamagedStream& s) { return std::vector<Bytes>{without(s.victim, s.victim.size() - 1)}; }},
      {"wrong_check", [](const DamagedStream& s) { return std::vector<Bytes>{s.wrongCheck}; }},
      {"cut_head",
       [](const DamagedStream& s) { return std::vector<Bytes>{Bytes(s.victim.begin(), s.victim.begin() + 7)}; }},
      {"stray_before", [stray](const DamagedStream&) { return std::vector<Bytes>{stray}; }, true},
      {"stray_between",
       [stray](const DamagedStream&) {
         return std::vector<Bytes>{stray, stray};
       }},
      {"value_equals_running_check", [](const DamagedStream& s) { return std::vector<Bytes>{s.collides}; }, false,
       true},
  };
}

std::vector<DamagedStream> damagedStreams() {
  using Meter = kstest::GlucoseMeterSimulator;
  using Recorder = kstest::ECGRecorderSimulator;
  using Monitor = kstest::BloodPressureMonitorSimulator;
  using Oximeter = kstest::PulseOximeterSimulator;
  auto sppleWrong = Monitor::sppleResult(125, 82, 71, 2015, 3, 7, 9, 5);
  sppleWrong[21] ^= 0x01;
  auto finltopImpossible = Meter::finltopResultFrame(0x4707);  // 1818.3
  std::vector<DamagedStream> streams{
      {"glucose_SJM_EPG",
       Meter::sjmEpgFrame(0x3F),
       Meter::sjmEpgFrame(0x40),
       Meter::sjmEpgFrame(0x41),
       Meter::sjmEpgFrame(0x42),
       {"glucose 63"},
       {"glucose 65", "glucose 66"},
       10,
       flipLast(Meter::sjmEpgFrame(0x40)),
       glucoseReader(KSBloodGlucoseDialect::sjmEpg),
       false,
       // The simulated meter's header bytes 0-9 XOR to 0B.
       Meter::sjmEpgFrame(0x0B),
       {"glucose 11"}},
      {"glucose_finltop",
       Meter::finltopResultFrame(0x3F),
       Meter::finltopResultFrame(0x40),
       Meter::finltopResultFrame(0x41),
       Meter::finltopResultFrame(0x42),
       {"glucose 63"},
       {"glucose 65", "glucose 66"},
       10,
       finltopImpossible,
       glucoseReader(KSBloodGlucoseDialect::finltop)},
      {"ECG_card",
       Recorder::waveFrame(70, ramp(0)),
       Recorder::waveFrame(71, ramp(10)),
       Recorder::waveFrame(72, ramp(20)),
       Recorder::waveFrame(73, ramp(30)),
       {"wave 70 199 from 0"},
       {"wave 72 199 from 20", "wave 73 199 from 30"},
       10,
       flipLast(Recorder::waveFrame(71, ramp(10))),
       ecgReader(KSECGDialect::sjmEpg)},
      {"blood_pressure_BPM",
       Monitor::bpmResult(118, 78, 70),
       Monitor::bpmResult(119, 79, 71),
       Monitor::bpmResult(120, 80, 72),
       Monitor::bpmResult(121, 81, 73),
       {"reading 118/78 70"},
       {"reading 120/80 72"},
       8,
       flipLast(Monitor::bpmResult(119, 79, 71)),
       pressureReader(KSBloodPressureDialect::bpm),
       true},
      {"blood_pressure_SPPLE",
       Monitor::sppleResult(124, 81, 70, 2015, 3, 7, 9, 4),
       Monitor::sppleResult(125, 82, 71, 2015, 3, 7, 9, 5),
       Monitor::sppleResult(126, 83, 72, 2015, 3, 7, 9, 6),
       Monitor::sppleResult(127, 84, 73, 2015, 3, 7, 9, 7),
       {"reading 124/81 70"},
       {"reading 126/83 72", "reading 127/84 73"},
       10,
       sppleWrong,
       pressureReader(KSBloodPressureDialect::spple)},
      {"oximeter",
       Oximeter::measurementFrame(95, 70, 10),
       Oximeter::measurementFrame(96, 71, 10),
       Oximeter::measurementFrame(97, 72, 10),
       Oximeter::measurementFrame(98, 73, 10),
       {"oxygen 95 70"},
       {"oxygen 97 72", "oxygen 98 73"},
       5,
       flipLast(Oximeter::measurementFrame(96, 71, 10)),
       readOximeter},
  };
  // The same rows for readings shaped as each family's rule allows.
  for (const Shapes& c : shapes())
    for (size_t r : c.damageRows) {
      auto at = [&](size_t i) { return (r + i) % c.count; };
      DamagedStream d{std::string(c.name) + "_shaped_" + std::to_string(r),
                      c.frame(at(0)),
                      c.frame(at(1)),
                      c.frame(at(2)),
                      c.frame(at(3)),
                      {c.says(at(0))},
                      {c.says(at(2)), c.says(at(3))},
                      c.valueAt,
                      c.spoil(c.frame(at(1))),
                      c.read};
      if (c.collides) {
        auto [frame, says] = c.collides(at(1));
        d.collides = frame;
        d.readCollides = {says};
      }
      streams.push_back(std::move(d));
    }
  return streams;
}

using DamageCase = std::tuple<DamagedStream, Damage>;

// Every damage for every family; a value that ends a frame early only
// where a frame is told by its check.
std::vector<DamageCase> damageCases() {
  std::vector<DamageCase> cases;
  for (const auto& s : damagedStreams())
    for (const auto& d : damages())
      if (!d.extraGood || !s.collides.empty()) cases.emplace_back(s, d);
  return cases;
}

class DamagedFrameTest : public testing::TestWithParam<DamageCase> {};

// Readings only: a monitor may also say a frame failed.
Lines readingsOf(Lines lines) {
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("error", 0) == 0; }),
              lines.end());
  return lines;
}

TEST_P(DamagedFrameTest, CostsOnlyItself) {
  const auto& [s, damage] = GetParam();
  Notifications frames;
  Lines expected;
  const auto damaged = damage.frames(s);
  if (damage.atFront) frames = damaged;
  if (!s.oneReading) {
    frames.push_back(s.before);
    expected = s.readBefore;
  }
  if (!damage.atFront) frames.insert(frames.end(), damaged.begin(), damaged.end());
  if (damage.extraGood) expected.insert(expected.end(), s.readCollides.begin(), s.readCollides.end());
  frames.push_back(s.after1);
  frames.push_back(s.after2);
  expected.insert(expected.end(), s.readAfter.begin(), s.readAfter.end());
  Bytes joined;
  for (const auto& f : frames) joined.insert(joined.end(), f.begin(), f.end());
  EXPECT_EQ(readingsOf(s.read(frames)), expected) << "a frame a notification";
  EXPECT_EQ(readingsOf(s.read({joined})), expected) << "joined in one notification";
  for (size_t piece : {7, 20})
    EXPECT_EQ(readingsOf(s.read(kstest::chunkFrame(joined, piece))), expected) << "in notifications of " << piece;
  // Whatever comes after the good frames says nothing either.
  frames.push_back(Bytes{0x00, 0x5A, 0x33});
  EXPECT_EQ(readingsOf(s.read(frames)), expected) << "stray bytes after";
}

INSTANTIATE_TEST_SUITE_P(Families, DamagedFrameTest, testing::ValuesIn(damageCases()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
});

// A BPM result cut short whose check the next result's head makes hold (a
// one-byte check holds so once in 256) shows no reading nobody sent.
TEST(FrameStreamTest, ABPMResultCutShortIsNotCompletedByTheNextOnesHead) {
  using Monitor = kstest::BloodPressureMonitorSimulator;
  auto cut = Monitor::bpmResult(144, 85, 77);
  cut.resize(12);
  const auto next = Monitor::bpmResult(120, 80, 72);
  uint8_t x = 0;
  for (size_t i = 3; i < cut.size(); ++i) x ^= cut[i];
  for (size_t i = 0; i < 6; ++i) x ^= next[i];
  cut[11] ^= static_cast<uint8_t>(x ^ next[6]);  // byte 11 is not read
  Bytes joined = cut;
  joined.insert(joined.end(), next.begin(), next.end());
  const Reader read = pressureReader(KSBloodPressureDialect::bpm);
  EXPECT_EQ(readingsOf(read({cut, next})), Lines{"reading 120/80 72"});
  EXPECT_EQ(readingsOf(read({joined})), Lines{"reading 120/80 72"});
}

}  // namespace
