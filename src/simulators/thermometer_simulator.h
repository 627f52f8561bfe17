#pragma once
// Body thermometers of both families, byte for byte. Each offers FFF7 (read:
// the latest frame, polled by the phone) in service FFF0; the "Tv221u"
// thermometers also notify their frames on FFF6.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/devices/bluetooth/simulated_backend.h"

namespace simulators {

class ThermometerSimulator {
 public:
  enum class Family { iBT11Uart, tv221u };

  // The advertised name defaults to the family's usual one.
  ThermometerSimulator(const std::shared_ptr<kit::SimulatedBLEBackend>& backend, Family family, std::string name = {},
                       std::string identifier = "thermometer");

  const std::shared_ptr<kit::SimulatedPeripheral>& peripheral() const { return peripheral_; }

  // "iBT-11 UART": FA, three bytes, mode, integer part, hundredths, check.
  static kit::Bytes iBTFrame(uint8_t mode, uint8_t integer, uint8_t hundredths);
  // "Tv221u": 13 bytes (mode at byte 8) or 12 bytes (mode at byte 7).
  static kit::Bytes tvFrame(uint8_t mode, uint8_t integer, uint8_t hundredths, size_t length = 13);
  static constexpr uint8_t kHigh = 0xF0;  // integer part of "HI" (hundredths 00)
  static constexpr uint8_t kLow = 0xE0;   // integer part of "LO"

  // What the next reads of FFF7 give.
  void setFrame(const kit::Bytes& frame);
  void setReading(uint8_t mode, uint8_t integer, uint8_t hundredths);
  // "Tv221u": notifies a frame on FFF6.
  bool notifyFrame(const kit::Bytes& frame);

 private:
  std::shared_ptr<kit::SimulatedPeripheral> peripheral_;
  Family family_;
};

}  // namespace simulators
