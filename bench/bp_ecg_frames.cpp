// links: instruments
// Frame decoding through the instrument accessories: blood-pressure and ECG
// streams handed to the accessory as the central's value events hand them
// on, and an ECG stream through the whole simulated central. The instruments
// send at most a few frames per second; the target is under 1 µs a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "instruments/KSBloodPressureCheckAccessory.h"
#include "instruments/KSECGCheckAccessory.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/runtime/run_loop.h"

namespace {

using kit::Bytes;

std::vector<Bytes> split(const Bytes& frame, size_t size) {
  std::vector<Bytes> pieces;
  for (size_t at = 0; at < frame.size(); at += size)
    pieces.emplace_back(frame.begin() + static_cast<long>(at),
                        frame.begin() + static_cast<long>(std::min(frame.size(), at + size)));
  return pieces;
}

Bytes sppleResult(uint8_t systolic) {
  Bytes f(24, 0x00);
  f[0] = 0xFF;
  f[9] = 0x01;
  f[10] = systolic;
  f[11] = 80;
  f[12] = 72;
  f[13] = 15;
  f[14] = 0xC7;
  f[15] = 0x09;
  f[16] = 0x05;
  unsigned sum = 0;
  for (int i = 9; i <= 20; ++i) sum += f[i];
  f[21] = sum & 0xFF;
  f[22] = static_cast<uint8_t>(sum >> 8);
  f[23] = 0xFE;
  return f;
}

Bytes ecgWave(uint8_t heartRate) {
  Bytes f{0x40, 0x02, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x02, 0x00, 0x00, heartRate};
  for (int i = 0; i < 199; ++i) f.push_back(static_cast<uint8_t>(i));
  uint8_t x = 0;
  for (auto b : f) x ^= b;
  f.push_back(x);
  return f;
}

void perFrame(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void perNotification(benchmark::State& state, int64_t notifications) {
  state.counters["per_notification"] =
      benchmark::Counter(static_cast<double>(notifications), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

int countWaves(const std::vector<KSECGFrameDecoder::Output>& frames) {
  int waves = 0;
  for (const auto& f : frames) waves += f.heartRate.has_value();
  return waves;
}

// Running frames, the result frame as 20 + 4 bytes and an idle frame: the
// stream of one measurement, three frames for the decoder.
void BM_BloodPressureSppleStream(benchmark::State& state) {
  KSBloodPressureFrameDecoder decoder;
  int readings = 0;
  const Bytes running{0xFE, 0x84, 0x00, 0x40, 0x00, 0x04};
  const auto result = split(sppleResult(120), 20);
  const Bytes idle{0x00};
  const auto dialect = KSBloodPressureDialect::spple;
  auto count = [&](const std::vector<KSBloodPressureFrameDecoder::Event>& events) {
    for (const auto& e : events) readings += e.kind == KSBloodPressureFrameDecoder::Event::Kind::reading;
  };
  int64_t frames = 0;
  for (auto _ : state) {
    count(decoder.decode(running, dialect, false));
    for (const auto& piece : result) count(decoder.decode(piece, dialect, false));
    count(decoder.decode(idle, dialect, false));
    frames += 3;
  }
  if (readings != state.iterations()) state.SkipWithError("a reading was lost");
  perFrame(state, frames);
}
BENCHMARK(BM_BloodPressureSppleStream);

// 211-byte wave frames in 20-byte notifications, 256 frames per accessory
// (one recording's worth of samples, then a fresh store).
void BM_ECGWaveStream(benchmark::State& state) {
  const auto pieces = split(ecgWave(72), 20);
  constexpr int kFramesPerRecording = 256;
  int64_t frames = 0;
  for (auto _ : state) {
    KSECGFrameDecoder decoder;
    int waves = 0;
    for (int i = 0; i < kFramesPerRecording; ++i)
      for (const auto& piece : pieces) waves += countWaves(decoder.decode(piece, KSECGDialect::sjmEpg));
    if (waves != kFramesPerRecording) state.SkipWithError("a wave frame was lost");
    frames += kFramesPerRecording;
  }
  perFrame(state, frames);
  perNotification(state,
                  static_cast<int64_t>(state.iterations()) * kFramesPerRecording * static_cast<int64_t>(pieces.size()));
}
BENCHMARK(BM_ECGWaveStream);

// The same recording as the card's UART bridge sends it: the frames joined
// and cut into 20-byte notifications wherever the bytes fall, so most
// notifications end one frame and begin the next.
void ecgWaveStreamJoined(benchmark::State& state, bool damaged) {
  constexpr int kFramesPerRecording = 256;
  const Bytes wave = ecgWave(72);
  Bytes lost = wave;
  lost.erase(lost.begin() + 105);
  Bytes stream;
  for (int i = 0; i < kFramesPerRecording; ++i) {
    // Damaged: every eighth good frame after a copy that lost a byte.
    if (damaged && i % 8 == 0) stream.insert(stream.end(), lost.begin(), lost.end());
    stream.insert(stream.end(), wave.begin(), wave.end());
  }
  const auto pieces = split(stream, 20);
  int64_t frames = 0;
  for (auto _ : state) {
    KSECGFrameDecoder decoder;
    int waves = 0;
    for (const auto& piece : pieces) waves += countWaves(decoder.decode(piece, KSECGDialect::sjmEpg));
    if (waves != kFramesPerRecording) state.SkipWithError("a wave frame was lost");
    frames += kFramesPerRecording;
  }
  perFrame(state, frames);
  perNotification(state, static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pieces.size()));
}
void BM_ECGWaveStreamJoined(benchmark::State& state) { ecgWaveStreamJoined(state, false); }
void BM_ECGWaveStreamDamaged(benchmark::State& state) { ecgWaveStreamJoined(state, true); }
BENCHMARK(BM_ECGWaveStreamJoined);
BENCHMARK(BM_ECGWaveStreamDamaged);

// A BPM monitor's result after its start command: whole in a notification
// of its own, or joined with the next frame and cut into 20-byte
// notifications; one reading per start either way.
void bpmNotifications(benchmark::State& state, bool joined, bool damaged = false) {
  const auto dialect = KSBloodPressureDialect::bpm;
  Bytes result{0xFF, 0xFF, 0x02, 0x40, 0xDD, 0x0C, 0x1C, 0x00, 120, 0x00, 80, 0x00, 0x00, 0x00, 72, 0, 0, 0, 0};
  for (int i = 3; i <= 17; ++i) result[18] ^= result[i];
  // Damaged: the result after a copy that lost its middle byte.
  Bytes stream = result;
  if (damaged) stream.erase(stream.begin() + 9);
  if (joined || damaged) stream.insert(stream.end(), result.begin(), result.end());
  const auto pieces = joined || damaged ? split(stream, 20) : std::vector<Bytes>{result};
  const Bytes acknowledgement{'b', 't', ' ', 's', 't', 'a', 'r', 't'};
  KSBloodPressureFrameDecoder decoder;
  int64_t readings = 0;
  for (auto _ : state) {
    decoder.expectAcknowledgement();
    decoder.decode(acknowledgement, dialect, true);
    for (const auto& piece : pieces)
      for (const auto& e : decoder.decode(piece, dialect, false))
        readings += e.kind == KSBloodPressureFrameDecoder::Event::Kind::reading;
  }
  if (readings != static_cast<int64_t>(state.iterations())) state.SkipWithError("a reading was lost");
  perNotification(state, static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pieces.size() + 1));
}
void BM_BloodPressureBpmWhole(benchmark::State& state) { bpmNotifications(state, false); }
void BM_BloodPressureBpmJoined(benchmark::State& state) { bpmNotifications(state, true); }
void BM_BloodPressureBpmDamaged(benchmark::State& state) { bpmNotifications(state, true, true); }
BENCHMARK(BM_BloodPressureBpmWhole);
BENCHMARK(BM_BloodPressureBpmJoined);
BENCHMARK(BM_BloodPressureBpmDamaged);

// The same stream sent by a simulated recorder through the central and its
// queue: the whole way a frame travels, thread hand-over included.
void BM_ECGWaveStreamThroughSimulatedCentral(benchmark::State& state) {
  // The shared central keeps the backend it was made with: one for the process.
  static const auto recorder = [] {
    auto backend = std::make_shared<kit::SimulatedBLEBackend>();
    kit::BLEBackend::setDefaultBackend(backend);
    auto p = backend->addPeripheral("ecg", "SJM.EPG");  // gets no start command
    p->addService(kit::BLEUUID(0xFF60), {{kit::BLEUUID(0xFF61), kit::kBLEPropertyNotify}});
    return p;
  }();
  auto accessory = std::make_shared<KSECGCheckAccessory>();
  std::atomic<int64_t> waves{0};
  accessory->setDidECGWaveCallback([&](int, const auto&) { ++waves; });
  auto queue = accessory->bluetoothManager()->centralConnectQueue();
  accessory->startDiscoveringECGServices(std::nullopt, nullptr);
  for (int i = 0; i < 100 && !recorder->isNotifying(kit::BLEUUID(0xFF61)); ++i) {
    queue->drain();
    kit::RunLoop::main().runUntilIdle();
  }
  if (!recorder->isNotifying(kit::BLEUUID(0xFF61))) {
    state.SkipWithError("the recorder did not connect");
    return;
  }
  const auto pieces = split(ecgWave(72), 20);
  constexpr int kFramesPerBatch = 64;
  int64_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFramesPerBatch; ++i)
      for (const auto& piece : pieces) recorder->notify(kit::BLEUUID(0xFF61), piece);
    queue->drain();
    frames += kFramesPerBatch;
    if (frames % 8192 == 0) {
      state.PauseTiming();
      accessory->bluetoothManager()->cleanUpConnection();  // a fresh store now and then
      queue->drain();
      accessory->startDiscoveringECGServices(std::nullopt, nullptr);
      for (int i = 0; i < 100 && !recorder->isNotifying(kit::BLEUUID(0xFF61)); ++i) {
        queue->drain();
        kit::RunLoop::main().runUntilIdle();
      }
      state.ResumeTiming();
    }
  }
  if (waves != frames) state.SkipWithError("a wave frame was lost");
  perFrame(state, frames);
  accessory->bluetoothManager()->cleanUpConnection();
  queue->drain();
  kit::RunLoop::main().reset();
}
BENCHMARK(BM_ECGWaveStreamThroughSimulatedCentral);

}  // namespace
