// links: instruments simulators
// What damage costs, per family: each family's accessory (the frame decoder
// of the blood-pressure monitors, whose accessory reads only after a start
// command it wrote, and of the oximeter, told by its connected name) is fed 10,000 damaged sequences
// (support/instruments/ damaged_sequences.h), and the counters say, per 10,000 sequences, the good readings lost before
// the damage and the readings made of notifications that each pass their check alone (both must be 0: the run fails
// when they are not), then the rest: good readings lost after the damage and values invented that a one-byte check
// cannot tell from a reading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "brief.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "support/instruments/damaged_sequences.h"

namespace {

namespace damage = kstest::damage;
using Reader = std::function<std::vector<long>(const damage::Notifications&)>;

// The peripheral gets an empty weak reference, so it has a name but no central behind it: locking
// that reference gives null. The readers below use it just to say which instrument a notification
// came from.
std::shared_ptr<kit::BLEPeripheral> instrument(const std::string& name) {
  return std::make_shared<kit::BLEPeripheral>(std::weak_ptr<kit::BLECentral>(), name);
}

// Builds a reader for the meter of this name. The name is captured by value because the reader
// outlives the argument, and each call makes a new accessory, so half a frame left by one sequence
// cannot join the next.
Reader glucoseMeter(const std::string& name) {
  return [name](const damage::Notifications& notifications) {
    auto accessory = std::make_shared<KSBloodGlucoseCheckAccessory>();
    std::vector<long> read;
    // Readings are kept as whole tenths, so 5.6 becomes 56 and can be compared exactly. Rounding
    // matters because the product may fall just under the whole number. The callback must run
    // during the update calls below, since the list is returned straight after them.
    accessory->startDiscoveringBloodGlucoseServices(
        std::nullopt,
        [&](const kit::OptError&, const kit::Value&, double g, const auto&) { read.push_back(std::lround(g * 10)); },
        [](const kit::OptError&) {});
    const auto meter = instrument(name);
    for (const auto& n : notifications) accessory->updateBloodGlucoseValueForCharacteristic(meter, n, name);
    return read;
  };
}

// Turns each wave callback into one value made of the heart rate and the first sample that
// callback added to the store.
std::vector<long> ecgCard(const damage::Notifications& notifications) {
  auto accessory = std::make_shared<KSECGCheckAccessory>();
  std::vector<long> read;
  size_t samples = 0;
  accessory->setDidECGWaveCallback([&](int heartRate, const auto&) {
    // The store only reports its total length, so the previous length is the index of the first
    // new sample: growing from 10 to 20 reads sample 10. With no growth an empty list is passed,
    // and the heart rate still counts.
    const size_t now = accessory->totalECGDataLength();
    read.push_back(damage::waveValue(
        heartRate,
        now > samples ? std::vector<uint8_t>{*accessory->totalECGDataSampleAtIndex(samples)} : std::vector<uint8_t>{}));
    samples = now;
  });
  const auto card = instrument("ECG card");
  for (const auto& n : notifications) accessory->updateECGWaveValueForCharacteristic(card, n);
  return read;
}

// Packs saturation and pulse into one number, so 98 and 70 give 9800070; the pulse must stay below
// 100000 to keep the two apart. Frames of other kinds are passed over.
std::vector<long> oximeter(const damage::Notifications& notifications) {
  KSBloodOxygenFrameDecoder decoder;
  std::vector<long> read;
  for (const auto& n : notifications)
    for (const auto& f : decoder.decode(n, KSBloodOxygenDialect::pod))
      if (f.kind == KSBloodOxygenFrame::Kind::measurement) read.push_back(f.oxygenSaturation * 100000L + f.pulseRate);
  return read;
}

Reader pressureMonitor(KSBloodPressureDialect dialect) {
  return [dialect](const damage::Notifications& notifications) {
    KSBloodPressureFrameDecoder decoder;
    // This dialect needs its handshake first: the decoder is told to expect the acknowledgement,
    // then is fed one. The result is dropped, so nothing from the handshake counts as a reading.
    if (dialect == KSBloodPressureDialect::bpm) {
      decoder.expectAcknowledgement();
      decoder.decode(simulators::BloodPressureMonitorSimulator::bpmAcknowledgement(), dialect, true);
    }
    std::vector<long> read;
    // The decoder gives the three values as text, and std::stoul throws on text that does not
    // start with a number.
    for (const auto& n : notifications)
      for (const auto& e : decoder.decode(n, dialect, false))
        if (e.kind == KSBloodPressureFrameDecoder::Event::Kind::reading)
          read.push_back(damage::pressureValue(std::stoul(e.systolic), std::stoul(e.diastolic), std::stoul(e.pulse)));
    return read;
  };
}

void DamagedSequences(benchmark::State& state, const damage::Family& family, const Reader& read) {
  const int64_t count = ksbench::brief() ? 200 : 10000;
  damage::Tally tally;
  for (auto _ : state) {
    // Starting afresh makes the counters describe the last pass, not a sum over passes.
    tally = {};
    for (int64_t seed = 0; seed < count; ++seed) {
      const auto s = damage::damagedSequence(family, static_cast<uint64_t>(seed));
      damage::tally(family, static_cast<uint64_t>(seed), s, read(s.notifications), tally);
    }
  }
  state.counters["lost_before_damage"] = tally.per10000(tally.lostBeforeDamage);
  state.counters["invented_from_checked"] = tally.per10000(tally.inventedFromChecked);
  state.counters["lost_rest"] = tally.per10000(tally.lost);
  state.counters["invented_rest"] = tally.per10000(tally.invented);
  state.counters["lost_as_checked_pieces"] = tally.per10000(tally.lostAsCheckedPieces);
  state.SetItemsProcessed(state.iterations() * count);
  // Written to stderr before the check below, because the console report of a failed run shows its
  // message in place of the counters.
  for (const auto& f : tally.faults) std::fprintf(stderr, "%s\n", f.c_str());
  std::fprintf(stderr,
               "%s per 10,000: lost before the damage %.0f, invented from checked notifications %.0f, lost %.0f, "
               "invented %.0f; lost as checked pieces %.0f\n",
               family.name.c_str(), tally.per10000(tally.lostBeforeDamage), tally.per10000(tally.inventedFromChecked),
               tally.per10000(tally.lost), tally.per10000(tally.invented), tally.per10000(tally.lostAsCheckedPieces));
  // The raw counts are tested, so a single case fails the run.
  if (tally.lostBeforeDamage || tally.inventedFromChecked)
    state.SkipWithError("a good reading before the damage was lost, or checked notifications were joined");
}

// The seeds are fixed, so one iteration covers every sequence and a second would repeat it.
BENCHMARK_CAPTURE(DamagedSequences, SJM_EPG, damage::sjmEpg(), glucoseMeter("SJM.EPG"))->Iterations(1);
BENCHMARK_CAPTURE(DamagedSequences, finltop, damage::finltop(), glucoseMeter("finltop"))->Iterations(1);
BENCHMARK_CAPTURE(DamagedSequences, ECG_card, damage::ecgCard(), ecgCard)->Iterations(1);
BENCHMARK_CAPTURE(DamagedSequences, BPM, damage::bpm(), pressureMonitor(KSBloodPressureDialect::bpm))->Iterations(1);
BENCHMARK_CAPTURE(DamagedSequences, SPPLE_blood_pressure, damage::spplePressure(),
                  pressureMonitor(KSBloodPressureDialect::spple))
    ->Iterations(1);
BENCHMARK_CAPTURE(DamagedSequences, oximeter, damage::oximeter(), oximeter)->Iterations(1);

}  // namespace
