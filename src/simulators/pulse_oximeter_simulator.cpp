/*
 * Plays the part of a Bluetooth oximeter on a simulated backend. The constructor registers the
 * service and a write handler, and that handler drives the state: a handshake is counted and
 * perhaps answered, while the ready command turns streaming on. Only then does sendMeasurement
 * pass frames on, whereas send bypasses this check. The static builders all go through frame, so
 * header, count and checksum are made in one place.
 */
#include "simulators/pulse_oximeter_simulator.h"

#include <algorithm>

namespace simulators {

namespace {
constexpr kit::BLEUUID kFFB1{0xFFB1}, kFFB2{0xFFB2}, kFFB5{0xFFB5};
}  // namespace

PulseOximeterSimulator::PulseOximeterSimulator(const std::shared_ptr<kit::SimulatedBLEBackend>& backend,
                                               std::string name, std::string identifier)
    : peripheral_(backend->addPeripheral(std::move(identifier), std::move(name))) {
  using P = kit::BLECharacteristicProperty;
  peripheral_->addService(kit::BLEUUID(0xFFB0), {{kFFB1, P::kBLEPropertyNotify},
                                                 {kFFB2, P::kBLEPropertyNotify | P::kBLEPropertyWriteWithoutResponse},
                                                 {kFFB5, P::kBLEPropertyRead}});
  peripheral_->setReadValue(kFFB5, frame({0x07, 0x05, 0x01, 0x00, 0x00, 0x00}));  // device information
  peripheral_->setWriteHandler(
      [this](kit::SimulatedPeripheral& p, kit::BLEUUID c, const kit::Bytes& v, kit::BLEWriteType) {
        if (c != kFFB2) return;
        // The whole command must match byte for byte; other writes change nothing.
        if (v == handshakeCommand()) {
          ++handshakes_;
          if (answersHandshake_) p.notify(kFFB1, handshakeAnswer());
        } else if (v == readyCommand()) {
          // The flag is set before the handler runs, so the handler can already send measurements.
          streaming_ = true;
          if (streamingStarted_) streamingStarted_();
        }
      });
}

uint8_t PulseOximeterSimulator::crc8Maxim(const uint8_t* bytes, size_t length) {
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    // Works from the lowest bit up, which is why the polynomial appears as 0x8C, the bit-reversed
    // form of 0x31.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1;
  }
  return crc;
}

kit::Bytes PulseOximeterSimulator::frame(std::initializer_list<uint8_t> payload) {
  // Sized once: GCC 12 takes the growth of a four-byte vector for a copy
  // past its end (-Warray-bounds at -O2 and above).
  kit::Bytes f(4 + payload.size() + 1);
  f[0] = 0xAA;
  f[1] = 0x55;
  f[2] = 0x0F;
  // The count includes the CRC: a payload of 6 bytes gives 7 here and a frame of 11 bytes.
  f[3] = static_cast<uint8_t>(payload.size() + 1);
  std::copy(payload.begin(), payload.end(), f.begin() + 4);
  // Computed last, over all bytes before it, header included.
  f.back() = crc8Maxim(f.data(), f.size() - 1);
  return f;
}

kit::Bytes PulseOximeterSimulator::measurementFrame(uint8_t saturation, uint16_t pulseRate, uint8_t third) {
  // The pulse rate goes low byte first: 300 is 0x012C and is sent as 2C 01.
  return frame({0x01, saturation, static_cast<uint8_t>(pulseRate & 0xFF), static_cast<uint8_t>(pulseRate >> 8), third,
                0x00, 0x00});
}

kit::Bytes PulseOximeterSimulator::waveFrame(uint8_t level) {
  return frame({0x02, level, static_cast<uint8_t>(level + 4), static_cast<uint8_t>(level + 8),
                static_cast<uint8_t>(level + 4), level, 0x00});
}

kit::Bytes PulseOximeterSimulator::handshakeAnswer() { return frame({0x03, 0x01, 0x02, 0x03, 0x04, 0x05}); }

const kit::Bytes& PulseOximeterSimulator::handshakeCommand() {
  static const kit::Bytes command{0xAA, 0x55, 0x0F, 0x02, 0x83, 0x77};
  return command;
}

const kit::Bytes& PulseOximeterSimulator::readyCommand() {
  static const kit::Bytes command{0xAA, 0x55, 0x0F, 0x03, 0x84, 0x01, 0xE0};
  return command;
}

bool PulseOximeterSimulator::send(const kit::Bytes& bytes) { return peripheral_->notify(kFFB1, bytes); }

bool PulseOximeterSimulator::sendMeasurement(uint8_t saturation, uint16_t pulseRate, uint8_t third) {
  if (!streaming_) return false;
  // If the wave frame is not delivered, the measurement is not attempted.
  return send(waveFrame(40)) && send(measurementFrame(saturation, pulseRate, third));
}

}  // namespace simulators
