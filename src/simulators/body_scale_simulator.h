#pragma once
// The "Electronic Scales BH" body-composition scale, byte for byte: service
// FFF0 with FFF4 (notify: results) and FFF1 (write: the user command), and
// a read-only manufacturer name (2A29). A user command with a correct check
// byte is answered with one 16-byte result frame that echoes the profile.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/devices/bluetooth/simulated_backend.h"

namespace simulators {

class BodyScaleSimulator {
 public:
  struct Body {
    uint8_t deviceType = 0xCE;  // 0.1 kg
    uint16_t rawWeight = 652;
    uint16_t fat = 300;  // tenths
    uint8_t bone = 30;
    uint16_t muscle = 452;
    uint8_t visceralFat = 7;
    uint16_t water = 551;
    uint16_t calories = 1530;
  };

  BodyScaleSimulator(const std::shared_ptr<kit::SimulatedBLEBackend>& backend,
                     std::string name = "Electronic Scales BH", std::string identifier = "scale");

  const std::shared_ptr<kit::SimulatedPeripheral>& peripheral() const { return peripheral_; }
  void setBody(const Body& body) { body_ = body; }

  static kit::Bytes userCommand(uint8_t group, uint8_t gender, uint8_t sport, uint8_t stature, uint8_t age,
                                uint8_t measureType);
  // The result frame for a body and the profile bytes of a user command.
  static kit::Bytes resultFrame(const Body& body, const kit::Bytes& command);
  bool sendResult(const kit::Bytes& frame);
  int commandsAnswered() const { return answered_; }

 private:
  std::shared_ptr<kit::SimulatedPeripheral> peripheral_;
  Body body_;
  int answered_ = 0;
};

}  // namespace simulators
