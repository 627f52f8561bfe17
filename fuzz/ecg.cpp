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
  size_t bytes = 0, framesRead = 0;
  while (!in.empty()) {
    const kit::Bytes chunk = in.chunk();
    const auto frames = decoder.decode(chunk, dialect);
    // A frame is at least 3 bytes of its own: the stream never gives more
    // frames than its bytes allow (a notification may complete frames
    // whose bytes came before it).
    bytes += chunk.size();
    framesRead += frames.size();
    if (framesRead > bytes / 3) __builtin_trap();
    for (const auto& out : frames)
      if (out.samples.size() > KSECGFrameDecoder::kSamplesPerFrame) __builtin_trap();
  }
  return 0;
}
