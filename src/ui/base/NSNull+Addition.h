#pragma once
// What the null object answers when code reads it like a number, a text or a
// dictionary: 0, 0.0, the empty text, and the number 0 for any key. These
// are the null cases of kit's value readers, which every value answers.
#include <string>
#include <string_view>

#include "kit/foundation/value.h"

namespace NSNullAddition {

inline int64_t integerValue(const kit::Value& v) { return kit::integerValue(v); }
inline double doubleValue(const kit::Value& v) { return kit::doubleValue(v); }
inline std::string stringValue(const kit::Value& v) { return kit::stringValue(v); }
// A null parent answers the number 0 for every key, never nil.
inline kit::Value objectForKey(const kit::Value& v, std::string_view key) { return kit::objectForKey(v, key); }

}  // namespace NSNullAddition
