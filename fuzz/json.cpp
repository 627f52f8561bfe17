// links: kit_foundation
// The JSON reader against the library's own builder: any text reads to the
// same value with its members in the same order (a key given twice in its
// first place with its last value), or is refused by both; past the reader's
// nesting bound, or holding a NUL byte, the reader alone refuses it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/foundation/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr int kDepth = 8;  // a small bound, so inputs reach past it
  kit::JsonFault fault;
  const kit::Value read = kit::readJson(text, &fault, kDepth);
  const kit::Value expected = kit::Value::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool nul = text.find('\0') != std::string_view::npos;
  if (nul) {
    if (!read.is_discarded()) std::abort();
    return 0;
  }
  if (read.is_discarded()) {
    if (!fault.tooDeep && !expected.is_discarded()) std::abort();
    return 0;
  }
  if (expected.is_discarded() || read != expected || kit::jsonText(read) != kit::jsonText(expected)) std::abort();
  return 0;
}
