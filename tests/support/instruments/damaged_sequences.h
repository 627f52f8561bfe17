#pragma once
// Damaged sequences of readings, as an instrument's UART bridge may really
// deliver them: a few good readings of one family, shaped across what the
// family's rule leaves open, one of them damaged (a byte lost, changed in
// place, added; the reading cut short; stray bytes in its place), the whole
// sent a frame a notification, in one notification, or cut every 1, 7 or
// 20 bytes. What a reader makes of a sequence is told apart: good readings
// lost before the damage, readings made of notifications that each pass
// their check alone, and the rest (what a one-byte check cannot tell).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KSECGCheckAccessory.h"
#include "simulators/bp_simulator.h"
#include "simulators/ecg_simulator.h"
#include "simulators/glucose_meter_simulator.h"
#include "simulators/notifications.h"
#include "simulators/pulse_oximeter_simulator.h"

namespace kstest::damage {

using kit::Bytes;
using Notifications = std::vector<Bytes>;

// Numbers drawn from a sequence's seed.
class Draw {
 public:
  explicit Draw(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
  uint8_t byte() { return static_cast<uint8_t>(next()); }

 private:
  uint64_t state_;
};

struct Family {
  std::string name;
  // The k-th reading of a sequence (its value told by `k` and the seed, so
  // the readings of one sequence differ), and what a reader says of it.
  std::function<Bytes(Draw&, size_t k, long& value)> reading;
  // Bytes that pass the family's check by themselves, and the value of
  // bytes that are a whole reading (nothing when they are none).
  std::function<bool(const Bytes&)> checked;
  std::function<std::optional<long>(const Bytes&)> readingOf;
  size_t goodBefore = 1;  // readings ahead of the damaged one
  size_t goodAfter = 2;   // and after it
  // The smallest notification that is no frame of the family's own (the
  // SPPLE monitor's one byte 00 says it is idle).
  size_t smallestPiece = 1;
  // A value read that the damaged reading still carries (an ECG wave cut
  // short says its heart rate without samples).
  std::function<bool(long read, long damaged)> carries = [](long read, long damaged) { return read == damaged; };
  // A notification that passes the check alone and is no reading (none
  // for a family without a check).
  std::function<Bytes(Draw&)> checkedPiece = {};
  bool oneReading = false;  // one reading per start command: a damaged one still read ends it
};

// Random bytes of the given length ending in their XOR, the bytes at
// `fixed` (from its offset) set first.
inline Bytes xorPiece(Draw& d, size_t length, size_t at, std::initializer_list<uint8_t> fixed) {
  Bytes b(length);
  for (auto& x : b) x = d.byte();
  for (uint8_t x : fixed)
    if (at + 1 < b.size()) b[at++] = x;
  b.back() = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) b.back() ^= b[i];
  return b;
}

inline uint8_t xorOf(const uint8_t* data, size_t size) {
  return std::accumulate(data, data + size, uint8_t{0}, std::bit_xor{});
}
inline bool xorChecked(const Bytes& b) { return b.size() >= 3 && xorOf(b.data(), b.size()) == 0; }

inline Family sjmEpg() {
  return {
      "SJM.EPG",
      [](Draw& d, size_t k, long& value) {
        const auto v = static_cast<uint8_t>(d.byte() / 4 * 4 + k);
        value = v;
        // Mostly 11 to 40 bytes, now and then up to the most gathered.
        const size_t length = d.below(8) ? 11 + d.below(30) : 11 + d.below(118);
        return simulators::GlucoseMeterSimulator::sjmEpgReading(v, length, static_cast<uint32_t>(d.next()));
      },
      xorChecked,
      [](const Bytes& b) -> std::optional<long> {
        if (b.size() < 11 || b.size() > 128 || !xorChecked(b) || (b[0] & 0x0F) == 0x0F || b[7] != 0x06 || b[8] != 0x01)
          return std::nullopt;
        return b[10];
      }};
}

inline Family finltop() {
  return {"finltop",
          [](Draw& d, size_t k, long& value) {
            const auto tenths = static_cast<uint16_t>(11 + d.below(80) * 4 + k);
            value = tenths;
            return simulators::GlucoseMeterSimulator::finltopResultFrame(tenths, static_cast<uint32_t>(d.next() | 1));
          },
          [](const Bytes&) { return false; },  // no check
          [](const Bytes&) { return std::nullopt; }};
}

// A wave says its heart rate and, when whole, its first sample.
inline long waveValue(int heartRate, const std::vector<uint8_t>& samples) {
  return heartRate * 1000L + (samples.empty() ? 999 : samples[0]);
}

inline Family ecgCard() {
  return {"ECG card",
          [](Draw& d, size_t k, long& value) {
            const auto rate = static_cast<uint8_t>(d.byte() / 4 * 4 + k);
            std::vector<uint8_t> samples(KSECGFrameDecoder::kSamplesPerFrame);
            for (auto& s : samples) s = d.byte();
            value = waveValue(rate, samples);
            auto f =
                simulators::ECGRecorderSimulator::waveFrame(rate, samples, static_cast<uint8_t>(0x40 + d.below(15)));
            f[4] = d.byte();
            f[8] = d.byte();
            f[9] = d.byte();
            return simulators::ECGRecorderSimulator::withXor(f);
          },
          xorChecked,
          [](const Bytes& b) -> std::optional<long> {
            if (b.size() < 11 || b.size() > KSECGFrameDecoder::kWaveFrameLength || !xorChecked(b) ||
                !KSECGCheckAccessory::isPrefixForECGWaveData(b))
              return std::nullopt;
            if (b.size() < KSECGFrameDecoder::kWaveFrameLength) return waveValue(b[10], {});
            return waveValue(b[10], {b[11]});
          },
          1,
          2,
          1,
          [](long read, long damaged) { return read / 1000 == damaged / 1000; },
          [](Draw& d) {
            // A wave's start too short to say a heart rate, or any bytes.
            return d.below(2) ? xorPiece(d, 9 + d.below(2), 0, {0x41, 0x02, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x02})
                              : xorPiece(d, 3 + d.below(40), 0, {});
          }};
}

inline long pressureValue(unsigned systolic, unsigned diastolic, unsigned pulse) {
  return systolic * 1000000L + diastolic * 1000L + pulse;
}

// One reading per start command: the damaged frame, then the good one.
inline Family bpm() {
  return {"BPM",
          [](Draw& d, size_t k, long& value) {
            const auto systolic = static_cast<uint16_t>(90 + d.below(30) * 4 + k);
            const auto diastolic = static_cast<uint16_t>(50 + d.below(60));
            const auto pulse = static_cast<uint16_t>(40 + d.below(120));
            value = pressureValue(systolic, diastolic, pulse);
            return simulators::BloodPressureMonitorSimulator::bpmResult(systolic, diastolic, pulse);
          },
          [](const Bytes& b) { return b.size() == 19 && b[0] == 0xFF && xorOf(b.data() + 3, 15) == b[18]; },
          [](const Bytes&) { return std::nullopt; },
          0,
          1,
          1,
          [](long read, long damaged) { return read == damaged; },
          {},
          true};
}

inline Family spplePressure() {
  return {"SPPLE blood pressure",
          [](Draw& d, size_t k, long& value) {
            const auto systolic = static_cast<uint8_t>(90 + d.below(30) * 4 + k);
            const auto diastolic = static_cast<uint8_t>(50 + d.below(60));
            const auto pulse = static_cast<uint8_t>(40 + d.below(120));
            value = pressureValue(systolic, diastolic, pulse);
            return simulators::BloodPressureMonitorSimulator::sppleResult(
                systolic, diastolic, pulse, 2015 + static_cast<int>(d.below(20)), 1 + static_cast<int>(d.below(12)),
                1 + static_cast<int>(d.below(28)), static_cast<int>(d.below(24)), static_cast<int>(d.below(60)));
          },
          [](const Bytes&) { return false; },  // only a whole frame's shape tells its sum
          [](const Bytes&) { return std::nullopt; },
          1,
          2,
          2};
}

inline Family oximeter() {
  return {"oximeter",
          [](Draw& d, size_t k, long& value) {
            const auto saturation = static_cast<uint8_t>(d.below(101));
            const auto pulse = static_cast<uint16_t>(d.below(100) * 4 + k);
            value = saturation * 100000L + pulse;
            return simulators::PulseOximeterSimulator::measurementFrame(saturation, pulse, d.byte());
          },
          [](const Bytes& b) {
            return b.size() >= 2 && simulators::PulseOximeterSimulator::crc8Maxim(b.data(), b.size() - 1) == b.back();
          },
          [](const Bytes& b) -> std::optional<long> {
            if (b.size() != 12 || b[0] != 0xAA || b[1] != 0x55 || b[2] != 0x0F || b[3] != 0x08 || b[4] != 0x01 ||
                simulators::PulseOximeterSimulator::crc8Maxim(b.data(), 11) != b[11])
              return std::nullopt;
            return b[5] * 100000L + b[6] + 256L * b[7];
          },
          1,
          2,
          1,
          [](long read, long damaged) { return read == damaged; },
          [](Draw& d) {
            if (d.below(2)) return simulators::PulseOximeterSimulator::waveFrame(d.byte());
            Bytes b(2 + d.below(12));
            for (auto& x : b) x = d.byte();
            b.back() = simulators::PulseOximeterSimulator::crc8Maxim(b.data(), b.size() - 1);
            return b;
          }};
}

enum class Harm { lostByte, changedByte, addedByte, cutShort, strayBytes, checkedPieces, count };
enum class Delivery { frames, oneNotification, cut1, cut7, cut20, count };

inline const char* nameOf(Harm h) {
  static const char* const names[] = {"lost byte", "changed byte", "added byte",
                                      "cut short", "stray bytes",  "checked pieces that are no readings"};
  return names[static_cast<size_t>(h)];
}
inline const char* nameOf(Delivery d) {
  static const char* const names[] = {"a frame a notification", "one notification", "cut every byte",
                                      "cut every 7 bytes", "cut every 20 bytes"};
  return names[static_cast<size_t>(d)];
}

struct Sequence {
  Notifications notifications;
  std::vector<long> before, after;  // good readings either side of the damage
  long damaged = 0;                 // the value the damaged reading carried
};

// The `seed`-th damaged sequence of the family: its harm and delivery
// follow from the seed, so every harm meets every delivery.
inline Sequence damagedSequence(const Family& family, uint64_t seed) {
  constexpr auto kHarms = static_cast<uint64_t>(Harm::count);
  const auto harm = static_cast<Harm>(seed % kHarms);
  const auto delivery = static_cast<Delivery>(seed / kHarms % static_cast<uint64_t>(Delivery::count));
  Draw d(seed * 31 + family.name.size());
  Sequence s;
  std::vector<Bytes> frames;
  size_t k = 0;
  for (size_t i = 0; i < family.goodBefore; ++i) {
    long value = 0;
    frames.push_back(family.reading(d, k++, value));
    s.before.push_back(value);
  }
  Bytes victim = family.reading(d, k++, s.damaged);
  switch (harm) {
    case Harm::lostByte: victim.erase(victim.begin() + static_cast<long>(d.below(victim.size()))); break;
    case Harm::changedByte: victim[d.below(victim.size())] ^= static_cast<uint8_t>(1 + d.below(255)); break;
    case Harm::addedByte:
      victim.insert(victim.begin() + static_cast<long>(d.below(victim.size() + 1)), d.byte());
      break;
    case Harm::cutShort: victim.resize(1 + d.below(victim.size() - 1)); break;
    case Harm::checkedPieces:
      if (family.checkedPiece) break;
      [[fallthrough]];
    case Harm::strayBytes:
      victim.resize(1 + d.below(8));
      for (auto& b : victim) b = d.byte();
      break;
    case Harm::count: break;
  }
  // Two pieces that each pass the check alone, each a notification of its
  // own, in the damaged reading's place.
  const bool checked = harm == Harm::checkedPieces && family.checkedPiece;
  const size_t cutAt = frames.size();
  if (!checked) frames.push_back(victim);
  for (size_t i = 0; i < family.goodAfter; ++i) {
    long value = 0;
    frames.push_back(family.reading(d, k++, value));
    s.after.push_back(value);
  }
  auto deliver = [&](size_t from, size_t to) {
    const std::vector<Bytes> part(frames.begin() + static_cast<long>(from), frames.begin() + static_cast<long>(to));
    Bytes joined;
    for (const auto& f : part) joined.insert(joined.end(), f.begin(), f.end());
    Notifications n;
    switch (delivery) {
      case Delivery::frames: n = part; break;
      case Delivery::oneNotification: n = {joined}; break;
      case Delivery::cut1: n = simulators::chunkFrame(joined, family.smallestPiece); break;
      case Delivery::cut7: n = simulators::chunkFrame(joined, 7); break;
      case Delivery::cut20: n = simulators::chunkFrame(joined, 20); break;
      case Delivery::count: break;
    }
    s.notifications.insert(s.notifications.end(), n.begin(), n.end());
  };
  if (checked) {
    deliver(0, cutAt);
    s.notifications.push_back(family.checkedPiece(d));
    s.notifications.push_back(family.checkedPiece(d));
    deliver(cutAt, frames.size());
  } else {
    deliver(0, frames.size());
  }
  return s;
}

struct Tally {
  long sequences = 0;
  long lostBeforeDamage = 0;     // must stay 0
  long inventedFromChecked = 0;  // must stay 0
  long lost = 0;                 // the rest: good readings after the damage
  long invented = 0;             // the rest: values no good reading carried
  // Good readings that came as two or more notifications each passing the
  // check alone (the bridge cut where the XOR held by chance): what never
  // joining such pieces costs.
  long lostAsCheckedPieces = 0;
  std::vector<std::string> faults;  // the first few sequences that broke a rule

