#include "kit/foundation/bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(BytesTest, HexRoundTripsLowercase) {
  kit::Bytes bytes{0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(kit::hexText(bytes), "000fa5ff");
  EXPECT_EQ(kit::bytesOfHex("000FA5ff"), bytes);
  EXPECT_EQ(kit::bytesOfHex(""), kit::Bytes{});
}

TEST(BytesTest, MalformedHexGivesNothing) {
  for (const char* bad : {"0", "abc", "zz", "0g", "a "}) EXPECT_FALSE(kit::bytesOfHex(bad)) << bad;
}

TEST(BytesTest, Base64KnownAnswers) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(kit::base64Text(kit::bytesOf(c.plain)), c.encoded);
    EXPECT_EQ(kit::bytesOfBase64(c.encoded), kit::bytesOf(c.plain));
  }
  EXPECT_EQ(kit::bytesOfBase64("Zm9v\nYmE"), kit::bytesOf("fooba"));  // line break, no padding
  kit::Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  EXPECT_EQ(kit::bytesOfBase64(kit::base64Text(all)), all);
}

TEST(BytesTest, MalformedBase64GivesNothing) {
  for (const char* bad : {"Z", "Zm9v!", "Zg==Zg==", "Zg===", "Zm9=v"}) EXPECT_FALSE(kit::bytesOfBase64(bad)) << bad;
}

}  // namespace
