// links: instruments
// Thermometer frames of every family, from any characteristic.
#include <cstdint>

#include "fuzz_input.h"
#include "instruments/KSTemperatureCheckAccessory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const KSInstrumentVariant kVariants[] = {KSInstrumentVariant::thermometerIBT11,
                                                  KSInstrumentVariant::thermometerTv221u, KSInstrumentVariant::only};
  const KSInstrumentVariant variant = kVariants[in.byte() % 3];
  const kit::BLEUUID characteristic(static_cast<uint16_t>(0xFFF0 + in.byte() % 16));
  (void)KSTemperatureCheckAccessory::decodeFrame(in.rest(), variant, characteristic);
  return 0;
}
