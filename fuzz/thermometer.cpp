// links: instruments
// Thermometer frames of every family, from any characteristic.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "instruments/KSTemperatureCheckAccessory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const char* const kVariants[] = {KSInstrumentFamilies::kThermometerIBT11,
                                          KSInstrumentFamilies::kThermometerTv221u, ""};
  const std::string variant = kVariants[in.byte() % 3];
  const kit::BLEUUID characteristic(static_cast<uint16_t>(0xFFF0 + in.byte() % 16));
  (void)KSTemperatureCheckAccessory::decodeFrame(in.rest(), variant, characteristic);
  return 0;
}
