// links: kit_foundation
// Property lists (XML and binary) from any bytes: read, and whatever reads
// is written back in both forms and reads again as the same value.
#include "kit/foundation/property_list.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kit::OptError error;
  kit::Value v = kit::readPropertyList(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (error.has_value() != v.is_null()) std::abort();  // an error exactly when nothing was read
  if (error) return 0;
  const std::string text = kit::jsonText(v);  // a NaN reads as null here, as it compares unequal
  for (auto format : {kit::PlistFormat::Xml, kit::PlistFormat::Binary}) {
    auto bytes = kit::propertyListBytes(v, format);
    if (!bytes) std::abort();  // what was read can be written
    if (kit::jsonText(kit::readPropertyList(*bytes)) != text) std::abort();
  }
  return 0;
}
