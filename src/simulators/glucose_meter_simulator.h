#pragma once
// Glucose meters of the three families, byte for byte: "SJM.EPG" sends
// XOR-checked frames on FF61; "SPPLE" sends summed "SN" frames on FFF2;
// "finltop" waits for its start command on FF61, sends a check frame, and
// sends its result once the check frame is answered correctly.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/devices/bluetooth/simulated_backend.h"

namespace simulators {

class GlucoseMeterSimulator {
 public:
  enum class Family { sjmEpg, finltop, spple };

  GlucoseMeterSimulator(const std::shared_ptr<kit::SimulatedBLEBackend>& backend, Family family,
                        std::string identifier = "glucose-meter");

  static std::string nameOf(Family family);
  const std::shared_ptr<kit::SimulatedPeripheral>& peripheral() const { return peripheral_; }
  Family family() const { return family_; }

  // The characteristic the meter notifies its frames on.
  kit::BLEUUID frameCharacteristic() const;
  // Sends a frame in notifications of at most `chunk` bytes; false when the
  // meter is not connected or not subscribed.
  bool send(const kit::Bytes& frame, size_t chunk = 20);

  // "SJM.EPG": 12 bytes, value in tenths at byte 10, XOR of the others last.
  static kit::Bytes sjmEpgFrame(uint8_t glucoseTenths);
  // "SPPLE": "SN", a count of 9, nine bytes (byte 5 = 04) and their sum.
  static kit::Bytes sppleFrame(uint8_t valueByte);
  // "finltop" frames.
  static kit::Bytes finltopCheckFrame(uint8_t b2, uint8_t b3, uint8_t b5, uint8_t b6);
  static kit::Bytes finltopReplyTo(const kit::Bytes& checkFrame);
  static kit::Bytes finltopResultFrame(uint16_t glucoseTenths);
  static const kit::Bytes& finltopStartCommand();

  // "finltop": the reading sent once the check frame is answered.
  void setReadingTenths(uint16_t tenths) { readingTenths_ = tenths; }
  bool startCommandReceived() const { return started_; }
  bool checkAnswered() const { return checkAnswered_; }

 private:
  void onWrite(kit::SimulatedPeripheral& p, kit::BLEUUID characteristic, const kit::Bytes& value);

  std::shared_ptr<kit::SimulatedPeripheral> peripheral_;
  Family family_;
  uint16_t readingTenths_ = 58;
  kit::Bytes pendingCheck_;
  bool started_ = false;
  bool checkAnswered_ = false;
};

}  // namespace simulators
