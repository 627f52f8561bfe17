/*
 * Simulates two families of Bluetooth thermometer whose latest frame is kept as a readable value.
 * The family chosen at construction decides the default name, the characteristics offered and the
 * layout that setReading uses. Setting a reading only replaces what reads return; notifying a
 * frame is a separate call that leaves the read value alone.
 */
#include "simulators/thermometer_simulator.h"

namespace simulators {

namespace {
constexpr kit::BLEUUID kFFF6{0xFFF6}, kFFF7{0xFFF7};
}  // namespace

ThermometerSimulator::ThermometerSimulator(const std::shared_ptr<kit::SimulatedBLEBackend>& backend, Family family,
                                           std::string name, std::string identifier)
    : family_(family) {
  if (name.empty()) name = family == Family::tv221u ? "Tv221u-4C53BFD2" : "iBT-11 UART";
  peripheral_ = backend->addPeripheral(std::move(identifier), std::move(name));
  peripheral_->setAdvertisedServices({kit::BLEUUID(0xFFF0)});
  using P = kit::BLECharacteristicProperty;
  if (family == Family::tv221u)
    peripheral_->addService(kit::BLEUUID(0xFFF0), {{kFFF6, P::kBLEPropertyNotify}, {kFFF7, P::kBLEPropertyRead}});
  else peripheral_->addService(kit::BLEUUID(0xFFF0), {{kFFF7, P::kBLEPropertyRead}});
  // Gives reads a well-formed frame of zeros before the first real reading is set.
  setReading(0, 0, 0);
}

kit::Bytes ThermometerSimulator::iBTFrame(uint8_t mode, uint8_t integer, uint8_t hundredths) {
  // The check is a sum cut to one byte: mode 1, 36 and 50 give 1 + 36 + 50 + 58 = 145, or 0x91.
  return {0xFA, 0x00, 0x00, 0x00, mode, integer, hundredths, static_cast<uint8_t>(mode + integer + hundredths + 0x3A)};
}

kit::Bytes ThermometerSimulator::tvFrame(uint8_t mode, uint8_t integer, uint8_t hundredths, size_t length) {
  kit::Bytes f(length, 0x00);
  f[0] = 0xAA;
  const size_t at = length == 12 ? 7 : 8;
  // Lengths of 10 or less have no room for the reading and stay zero after the first byte. The
  // length must be at least 1.
  if (at + 2 < length) {
    f[at] = mode;
    f[at + 1] = integer;
    f[at + 2] = hundredths;
  }
  return f;
}

void ThermometerSimulator::setFrame(const kit::Bytes& frame) { peripheral_->setReadValue(kFFF7, frame); }

void ThermometerSimulator::setReading(uint8_t mode, uint8_t integer, uint8_t hundredths) {
  setFrame(family_ == Family::tv221u ? tvFrame(mode, integer, hundredths) : iBTFrame(mode, integer, hundredths));
}

bool ThermometerSimulator::notifyFrame(const kit::Bytes& frame) { return peripheral_->notify(kFFF6, frame); }

}  // namespace simulators
