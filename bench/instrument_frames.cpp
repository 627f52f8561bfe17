// links: instruments
// Cost per frame of the glucose, oximeter, thermometer and scale decoders,
// each fed through its accessory's frame handler.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "instruments/CRC8.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "instruments/KSBodyStatusCheckAccessory.h"
#include "instruments/KSTemperatureCheckAccessory.h"

namespace {

// Frames as the instruments send them (the simulators in tests/support build
// the same bytes; benchmarks build without the tests).
kit::Bytes withXor(kit::Bytes f) {
  // The XOR starts from zero, so a finished frame, checksum included, XORs to zero. For kSJMEPG,
  // 0x02 ^ 0x0F gives 0x0D, and after the last byte, 0x3A, x is 0x31, which becomes the twelfth
  // byte.
  uint8_t x = 0;
  for (auto b : f) x ^= b;
  f.push_back(x);
  return f;
}
kit::Bytes withCrc(kit::Bytes f) {
  // The CRC covers the bytes present before the append, so it is worked out before push_back makes
  // the frame longer.
  f.push_back(crc8MaximTable(f.data(), long(f.size())));
  return f;
}
const kit::Bytes kSJMEPG = withXor({0x02, 0x0F, 0x03, 0x08, 0x0A, 0x00, 0x00, 0x06, 0x01, 0x00, 0x3A});
// Written out whole: eighteen bytes that pass through neither checksum helper.
const kit::Bytes kFinltop{0x51, 0x06, 0x0A, 0x00, 0, 0, 0, 0, 0, 0x00, 0x3A, 0, 0, 0, 0, 0, 0, 0};
// The two oximeter frames share their first four bytes and part at the fifth, 0x02 here and 0x01
// in kMeasurement. Each is twelve bytes long once the CRC is added.
const kit::Bytes kWave = withCrc({0xAA, 0x55, 0x0F, 0x08, 0x02, 40, 44, 48, 44, 40, 0});
const kit::Bytes kMeasurement = withCrc({0xAA, 0x55, 0x0F, 0x08, 0x01, 98, 72, 0, 10, 0, 0});
// Both thermometer frames carry 0x01, 0x24, 0x39, but at different offsets: from the fifth byte
// here, from the ninth in kTv.
const kit::Bytes kIBT{0xFA, 0x00, 0x00, 0x00, 0x01, 0x24, 0x39, 0x98};
const kit::Bytes kTv{0xAA, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x24, 0x39, 0, 0};
// A meter's reading always comes from a peripheral, which the accessory
// remembers as the instrument the reading came from; one with no central.
std::shared_ptr<kit::BLEPeripheral> meter() {
  return std::make_shared<kit::BLEPeripheral>(std::weak_ptr<kit::BLECentral>(), "meter");
}

const kit::Bytes kScale{0xCE, 0x23, 0x99, 0xAA, 0x02, 0x8C, 0x01, 0x2C, 0x1E, 0x01, 0xC4, 0x0C, 0x02, 0x26, 0x05, 0xFA};

// One accessory serves the whole run, so the second part must complete each frame before the next
// iteration begins another.
void GlucoseSJMEPGFrames(benchmark::State& state) {
  auto accessory = std::make_shared<KSBloodGlucoseCheckAccessory>();
  double sum = 0;
  // The callback has to be in place before the first frame is fed, since the readings reach sum
  // through it. It holds sum by reference, so sum must live as long as frames are fed.
  accessory->startDiscoveringBloodGlucoseServices(
      std::nullopt, [&](const kit::OptError&, const kit::Value&, double g, const auto&) { sum += g; },
      [](const kit::OptError&) {});
  const auto peripheral = meter();
  const auto& frame = kSJMEPG;
  // The twelve bytes are cut seven and five, so the first part is no whole frame and the checksum
  // arrives with the second.
  const kit::Bytes first(frame.begin(), frame.begin() + 7), second(frame.begin() + 7, frame.end());
  for (auto _ : state) {
    // One frame as the meter sends it: split over two notifications.
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, first, "SJM.EPG");
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, second, "SJM.EPG");
  }
  benchmark::DoNotOptimize(sum);
  // An item is a whole frame, so a pass counts as one although the handler runs twice.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GlucoseSJMEPGFrames);

