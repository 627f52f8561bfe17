// links: instruments
// Body-composition scale result frames.
#include <cstdint>

#include "instruments/KSBodyStatusCheckAccessory.h"

// Decodes the whole input, even when empty, as one frame, then renders the result as JSON to
// exercise both steps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kit::Value result = KSBodyStatusCheckAccessory::decodeResultFrame(kit::Bytes(data, data + size));
  (void)kit::jsonText(result);
  return 0;
}
