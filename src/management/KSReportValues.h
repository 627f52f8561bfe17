#pragma once
// Reading the service's report values: every value shown is taken in its
// text form, so a report shows exactly what the server wrote.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"

namespace KSReportValues {

using CompletionHandler = std::function<void(const kit::OptError& error)>;

// The text form of `dict[key]`: a text as is, a number its decimal text, a
// null the empty text; nothing when the key (or the dictionary) is missing.
inline std::optional<std::string> textFor(const kit::Value& dict, std::string_view key) {
  const kit::Value* v = kit::find(dict, key);
  if (!v) return std::nullopt;
  return kit::stringValue(*v);
}

// The elements of `dict[key]` when it is an array; none otherwise.
inline const kit::Value& arrayFor(const kit::Value& dict, std::string_view key) {
  static const kit::Value empty = kit::Value::array();
  const kit::Value* v = kit::find(dict, key);
  return v && v->is_array() ? *v : empty;
}

// An array of lines: nothing when the key is missing, no lines when it is
// not an array, each element in its text form.
inline std::optional<std::vector<std::string>> linesFor(const kit::Value& dict, std::string_view key) {
  if (!kit::find(dict, key)) return std::nullopt;
  std::vector<std::string> lines;
  for (const kit::Value& e : arrayFor(dict, key)) lines.push_back(kit::stringValue(e));
  return lines;
}

// The report object of a reply: its "dataJson", or an empty object when
// that is no dictionary.
inline kit::Value dataJsonOf(const kit::Value& reply) {
  const kit::Value* data = kit::find(reply, "dataJson");
  return data && data->is_object() ? *data : kit::Value::object();
}

inline std::string joined(const std::optional<std::vector<std::string>>& lines, const std::string& separator) {
  std::string out;
  if (!lines) return out;
  for (size_t i = 0; i < lines->size(); ++i) {
    if (i) out += separator;
    out += (*lines)[i];
  }
  return out;
}

// Posts API 17 for the member's newest report of `assessType`; on success
// `read` gets the report object, then the completion runs (on the main
// queue) with the error or nothing.
void fetchNewestReport(const std::string& assessType, std::function<void(const kit::Value& report)> read,
                       CompletionHandler completion);

}  // namespace KSReportValues
