// links: instruments
// Thermometer frames of every dialect, from any characteristic.
#include <cstdint>
#include <iterator>

#include "fuzz_input.h"
#include "instruments/KSTemperatureCheckAccessory.h"

// Spends the first byte on the dialect, the second on the characteristic and decodes the rest as
// one frame; missing bytes read as 0, so empty input still decodes an empty frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const KSThermometerDialect kDialects[] = {KSThermometerDialect::iBT11, KSThermometerDialect::tv221u};
  const KSThermometerDialect dialect = kDialects[in.byte() % std::size(kDialects)];
  // Stays within 0xFFF0 to 0xFFFF: a byte of 0x13 gives 0xFFF3.
  const kit::BLEUUID characteristic(static_cast<uint16_t>(0xFFF0 + in.byte() % 16));
  (void)KSTemperatureCheckAccessory::decodeFrame(in.rest(), dialect, characteristic);
  return 0;
}
