/*
 * Holds the bitwise and the table-driven CRC-8 to the same results: a known check value, zero for
 * empty input, the first eight table entries and seeded random buffers.
 */
#include "instruments/CRC8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(CRC8Test, CheckValueAndEmptyInput) {
  const std::string digits = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(crc8MaximBitwise(bytes, digits.size()), 0xA1);
  EXPECT_EQ(crc8MaximTable(bytes, static_cast<long>(digits.size())), 0xA1);
  EXPECT_EQ(crc8MaximBitwise(bytes, 0), 0);
  EXPECT_EQ(crc8MaximTable(bytes, 0), 0);
  // The table version takes a signed length, so a negative one must count as empty.
  EXPECT_EQ(crc8MaximTable(bytes, -3), 0);
}

TEST(CRC8Test, TableBeginsAsTheStandardOne) {
  const uint8_t expected[] = {0x00, 0x5E, 0xBC, 0xE2, 0x61, 0x3F, 0xDD, 0x83};
  for (uint8_t i = 0; i < 8; ++i) {
    // From a zero start, a one-byte message yields table entry i itself.
    EXPECT_EQ(crc8MaximTable(&i, 1), expected[i]);
    EXPECT_EQ(crc8MaximBitwise(&i, 1), expected[i]);
  }
}

TEST(CRC8Test, TableAndBitwiseAgreeOnRandomBuffers) {
  std::mt19937 random(20150307);
  for (int round = 0; round < 500; ++round) {
    // Lengths run from 0 to 63, so empty buffers can occur too.
    std::vector<uint8_t> buffer(random() % 64);
    for (auto& b : buffer) b = static_cast<uint8_t>(random());
    ASSERT_EQ(crc8MaximBitwise(buffer.data(), buffer.size()),
              crc8MaximTable(buffer.data(), static_cast<long>(buffer.size())))
        << "round " << round;
  }
}

}  // namespace
