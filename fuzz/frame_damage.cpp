// links: instruments simulators
// Good frames of one family, shaped across what the family's rule leaves
// open (lengths, free bytes), with damage between them (a byte lost, a byte
// changed, a frame cut short, stray bytes), some whole in a notification of
// their own, the rest joined and cut at the places the input says. Every
// good frame that came whole by itself is read, in order; in a family with
// a check, so is every good frame that came before any damage (unless the
// bridge cut it into pieces that each pass the check alone, which are
// never joined). No value is read that no whole frame in the stream
// carried, and none that only notifications each passing the check alone,
// joined, carry.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#include "fuzz_input.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "simulators/ecg_simulator.h"
#include "simulators/glucose_meter_simulator.h"
#include "simulators/pulse_oximeter_simulator.h"

namespace {

using kit::Bytes;
using Notifications = std::vector<Bytes>;

struct Family {
  std::function<Bytes(uint8_t, uint8_t)> frame;  // a good frame from a value byte and a shape byte
  std::function<long(uint8_t)> value;            // what it reads as
  std::function<std::vector<long>(const Notifications&)> read;
  // What every run of the stream that is a whole, checked frame carries,
  // found the slow way; `joinsChecked(begin, end)` says a run is made of
  // notifications that each pass the check alone, and carries nothing.
  std::function<std::set<long>(const Bytes&, const std::function<bool(size_t, size_t)>&)> carried;
  // Bytes that pass the family's check by themselves (none without one).
  std::function<bool(const Bytes&)> checked = [](const Bytes&) { return false; };
};

uint8_t xorOf(const uint8_t* data, size_t size) {
  return std::accumulate(data, data + size, uint8_t{0}, std::bit_xor{});
}

std::vector<long> readGlucose(const Notifications& notifications, KSBloodGlucoseDialect dialect) {
  KSBloodGlucoseFrameDecoder decoder;
  std::vector<long> out;
  for (const auto& n : notifications)
    for (const auto& o : decoder.decode(n, dialect))
      if (o.glucose) out.push_back(std::lround(*o.glucose * 10));
  return out;
}

const Family kSJMEPG{
    [](uint8_t v, uint8_t shape) {
      return simulators::GlucoseMeterSimulator::sjmEpgReading(v, 11 + shape % 30, shape * 257u + v);
    },
    [](uint8_t v) { return long{v}; },
    [](const Notifications& n) { return readGlucose(n, KSBloodGlucoseDialect::sjmEpg); },
    [](const Bytes& s, const std::function<bool(size_t, size_t)>& joinsChecked) {
      std::set<long> values;
      // A reading of any length from 11 bytes to the most gathered.
      for (size_t i = 0; i + 11 <= s.size(); ++i) {
        if ((s[i] & 0x0F) == 0x0F || s[i + 7] != 0x06 || s[i + 8] != 0x01) continue;
        for (size_t n = 11; n <= 128 && i + n <= s.size(); ++n)
          if (xorOf(&s[i], n) == 0 && !joinsChecked(i, i + n)) values.insert(s[i + 10]);
      }
      return values;
    },
    [](const Bytes& b) { return b.size() >= 3 && xorOf(b.data(), b.size()) == 0; },
};

const Family kFinltop{
    [](uint8_t v, uint8_t shape) {
      return simulators::GlucoseMeterSimulator::finltopResultFrame(uint16_t{11} + v, shape + 1u);
    },
    [](uint8_t v) { return 11L + v; },
    [](const Notifications& n) { return readGlucose(n, KSBloodGlucoseDialect::finltop); },
    [](const Bytes& s, const std::function<bool(size_t, size_t)>&) {
      std::set<long> values;
      static const uint8_t kHead[] = {0x51, 0x06, 0x0A, 0x00};
      for (size_t i = 0; i + 18 <= s.size(); ++i) {
        const long tenths = s[i + 9] * 256L + s[i + 10];
        if (std::equal(std::begin(kHead), std::end(kHead), &s[i]) && tenths >= 11 && tenths <= 333)
          values.insert(tenths);
      }
      return values;
    },
};

std::vector<uint8_t> samplesFrom(uint8_t v) {
  // Below 40, so no run of samples looks like a frame's start.
  std::vector<uint8_t> samples(KSECGFrameDecoder::kSamplesPerFrame);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((v + i) & 0x3F);
  return samples;
}

const Family kECG{
    [](uint8_t v, uint8_t shape) {
      // Byte 0 from 40 to 4E; bytes 4, 8 and 9 are free.
      auto f = simulators::ECGRecorderSimulator::waveFrame(v, samplesFrom(v), static_cast<uint8_t>(0x40 + shape % 15));
      f[4] = shape;
      f[8] = static_cast<uint8_t>(shape * 7);
      f[9] = static_cast<uint8_t>(shape ^ v);
      return simulators::ECGRecorderSimulator::withXor(f);
    },
    [](uint8_t v) { return long{v}; },
    [](const Notifications& notifications) {
      KSECGFrameDecoder decoder;
      std::vector<long> out;
      for (const auto& n : notifications)
        for (const auto& o : decoder.decode(n, KSECGDialect::sjmEpg))
          if (o.heartRate) out.push_back(*o.heartRate);
      return out;
    },
    [](const Bytes& s, const std::function<bool(size_t, size_t)>& joinsChecked) {
      // A wave frame's start, then a run whose XOR holds: the whole frame's
      // 211 bytes, or a frame cut short, which ends only where the next
      // frame's start follows right after it.
      auto startAt = [&](size_t i, bool waveOnly) {
        if (i + 8 > s.size() || (s[i] >> 4) != 0x4 || s[i + 1] != 0x02 || s[i + 2] != 0xFF || s[i + 3] != 0xFF ||
            s[i + 5] != 0xFF || s[i + 6] != 0xFF)
          return false;
        const bool wave = s[i + 7] == 0x02 && s[i] != 0x4F;
        return wave || (!waveOnly && (s[i + 7] == 0x00 || s[i + 7] >= 0xFB));
      };
      std::set<long> values;
      for (size_t i = 0; i + 11 <= s.size(); ++i) {
        if (!startAt(i, true)) continue;
        uint8_t x = xorOf(&s[i], 10);
        for (size_t j = i + 10; j < s.size() && j < i + KSECGFrameDecoder::kWaveFrameLength; ++j) {
          const bool ends = j + 1 == i + KSECGFrameDecoder::kWaveFrameLength || startAt(j + 1, false);
          if (x == s[j] && ends && !joinsChecked(i, j + 1)) values.insert(s[i + 10]);
          x ^= s[j];
        }
      }
      return values;
    },
    [](const Bytes& b) { return b.size() >= 3 && xorOf(b.data(), b.size()) == 0; },
};

long oxygenValue(uint8_t saturation, unsigned pulse) { return saturation * 65536L + pulse; }

const Family kOximeter{
    [](uint8_t v, uint8_t shape) {
      return simulators::PulseOximeterSimulator::measurementFrame(v % 101, 60u + v, shape);
    },
    [](uint8_t v) { return oxygenValue(v % 101, 60u + v); },
    [](const Notifications& notifications) {
      KSBloodOxygenFrameDecoder decoder;
      std::vector<long> out;
      for (const auto& n : notifications)
        for (const auto& f : decoder.decode(n, KSBloodOxygenDialect::pod))
          if (f.kind == KSBloodOxygenFrame::Kind::measurement)
            out.push_back(oxygenValue(static_cast<uint8_t>(f.oxygenSaturation), static_cast<unsigned>(f.pulseRate)));
      return out;
    },
    [](const Bytes& s, const std::function<bool(size_t, size_t)>&) {
      std::set<long> values;
      for (size_t i = 0; i + 12 <= s.size(); ++i)
        if (s[i] == 0xAA && s[i + 1] == 0x55 && s[i + 2] == 0x0F && s[i + 3] == 0x08 && s[i + 4] == 0x01 &&
            simulators::PulseOximeterSimulator::crc8Maxim(&s[i], 11) == s[i + 11])
          values.insert(oxygenValue(s[i + 5], s[i + 6] + 256u * s[i + 7]));
      return values;
    },
    [](const Bytes& b) {
      return b.size() >= 2 && simulators::PulseOximeterSimulator::crc8Maxim(b.data(), b.size() - 1) == b.back();
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const Family* const kFamilies[] = {&kSJMEPG, &kFinltop, &kECG, &kOximeter};
  const Family& family = *kFamilies[in.byte() % 4];
  Notifications notifications;
  std::vector<long> own;  // good frames whole in a notification of their own
  // Good frames that came before any damage: value and place in the stream.
  struct Before {
    long value;
    size_t begin, end;
  };
  std::vector<Before> before;
  bool damaged = false;
  size_t sent = 0;  // bytes in the notifications so far
  Bytes joined;     // waiting to be cut into notifications
  auto cut = [&] {
    for (size_t at = 0; at < joined.size();) {
      const size_t n = std::min<size_t>(1 + in.byte() % 40, joined.size() - at);
      notifications.emplace_back(joined.begin() + static_cast<long>(at), joined.begin() + static_cast<long>(at + n));
      at += n;
    }
    sent += joined.size();
    joined.clear();
  };
  while (!in.empty() && notifications.size() < 200) {
    const uint8_t op = in.byte();
    const uint8_t v = in.byte();
    Bytes frame = family.frame(v, in.byte());
    switch (op % 6) {
      case 0:
        cut();
        notifications.push_back(frame);
        own.push_back(family.value(v));
        if (!damaged) before.push_back({family.value(v), sent, sent + frame.size()});
        sent += frame.size();
        continue;
      case 1:
        if (!damaged && !(op & 0x80))
          before.push_back({family.value(v), sent + joined.size(), sent + joined.size() + frame.size()});
        break;
      case 2: frame.erase(frame.begin() + in.byte() % frame.size()); break;
      case 3: frame[in.byte() % frame.size()] ^= static_cast<uint8_t>(in.byte() | 1); break;
      case 4: frame.resize(in.byte() % frame.size()); break;
      case 5: frame = in.chunk(24); break;
    }
    if (op % 6 != 1) damaged = damaged || !frame.empty();
    if (op & 0x80) {
      cut();
      if (!frame.empty()) notifications.push_back(frame);
      if (op % 6 == 1 && !damaged) before.push_back({family.value(v), sent, sent + frame.size()});
      sent += frame.size();
    } else {
      joined.insert(joined.end(), frame.begin(), frame.end());
    }
  }
  cut();
  const std::vector<long> read = family.read(notifications);
  // Every good frame of its own is read, in order.
  auto at = read.begin();
  for (long value : own) {
    at = std::find(at, read.end(), value);
    if (at == read.end()) std::abort();
    ++at;
  }
  // Where notifications that each pass the check alone begin and end.
  std::set<size_t> checkedBegins, checkedEnds;
  Bytes stream;
  for (const auto& n : notifications) {
    if (family.checked(n)) {
      checkedBegins.insert(stream.size());
      checkedEnds.insert(stream.size() + n.size());
    }
    stream.insert(stream.end(), n.begin(), n.end());
  }
  // Two or more of them joined: a single one is a frame by itself.
  auto joinsChecked = [&](size_t begin, size_t end) {
    return checkedBegins.count(begin) && checkedEnds.count(end) && *checkedEnds.upper_bound(begin) != end;
  };
  // In a family with a check, every good frame before the damage is read,
  // in order, unless only checked pieces joined carry it.
  if (family.checked(family.frame(0, 0))) {
    auto next = read.begin();
    for (const auto& b : before) {
      if (joinsChecked(b.begin, b.end)) continue;
      next = std::find(next, read.end(), b.value);
      if (next == read.end()) std::abort();
      ++next;
    }
  }
  const std::set<long> carried = family.carried(stream, joinsChecked);
  for (long value : read)
    if (!carried.count(value)) std::abort();
  return 0;
}
