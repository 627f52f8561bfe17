/*
 * Plays a blood pressure monitor of one of two families on a simulated peripheral. A write that
 * matches the family's start command is answered according to the chosen start answer, followed by
 * the stored measurement notifications. The static builders produce the single frames, and send
 * passes them out on the notify characteristic.
 */
#include "simulators/bp_simulator.h"

#include <algorithm>

namespace simulators {

BloodPressureMonitorSimulator::BloodPressureMonitorSimulator(kit::SimulatedBLEBackend& backend, Family family,
                                                             std::string identifier, bool service18F0)
    : family_(family) {
  const std::string name = family == Family::spple ? "SZLSD SPPLE Module" : "BPM-" + identifier;
  peripheral_ = backend.addPeripheral(identifier, name);
  const kit::BLEUUID service(service18F0 ? 0x18F0 : 0xFFF0);
  notify_ = kit::BLEUUID(service18F0 ? 0x2AF0 : 0xFFF2);
  const kit::BLEUUID write(service18F0 ? 0x2AF1 : 0xFFF1);
  peripheral_->addService(service, {{notify_, kit::kBLEPropertyNotify},
                                    {write, kit::kBLEPropertyWrite | kit::kBLEPropertyWriteWithoutResponse}});
  peripheral_->setWriteHandler(
      [this](kit::SimulatedPeripheral&, kit::BLEUUID, const kit::Bytes& value, kit::BLEWriteType) { onWrite(value); });
}

// The handler holds a bare pointer to this object, and the shared peripheral may outlive it, so
// the handler is removed first.
BloodPressureMonitorSimulator::~BloodPressureMonitorSimulator() { peripheral_->setWriteHandler(nullptr); }

bool BloodPressureMonitorSimulator::send(const std::vector<kit::Bytes>& notifications) {
  bool all = true;
  // The notify call stands before the && so that a failure does not keep later frames from being
  // sent. An empty list gives true.
  for (const auto& n : notifications) all = peripheral_->notify(notify_, n) && all;
  return all;
}

std::vector<kit::SimulatedPeripheral::Write> BloodPressureMonitorSimulator::startCommands() const {
  return peripheral_->writes();
}

void BloodPressureMonitorSimulator::onWrite(const kit::Bytes& value) {
  const kit::Bytes expected = family_ == Family::spple ? kit::Bytes{0xFE, 0x81, 0x00, 0x00, 0x00, 0x01}
                                                       : kit::Bytes{0x02, 0x40, 0xDC, 0x01, 0xA1, 0x3C};
  // The whole command must match. In the second one the last byte is the XOR of the four before
  // it: 40, DC, 01 and A1 give 3C.
  if (value != expected) return;  // the monitor ignores what it does not know
  switch (startAnswer_) {
    case StartAnswer::silent: return;
    // Falls through on purpose, so the running frame is followed by the acknowledgement and then
    // the measurement; silent returns before all of them.
    case StartAnswer::runningFirst: send({sppleRunning()}); [[fallthrough]];
    case StartAnswer::acknowledge:
      send({family_ == Family::spple ? sppleAcknowledgement() : bpmAcknowledgement()});
      break;
  }
  send(measurement_);
}

kit::Bytes BloodPressureMonitorSimulator::sppleAcknowledgement() { return {0xFE, 0x81, 0x00, 0x00, 0x00, 0x01, 0xFF}; }

kit::Bytes BloodPressureMonitorSimulator::sppleRunning(uint8_t pressure) {
  return {0xFE, 0x84, 0x00, pressure, 0x00, 0x04};
}

kit::Bytes BloodPressureMonitorSimulator::sppleStopped() {
  return {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

kit::Bytes BloodPressureMonitorSimulator::sppleResult(uint8_t systolic, uint8_t diastolic, uint8_t pulse, int year,
                                                      int month, int day, int hour, int minute) {
  kit::Bytes f(24, 0x00);
  f[0] = 0xFF;
  f[1] = 0x02;
  f[9] = 0x01;
  f[10] = systolic;
  f[11] = diastolic;
  f[12] = pulse;
  f[13] = static_cast<uint8_t>(year - 2000);
  // The month is split over two bytes: for 5 November at 14 hours, the low bits 3 with day 5 give
  // 0xC5, and the high bits 2 with hour 14 give 0x8E.
  f[14] = static_cast<uint8_t>(((month & 0x03) << 6) | (day & 0x3F));
  f[15] = static_cast<uint8_t>((((month >> 2) & 0x03) << 6) | (hour & 0x3F));
  f[16] = static_cast<uint8_t>(minute & 0x3F);
  // Adds bytes 9 to 20 and stores the sum low byte first, so a sum of 664, or 0x0298, becomes
  // 0x98, 0x02.
  unsigned sum = 0;
  for (int i = 9; i <= 20; ++i) sum += f[i];
  f[21] = static_cast<uint8_t>(sum & 0xFF);
  f[22] = static_cast<uint8_t>(sum >> 8);
  f[23] = 0xFE;
  return f;
}

kit::Bytes BloodPressureMonitorSimulator::sppleError(uint8_t code) { return {0xFE, 0x83, code, 0x00, 0x00, 0x03}; }

kit::Bytes BloodPressureMonitorSimulator::sppleLowBattery() { return {0xFE, 0x85, 0x01, 0x00, 0x00, 0x05}; }

kit::Bytes BloodPressureMonitorSimulator::bpmAcknowledgement() { return kit::bytesOf("bt start"); }

namespace {
kit::Bytes bpmFrame(uint8_t s1, uint8_t s2, uint8_t d1, uint8_t d2, uint8_t p1, uint8_t p2) {
  kit::Bytes f{0xFF, 0xFF, 0x02, 0x40, 0xDD, 0x0C, 0x1C, s1, s2, d1, d2, 0x00, 0x00, p1, p2, 0x00, 0x00, 0x00, 0x00};
  uint8_t x = 0;
  // The check byte covers bytes 3 to 17; the first three bytes are left out, and the XOR goes into
  // the last.
  for (int i = 3; i <= 17; ++i) x ^= f[i];
  f[18] = x;
  return f;
}
}  // namespace

kit::Bytes BloodPressureMonitorSimulator::bpmResult(uint16_t systolic, uint16_t diastolic, uint16_t pulse) {
  return bpmFrame(systolic >> 8, systolic & 0xFF, diastolic >> 8, diastolic & 0xFF, pulse >> 8, pulse & 0xFF);
}

// Uses the result layout with a valid check byte, so only the pressures of 0xFFFF tell it from a
// real reading.
kit::Bytes BloodPressureMonitorSimulator::bpmMeasuringError() { return bpmFrame(0xFF, 0xFF, 0xFF, 0xFF, 0, 0); }

}  // namespace simulators
