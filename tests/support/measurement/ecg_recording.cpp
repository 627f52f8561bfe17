/*
 * Builds whole ECG recordings by asking the simulator for one frame of trace after another, either
 * cut into notifications or as the plain samples to compare them with.
 */
#include "ecg_recording.h"

#include <cmath>

#include "instruments/ecg_simulator.h"

namespace kstest {

size_t ECGRecording::framesFor(double seconds) {
  // Rounds up to whole frames: 60 seconds are 15000 samples, or 75.4 frames, so 76. Zero seconds
  // still gives one.
  const double frames = std::ceil(seconds * kSamplesPerSecond / kSamplesPerFrame);
  return frames < 1 ? 1 : static_cast<size_t>(frames);
}

std::vector<kit::Bytes> ECGRecording::frames(int heartRate, size_t frames, bool finish) {
  std::vector<kit::Bytes> out;
  const auto rate = static_cast<uint8_t>(heartRate);
  for (size_t f = 0; f < frames; ++f) {
    // The sample offset moves on by 199 a frame, so the trace runs on across frames; samples()
    // must step the same way to match.
    auto pieces = chunkFrame(
        ECGRecorderSimulator::waveFrame(rate, ECGRecorderSimulator::traceSamples(heartRate, f * kSamplesPerFrame)), 20);
    out.insert(out.end(), pieces.begin(), pieces.end());
  }
  if (finish) out.push_back(ECGRecorderSimulator::finishInstruction());
  return out;
}

kit::Bytes ECGRecording::samples(int heartRate, size_t frames) {
  kit::Bytes out;
  for (size_t f = 0; f < frames; ++f) {
    auto s = ECGRecorderSimulator::traceSamples(heartRate, f * kSamplesPerFrame);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

}  // namespace kstest
