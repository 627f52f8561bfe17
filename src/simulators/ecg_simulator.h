#pragma once
// Simulated card ECG recorders over the simulated Bluetooth backend: the
// "BLEBRDG" recorder advertising as "SJM.EPG" and the "finltop" recorder, each
// with characteristic FF61 (notify and write) and each waiting for its own
// start command before it sends the scripted recording. The "finltop" one
// also sends check frames and records the replies.
#include <memory>
#include <string>
#include <vector>

#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/foundation/bytes.h"
#include "simulators/notifications.h"

namespace simulators {

class ECGRecorderSimulator {
 public:
  enum class Model {
    brdg,     // name "BLEBRDG", advertises "SJM.EPG"
    finltop,  // name and advertisement "finltop"
    sjm,      // name and advertisement "SJM.EPG": gets no start command
  };

  ECGRecorderSimulator(kit::SimulatedBLEBackend& backend, Model model, std::string identifier = "ecg-1");
  ~ECGRecorderSimulator();
  ECGRecorderSimulator(const ECGRecorderSimulator&) = delete;
  ECGRecorderSimulator& operator=(const ECGRecorderSimulator&) = delete;

  const std::shared_ptr<kit::SimulatedPeripheral>& peripheral() const { return peripheral_; }
  // Notifications sent once the recorder's own start command arrives.
  void setRecording(std::vector<kit::Bytes> notifications) { recording_ = std::move(notifications); }
  bool send(const std::vector<kit::Bytes>& notifications);
  std::vector<kit::SimulatedPeripheral::Write> writes() const { return peripheral_->writes(); }

  static kit::Bytes startCommand(Model model);
  // The frame with its last byte set to the XOR of all before it.
  static kit::Bytes withXor(kit::Bytes frame);
  // A 211-byte wave frame: first byte 40 to 4E, the heart rate, 199 samples.
  static kit::Bytes waveFrame(uint8_t heartRate, const std::vector<uint8_t>& samples, uint8_t first = 0x40);
  static kit::Bytes finishInstruction();
  // `count` samples of a trace at 250 samples a second around a baseline of
  // 128 (P wave, QRS, T wave each beat), from sample `offset` of the trace.
  static std::vector<uint8_t> traceSamples(int heartRate, size_t offset, size_t count = 199);
  // A "finltop" check frame 5F 02 b2 b3 04 b5 b6 00 02 x.
  static kit::Bytes checkFrame(uint8_t b2, uint8_t b3, uint8_t b5, uint8_t b6);

 private:
  Model model_;
  std::shared_ptr<kit::SimulatedPeripheral> peripheral_;
  std::vector<kit::Bytes> recording_;
};

}  // namespace simulators
