/*
 * Draws composed screens and compares the pixels with reference pictures on disk. One builder
 * assembles a window that exercises text, borders, clipping, shape strokes and shadows; it serves
 * both the comparison that must match and the one that must fail. The badge test also reads line
 * counts and font sizes from the labels, so a change in wrapping shows up as a number as well as a
 * picture. The last test checks the comparison itself, including the files it leaves beside the
 * reference.
 */
#include "ui/golden.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/graphics/canvas.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/layer.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/ui_driver.h"

namespace {

using kit::Color;
using kit::Rect;

class GoldenTest : public kstest::KitTest {};

// A small screen: Chinese and Latin labels, a bordered button, an image, a
// rounded clipped view with an overflowing child, a ring and a shadow.
std::shared_ptr<kit::Window> composedScreen() {
  // Positions are in points of a 240 by 180 window. Moving or recolouring anything here changes
  // the picture that the committed reference is compared with.
  auto window = std::make_shared<kit::Window>(Rect(0, 0, 240, 180));
  window->setBackgroundColor(Color::white(231 / 255.0));
  window->makeKeyAndVisible();

  auto title = std::make_shared<kit::Label>(Rect(12, 8, 216, 24));
  title->setText("血压 Blood pressure");
  title->setFont(kit::Font::boldSystemFontOfSize(17));
  window->addSubview(title);

  auto note = std::make_shared<kit::Label>(Rect(12, 34, 130, 40));
  note->setText("收缩压 120 mmHg, 舒张压 80 mmHg");
  note->setFont(kit::Font::systemFontOfSize(12));
  note->setTextColor(Color::darkGrayColor());
  // Zero sets no limit on the lines, so the long text can wrap within the 130-point width.
  note->setNumberOfLines(0);
  window->addSubview(note);

  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  button->setFrame({12, 84, 100, 36});
  button->setTitle("开始测量");
  button->setTitleColor(Color::rgba(25 / 255.0, 128 / 255.0, 229 / 255.0));
  button->setBackgroundColor(Color::whiteColor());
  button->layer()->setBorderWidth(1);
  button->layer()->setBorderColor(Color::lightGrayColor());
  button->layer()->setCornerRadius(3);
  button->setClipsToBounds(true);
  window->addSubview(button);

  // Drawn at scale 2, so 24 points become 48 pixels. The two bars are filled after the oval and
  // cross at its centre, (12, 12).
  auto heart = kit::Image::imageWithSize({24, 24}, false, 2, [](kit::Canvas& c) {
    kit::Path p = kit::Path::ovalInRect({2, 2, 20, 20});
    c.fillPath(p, Color::rgba(0.9, 0.2, 0.3));
    c.fillRect({10, 6, 4, 12}, Color::whiteColor());
    c.fillRect({6, 10, 12, 4}, Color::whiteColor());
  });
  auto imageView = std::make_shared<kit::ImageView>(heart);
  imageView->setFrame({124, 88, 24, 24});
  window->addSubview(imageView);

  auto card = std::make_shared<kit::View>(Rect(160, 40, 64, 64));
  card->setBackgroundColor(Color::rgba(0.51, 0.77, 0.45));
  card->layer()->setCornerRadius(12);
  card->setClipsToBounds(true);
  // Starts at the middle of the 64-point card and reaches to 96, so 32 points stick out to the
  // right and below. Clipping leaves the card's lower right quarter, with its rounded corner.
  auto overflow = std::make_shared<kit::View>(Rect(32, 32, 64, 64));
  overflow->setBackgroundColor(Color::rgba(0.16, 0.31, 0.46));
  card->addSubview(overflow);
  window->addSubview(card);

  auto ringHost = std::make_shared<kit::View>(Rect(160, 120, 48, 48));
  auto ring = std::make_shared<kit::ShapeLayer>();
  ring->setName("ring");
  ring->setFrame({0, 0, 48, 48});
  // The angles span a full turn that starts at the top, and a stroke end of 0.7 keeps the first
  // 252 of its 360 degrees. Radius 20 plus half the line width reaches 22, inside the 24 from
  // centre to edge.
  ring->setPath(kit::Path::arc({24, 24}, 20, -M_PI / 2, 3 * M_PI / 2, true));
  ring->setFillColor(std::nullopt);
  ring->setStrokeColor(Color::rgba(1, 0.5, 0));
  ring->setLineWidth(4);
  ring->setLineCap(kit::LineCap::Round);
  ring->setStrokeEnd(0.7);
  ringHost->layer()->addSublayer(ring);
  window->addSubview(ringHost);

  auto shadowed = std::make_shared<kit::View>(Rect(24, 136, 80, 28));
  shadowed->setBackgroundColor(Color::whiteColor());
  shadowed->layer()->setShadowOpacity(1);
  // With no offset the shadow spreads evenly around the view instead of falling to one side.
  shadowed->layer()->setShadowOffset({0, 0});
  shadowed->layer()->setShadowRadius(3);
  window->addSubview(shadowed);
  return window;
}

TEST_F(GoldenTest, ComposedScreenLooksAsCommitted) {
  auto window = composedScreen();
  kstest::UIDriver ui(window);
  auto picture = ui.render();
  // Pins the scale before the pixels are compared: 240 points must come out as 480 pixels.
  EXPECT_EQ(picture->pixelWidth(), 480);
  EXPECT_TRUE(kstest::matchesGolden(*picture, "tests/kit/views/golden/composed_screen.png", {16, 40}));
}

// Round badges as the history's review screens make them (any number of
// lines; here also at most two), shrinking to 0.4 of the font at the least:
// the title wraps or shrinks, it is never cut.
TEST_F(GoldenTest, AButtonTitleWrapsAndShrinksAsItsLabelAllows) {
  auto window = std::make_shared<kit::Window>(Rect(0, 0, 330, 110));
  window->setBackgroundColor(Color::white(0.3));
  window->makeKeyAndVisible();
  // The limit set on the label and the lines it ends up with are kept apart: a limit of 0 gives
  // one line for the short title and two for the longer one.
  struct Case {
    std::string title;
    int numberOfLines;  // as the label is set
    int lines;          // as it shows
    bool shrinks;
  } cases[] = {{"正常", 0, 1, false}, {"血压正常高值", 0, 2, false}, {"血压正常高值请注意", 2, 2, true}};
  std::vector<kit::ButtonPtr> badges;
  for (const Case& c : cases) {
    auto badge = kit::Button::buttonWithType(kit::ButtonType::Custom);
    // The number of badges made so far gives the column, so x is 5, 115 and 225, and the last one
    // ends at 325 of the 330 points.
    badge->setFrame({5 + 110.0 * badges.size(), 5, 100, 100});
    // Ten points on the left and on the right leave 80 of the 100 for the title, the width checked
    // further down.
    badge->setContentEdgeInsets({0, 10, 0, 10});
    badge->titleLabel()->setNumberOfLines(c.numberOfLines);
    badge->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    badge->titleLabel()->setMinimumScaleFactor(0.4);
    badge->titleLabel()->setTextAlignment(kit::TextAlignment::Center);
    badge->titleLabel()->setFont(kit::Font::boldSystemFontOfSize(17));
    badge->layer()->setBorderWidth(5);
    // Half the side of the 100-point square, which makes the badge a circle.
    badge->layer()->setCornerRadius(50);
    badge->layer()->setMasksToBounds(true);
    badge->layer()->setBorderColor(Color::rgba(110 / 255.0, 217 / 255.0, 81 / 255.0));
    badge->setTitle(c.title);
    window->addSubview(badge);
    badges.push_back(badge);
  }
  // Lays the buttons out before the frames, line counts and font sizes of their labels are read.
  window->layoutIfNeeded();
  for (size_t i = 0; i < badges.size(); ++i) {
    const auto& label = *badges[i]->titleLabel();
    SCOPED_TRACE(cases[i].title);
    EXPECT_EQ(label.displayedLineCount(), cases[i].lines);
    EXPECT_LE(label.frame().width(), 80);
    EXPECT_LE(label.frame().height(), 100);
    if (cases[i].shrinks) {
      EXPECT_LT(label.effectiveFontSize(), 17);
      // The smallest size allowed is 17 * 0.4 = 6.8. Only the third title, held to two lines, has
      // to go below 17.
      EXPECT_GE(label.effectiveFontSize(), 17 * 0.4);
    } else {
      EXPECT_EQ(label.effectiveFontSize(), 17);
    }
  }
  EXPECT_TRUE(kstest::matchesGolden(*window->renderImage(2), "tests/kit/views/golden/round_badges.png", {16, 20}));
}

TEST_F(GoldenTest, ADifferentPictureFailsAndLeavesActualAndDiffBeside) {
  auto window = composedScreen();
  window->viewWithTag(0)->setBackgroundColor(Color::redColor());  // the window itself
  auto ref = dataRoot() / "ref.png";
  auto plain = kit::Image::imageWithSize({240, 180}, false, 2, [](kit::Canvas& c) { c.clear(Color::whiteColor()); });
  // The result converts to false when the writing succeeded; without a reference on disk the rest
  // of the test would prove nothing, hence the assertion.
  ASSERT_FALSE(plain->writePNG(ref));
  auto result = kstest::matchesGolden(*window->renderImage(), ref);
  EXPECT_FALSE(result);
  // The names come from the reference: ref.png gives ref.actual.png and ref.diff.png in the same
  // directory.
  EXPECT_TRUE(std::filesystem::exists(dataRoot() / "ref.actual.png"));
  EXPECT_TRUE(std::filesystem::exists(dataRoot() / "ref.diff.png"));
  // Matching pictures leave nothing behind.
  std::filesystem::remove(dataRoot() / "ref.actual.png");
  // Cleared away so that the next comparison starts without leftovers from the failed one.
  std::filesystem::remove(dataRoot() / "ref.diff.png");
  EXPECT_TRUE(kstest::matchesGolden(*plain, ref));
  EXPECT_FALSE(std::filesystem::exists(dataRoot() / "ref.actual.png"));
  // A missing reference counts as a failure; the picture is not accepted as a new reference.
  EXPECT_FALSE(kstest::matchesGolden(*plain, dataRoot() / "none.png"));
}

}  // namespace