  // Per 10,000 damaged sequences.
  double per10000(long count) const { return sequences ? count * 10000.0 / static_cast<double>(sequences) : 0; }
};

// A value read that no good reading carried was made of two or more
// notifications that each pass the check alone.
inline bool madeOfCheckedNotifications(const Family& family, const Notifications& n, long value) {
  for (size_t i = 0; i < n.size(); ++i) {
    if (!family.checked(n[i])) continue;
    Bytes joined = n[i];
    for (size_t j = i + 1; j < n.size() && family.checked(n[j]) && joined.size() <= 256; ++j) {
      joined.insert(joined.end(), n[j].begin(), n[j].end());
      if (family.readingOf(joined) == value) return true;
    }
  }
  return false;
}

// What `read` made of one sequence, added to the tally.
inline void tally(const Family& family, uint64_t seed, const Sequence& s, const std::vector<long>& read, Tally& t) {
  ++t.sequences;
  const size_t before = t.faults.size();
  auto fault = [&](const std::string& what, long value) {
    if (t.faults.size() < before + 1 && t.faults.size() < 8)
      t.faults.push_back(family.name + " sequence " + std::to_string(seed) + " (" +
                         nameOf(static_cast<Harm>(seed % static_cast<uint64_t>(Harm::count))) + ", " +
                         nameOf(static_cast<Delivery>(seed / static_cast<uint64_t>(Harm::count) %
                                                      static_cast<uint64_t>(Delivery::count))) +
                         "): " + what + " " + std::to_string(value));
  };
  // The good readings in order, the damaged one in its place but not owed.
  std::vector<long> expected = s.before;
  expected.push_back(s.damaged);
  expected.insert(expected.end(), s.after.begin(), s.after.end());
  const size_t damagedAt = s.before.size();
  auto lost = [&](size_t i) {
    if (i == damagedAt) return;
    if (madeOfCheckedNotifications(family, s.notifications, expected[i])) {
      ++t.lostAsCheckedPieces;
    } else if (i < damagedAt) {
      ++t.lostBeforeDamage;
      fault("lost before the damage", expected[i]);
    } else {
      ++t.lost;
    }
  };
  size_t next = 0;
  for (long value : read) {
    auto it = std::find(expected.begin() + static_cast<long>(next), expected.end(), value);
    if (it == expected.end() && next <= damagedAt && family.carries(value, s.damaged))
      it = expected.begin() + static_cast<long>(damagedAt);
    if (it == expected.end()) {
      if (madeOfCheckedNotifications(family, s.notifications, value)) {
        ++t.inventedFromChecked;
        fault("invented from checked notifications", value);
      } else {
        ++t.invented;
      }
      continue;
    }
    const auto at = static_cast<size_t>(it - expected.begin());
    for (size_t i = next; i < at; ++i) lost(i);
    next = at + 1;
  }
  const bool ended = family.oneReading && next > damagedAt;
  for (size_t i = next; i < expected.size() && !ended; ++i) lost(i);
}

}  // namespace kstest::damage

