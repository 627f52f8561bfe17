#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "kit/foundation/value.h"

namespace kit {

// An error value: domain, code and the texts shown to the user.
struct Error {
  std::string domain;
  long code = 0;
  std::string localizedDescription;
  std::string failureReason;
  // What the user may do about it; empty when nothing is suggested.
  std::string localizedRecoverySuggestion;
  Value userInfo = Value::object();

  static Error make(std::string domain, long code, std::string description = {}, std::string reason = {}) {
    Error e;
    e.domain = std::move(domain);
    e.code = code;
    e.localizedDescription = std::move(description);
    e.failureReason = std::move(reason);
    return e;
  }
  bool is(std::string_view d, long c) const { return domain == d && code == c; }
  friend bool operator==(const Error&, const Error&) = default;
};

using OptError = std::optional<Error>;

// The platform's Cocoa error domain, used for unreadable replies (code 3840).
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

inline std::ostream& operator<<(std::ostream& os, const Error& e) {
  return os << e.domain << ' ' << e.code << ": " << e.localizedDescription;
}

}  // namespace kit
