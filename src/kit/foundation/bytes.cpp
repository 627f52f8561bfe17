/*
 * Turns bytes into hexadecimal or Base64 text and back. The encoders look up groups of four or six
 * bits in the digit tables; the decoders turn each character back into its value, and a -1 from
 * hexDigit or b64Digit ends the decoding with no result.
 */
#include "kit/foundation/bytes.h"

namespace kit {

namespace {
constexpr char kHex[] = "0123456789abcdef";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int b64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string hexText(const uint8_t* data, size_t size) {
  std::string out;
  out.resize(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0xF];
  }
  return out;
}

std::optional<Bytes> bytesOfHex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return out;
}

std::string base64Text(const uint8_t* data, size_t size) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for sizes 0 and 1.
  for (; i + 2 < size; i += 3) {
    uint32_t n = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    out += kB64[n >> 18];
    out += kB64[(n >> 12) & 63];
    out += kB64[(n >> 6) & 63];
    out += kB64[n & 63];
  }
  if (size - i == 1) {
    // The missing low bytes count as zero: the single byte 0x4D gives digits 19 and 16, so "TQ==".
    uint32_t n = uint32_t(data[i]) << 16;
    out += kB64[n >> 18];
    out += kB64[(n >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    uint32_t n = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
    out += kB64[n >> 18];
    out += kB64[(n >> 12) & 63];
    out += kB64[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<Bytes> bytesOfBase64(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t digits = 0, padding = 0;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int d = b64Digit(c);
    if (d < 0 || padding) return std::nullopt;  // nothing may follow padding
    ++digits;
    // acc holds the bits not yet written out, fewer than eight between characters. For "TQ" it
    // reaches 19 * 64 + 16 = 1232 with 12 bits; shifting out 4 yields 77, which is 0x4D.
    acc = (acc << 6) | uint32_t(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // A lone last digit carries six bits, too few for a byte.
  if (digits % 4 == 1 || padding > 2) return std::nullopt;
  // Padding may be left out, but if present it must complete a group of four: "TQ" and "TQ=="
  // pass, "TQ=" does not.
  if (padding && (digits + padding) % 4) return std::nullopt;
  return out;
}

}  // namespace kit