namespace kstest::damage {

// The shapes of damage named where these rules were asked for, each with
// the notifications a meter's bridge delivered and the values read.
enum class Kind { sjmEpg, finltop, ecgCard, bpm, oximeter };

struct NamedShape {
  std::string name;
  Kind kind;
  Notifications notifications;
  std::vector<long> read;
};

inline Bytes withXor(Bytes b) {
  b.push_back(xorOf(b.data(), b.size()));
  return b;
}
inline Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
inline Bytes without(Bytes b, size_t at) {
  b.erase(b.begin() + static_cast<long>(at));
  return b;
}
inline Bytes slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(std::min(to, b.size())));
}

inline std::vector<NamedShape> namedShapes() {
  using Meter = simulators::GlucoseMeterSimulator;
  using Recorder = simulators::ECGRecorderSimulator;
  using Monitor = simulators::BloodPressureMonitorSimulator;
  using Oximeter = simulators::PulseOximeterSimulator;
  std::vector<NamedShape> shapes;
  // Header-shaped, passing the check, too short to be a reading.
  const Bytes shortHeader{0x41, 0x02, 0xFF, 0xFF, 0x07, 0xFF, 0xFF, 0x06, 0x01, 0x43};
  const Bytes finish = Recorder::finishInstruction();
  const Bytes after = Meter::sjmEpgReading(99, 12, 7);  // read last, so a reader knows the row is done
  shapes.push_back({"SJM.EPG: two checked pieces, a short header and the ECG card's finish, are no reading",
                    Kind::sjmEpg,
                    {shortHeader, finish, after},
                    {99}});
  shapes.push_back({"SJM.EPG: a short header and a checked frame whose byte 0 is 4F are no reading",
                    Kind::sjmEpg,
                    {shortHeader, withXor({0x4F, 0x02, 0xFF, 0xFF, 0x07, 0xFF, 0xFF, 0x06, 0x01, 0x1B, 0x4F}), after},
                    {99}});
  shapes.push_back(
      {"SJM.EPG: a short header and a 13-byte checked frame whose byte 7 is 07 are no reading",
       Kind::sjmEpg,
       {shortHeader, withXor({0x41, 0x02, 0xFF, 0xFF, 0x07, 0xFF, 0xFF, 0x07, 0x01, 0x1B, 0x41, 0x00}), after},
       {99}});
  {
    const Bytes first = withXor({0x41, 0x02, 0xFF, 0xFF, 0x07, 0xFF, 0xFF, 0x06, 0x01, 0x1B, 0x33});
    const Bytes second{0x42, 0x02, 0xFF, 0xFF, 0x07, 0xFF, 0xFF, 0x06, 0x01, 0x1B, 0x34, 0x6F};
    const Bytes third = withXor({0x43, 0x02, 0xFF, 0xFF, 0x07, 0xFF, 0xFF, 0x06, 0x01, 0x1B, 0x35});
    auto n = simulators::chunkFrame(joined({first, {0x41}, second, third}), 7);
    n.push_back(after);
    shapes.push_back(
        {"SJM.EPG: a stray byte between 12-byte readings, cut every 7 bytes", Kind::sjmEpg, n, {51, 52, 53, 99}});
  }
  for (uint32_t seed : {3u, 11u, 29u}) {
    const Bytes a = Meter::sjmEpgReading(61, 17, seed), b = Meter::sjmEpgReading(62, 17, seed + 1),
                c = Meter::sjmEpgReading(63, 17, seed + 2), e = Meter::sjmEpgReading(64, 17, seed + 3);
    shapes.push_back(
        {"SJM.EPG: 17-byte readings, the second without its byte 6, in one notification (" + std::to_string(seed) + ")",
         Kind::sjmEpg,
         {joined({a, without(b, 6), c, e}), after},
         {61, 63, 64, 99}});
  }
  {
    const Bytes a = Meter::sjmEpgReading(70, 20, 5), b = Meter::sjmEpgReading(71, 115, 6);
    auto n = simulators::chunkFrame(joined({a, b}), 20);
    n.push_back(after);
    shapes.push_back(
        {"SJM.EPG: a reading followed by one of 115 bytes, cut every 20 bytes", Kind::sjmEpg, n, {70, 71, 99}});
  }
  {
    // A result that lost its low value byte, the notification ending 18
    // bytes in: with nothing after them its bytes are a result's (18).
    const Bytes lost = without(Meter::finltopResultFrame(75), 10), next = Meter::finltopResultFrame(72);
    shapes.push_back({"finltop: a result without its low value byte, the notification ending at byte 18",
                      Kind::finltop,
                      {joined({lost, slice(next, 0, 1)}), slice(next, 1, 18)},
                      {18, 72}});
    shapes.push_back({"finltop: the same with two bytes of the next head in the notification",
                      Kind::finltop,
                      {joined({lost, slice(next, 0, 2)}), slice(next, 2, 18)},
                      {72}});
  }
  {
    auto cut = Monitor::bpmResult(144, 85, 77);
    cut.resize(17);
    cut[15] ^= xorOf(cut.data() + 3, 14);  // the check holds with the next frame's FF FF (byte 15 is not read)
    const Bytes next = Monitor::bpmResult(132, 85, 77);
    const long reading = pressureValue(132, 85, 77);
    shapes.push_back({"BPM: a result cut short whose check holds with the next's FF FF, a frame a notification",
                      Kind::bpm,
                      {cut, next},
                      {reading}});
    shapes.push_back({"BPM: the same in one notification", Kind::bpm, {joined({cut, next})}, {reading}});
    shapes.push_back(
        {"BPM: the same cut every 20 bytes", Kind::bpm, simulators::chunkFrame(joined({cut, next}), 20), {reading}});
  }
  {
    std::vector<uint8_t> samples(KSECGFrameDecoder::kSamplesPerFrame);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i % 40);
    auto wave = [&](uint8_t rate, uint8_t last) {
      auto f = Recorder::waveFrame(rate, samples);
      f[8] ^= static_cast<uint8_t>(f.back() ^ last);  // byte 8 is not read: the XOR becomes `last`
      return Recorder::withXor(f);
    };
    // A's last byte begins a wave start with the next wave's bytes.
    const Bytes a = wave(71, 0x41), b = wave(72, 0x12), c = wave(73, 0x13);
    shapes.push_back({"ECG card: the wave after a whole one without its byte 0, cut every 20 bytes",
                      Kind::ecgCard,
                      simulators::chunkFrame(joined({a, without(b, 0), c}), 20),
                      {waveValue(71, samples), waveValue(73, samples)}});
    shapes.push_back({"ECG card: a wave that lost a 00 sample, then the next wave",
                      Kind::ecgCard,
                      simulators::chunkFrame(joined({without(b, 11), c}), 20),
                      {waveValue(73, samples)}});
  }
  {
    auto damaged = Oximeter::measurementFrame(96, 71, 10);
    damaged[3] = 0xF0;  // a count no frame here can have
    const Bytes one = Oximeter::measurementFrame(97, 72, 10), two = Oximeter::measurementFrame(98, 73, 10);
    for (size_t piece : {size_t{7}, size_t{20}, size_t{64}})
      shapes.push_back(
          {"oximeter: a damaged count byte, then two frames, cut every " + std::to_string(piece) + " bytes",
           Kind::oximeter,
           simulators::chunkFrame(joined({damaged, one, two}), piece),
           {97 * 100000L + 72, 98 * 100000L + 73}});
  }
  return shapes;
}

}  // namespace kstest::damage
