/*
 * Exercises the small view helpers: shared styles, factories for buttons, labels and text fields,
 * frame setters, a border that can be hidden and shown, animated frames and stored action blocks.
 * The fixture first writes button images to a data folder, because the button factories look
 * images up by name and take their size from them. Factories return the control without a
 * superview, and the point at which they run the caller's configuring block differs: after sizing
 * for buttons and labels, before the inset for text fields.
 */
#include <gtest/gtest.h>

#include "kit/graphics/canvas.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/KSNoneCallOutMenuTextField.h"
#include "ui/NumericalInputTextField.h"
#include "ui/UIControl+Blockable.h"
#include "ui/UIView+AnimatedFrame.h"
#include "ui/UIView+Border.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/UIView+convenience.h"
#include "ui/ui_driver.h"

namespace {

using kit::Color;
using kit::Rect;
namespace VD = UIViewViewDraw;

class CommonLookTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    kit::Image::setImagesFolder(dataRoot());
    for (auto [file, w, h] :
         {std::tuple{"btn_n@2x.png", 60.0, 30.0}, {"btn_s@2x.png", 60.0, 30.0}, {"btn_h@2x.png", 60.0, 30.0}}) {
      // The @2x files are written at scale 2, so a lookup of btn_n yields 60 by 30 points.
      ASSERT_FALSE(kit::Image::imageWithSize({w, h}, false, 2, [](kit::Canvas& c) {
                     c.clear(Color::blueColor());
                   })->writePNG(dataRoot() / file));
    }
  }
};

TEST_F(CommonLookTest, Styles) {
  kit::View v({0, 0, 10, 10});
  VD::drawCommonBackGroundColor(v);
  EXPECT_EQ(v.backgroundColor(), Color::rgba(0.9058823529411765, 0.9058823529411765, 0.9058823529411765));
  VD::drawCommonBorderStyle(v);
  EXPECT_EQ(v.layer()->borderWidth(), 1.0);
  EXPECT_EQ(v.layer()->borderColor(), Color::lightGrayColor());
  EXPECT_EQ(v.layer()->cornerRadius(), 3.0);
  // The common border style switches clipping on along with the rounded corner; drawBorderColor
  // further down does neither.
  EXPECT_TRUE(v.clipsToBounds());
  VD::drawCommonShadow(v);
  EXPECT_EQ(v.layer()->shadowOpacity(), 1.0);
  EXPECT_EQ(v.layer()->shadowOffset(), (kit::Size{0, 0}));
  EXPECT_EQ(v.layer()->shadowRadius(), 3.0);

  kit::View w({0, 0, 10, 10});
  // A radius set beforehand, so that a helper which reset it would be noticed.
  w.layer()->setCornerRadius(7);
  VD::drawBorderColor(w, Color::redColor(), 2);
  EXPECT_EQ(w.layer()->borderColor(), Color::redColor());
  EXPECT_EQ(w.layer()->borderWidth(), 2);
  EXPECT_EQ(w.layer()->cornerRadius(), 7);  // untouched
  EXPECT_FALSE(w.clipsToBounds());
  VD::drawRandomBorderColorWithWidth(w, 3);
  EXPECT_EQ(w.layer()->borderWidth(), 3);
  // The colour differs from run to run, so the test checks a bound: bright random colours add 0.5
  // to their saturation, which keeps it at 0.5 or more.
  EXPECT_GE(w.layer()->borderColor().getHue()->saturation, 0.5);  // a bright colour
}

TEST_F(CommonLookTest, ButtonFactoriesTakeTheNormalImagesSizeAndBindTheAction) {
  int taps = 0;
  int configured = 0;
  auto target = std::make_shared<kit::Object>();
  // The frame joins the given origin with the normal image's size: (10, 20) and 60 by 30. The
  // configuring block runs once, with that frame already in place.
  auto button = VD::buttonWithOriginNoramlImageName(
      {10, 20}, target, "确定", [&](kit::Control&) { ++taps; }, "btn_n", "btn_s", "btn_h",
      [&](const std::shared_ptr<kit::Button>& b) {
        ++configured;
        EXPECT_EQ(b->frame(), Rect(10, 20, 60, 30));
      });
  EXPECT_EQ(configured, 1);
  EXPECT_EQ(button->superview(), nullptr);
  EXPECT_EQ(button->frame(), Rect(10, 20, 60, 30));
  EXPECT_EQ(button->titleForState(kit::ControlStateNormal), "确定");
  EXPECT_TRUE(button->imageForState(kit::ControlStateSelected));
  // This factory sets the foreground image and leaves the background empty; the BK form below does
  // the reverse.
  EXPECT_FALSE(button->backgroundImageForState(kit::ControlStateNormal));

  kstest::UIDriver ui;
  // The factory leaves placing to the caller, and the button has to be in the window before it can
  // be tapped.
  ui.window().addSubview(button);
  ui.tapText("确定");
  EXPECT_EQ(taps, 1);

  // Target, action, the other two image names and the configuring block can all be left empty.
  auto bk = VD::buttonWithOriginNoramlBKImageName({0, 0}, {}, "", nullptr, "btn_n", "", "", nullptr);
  EXPECT_TRUE(bk->backgroundImageForState(kit::ControlStateNormal));
  EXPECT_FALSE(bk->imageForState(kit::ControlStateNormal));
  EXPECT_EQ(bk->frame().size, (kit::Size{60, 30}));

  ui.allowMissingImage("no_such_image");
  // With no image to measure, the button is still made, at the given origin but with zero size.
  auto none = VD::buttonWithOriginNoramlImageName({5, 6}, {}, "x", nullptr, "no_such_image", "", "", nullptr);
  EXPECT_EQ(none->frame(), Rect(5, 6, 0, 0));
}

