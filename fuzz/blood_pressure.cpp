// links: instruments
// Blood-pressure monitors of both families: a stream of notifications from
// a monitor of either name (or another), after a start command or not.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "instruments/KSBloodPressureCheckAccessory.h"
#include "kit/runtime/run_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const char* const kNames[] = {"SZLSD SPPLE Module", "BPM-01", "SZLSD SPPLE", "BPM-"};
  const std::string name = kNames[in.byte() % 4];
  auto accessory = std::make_shared<KSBloodPressureCheckAccessory>();
  int readings = 0;
  accessory->setFinishedBlock([&](const kit::OptError&, const std::string&, const std::string&, const std::string&,
                                  const std::string&) { ++readings; });
  accessory->setDidStartOrStopMeasureBlock([](bool) {});
  while (!in.empty()) {
    const kit::Bytes value = in.chunk();
    accessory->updateBloodPressureValueForCharacteristic(value, name);
    accessory->decodeForYiShunWithCharacteristic(value);
    // The frame buffer never holds more than a frame's worth.
    if (accessory->bloodPressureMeasureResult().size() > 24) __builtin_trap();
  }
  kit::RunLoop::main().runUntilIdle();
  return 0;
}
