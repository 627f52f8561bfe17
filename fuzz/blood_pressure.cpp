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
  const auto dialect = KSBloodPressureCheckAccessory::dialectOfName(name);
  KSBloodPressureFrameDecoder decoder;
  if (in.byte() % 2) decoder.expectAcknowledgement();
  auto accessory = std::make_shared<KSBloodPressureCheckAccessory>();
  while (!in.empty()) {
    const kit::Bytes value = in.chunk();
    (void)decoder.decode(value, dialect, true);
    accessory->decodeForYiShunWithCharacteristic(value);
    // The frame buffers never hold more than a frame's worth; a BPM result
    // whose check holds with the next front begun in its last bytes (at most
    // six of its seven) waits for the bytes that tell.
    if (decoder.frameBuffer().size() > KSBloodPressureFrameDecoder::kSPPLEResultLength) __builtin_trap();
    if (decoder.acknowledgementBuffer() &&
        decoder.acknowledgementBuffer()->size() > KSBloodPressureFrameDecoder::kBPMResultLength + 5)
      __builtin_trap();
  }
  kit::RunLoop::main().runUntilIdle();
  return 0;
}
