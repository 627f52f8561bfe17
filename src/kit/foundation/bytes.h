#pragma once
// Raw bytes and their texts: lowercase hexadecimal and Base64.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two lowercase digits per byte, no separators.
std::string hexText(const uint8_t* data, size_t size);
inline std::string hexText(const Bytes& bytes) { return hexText(bytes.data(), bytes.size()); }
// Reads pairs of hex digits (either case); nothing for an odd length or a
// character that is not a hex digit.
std::optional<Bytes> bytesOfHex(std::string_view hex);

// Standard alphabet with padding.
std::string base64Text(const uint8_t* data, size_t size);
inline std::string base64Text(const Bytes& bytes) { return base64Text(bytes.data(), bytes.size()); }
// Accepts the standard alphabet, with or without padding, ignoring line
// breaks and blanks; nothing for any other character or a bad length.
std::optional<Bytes> bytesOfBase64(std::string_view text);

}  // namespace kit
