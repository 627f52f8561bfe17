// links: instruments
// Pulse oximeters: a stream of notifications.
#include <cstdint>
#include <memory>

#include "fuzz_input.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "kit/runtime/run_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  auto accessory = std::make_shared<KSBloodOxygenCheckAccessory>();
  while (!in.empty()) accessory->updateBloodGlucoseValueForCharacteristic(in.chunk());
  kit::RunLoop::main().runUntilIdle();
  return 0;
}
