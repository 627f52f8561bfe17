// links: instruments
// Thermometer frames of every family, from any characteristic.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "instruments/KSTemperatureCheckAccessory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const char* const kNames[] = {"iBT-11 UART", "Tv221u-4C53BFD2", "Tv221u", "other"};
  const std::string name = kNames[in.byte() % 4];
  const kit::BLEUUID characteristic(static_cast<uint16_t>(0xFFF0 + in.byte() % 16));
  (void)KSTemperatureCheckAccessory::decodeFrame(in.rest(), name, characteristic);
  return 0;
}
