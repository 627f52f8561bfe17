// links: instruments
// Card ECG recorders: a stream of notifications in either dialect.
#include <cstdint>
#include <iterator>

#include "fuzz_input.h"
#include "instruments/KSECGCheckAccessory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  static const KSECGDialect kDialects[] = {KSECGDialect::sjmEpg, KSECGDialect::finltop};
  const KSECGDialect dialect = kDialects[in.byte() % std::size(kDialects)];
  KSECGFrameDecoder decoder;
  while (!in.empty()) {
    const auto out = decoder.decode(in.chunk(), dialect);
    if (out.samples.size() > KSECGFrameDecoder::kSamplesPerFrame) __builtin_trap();
  }
  return 0;
}
