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
  // An "SJM.EPG" reading of `length` bytes (11 or more) as any such meter
  // may send it: byte 0's high nibble, bytes 1-6 and 9 and those between
  // the value and the XOR drawn from `freeBytes`. At 11 bytes the value is
  // the XOR itself, so byte 9 is set to make it so.
  static kit::Bytes sjmEpgReading(uint8_t glucoseTenths, size_t length, uint32_t freeBytes);
  // Sends the next "SJM.EPG" reading, its length and free bytes varied
  // from one reading to the next (12, 13, ... 40 bytes).
  bool sendSJMEPGReading(uint8_t glucoseTenths, size_t chunk = 20);
  // "SPPLE": "SN", a count of 9, nine bytes (byte 5 = 04) and their sum.
  static kit::Bytes sppleFrame(uint8_t valueByte);
  // "finltop" frames.
  static kit::Bytes finltopCheckFrame(uint8_t b2, uint8_t b3, uint8_t b5, uint8_t b6);
  static kit::Bytes finltopReplyTo(const kit::Bytes& checkFrame);
  // A result whose unread bytes (4-8, 11-17) are drawn from `freeBytes`.
  static kit::Bytes finltopResultFrame(uint16_t glucoseTenths, uint32_t freeBytes = 0);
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
  uint32_t sent_ = 0;  // readings sent, which vary their shape
};

}  // namespace simulators
