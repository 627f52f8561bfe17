#pragma once
// CRC-8/MAXIM (also called CRC-8/DALLAS: polynomial 0x31 reflected, initial
// value 0, no final XOR), bit by bit and through the 256-entry table.
#include <cstddef>
#include <cstdint>

// Length 0 gives 0.
uint8_t crc8MaximBitwise(const uint8_t* data, size_t length);
// A length below 1 gives 0.
uint8_t crc8MaximTable(const uint8_t* data, long length);
