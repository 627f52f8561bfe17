#include "instruments/CRC8.h"

#include <array>

namespace {
// The eight shifts of one byte already XORed into the CRC.
constexpr uint8_t shiftByte(uint8_t crc) {
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : crc >> 1;
  return crc;
}

// Entry i is the bitwise CRC of the single byte i.
constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = shiftByte(static_cast<uint8_t>(i));
  return table;
}
constexpr std::array<uint8_t, 256> kTable = makeTable();
static_assert(kTable[1] == 0x5E && kTable[2] == 0xBC && kTable[3] == 0xE2 && kTable[7] == 0x83);
}  // namespace

uint8_t crc8MaximBitwise(const uint8_t* data, size_t length) {
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) crc = shiftByte(crc ^ data[i]);
  return crc;
}

uint8_t crc8MaximTable(const uint8_t* data, long length) {
  uint8_t crc = 0;
  for (long i = 0; i < length; ++i) crc = kTable[crc ^ data[i]];
  return crc;
}