TEST_F(CommonLookTest, LabelFactorySizesToFitWithinTheWidthAndKeepsTheOrigin) {
  kit::Font font = kit::Font::systemFontOfSize(14);
  auto fixed = VD::labelWithFrame({10, 10, 100, 50}, "短", font, Color::redColor(), false, nullptr);
  EXPECT_EQ(fixed->frame(), Rect(10, 10, 100, 50));
  // Zero means no limit on lines, which lets the long text below wrap.
  EXPECT_EQ(fixed->numberOfLines(), 0);
  EXPECT_EQ(fixed->backgroundColor(), Color::clearColor());
  EXPECT_EQ(fixed->textColor(), Color::redColor());

  // With the flag true the label shrinks to its text in both directions; with false, above, it
  // kept 100 by 50.
  auto shortOne = VD::labelWithFrame({10, 10, 100, 50}, "短", font, Color::blackColor(), true, nullptr);
  EXPECT_EQ(shortOne->frame().origin, (kit::Point{10, 10}));
  EXPECT_LT(shortOne->frame().width(), 100);
  EXPECT_LT(shortOne->frame().height(), 50);

  std::string longText = "每天测量血压，记录变化，按时服药，保持心情舒畅。";
  bool sawFinalFrame = false;
  // The width of 100 is an upper limit, while the height of 20 is not: wrapped text grows past it.
  auto longOne =
      VD::labelWithFrame({10, 10, 100, 20}, longText, font, Color::blackColor(), true,
                         [&](const std::shared_ptr<kit::Label>& l) { sawFinalFrame = l->frame().height() > 20; });
  EXPECT_TRUE(sawFinalFrame);  // the block runs after sizing
  EXPECT_LE(longOne->frame().width(), 100);
  EXPECT_GT(longOne->frame().height(), 40);
}

TEST_F(CommonLookTest, TextFieldFactoriesPutTheInsetOnTheAlignedSide) {
  int configured = 0;
  auto left = VD::textFieldWithFrame({0, 0, 200, 30}, 10, "旧密码", kit::TextAlignment::Left,
                                     [&](const std::shared_ptr<kit::TextField>& f) {
                                       ++configured;
                                       EXPECT_FALSE(f->leftView());  // the inset comes after the block
                                       // The inset is built after this block and takes its height
                                       // from the new frame, so it becomes 44 high rather than 30.
                                       f->setFrame({0, 0, 200, 44});
                                     });
  EXPECT_EQ(configured, 1);
  EXPECT_EQ(left->superview(), nullptr);
  EXPECT_EQ(left->placeholder(), "旧密码");
  EXPECT_EQ(left->contentVerticalAlignment(), kit::ContentVerticalAlignment::Center);
  ASSERT_TRUE(left->leftView());
  EXPECT_EQ(left->leftView()->frame(), Rect(0, 0, 10, 44));
  EXPECT_EQ(left->leftViewMode(), kit::TextFieldViewMode::Always);
  EXPECT_FALSE(left->rightView());
  // The text starts right after the inset, at x = 10.
  EXPECT_EQ(left->textRectForBounds(left->bounds()).x(), 10);

  auto right = VD::textFieldWithFrame({0, 0, 170, 30}, 8, "未填写", kit::TextAlignment::Right, nullptr);
  ASSERT_TRUE(right->rightView());
  EXPECT_EQ(right->rightView()->frame(), Rect(0, 0, 8, 30));
  EXPECT_EQ(right->rightViewMode(), kit::TextFieldViewMode::Always);
  EXPECT_FALSE(right->leftView());

  // Centred text has no aligned side, so the inset of 8 is dropped.
  auto centred = VD::textFieldWithFrame({0, 0, 100, 30}, 8, "", kit::TextAlignment::Center, nullptr);
  EXPECT_FALSE(centred->leftView());
  EXPECT_FALSE(centred->rightView());

  auto digits = VD::noneCallTextFieldWithFrame({0, 0, 100, 30}, 5, "0", kit::TextAlignment::Left, nullptr);
  EXPECT_TRUE(digits->leftView());
  // This variant takes an input title ahead of the placeholder, and treats the inset like the
  // plain factory.
  auto numbers =
      VD::numericalInputOnlyTextFieldWithFrame({0, 0, 100, 30}, 5, "身高", "cm", kit::TextAlignment::Right, nullptr);
  EXPECT_EQ(numbers->inputTitle(), "身高");
  EXPECT_EQ(numbers->placeholder(), "cm");
  EXPECT_TRUE(numbers->rightView());
}

