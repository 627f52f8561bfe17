#pragma once
// ECG recordings for the simulated card recorder: wave frames of 199
// samples (250 a second) at a chosen heart rate, cut into 20-byte
// notifications as the recorder sends them, optionally ended by the
// recorder's finish instruction.
#include <vector>

#include "kit/foundation/bytes.h"

namespace kstest {

struct ECGRecording {
  static constexpr int kSamplesPerSecond = 250;
  static constexpr size_t kSamplesPerFrame = 199;

  // Enough frames for `seconds` of trace (at least one).
  static size_t framesFor(double seconds);
  // The notifications of `frames` wave frames, then the finish instruction
  // when `finish` is set.
  static std::vector<kit::Bytes> frames(int heartRate, size_t frames, bool finish = true);
  static std::vector<kit::Bytes> minutes(int heartRate, double minutes, bool finish = true) {
    return frames(heartRate, framesFor(minutes * 60), finish);
  }
  // The samples of the first `frames` frames, as the accessory stores them.
  static kit::Bytes samples(int heartRate, size_t frames);
};

}  // namespace kstest
