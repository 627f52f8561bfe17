/*
 * Checks how colours are read from hex text and numbers, made lighter or darker and drawn at
 * random, and how images are made from a colour or picked by name. Components are compared to
 * within 1e-9, tight enough to tell single from double precision. The random test replaces the
 * number source with its own list, which the fixture takes out again afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "kit/graphics/canvas.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/UIImage+Addition.h"
#include "ui/color/NSString+Color.h"
#include "ui/color/UIColor+Addition.h"

namespace {

using kit::Color;
namespace C = UIColorAddition;

class ColorUtilitiesTest : public kstest::KitTest {
  void TearDown() override {
    // The source installed by the random test refers to that test's local variables, so it must
    // not outlive the test.
    C::setRandomSource(nullptr);
    KitTest::TearDown();
  }
};

void expectRGBA(const Color& c, double r, double g, double b, double a) {
  EXPECT_NEAR(c.red(), r, 1e-9);
  EXPECT_NEAR(c.green(), g, 1e-9);
  EXPECT_NEAR(c.blue(), b, 1e-9);
  EXPECT_NEAR(c.alpha(), a, 1e-9);
}

TEST_F(ColorUtilitiesTest, HexTextForms) {
  // The count of digits left after dropping the number signs, wherever they stand, picks the
  // layout: 3 is RGB, 4 ARGB, 6 RRGGBB and 8 AARRGGBB. Alpha comes first, and a single digit is
  // doubled, so #8F00 has alpha 0x88, which is 136, and is otherwise red.
  struct Case {
    const char* text;
    double r, g, b, a;
  } cases[] = {
      {"#FFF", 1, 1, 1, 1},
      {"F00", 1, 0, 0, 1},
      {"#8000FF00", 0, 1, 0, 128 / 255.0},
      {"#1980e5", 25 / 255.0, 128 / 255.0, 229 / 255.0, 1},
      {"#8F00", 1, 0, 0, 136 / 255.0},
      {"##e2#e2e4", 0xe2 / 255.0, 0xe2 / 255.0, 0xe4 / 255.0, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    expectRGBA(C::colorWithHexText(c.text), c.r, c.g, c.b, c.a);
    expectRGBA(NSStringColor::toColor(c.text), c.r, c.g, c.b, c.a);
  }
  // Reads one digit from position 2, the A, and doubles it to AA, or 170 of 255.
  EXPECT_DOUBLE_EQ(C::colorComponentFrom("F0A", 2, 1), 0xAA / 255.0);
  EXPECT_DOUBLE_EQ(C::colorComponentFrom("12G4", 2, 2), 0);  // no digit read
}

TEST_F(ColorUtilitiesTest, HexTextOfABadLengthIsAProgrammingError) {
  // Without the number signs these have 5, 0, 0, 2, 7 and 9 digits, none of them an accepted
  // length.
  for (const char* bad : {"#12345", "", "#", "12", "1234567", "#123456789"}) {
    SCOPED_TRACE(bad);
    try {
      C::colorWithHexText(bad);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      std::string what = e.what();
      // rfind with position 0 tests whether the message starts with this text.
      EXPECT_EQ(what.rfind("Invalid color value", 0), 0u);
      // The message quotes the input as it was given, number sign included, and is matched letter
      // for letter.
      EXPECT_NE(what.find("Color value " + std::string(bad) +
                          " is invalid.  It should be a hex value of the form "
                          "#RBG, #ARGB, #RRGGBB, or #AARRGGBB"),
                std::string::npos);
    }
  }
  EXPECT_THROW(NSStringColor::toColor("#12345"), std::invalid_argument);
}

TEST_F(ColorUtilitiesTest, RGBHexAndHexString) {
  // The top byte is ignored and alpha is 1. Green is worked out in float; the double quotient
  // would be about 3e-8 away, outside the tolerance.
  expectRGBA(C::colorWithRGBHex(0x00FF8000), 1, static_cast<float>(128) / 255.0f, 0, 1);
  expectRGBA(C::colorWithRGBHex(0xFF000000), 0, 0, 0, 1);
  auto red = C::colorWithHexString("FF0000");
  ASSERT_TRUE(red);
  expectRGBA(*red, 1, 0, 0, 1);
  // Text that can't be read gives an empty result here, where colorWithHexText throws.
  EXPECT_FALSE(C::colorWithHexString("#FF0000"));  // the scanner stops at the number sign
  EXPECT_FALSE(C::colorWithHexString(""));
  ASSERT_TRUE(C::colorWithHexString("  0x00FF00"));
  expectRGBA(*C::colorWithHexString("  0x00FF00"), 0, 1, 0, 1);
}

TEST_F(ColorUtilitiesTest, LighterAndDarker) {
  // Pure white and pure black get fixed answers, the same in both directions. Scaling could not
  // lift black, as zero times a factor stays zero.
  EXPECT_EQ(C::lighterColor(Color::whiteColor()), Color::white(0.99, 1));
  EXPECT_EQ(C::darkerColor(Color::whiteColor()), Color::white(0.99, 1));
  EXPECT_EQ(C::darkerColor(Color::blackColor()), Color::white(0.01, 1));
  EXPECT_EQ(C::lighterColor(Color::blackColor()), Color::white(0.01, 1));

  Color c = Color::hsb(0.3, 0.5, 0.9, 0.8);
  // Brightness is scaled by 1.3 or 0.75: 0.9 becomes 1.17, which is capped at 1, or 0.675. Hue,
  // saturation and alpha are kept.
  auto lighter = C::lighterColor(c)->getHue();
  auto darker = C::darkerColor(c)->getHue();
  EXPECT_NEAR(lighter->brightness, 1.0, 1e-9);
  EXPECT_NEAR(darker->brightness, 0.675, 1e-9);
  EXPECT_NEAR(darker->hue, 0.3, 1e-9);
  EXPECT_NEAR(darker->saturation, 0.5, 1e-9);
  EXPECT_NEAR(darker->alpha, 0.8, 1e-9);

  // White-model colours scale their white.
  EXPECT_NEAR(C::lighterColor(Color::white(0.5, 0.4))->getWhite()->white, 0.65, 1e-9);
  EXPECT_NEAR(C::darkerColor(Color::white(0.5, 0.4))->getWhite()->white, 0.375, 1e-9);
  EXPECT_NEAR(C::lighterColor(Color::white(0.9))->getWhite()->white, 1.0, 1e-9);
  // A pattern has neither model.
  auto img = kit::Image::imageWithSize({1, 1}, false, 1, nullptr);
  EXPECT_FALSE(C::lighterColor(Color::pattern(img)));
  EXPECT_FALSE(C::darkerColor(Color::pattern(img)));
}

TEST_F(ColorUtilitiesTest, RandomColoursTakeThreeNumbers) {
  std::vector<uint32_t> numbers{0x1234'5640, 0xFFFF'FF7F, 0x0000'0000, 0x80, 0x3F, 0x7F};
  size_t next = 0;
  // Numbers are used up as hue, saturation, brightness. The low byte over 256 counts, so
  // 0x12345640 gives 64 / 256. The flat colour adds 0.5 to brightness alone, the bright one to
  // saturation too.
  C::setRandomSource([&] { return numbers[next++]; });
  auto flat = C::flatRandomColor().getHue();
  EXPECT_NEAR(flat->hue, 0x40 / 256.0, 1e-9);
  EXPECT_NEAR(flat->saturation, 127 / 256.0, 1e-9);
  EXPECT_NEAR(flat->brightness, 0.5, 1e-9);
  auto bright = C::brightRandomColor().getHue();
  EXPECT_NEAR(bright->hue, 0x80 / 256.0, 1e-9);
  EXPECT_NEAR(bright->saturation, 63 / 256.0 + 0.5, 1e-9);
  EXPECT_NEAR(bright->brightness, 127 / 256.0 + 0.5, 1e-9);
  EXPECT_EQ(next, 6u);
}

TEST_F(ColorUtilitiesTest, OnePointImageOfAColourKeepsTransparency) {
  auto img = UIImageAddition::imageWithColor(Color::rgba(1, 0, 0, 0.5));
  EXPECT_EQ(img->size(), (kit::Size{1, 1}));
  EXPECT_EQ(img->scale(), 2);
  // One point at scale 2 is two pixels a side, so this is the far corner.
  Color px = img->pixelAt(1, 1);
  EXPECT_NEAR(px.alpha(), 0.5, 0.01);
  EXPECT_NEAR(px.red(), 1, 0.01);
}

TEST_F(ColorUtilitiesTest, TallScreenVariantOfANamedImage) {
  kit::Image::setImagesFolder(dataRoot());
  auto make = [&](const char* file, kit::Size size) {
    // A false result from writePNG means the file was written.
    ASSERT_FALSE(kit::Image::imageWithSize(size, false, 2, nullptr)->writePNG(dataRoot() / file));
  };
  make("launch@2x.png", {320, 480});
  make("launch-568h@2x.png", {320, 568});
  make("logo@2x.png", {40, 40});
  // The screen is a tall one at this stage, so the -568h file wins; logo has no such file and
  // falls back to its plain one.
  EXPECT_EQ(UIImageAddition::imageWithNamed("launch")->size().height, 568);
  EXPECT_EQ(UIImageAddition::imageWithNamed("logo")->size().height, 40);
  // The same name now gives the shorter picture, so the choice follows the screen at the time of
  // the call.
  kit::Screen::mainScreen()->setBounds({0, 0, 320, 480});
  EXPECT_EQ(UIImageAddition::imageWithNamed("launch")->size().height, 480);
}

}  // namespace