TEST_F(CommonLookTest, FrameComponents) {
  // Four different numbers, so that a setter writing to the wrong part would show.
  kit::View v({1, 2, 3, 4});
  namespace F = UIViewconvenience;
  F::setFrameWidth(v, 30);
  EXPECT_EQ(v.frame(), Rect(1, 2, 30, 4));
  F::setFrameX(v, 10);
  F::setFrameY(v, 20);
  EXPECT_EQ(v.frame(), Rect(10, 20, 30, 4));
  F::setFrameHeight(v, 40);
  F::setFrameOrigin(v, {0, 0});
  EXPECT_EQ(v.frame(), Rect(0, 0, 30, 40));
  F::setFrameSize(v, {5, 6});
  EXPECT_EQ(F::frameSize(v), (kit::Size{5, 6}));
  EXPECT_EQ(F::frameX(v), 0);
  EXPECT_EQ(F::frameWidth(v), 5);
  EXPECT_EQ(F::frameHeight(v), 6);
}

TEST_F(CommonLookTest, BorderShowsHidesAndComesBack) {
  kit::View v({0, 0, 10, 10});
  namespace B = UIViewBorder;
  // Before a first use there is no stored colour and the width reads 0; showBorder then falls back
  // to opaque red and a width of 1.
  EXPECT_FALSE(B::borderColor(v));
  EXPECT_EQ(B::borderWidth(v), 0);
  B::showBorder(v);
  EXPECT_EQ(v.layer()->borderColor(), Color::rgba(1, 0, 0));
  EXPECT_EQ(v.layer()->borderWidth(), 1.0);
  B::hideBorder(v);
  EXPECT_EQ(v.layer()->borderWidth(), 0);
  // Hiding clears the layer's colour and width, yet the next show brings both back, so the
  // remembered values are kept apart from the layer.
  EXPECT_TRUE(v.layer()->borderColor().isClear());
  B::showBorder(v);
  EXPECT_EQ(v.layer()->borderColor(), Color::rgba(1, 0, 0));

  B::setBorderColor(v, Color::blueColor());
  B::setBorderWidth(v, 0.1);
  // The float nearest to 0.1 is not equal to the double 0.1, so a comparison with plain 0.1 would
  // fail.
  EXPECT_EQ(B::borderWidth(v), static_cast<float>(0.1));  // single precision
  B::hideBorder(v);
  B::showBorder(v);
  EXPECT_EQ(v.layer()->borderColor(), Color::blueColor());
  EXPECT_EQ(v.layer()->borderWidth(), static_cast<float>(0.1));
}

TEST_F(CommonLookTest, AnimatedFrameAndActionBlock) {
  auto v = std::make_shared<kit::View>(Rect(0, 0, 10, 10));
  UIViewAnimatedFrame::setFrame(*v, {50, 50, 20, 20}, false);
  EXPECT_EQ(v->frame(), Rect(50, 50, 20, 20));
  UIViewAnimatedFrame::setFrame(*v, {0, 0, 10, 10}, true);
  EXPECT_EQ(v->frame(), Rect(0, 0, 10, 10));
  // The frame has its final value at once while the picture on screen starts from the old centre:
  // 50 plus half of 20 is 60. After 0.4 s it has reached 5.
  EXPECT_EQ(v->presentationCenter(), (kit::Point{60, 60}));
  fastForwardBy(0.4);
  EXPECT_EQ(v->presentationCenter(), (kit::Point{5, 5}));

  kit::Control control;
  EXPECT_FALSE(UIControlBlockable::actionBlock(control));
  int calls = 0;
  UIControlBlockable::setActionBlock(control, [&](kit::Control&) { ++calls; });
  // Setting the block merely stores it, so events don't run it; a caller has to fetch it and call
  // it, as below.
  control.sendActionsForControlEvents(kit::ControlEventAllEvents);
  EXPECT_EQ(calls, 0);  // kept, never bound
  UIControlBlockable::actionBlock(control)(control);
  EXPECT_EQ(calls, 1);
}

}  // namespace
