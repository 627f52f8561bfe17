// links: instruments
// Glucose meters: a stream of notifications from each family's meter, and
// the frame tests and value reading on their own.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "instruments/KSBloodGlucoseCheckAccessory.h"
#include "kit/runtime/run_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const char* const kNames[] = {"SJM.EPG", "finltop", "SPPLE", "other"};
  const std::string name = kNames[in.byte() % 4];
  auto accessory = std::make_shared<KSBloodGlucoseCheckAccessory>();
  // Readings come from a peripheral, as they do from the central.
  const auto peripheral = std::make_shared<kit::BLEPeripheral>(std::weak_ptr<kit::BLECentral>(), "meter");
  while (!in.empty()) {
    const kit::Bytes value = in.chunk();
    if (KSBloodGlucoseCheckAccessory::checkoutByteDataValidity(value, name))
      (void)KSBloodGlucoseCheckAccessory::handleReceivedDataBytes(value.data(), value.size(), name);
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, value, name);
  }
  kit::RunLoop::main().runUntilIdle();
  return 0;
}
