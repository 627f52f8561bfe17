/*
 * Checks colours, the font, text layout, paths and images, mostly by measuring bounds or by
 * drawing into a bitmap and reading its pixels. Drawing takes points, while pixelAt takes pixels,
 * so the scale of an image links the two. The tests that need files write their own under the data
 * root of the fixture and load them again. Tolerances allow for rounding in colour levels and in
 * curves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/graphics/font.h"
#include "kit/graphics/image.h"
#include "kit/graphics/path.h"
#include "kit/graphics/text.h"
#include "kit_test.h"

namespace {

using kit::Color;
using kit::Rect;

// The base class supplies dataRoot(), the folder in which the image tests write.
class GraphicsTest : public kstest::KitTest {};

TEST_F(GraphicsTest, ColorModels) {
  auto hsb = Color::rgba(1, 0.5, 0).getHue();
  ASSERT_TRUE(hsb);
  // Hue is a fraction of the full circle: red 1 and green 0.5 give 30 degrees, so 30 / 360.
  EXPECT_NEAR(hsb->hue, 30.0 / 360, 1e-9);
  EXPECT_NEAR(hsb->saturation, 1, 1e-9);
  EXPECT_NEAR(hsb->brightness, 1, 1e-9);
  Color back = Color::hsb(hsb->hue, hsb->saturation, hsb->brightness);
  EXPECT_NEAR(back.green(), 0.5, 1e-9);

  // White-model colours answer white, not hue; patterns answer neither.
  EXPECT_FALSE(Color::whiteColor().getHue());
  ASSERT_TRUE(Color::lightGrayColor().getWhite());
  EXPECT_NEAR(Color::lightGrayColor().getWhite()->white, 2.0 / 3, 1e-12);
  // The model decides, not the look: equal red, green and blue still do not answer white.
  EXPECT_FALSE(Color::rgba(1, 1, 1).getWhite());
  auto img = kit::Image::imageWithSize({1, 1}, false, 1, nullptr);
  EXPECT_FALSE(Color::pattern(img).getHue());
  EXPECT_FALSE(Color::pattern(img).getWhite());

  // Equality compares the model too, so two colours that draw the same white are not equal.
  EXPECT_NE(Color::whiteColor(), Color::rgba(1, 1, 1));
  EXPECT_EQ(Color::clearColor(), Color());
}

TEST_F(GraphicsTest, FontMetricsComeFromTheOneFont) {
  EXPECT_NE(kit::fonts::fontFile().find("wqy-microhei"), std::string::npos);
  kit::Font f = kit::Font::systemFontOfSize(17);
  EXPECT_GT(f.ascender(), 10);
  EXPECT_LT(f.descender(), 0);
  // The descender is negative, so subtracting it adds the depth below the baseline.
  EXPECT_NEAR(f.lineHeight(), f.ascender() - f.descender(), 1e-9);
  EXPECT_NEAR(kit::Font::systemFontOfSize(34).lineHeight(), 2 * f.lineHeight(), 0.05);
}

TEST_F(GraphicsTest, TextMeasuringWrapsAndCounts) {
  kit::Font f = kit::Font::systemFontOfSize(15);
  kit::Size one = kit::sizeWithFont("健康", f);
  EXPECT_NEAR(one.width, 30, 1.01);  // CJK glyphs are one em wide
  // Heights are rounded up to whole points. Taking 1e-6 off first keeps a tiny floating-point
  // excess, such as 18.0000000001, from becoming 19.
  EXPECT_EQ(one.height, std::ceil(f.lineHeight() - 1e-6));
  EXPECT_EQ(kit::sizeWithFont("", f), kit::Size{});

  std::string text = "Kestova健康 keeps blood pressure, glucose and steps in one place.";
  kit::Size wide = kit::sizeWithFont(text, f);
  // A height of 0 sets no limit, so the text may wrap into as many lines as the width of 100 asks
  // for.
  kit::Size narrow = kit::sizeWithFont(text, f, {100, 0});
  EXPECT_LE(narrow.width, 100);
  EXPECT_GT(narrow.height, wide.height * 2);
  // A width of 0 likewise means unbounded, which leaves the text on one line.
  EXPECT_EQ(kit::numberOfLinesForText(text, f, 0), 1);
  EXPECT_GT(kit::numberOfLinesForText(text, f, 100), 2);
  // A line limit cuts the height.
  kit::Size two = kit::sizeWithFont(text, f, {100, 0}, kit::LineBreakMode::TruncateTail, 2);
  EXPECT_NEAR(two.height, std::ceil(2 * f.lineHeight()), 1.01);
  // Bold text is wider.
  EXPECT_GT(kit::sizeWithFont("Bold", kit::Font::boldSystemFontOfSize(15)).width,
            kit::sizeWithFont("Bold", f).width - 0.01);
}

TEST_F(GraphicsTest, DegreeSignsAreDrawnThoughTheFontLeavesThemBlank) {
  kit::Font f = kit::Font::systemFontOfSize(20);
  // The single sign must measure as the degree sign and letter C do, so layout matches what is
  // drawn.
  EXPECT_EQ(kit::sizeWithFont("36.8 ℃", f), kit::sizeWithFont("36.8 °C", f));
  // Some ink where the sign stands.
  auto sign = kit::Image::imageWithSize({40, 30}, false, 1, [&](kit::Canvas& c) {
    kit::TextStyle style;
    style.font = f;
    style.color = Color::blackColor();
    c.drawText("℃", {0, 0, 40, 30}, style);
  });
  // Pixels more than half opaque are counted, over 20 of the 1200, so a few faint specks would not
  // pass as a sign.
  int inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) inked += sign->pixelAt(x, y).alpha() > 0.5;
  EXPECT_GT(inked, 20);
}

// Where a new line may start: never at closing punctuation, never right
// after opening punctuation, between ideographs, after spaces.
TEST_F(GraphicsTest, LinesBreakBetweenIdeographsButNotBeforeClosingPunctuation) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"收。下", {"收。", "下"}},
      {"甲，乙、丙", {"甲，", "乙、", "丙"}},
      {"说（明）", {"说", "（明）"}},
      {"好！吗？", {"好！", "吗？"}},
      {"step by", {"step ", "by"}},
      {"36.7℃，", {"36.7℃，"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    std::vector<std::string> pieces;
    size_t from = 0;
    // The offsets are bytes and leave out the end of the text. For "收。下", three bytes a character,
    // the one break is at 6, and the rest is added after the loop. A text without breaks, even an
    // empty one, therefore gives one piece.
    for (size_t at : kit::lineBreakOffsets(text)) {
      pieces.push_back(text.substr(from, at - from));
      from = at;
    }
    pieces.push_back(text.substr(from));
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST_F(GraphicsTest, OnlySubpathsNearAnAreaAreKept) {
  kit::Path dots;
  for (int i = 0; i < 100; ++i) {
    // Moving to the start of the arc, its right edge, begins a new subpath; without it a line
    // would join each dot to the one before. The sweep of 6.3 is just over a full turn.
    dots.moveTo({i * 50.0 + 4, 10});
    dots.addArc({i * 50.0, 10}, 4, 0, 6.3, true);
  }
  // With the margin of 1 the area spans 999 to 1101. The dot at 950 ends at 954 and is dropped,
  // while the three kept run from 1000 - 4 to 1100 + 4.
  kit::Path near = dots.subpathsNear({1000, 0, 100, 20}, 1);
  // The dots at 1000, 1050 and 1100 (its left edge reaches 1096, within the margin).
  EXPECT_EQ(near.bounds().x(), 996);
  EXPECT_EQ(near.bounds().maxX(), 1104);
  EXPECT_TRUE(dots.subpathsNear({-500, 500, 10, 10}, 1).isEmpty());
  // One polyline is one subpath: kept whole when any of it is near.
  kit::Path line = kit::Path::polygon({{0, 0}, {5000, 0}, {5000, 100}}, false);
  EXPECT_EQ(line.subpathsNear({2000, -5, 10, 10}, 0).bounds(), line.bounds());
}

TEST_F(GraphicsTest, ALongPolylineKeepsOnlyItsSegmentsNearTheArea) {
  // A trace of 100 000 points, one a unit, swinging between 0 and 100.
  kit::Path trace;
  trace.moveTo({0, 50});
  for (int i = 1; i < 100000; ++i) trace.lineTo({double(i), i % 2 ? 0.0 : 100.0});
  kit::Path near = trace.segmentsNear({5000, 0, 320, 100}, 6);
  // With the margin of 6 the area spans 4994 to 5326. The segments that only touch those edges are
  // kept, so the result runs from 4993 to 5327, 334 wide.
  EXPECT_EQ(near.bounds(), (kit::Rect{4993, 0, 334, 100}));
  EXPECT_TRUE(trace.segmentsNear({-500, 0, 10, 10}, 1).isEmpty());
  // Two runs near two areas stay apart: no line joins them.
  kit::Path line = kit::Path::polygon({{0, 0}, {1000, 0}, {2000, 0}, {3000, 0}}, false);
  // Segments are kept whole, not clipped: an area 10 wide still brings the full 1000.
  EXPECT_EQ(line.segmentsNear({0, -1, 10, 2}, 0).bounds(), (kit::Rect{0, 0, 1000, 0}));
  // Subpaths with curves, arcs or a close follow the subpath rule.
  kit::Path closed = kit::Path::polygon({{0, 0}, {5000, 0}, {5000, 100}}, true);
  EXPECT_EQ(closed.segmentsNear({2000, -5, 10, 10}, 0).bounds(), closed.bounds());
}

TEST_F(GraphicsTest, BitmapContextDrawsAtScaleAndRoundTripsThroughPng) {
  auto img = kit::Image::imageWithSize({10, 5}, false, 2, [](kit::Canvas& c) {
    c.fillRect({0, 0, 5, 5}, Color::redColor());
    c.fillRect({5, 0, 5, 5}, Color::rgba(0, 0, 1, 0.5));
  });
  EXPECT_EQ(img->pixelWidth(), 20);
  EXPECT_EQ(img->size(), (kit::Size{10, 5}));
  // Pixel 2 is point 1 at double scale, inside the red half; pixel 15 is point 7.5, in the blue
  // one.
  EXPECT_EQ(img->pixelAt(2, 2), Color::rgba(1, 0, 0, 1));
  Color half = img->pixelAt(15, 2);
  EXPECT_NEAR(half.alpha(), 0.5, 0.01);
  // Blue reads near 1, not 0.5, so pixelAt gives the colour without its alpha multiplied in.
  EXPECT_NEAR(half.blue(), 1, 0.01);

  auto path = dataRoot() / "out.png";
  // Writing returns an error, so false means success, and the last check below expects one for a
  // folder that does not exist.
  ASSERT_FALSE(img->writePNG(path));
  // The scale is passed in again because the size depends on it: 20 pixels at 2 make 10 points.
  auto back = kit::Image::imageWithContentsOfFile(path, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), img->size());
  EXPECT_EQ(back->pixelAt(2, 2), Color::rgba(1, 0, 0, 1));
  EXPECT_TRUE(kit::Image::imageWithPNGData(img->pngData()));
  EXPECT_FALSE(kit::Image::imageWithPNGData("not a png"));
  EXPECT_FALSE(kit::Image::imageWithContentsOfFile(dataRoot() / "missing.png"));
  EXPECT_TRUE(img->writePNG(dataRoot() / "no" / "such" / "dir.png"));
}

TEST_F(GraphicsTest, ImagesByNamePreferTheDoubleScaleFileAndReportMissingOnes) {
  kit::Image::setImagesFolder(dataRoot());
  // Colour and scale tell the two files apart: both are 4 points wide, but the blue one has 8
  // pixels.
  auto one = kit::Image::imageWithSize({4, 4}, false, 1, [](kit::Canvas& c) { c.clear(Color::redColor()); });
  auto two = kit::Image::imageWithSize({4, 4}, false, 2, [](kit::Canvas& c) { c.clear(Color::blueColor()); });
  ASSERT_FALSE(one->writePNG(dataRoot() / "dot.png"));
  ASSERT_FALSE(two->writePNG(dataRoot() / "dot@2x.png"));
  ASSERT_FALSE(one->writePNG(dataRoot() / "plain.png"));

  std::vector<std::string> missing;
  kit::Image::setMissingImageHandler([&](const std::string& n) { missing.push_back(n); });
  auto dot = kit::Image::imageNamed("dot");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->scale(), 2);
  EXPECT_EQ(dot->size(), (kit::Size{4, 4}));
  EXPECT_EQ(dot->pixelAt(0, 0), Color::rgba(0, 0, 1));
  EXPECT_EQ(kit::Image::imageNamed("plain")->scale(), 1);
  // The name may carry its extension and still finds the same file.
  EXPECT_EQ(kit::Image::imageNamed("plain.png")->scale(), 1);
  EXPECT_FALSE(kit::Image::imageNamed("nothing"));
  EXPECT_FALSE(kit::Image::imageNamed("../dot"));
  // Names are reported as they were asked for, once each and in order, including the one that
  // tries to leave the folder.
  EXPECT_EQ(missing, (std::vector<std::string>{"nothing", "../dot"}));
  EXPECT_TRUE(kit::Image::imageExists("dot"));
  EXPECT_FALSE(kit::Image::imageExists("nothing"));
}

TEST_F(GraphicsTest, StretchableImageKeepsItsCaps) {
  // 3x3 points: a red frame around a white centre.
  auto src = kit::Image::imageWithSize({3, 3}, false, 1, [](kit::Canvas& c) {
    c.clear(Color::redColor());
    c.fillRect({1, 1, 1, 1}, Color::whiteColor());
  });
  auto stretch = src->stretchableImageWithLeftCapWidth(1, 1);
  // The caps leave one stretching point in the middle: 3 - 1 - 1 gives 1 for the right and the
  // bottom as well.
  EXPECT_EQ(stretch->capInsets(), (kit::EdgeInsets{1, 1, 1, 1}));
  auto out = kit::Image::imageWithSize({20, 10}, false, 1, [&](kit::Canvas& c) {
    c.drawImage(*stretch, {0, 0, 20, 10});
  });
  // The frame stays one pixel thick at 20 x 10, and only the white centre grows to fill the rest.
  EXPECT_EQ(out->pixelAt(0, 5), Color::rgba(1, 0, 0));
  EXPECT_EQ(out->pixelAt(19, 5), Color::rgba(1, 0, 0));
  EXPECT_EQ(out->pixelAt(10, 5), Color::rgba(1, 1, 1));
  EXPECT_EQ(out->pixelAt(10, 0), Color::rgba(1, 0, 0));
}

TEST_F(GraphicsTest, StretchedSlicesMeetWithoutASeamAtFractionalScales) {
  // One green, as a bar background: 20 x 44 points with caps of 21 above and below.
  const Color green = Color::rgba(110 / 255.0, 206 / 255.0, 82 / 255.0);
  auto bar = kit::Image::imageWithSize({20, 44}, true, 2, [&](kit::Canvas& c) {
               c.clear(green);
             })->resizableImageWithCapInsets({21, 0, 21, 0});
  // Fractional scales put slice edges inside a pixel row: the cap of 21 ends at 31.5 when the
  // scale is 1.5. Two slices that each cover half of that row would let the white behind show
  // through.
  for (double scale : {1.0, 1.5, 1.7, 1.8028, 2.0, 2.5}) {
    for (double height : {44.0, 64.0, 44.3}) {
      auto out = kit::Image::imageWithSize({30, 70}, true, scale, [&](kit::Canvas& c) {
        c.clear(Color::whiteColor());
        c.drawImage(*bar, {0, 0, 30, height});
      });
      // Only rows the bar covers fully are checked. At height 44.3 and scale 1.5 it ends at 66.45,
      // so row 65 is the last; row 66 is partly white by right.
      int lastFull = static_cast<int>(std::floor(height * scale)) - 1;
      for (int y = 0; y <= lastFull; ++y) {
        Color p = out->pixelAt(10, y);
        ASSERT_NEAR(p.green(), green.green(), 1.5 / 255) << "scale " << scale << " height " << height << " row " << y;
        // Red is the sharper test, as white would lift it from 110 toward 255.
        ASSERT_NEAR(p.red(), green.red(), 1.5 / 255) << "scale " << scale << " height " << height << " row " << y;
      }
    }
  }
}

TEST_F(GraphicsTest, PathsTrimByLengthAndStrokeWithDashes) {
  kit::Path line;
  line.moveTo({0, 0});
  line.lineTo({100, 0});
  line.lineTo({100, 100});
  // The whole length is 200, so half of it ends exactly at the corner, and 0.75 starts 150 along,
  // at y 50.
  kit::Path half = line.trimmed(0, 0.5);
  EXPECT_NEAR(half.bounds().width(), 100, 1e-6);
  EXPECT_NEAR(half.bounds().height(), 0, 1e-6);
  EXPECT_NEAR(half.currentPoint().x, 100, 1e-6);
  // Equal ends leave nothing, not a single point.
  EXPECT_TRUE(line.trimmed(0.5, 0.5).isEmpty());
  kit::Path last = line.trimmed(0.75, 1);
  EXPECT_NEAR(last.bounds().y(), 50, 1e-6);

  auto ring = kit::Path::arc({10, 10}, 8, -M_PI / 2, 3 * M_PI / 2, true);
  EXPECT_NEAR(ring.bounds().width(), 16, 0.01);
  // From the top clockwise: the right half of the ring, kept as an arc.
  kit::Path right = ring.trimmed(0, 0.5);
  // Bounds follow the curve itself: centre 10 and radius 8 give 10 to 18 across and the full 16 in
  // height.
  EXPECT_NEAR(right.bounds().minX(), 10, 1e-6);
  EXPECT_NEAR(right.bounds().maxX(), 18, 1e-6);
  EXPECT_NEAR(right.bounds().height(), 16, 1e-6);
  // Several dots, each its own subpath: the first half of the length is the
  // first two of four rings, with no line joining them.
  kit::Path dots;
  for (int i = 0; i < 4; ++i) {
    dots.moveTo({10.0 + 4 + 20 * i, 10});
    dots.addArc({10.0 + 20 * i, 10}, 4, 0, 2 * M_PI, true);
  }
  kit::Path firstTwo = dots.trimmed(0, 0.5);
  // The rings are centred at 10 and 30 with radius 4, so the first two span 6 to 34.
  EXPECT_NEAR(firstTwo.bounds().minX(), 6, 1e-6);
  EXPECT_NEAR(firstTwo.bounds().maxX(), 34, 1e-6);
  firstTwo.setLineWidth(1);
  auto twoRings = kit::Image::imageWithSize({80, 20}, false, 1,
                                            [&](kit::Canvas& c) { c.strokePath(firstTwo, Color::blackColor()); });
  // Pixel 20 lies in the gap from 14 to 26, on the height where a joining line would run.
  EXPECT_NEAR(twoRings->pixelAt(20, 10).alpha(), 0, 0.01);  // between the rings
  // A rectangle's closing side is part of its length.
  kit::Path box = kit::Path::rect({0, 0, 10, 10});
  // The perimeter is 40, so the last quarter is the closing side alone, upright and 10 long.
  EXPECT_NEAR(box.trimmed(0.75, 1).bounds().width(), 0, 1e-6);
  EXPECT_NEAR(box.trimmed(0.75, 1).bounds().height(), 10, 1e-6);

  kit::Path dashed;
  dashed.moveTo({0, 2});
  dashed.lineTo({20, 2});
  dashed.setLineWidth(4);
  // Ink covers 0 to 5 and 10 to 15, so pixels 2 and 12 are drawn and 7 falls in a gap. The width
  // of 4 around y 2 fills the full height of the image.
  dashed.setLineDash({5, 5});
  auto img =
      kit::Image::imageWithSize({20, 4}, false, 1, [&](kit::Canvas& c) { c.strokePath(dashed, Color::blackColor()); });
  EXPECT_NEAR(img->pixelAt(2, 2).alpha(), 1, 0.01);
  EXPECT_NEAR(img->pixelAt(7, 2).alpha(), 0, 0.01);
  EXPECT_NEAR(img->pixelAt(12, 2).alpha(), 1, 0.01);
}

}  // namespace
