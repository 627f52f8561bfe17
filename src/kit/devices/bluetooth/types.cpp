/*
 * Converts 16-bit UUIDs between number and hex text; parsing takes either case, printing gives
 * upper case.
 */
#include "kit/devices/bluetooth/types.h"

#include <cstdio>

namespace kit {

std::optional<BLEUUID> BLEUUID::fromString(std::string_view text) {
  // The prefix counts only in a six-character text: "0xFFF0" becomes "FFF0", while "0xFF" keeps
  // its "x" and is rejected below.
  if (text.size() == 6 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() != 4) return std::nullopt;
  uint16_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return BLEUUID(value);
}

std::string BLEUUID::string() const {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value_));
  return text;
}

}  // namespace kit
