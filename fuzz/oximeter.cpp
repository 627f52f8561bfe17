// links: instruments
// Pulse oximeters: each frame through the decoder in every dialect, then a
// stream of notifications through the accessory.
#include <cstdint>
#include <iterator>
#include <memory>

#include "fuzz_input.h"
#include "instruments/KSBloodOxygenCheckAccessory.h"
#include "kit/runtime/run_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const KSBloodOxygenDialect kDialects[] = {KSBloodOxygenDialect::pod};
  const KSBloodOxygenDialect dialect = kDialects[in.byte() % std::size(kDialects)];
  auto accessory = std::make_shared<KSBloodOxygenCheckAccessory>();
  // Readings come from a peripheral, as they do from the central.
  const auto peripheral = std::make_shared<kit::BLEPeripheral>(std::weak_ptr<kit::BLECentral>(), "oximeter");
  KSBloodOxygenFrameDecoder decoder;
  while (!in.empty()) {
    const kit::Bytes value = in.chunk();
    (void)KSBloodOxygenCheckAccessory::decodePODFrame(value);
    (void)decoder.decode(value, dialect);
    accessory->updateBloodGlucoseValueForCharacteristic(peripheral, value);
  }
  kit::RunLoop::main().runUntilIdle();
  return 0;
}
