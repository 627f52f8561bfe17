/*
 * Builds the frames of three glucose meter families and sends them over one simulated peripheral.
 * Two families send only when the caller asks. The finltop family is driven by writes: a start
 * command brings a check frame, and the exact reply to it brings the result. One counter of
 * readings sent seeds the free bytes, so successive readings differ but a run can be repeated.
 */
#include "simulators/glucose_meter_simulator.h"

#include <algorithm>
#include <numeric>

#include "simulators/notifications.h"

namespace simulators {

namespace {
constexpr kit::BLEUUID kFF60{0xFF60}, kFF61{0xFF61}, kFFF2{0xFFF2};

// XOR of the first `count` bytes; count must not exceed the size.
uint8_t xorOf(const kit::Bytes& bytes, size_t count) {
  uint8_t x = 0;
  for (size_t i = 0; i < count; ++i) x ^= bytes[i];
  return x;
}

// The bytes a frame leaves free, one after another from a seed.
class FreeBytes {
 public:
  // Multiplying by a large odd number spreads neighbouring seeds such as 1 and 2 far apart; the
  // same seed gives the same bytes again.
  explicit FreeBytes(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  uint8_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<uint8_t>(state_ >> 8);
  }

 private:
  uint32_t state_;
};
}  // namespace

std::string GlucoseMeterSimulator::nameOf(Family family) {
  switch (family) {
    case Family::sjmEpg: return "SJM.EPG";
    case Family::finltop: return "finltop";
    case Family::spple: return "SPPLE";
  }
  return {};
}

GlucoseMeterSimulator::GlucoseMeterSimulator(const std::shared_ptr<kit::SimulatedBLEBackend>& backend, Family family,
                                             std::string identifier)
    : peripheral_(backend->addPeripheral(std::move(identifier), nameOf(family))), family_(family) {
  using P = kit::BLECharacteristicProperty;
  switch (family) {
    case Family::sjmEpg: peripheral_->addService(kit::BLEUUID(0xFFE0), {{kFF61, P::kBLEPropertyNotify}}); break;
    case Family::finltop:
      peripheral_->addService(kit::BLEUUID(0xFFE0),
                              {{kFF60, P::kBLEPropertyNotify}, {kFF61, P::kBLEPropertyNotify | P::kBLEPropertyWrite}});
      break;
    case Family::spple: peripheral_->addService(kit::BLEUUID(0xFFF0), {{kFFF2, P::kBLEPropertyNotify}}); break;
  }
  peripheral_->setWriteHandler([this](kit::SimulatedPeripheral& p, kit::BLEUUID c, const kit::Bytes& v,
                                      kit::BLEWriteType) { onWrite(p, c, v); });
}

kit::BLEUUID GlucoseMeterSimulator::frameCharacteristic() const { return family_ == Family::spple ? kFFF2 : kFF61; }

bool GlucoseMeterSimulator::send(const kit::Bytes& frame, size_t chunk) {
  // Stops at the first piece that fails, so a frame may have gone out in part when this returns
  // false.
  for (const auto& piece : chunkFrame(frame, chunk))
    if (!peripheral_->notify(frameCharacteristic(), piece)) return false;
  return true;
}

kit::Bytes GlucoseMeterSimulator::sjmEpgFrame(uint8_t glucoseTenths) {
  kit::Bytes f{0x02, 0x0F, 0x03, 0x08, 0x0A, 0x00, 0x00, 0x06, 0x01, 0x00, glucoseTenths, 0x00};
  // For 54 tenths (0x36) the XOR is 0x3D.
  f[11] = xorOf(f, 11);
  return f;
}

kit::Bytes GlucoseMeterSimulator::sjmEpgReading(uint8_t glucoseTenths, size_t length, uint32_t freeBytes) {
  FreeBytes free(freeBytes);
  kit::Bytes f(std::max<size_t>(length, 11));
  for (auto& b : f) b = free.next();
  // Keeps the low nibble of byte 0 from being F: 0x3F becomes 0x3E.
  if ((f[0] & 0x0F) == 0x0F) f[0] ^= 0x01;
  f[7] = 0x06;
  f[8] = 0x01;
  f[10] = glucoseTenths;
  if (f.size() == 11) {
    // Byte 9 is zeroed to take it out of the XOR, then set to the difference. If the other bytes
    // give 5A and the value is 36, byte 9 becomes 6C, and 5A ^ 6C is 36 again.
    f[9] = 0;
    f[9] = xorOf(f, 10) ^ glucoseTenths;
  } else {
    // Comes last because it covers the value and all the free bytes.
    f.back() = xorOf(f, f.size() - 1);
  }
  return f;
}

bool GlucoseMeterSimulator::sendSJMEPGReading(uint8_t glucoseTenths, size_t chunk) {
  // The count moves on even when sending fails. Lengths run from 12 (n = 0) to 40 (n = 28) and
  // start again at 12 (n = 29).
  const uint32_t n = sent_++;
  return send(sjmEpgReading(glucoseTenths, 12 + n % 29, n), chunk);
}

kit::Bytes GlucoseMeterSimulator::sppleFrame(uint8_t valueByte) {
  kit::Bytes f{'S', 'N', 0x09, 0x01, 0x02, 0x04, valueByte, 0x0F, 0x03, 0x08, 0x0A, 0x00, 0x00};
  // Sums bytes 3 to 11 and keeps the low byte: the fixed ones make 43, so a value byte of 54 gives
  // 97.
  f.push_back(static_cast<uint8_t>(std::accumulate(f.begin() + 3, f.begin() + 12, 0u)));
  return f;
}

kit::Bytes GlucoseMeterSimulator::finltopCheckFrame(uint8_t b2, uint8_t b3, uint8_t b5, uint8_t b6) {
  return {0x5F, 0x06, b2, b3, 0x02, b5, b6, 0x00};
}

kit::Bytes GlucoseMeterSimulator::finltopReplyTo(const kit::Bytes& check) {
  // Reads up to check[6], so the check frame needs at least 7 bytes. For the check 12 34 56 78 the
  // last byte is BC.
  kit::Bytes r{0x4F, 0x06, check[2], check[3], 0x03, check[5], check[6], 0xFE, 0x00};
  r[8] = xorOf(r, 8);
  return r;
}

kit::Bytes GlucoseMeterSimulator::finltopResultFrame(uint16_t glucoseTenths, uint32_t freeBytes) {
  // Bytes 4-8 and 11-17 are not read; a real meter sends something there.
  kit::Bytes f(18, 0x12);
  // Seed 0 keeps the constant filler. The fixed bytes and the value are written afterwards, over
  // whatever was drawn.
  if (freeBytes) {
    FreeBytes free(freeBytes);
    for (auto& b : f) b = free.next();
  }
  f[0] = 0x51;
  f[1] = 0x06;
  f[2] = 0x0A;
  f[3] = 0x00;
  // High byte first: 58 tenths is 00 3A.
  f[9] = static_cast<uint8_t>(glucoseTenths >> 8);
  f[10] = static_cast<uint8_t>(glucoseTenths & 0xFF);
  return f;
}

const kit::Bytes& GlucoseMeterSimulator::finltopStartCommand() {
  static const kit::Bytes command{0x4F, 0xFF, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xB2};
  return command;
}

void GlucoseMeterSimulator::onWrite(kit::SimulatedPeripheral& p, kit::BLEUUID characteristic, const kit::Bytes& value) {
  if (family_ != Family::finltop || characteristic != kFF61) return;
  if (value == finltopStartCommand()) {
    started_ = true;
    // Stored before it is sent, so that a reply written while notify is still running finds it. A
    // new start command replaces an unanswered check.
    pendingCheck_ = finltopCheckFrame(0x12, 0x34, 0x56, 0x78);
    p.notify(kFF61, pendingCheck_);
    return;
  }
  // A wrong reply is ignored and leaves the check open for another try.
  if (!pendingCheck_.empty() && value == finltopReplyTo(pendingCheck_)) {
    checkAnswered_ = true;
    // Once cleared, the same reply brings no second result until the next start command.
    pendingCheck_.clear();
    // The meter's notifications carry at most 10 bytes.
    for (const auto& piece : chunkFrame(finltopResultFrame(readingTenths_, ++sent_), 10)) p.notify(kFF61, piece);
  }
}

}  // namespace simulators
