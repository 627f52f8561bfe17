// links: instruments
// Card ECG recorders: a stream of notifications from either recorder.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "instruments/KSECGCheckAccessory.h"
#include "kit/runtime/run_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const char* const kNames[] = {"SJM.EPG", "finltop", "BLEBRDG", "other"};
  const std::string name = kNames[in.byte() % 4];
  auto accessory = std::make_shared<KSECGCheckAccessory>();
  accessory->setDidECGWaveCallback([](int) {});
  accessory->setDidStoppedMeasureCallback([] {});
  while (!in.empty()) accessory->updateECGWaveValueForCharacteristic(in.chunk(), name);
  (void)accessory->totalECGData();
  kit::RunLoop::main().runUntilIdle();
  return 0;
}
