#pragma once
// Values shared by the Bluetooth LE central, its backends and the simulated
// peripherals: 16-bit UUIDs, value bytes, radio states, property bits.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/bytes.h"

namespace kit {

// A 16-bit assigned-number UUID ("FFF0"), the only form the instruments use.
class BLEUUID {
 public:
  constexpr BLEUUID() = default;
  constexpr explicit BLEUUID(uint16_t value) : value_(value) {}
  // Four hex digits, optionally with "0x"; nothing for any other text.
  static std::optional<BLEUUID> fromString(std::string_view text);
  constexpr uint16_t value() const { return value_; }
  std::string string() const;  // upper-case hex, four digits
  friend constexpr auto operator<=>(BLEUUID, BLEUUID) = default;

 private:
  uint16_t value_ = 0;
};

// The central's radio state.
enum class BLEManagerState : int {
  unknown = 0,
  resetting = 1,
  unsupported = 2,
  unauthorized = 3,
  poweredOff = 4,
  poweredOn = 5,
};

// Characteristic property bits.
enum BLECharacteristicProperty : uint32_t {
  kBLEPropertyBroadcast = 0x01,
  kBLEPropertyRead = 0x02,
  kBLEPropertyWriteWithoutResponse = 0x04,
  kBLEPropertyWrite = 0x08,
  kBLEPropertyNotify = 0x10,
  kBLEPropertyIndicate = 0x20,
};

enum class BLEWriteType : int { withResponse = 0, withoutResponse = 1 };

// Key of the advertised local name in advertisement data.
inline constexpr const char* kBLEAdvertisementLocalNameKey = "kCBAdvDataLocalName";
// Key of the advertised service UUIDs (array of UUID texts).
inline constexpr const char* kBLEAdvertisementServiceUUIDsKey = "kCBAdvDataServiceUUIDs";

// Error domain of failures the backends report themselves.
inline constexpr const char* kBLEErrorDomain = "kit.bluetooth";

}  // namespace kit
