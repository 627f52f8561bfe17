/*
 * Adds a simulated scale to the backend and answers each valid command written to FFF1 with a
 * frame on FFF4. The frame joins the current body values with profile bytes taken from the
 * command, while sendResult sends a given frame without a command.
 */
#include "simulators/body_scale_simulator.h"

namespace simulators {

namespace {
constexpr kit::BLEUUID kFFF1{0xFFF1}, kFFF4{0xFFF4}, kManufacturer{0x2A29};

// Puts the high byte first: 652 is 0x028C and is stored as 0x02, 0x8C.
void put16(kit::Bytes& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v >> 8);
  f[at + 1] = static_cast<uint8_t>(v & 0xFF);
}
}  // namespace

BodyScaleSimulator::BodyScaleSimulator(const std::shared_ptr<kit::SimulatedBLEBackend>& backend, std::string name,
                                       std::string identifier)
    : peripheral_(backend->addPeripheral(std::move(identifier), std::move(name))) {
  peripheral_->setAdvertisedServices({kit::BLEUUID(0xFFF0)});
  using P = kit::BLECharacteristicProperty;
  peripheral_->addService(
      kit::BLEUUID(0xFFF0),
      {{kFFF4, P::kBLEPropertyNotify}, {kFFF1, P::kBLEPropertyWrite}, {kManufacturer, P::kBLEPropertyRead}});
  peripheral_->setReadValue(kManufacturer, {'B', 'H'});
  peripheral_->setWriteHandler(
      [this](kit::SimulatedPeripheral& p, kit::BLEUUID c, const kit::Bytes& v, kit::BLEWriteType) {
        if (c != kFFF1 || v.size() != 8 || v[0] != 0xFE) return;
        uint8_t check = 0;
        // The check byte is the XOR of bytes 1 to 6, as userCommand builds it: 01, 01, 00, AA, 1E,
        // 01 give B5. A mismatch gets no answer and is not counted.
        for (size_t i = 1; i < 7; ++i) check ^= v[i];
        if (check != v[7]) return;
        ++answered_;
        p.notify(kFFF4, resultFrame(body_, v));
      });
}

kit::Bytes BodyScaleSimulator::userCommand(uint8_t group, uint8_t gender, uint8_t sport, uint8_t stature, uint8_t age,
                                           uint8_t measureType) {
  kit::Bytes c{0xFE, group, gender, sport, stature, age, measureType, 0};
  for (size_t i = 1; i < 7; ++i) c[7] ^= c[i];
  return c;
}

// The command must have at least six bytes. Two profile values share a byte: sport 2 with group 1
// gives 0x21, and gender 1 with age 30 gives 0x9E.
kit::Bytes BodyScaleSimulator::resultFrame(const Body& body, const kit::Bytes& command) {
  kit::Bytes f(16, 0);
  f[0] = body.deviceType;
  f[1] = static_cast<uint8_t>((command[3] & 0x0F) << 4 | (command[1] & 0x0F));
  f[2] = static_cast<uint8_t>((command[2] & 0x01) << 7 | (command[5] & 0x7F));
  f[3] = command[4];
  put16(f, 4, body.rawWeight);
  put16(f, 6, body.fat);
  f[8] = body.bone;
  put16(f, 9, body.muscle);
  f[11] = body.visceralFat;
  put16(f, 12, body.water);
  put16(f, 14, body.calories);
  return f;
}

bool BodyScaleSimulator::sendResult(const kit::Bytes& frame) { return peripheral_->notify(kFFF4, frame); }

}  // namespace simulators