void GlucoseFinltopFrames(benchmark::State& state) {
  auto accessory = std::make_shared<KSBloodGlucoseCheckAccessory>();
  double sum = 0;
  accessory->startDiscoveringBloodGlucoseServices(
      std::nullopt, [&](const kit::OptError&, const kit::Value&, double g, const auto&) { sum += g; },
      [](const kit::OptError&) {});
  const auto peripheral = meter();
  const auto& frame = kFinltop;
  // The eighteen bytes are cut ten and eight: 0x00 closes the first part and 0x3A opens the
  // second.
  const kit::Bytes first(frame.begin(), frame.begin() + 10), second(frame.begin() + 10, frame.end());
  for (auto _ : state) {
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, first, "finltop");
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, second, "finltop");
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GlucoseFinltopFrames);

// Frames joined as the meter's UART bridge sends a backlog: five frames cut
// into 20-byte notifications wherever the bytes fall, so a notification
// ends one frame and begins the next; the same with damage before each
// good frame. Counted per notification, beside one whole frame a
// notification.
enum class Delivery { whole, joined, damaged };

// Builds the notifications once, outside the timed loop, then replays them through one accessory
// on each pass. Every delivery ends with a complete good frame, so no pass leaves the start of a
// frame for the next one.
void glucoseNotifications(benchmark::State& state, const kit::Bytes& frame, const char* name, Delivery delivery) {
  auto accessory = std::make_shared<KSBloodGlucoseCheckAccessory>();
  // Counts callbacks instead of summing values, so the check after the loop can notice a missing
  // or surplus reading.
  int64_t readings = 0;
  accessory->startDiscoveringBloodGlucoseServices(
      std::nullopt, [&](const kit::OptError&, const kit::Value&, double, const auto&) { ++readings; },
      [](const kit::OptError&) {});
  const auto peripheral = meter();
  constexpr int kFrames = 5;
  std::vector<kit::Bytes> notifications;
  if (delivery != Delivery::whole) {
    kit::Bytes stream;
    for (int i = 0; i < kFrames; ++i) {
      if (delivery == Delivery::damaged) {
        // Each good frame after a copy that lost its middle byte and three
        // stray bytes.
        kit::Bytes lost = frame;
        // For the 12-byte kSJMEPG this drops index 6, for the 18-byte kFinltop index 9, leaving 11
        // and 17 bytes.
        lost.erase(lost.begin() + static_cast<long>(lost.size() / 2));
        stream.insert(stream.end(), lost.begin(), lost.end());
        stream.insert(stream.end(), {0x13, 0x00, 0x6E});
      }
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // The last notification may be short, hence the std::min. Joined, kSJMEPG makes 60 bytes in
    // three notifications and kFinltop 90 in five; damaged, they make 130 bytes in seven and 190
    // in ten.
    for (size_t at = 0; at < stream.size(); at += 20)
      notifications.emplace_back(stream.begin() + static_cast<long>(at),
                                 stream.begin() + static_cast<long>(std::min(stream.size(), at + 20)));
  } else {
    notifications.assign(kFrames, frame);
  }
  for (auto _ : state)
    for (const auto& n : notifications) accessory->updateBloodGlucoseValueForCharacteristic(peripheral, n, name);
  // Each pass must give exactly five readings whatever the delivery, with none from the damaged
  // copies. A mismatch marks the run as failed, so a time for incomplete work is not taken for a
  // result.
  if (readings != kFrames * static_cast<int64_t>(state.iterations())) state.SkipWithError("a reading was lost");
  const auto count = static_cast<int64_t>(notifications.size()) * static_cast<int64_t>(state.iterations());
  state.SetItemsProcessed(count);
  // A rate divides the count by the elapsed time and kInvert turns that over, giving seconds per
  // notification. This keeps the deliveries comparable, since a pass holds between three and ten
  // notifications.
  state.counters["per_notification"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void GlucoseSJMEPGWholeNotifications(benchmark::State& state) {
  glucoseNotifications(state, kSJMEPG, "SJM.EPG", Delivery::whole);
}
void GlucoseSJMEPGJoinedNotifications(benchmark::State& state) {
  glucoseNotifications(state, kSJMEPG, "SJM.EPG", Delivery::joined);
}
void GlucoseSJMEPGDamagedNotifications(benchmark::State& state) {
  glucoseNotifications(state, kSJMEPG, "SJM.EPG", Delivery::damaged);
}
void GlucoseFinltopWholeNotifications(benchmark::State& state) {
  glucoseNotifications(state, kFinltop, "finltop", Delivery::whole);
}
void GlucoseFinltopJoinedNotifications(benchmark::State& state) {
  glucoseNotifications(state, kFinltop, "finltop", Delivery::joined);
}
void GlucoseFinltopDamagedNotifications(benchmark::State& state) {
  glucoseNotifications(state, kFinltop, "finltop", Delivery::damaged);
}
BENCHMARK(GlucoseSJMEPGWholeNotifications);
BENCHMARK(GlucoseSJMEPGJoinedNotifications);
BENCHMARK(GlucoseSJMEPGDamagedNotifications);
BENCHMARK(GlucoseFinltopWholeNotifications);
BENCHMARK(GlucoseFinltopJoinedNotifications);
BENCHMARK(GlucoseFinltopDamagedNotifications);

void OximeterFrames(benchmark::State& state) {
  auto accessory = std::make_shared<KSBloodOxygenCheckAccessory>();
  long sum = 0;
  accessory->startDiscoveringBloodOxygenServices(
      std::nullopt,
      [&](const kit::OptError&, const kit::Value&, long s, long p, long t, const auto&) { sum += s + p + t; },
      [](const kit::OptError&) {});
  const auto& wave = kWave;
  const auto& measurement = kMeasurement;
  const auto peripheral = std::make_shared<kit::BLEPeripheral>(std::weak_ptr<kit::BLECentral>(), "oximeter");
  for (auto _ : state) {
    // The oximeter accessory takes its frames through a method of this name too, without the name
    // argument the glucose one needs.
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, wave);
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, measurement);
  }
  benchmark::DoNotOptimize(sum);
  // Each pass feeds one wave and one measurement frame, hence two items.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(OximeterFrames);

void ThermometerFrames(benchmark::State& state) {
  const auto& ibt = kIBT;
  const auto& tv = kTv;
  size_t length = 0;
  for (auto _ : state) {
    // The decoder is static, so no accessory or peripheral is set up. The dialect tells it which
    // layout to expect and must match the frame.
    auto a = KSTemperatureCheckAccessory::decodeFrame(ibt, KSThermometerDialect::iBT11, kit::BLEUUID(0xFFF7));
    auto b = KSTemperatureCheckAccessory::decodeFrame(tv, KSThermometerDialect::tv221u, kit::BLEUUID(0xFFF7));
    // Both results are dereferenced directly, so the two sample frames have to be ones that
    // decode. Adding up the text lengths makes the loop use both results.
    length += a->text.size() + b->text.size();
  }
  benchmark::DoNotOptimize(length);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(ThermometerFrames);

void ScaleFrames(benchmark::State& state) {
  const auto& frame = kScale;
  size_t size = 0;
  // Summing the sizes of the decoded results gives each call a use, so the work cannot be dropped
  // as unused.
  for (auto _ : state) size += KSBodyStatusCheckAccessory::decodeResultFrame(frame).size();
  benchmark::DoNotOptimize(size);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ScaleFrames);

}  // namespace
