// A notification that passes its family's check by itself is evidence of
// its own, and a reading whose check held is kept whatever follows it: the
// damage named where these rules were asked for, generated damage of every
// kind and delivery, and readings read as soon as their bytes settle them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "support/instruments/damaged_sequences.h"

namespace frame_evidence {

namespace damage = kstest::damage;
using damage::Kind;
using damage::Notifications;

std::vector<long> readGlucose(const Notifications& notifications, KSBloodGlucoseDialect dialect) {
  KSBloodGlucoseFrameDecoder decoder;
  std::vector<long> read;
  for (const auto& n : notifications)
    for (const auto& o : decoder.decode(n, dialect))
      if (o.glucose) read.push_back(std::lround(*o.glucose * 10));
  return read;
}

std::vector<long> readECG(const Notifications& notifications) {
  KSECGFrameDecoder decoder;
  std::vector<long> read;
  for (const auto& n : notifications)
    for (const auto& o : decoder.decode(n, KSECGDialect::sjmEpg))
      if (o.heartRate) read.push_back(damage::waveValue(*o.heartRate, o.samples));
  return read;
}

std::vector<long> readPressure(const Notifications& notifications, KSBloodPressureDialect dialect) {
  KSBloodPressureFrameDecoder decoder;
  if (dialect == KSBloodPressureDialect::bpm) {
    decoder.expectAcknowledgement();
    decoder.decode(simulators::BloodPressureMonitorSimulator::bpmAcknowledgement(), dialect, true);
  }
  std::vector<long> read;
  for (const auto& n : notifications)
    for (const auto& e : decoder.decode(n, dialect, false))
      if (e.kind == KSBloodPressureFrameDecoder::Event::Kind::reading)
        read.push_back(damage::pressureValue(std::stoul(e.systolic), std::stoul(e.diastolic), std::stoul(e.pulse)));
  return read;
}

std::vector<long> oximeterReadings(const Notifications& notifications) {
  KSBloodOxygenFrameDecoder decoder;
  std::vector<long> read;
  for (const auto& n : notifications)
    for (const auto& f : decoder.decode(n, KSBloodOxygenDialect::pod))
      if (f.kind == KSBloodOxygenFrame::Kind::measurement) read.push_back(f.oxygenSaturation * 100000L + f.pulseRate);
  return read;
}

std::vector<long> readAs(Kind kind, const Notifications& notifications) {
  switch (kind) {
    case Kind::sjmEpg: return readGlucose(notifications, KSBloodGlucoseDialect::sjmEpg);
    case Kind::finltop: return readGlucose(notifications, KSBloodGlucoseDialect::finltop);
    case Kind::ecgCard: return readECG(notifications);
    case Kind::bpm: return readPressure(notifications, KSBloodPressureDialect::bpm);
    case Kind::oximeter: return oximeterReadings(notifications);
  }
  return {};
}

TEST(FrameEvidenceTest, TheNamedShapesReadWhatWasSentAndNothingElse) {
  for (const auto& shape : damage::namedShapes()) {
    SCOPED_TRACE(shape.name);
    EXPECT_EQ(readAs(shape.kind, shape.notifications), shape.read);
  }
}

struct GeneratedFamily {
  damage::Family family;
  std::function<std::vector<long>(const Notifications&)> read;
};

// Damage of every kind, every delivery: no good reading before the damage
// is lost, and no reading is made of notifications that each pass their
// check alone. What a one-byte check cannot tell is left to the benchmark.
TEST(FrameEvidenceTest, GeneratedDamageNeverCostsWhatCameBeforeItNorJoinsCheckedPieces) {
  const GeneratedFamily families[] = {
      {damage::sjmEpg(), [](const Notifications& n) { return readAs(Kind::sjmEpg, n); }},
      {damage::finltop(), [](const Notifications& n) { return readAs(Kind::finltop, n); }},
      {damage::ecgCard(), [](const Notifications& n) { return readAs(Kind::ecgCard, n); }},
      {damage::bpm(), [](const Notifications& n) { return readAs(Kind::bpm, n); }},
      {damage::spplePressure(), [](const Notifications& n) { return readPressure(n, KSBloodPressureDialect::spple); }},
      {damage::oximeter(), [](const Notifications& n) { return readAs(Kind::oximeter, n); }},
  };
  for (const auto& f : families) {
    SCOPED_TRACE(f.family.name);
    damage::Tally tally;
    // Every harm meets every delivery twenty times over.
    for (uint64_t seed = 0; seed < 600; ++seed) {
      const auto s = damage::damagedSequence(f.family, seed);
      damage::tally(f.family, seed, s, f.read(s.notifications), tally);
    }
    EXPECT_EQ(tally.lostBeforeDamage, 0);
    EXPECT_EQ(tally.inventedFromChecked, 0);
    for (const auto& fault : tally.faults) ADD_FAILURE() << fault;
  }
}

// The first of two readings joined across notifications is read with the
// notification that brings its last byte, whatever the reading's length and
// however little of the next has come; undamaged readings of every length
// come out each once, in order.
TEST(FrameEvidenceTest, AReadingIsReadWithTheNotificationThatEndsIt) {
  using Meter = simulators::GlucoseMeterSimulator;
  for (size_t length = 11; length <= 128; ++length) {
    const auto a = Meter::sjmEpgReading(40, length, static_cast<uint32_t>(length));
    const auto b = Meter::sjmEpgReading(41, 11 + length % 30, static_cast<uint32_t>(length + 1));
    for (size_t more = 1; more < b.size(); ++more) {
      SCOPED_TRACE(std::to_string(length) + " bytes, then " + std::to_string(more) + " of the next");
      KSBloodGlucoseFrameDecoder decoder;
      std::vector<long> read;
      for (const auto& o :
           decoder.decode(damage::joined({a, damage::slice(b, 0, more)}), KSBloodGlucoseDialect::sjmEpg))
        read.push_back(std::lround(*o.glucose * 10));
      ASSERT_FALSE(read.empty());
      EXPECT_EQ(read[0], 40);
      for (const auto& o : decoder.decode(damage::slice(b, more, b.size()), KSBloodGlucoseDialect::sjmEpg))
        read.push_back(std::lround(*o.glucose * 10));
      EXPECT_EQ(read, (std::vector<long>{40, 41}));
    }
  }
}

}  // namespace frame_evidence
