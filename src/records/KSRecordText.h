#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

// A reply value as a record keeps it: texts as they are, numbers as their
// shortest decimal text ("40", "2.5"); missing and null give nothing.
inline std::optional<std::string> KSRecordText(const kit::Value& dict, std::string_view key) {
  const kit::Value* v = kit::find(dict, key);
  if (!v || v->is_null()) return std::nullopt;
  return kit::stringValue(*v);
}

// A record text for the logs' dictionaries: nothing becomes null.
inline kit::Value KSRecordValue(const std::optional<std::string>& text) {
  return text ? kit::Value(*text) : kit::Value();
}
