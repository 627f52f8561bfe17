/*
 * Plays an ECG card: static helpers build the frames, setRecording keeps them, and the matching
 * start command written to the peripheral sends them in order. Builders that end in a checksum
 * leave a spare last byte for withXor to fill. The trace is computed from a sample offset, so
 * successive frames join without a jump.
 */
#include "simulators/ecg_simulator.h"

#include <algorithm>
#include <cmath>

namespace simulators {

namespace {
constexpr kit::BLEUUID kService{0xFF60};
constexpr kit::BLEUUID kCharacteristic{0xFF61};
}  // namespace

ECGRecorderSimulator::ECGRecorderSimulator(kit::SimulatedBLEBackend& backend, Model model, std::string identifier)
    : model_(model) {
  const char* name = model == Model::brdg ? "BLEBRDG" : model == Model::finltop ? "finltop" : "SJM.EPG";
  peripheral_ = backend.addPeripheral(std::move(identifier), name);
  peripheral_->setLocalName(model == Model::finltop ? "finltop" : "SJM.EPG");
  peripheral_->addService(kService, {{kCharacteristic, kit::kBLEPropertyNotify | kit::kBLEPropertyWrite |
                                                           kit::kBLEPropertyWriteWithoutResponse}});
  peripheral_->setWriteHandler(
      [this](kit::SimulatedPeripheral&, kit::BLEUUID, const kit::Bytes& value, kit::BLEWriteType) {
        // The recording is kept after sending, so a repeated start command plays it again; an sjm
        // recorder sends only through send().
        if (model_ != Model::sjm && value == startCommand(model_)) send(recording_);
      });
}

// The handler captures this, and the shared peripheral may outlive the simulator.
ECGRecorderSimulator::~ECGRecorderSimulator() { peripheral_->setWriteHandler(nullptr); }

bool ECGRecorderSimulator::send(const std::vector<kit::Bytes>& notifications) {
  bool all = true;
  // notify comes before `&& all`, so the pieces after a failed one are still tried.
  for (const auto& n : notifications) all = peripheral_->notify(kCharacteristic, n) && all;
  return all;
}

kit::Bytes ECGRecorderSimulator::startCommand(Model model) {
  // The XOR comes to B1 with FE and to B3 with FC.
  return withXor({0x4F, 0x02, 0x00, 0x00, 0x03, 0x00, 0x01, uint8_t(model == Model::finltop ? 0xFC : 0xFE), 0x00});
}

kit::Bytes ECGRecorderSimulator::withXor(kit::Bytes frame) {
  uint8_t x = 0;
  // The old last byte is left out of the XOR and then overwritten, so the frame must not be empty.
  for (size_t i = 0; i + 1 < frame.size(); ++i) x ^= frame[i];
  frame.back() = x;
  return frame;
}

kit::Bytes ECGRecorderSimulator::waveFrame(uint8_t heartRate, const std::vector<uint8_t>& samples, uint8_t first) {
  kit::Bytes f{first, 0x02, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x02, 0x00, 0x00, heartRate};
  // Samples past 199 are dropped, and a short list is filled with the baseline, 0x80.
  for (size_t i = 0; i < 199; ++i) f.push_back(i < samples.size() ? samples[i] : 0x80);
  f.push_back(0x00);
  return withXor(std::move(f));
}

std::vector<uint8_t> ECGRecorderSimulator::traceSamples(int heartRate, size_t offset, size_t count) {
  std::vector<uint8_t> samples(count);
  // At 75 beats a minute this is 200 samples; a rate below 1 counts as 1, which avoids dividing by
  // zero.
  const double beat = 60.0 / std::max(heartRate, 1) * 250;  // samples per beat at 250 Hz
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = std::fmod(static_cast<double>(i + offset), beat) / beat;
    double v = 128;
    v += 8 * std::exp(-std::pow((t - 0.15) / 0.03, 2));    // P
    v -= 12 * std::exp(-std::pow((t - 0.27) / 0.008, 2));  // Q
    // An R wave of 40 keeps the beat within the live trace's 122 points for
    // both of its sample mappings (215 - 1.2 b, and b - 50).
    v += 40 * std::exp(-std::pow((t - 0.30) / 0.012, 2));  // R
    v -= 20 * std::exp(-std::pow((t - 0.33) / 0.01, 2));   // S
    v += 18 * std::exp(-std::pow((t - 0.55) / 0.06, 2));   // T
    samples[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return samples;
}

// BF is already the XOR of the eight bytes before it.
kit::Bytes ECGRecorderSimulator::finishInstruction() { return {0x40, 0x02, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0xFE, 0xBF}; }

kit::Bytes ECGRecorderSimulator::checkFrame(uint8_t b2, uint8_t b3, uint8_t b5, uint8_t b6) {
  return withXor({0x5F, 0x02, b2, b3, 0x04, b5, b6, 0x00, 0x02, 0x00});
}

}  // namespace simulators
