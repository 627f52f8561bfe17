#pragma once
// JSON text nested as deep as a careless or hostile peer may send it.
#include <cstddef>
#include <string>

namespace kstest {

// `inner` inside `depth` lists, or inside dictionaries of the one member
// `key` when one is given.
inline std::string nestedJson(size_t depth, const std::string& key = "", const std::string& inner = "1") {
  const std::string open = key.empty() ? "[" : "{\"" + key + "\":";
  const char close = key.empty() ? ']' : '}';
  std::string text;
  text.reserve(depth * (open.size() + 1) + inner.size());
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  text.append(depth, close);
  return text;
}

}  // namespace kstest
