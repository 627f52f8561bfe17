/*
 * Checks the driver that finds views, taps, types, moves the clock and renders on behalf of other
 * tests. Each test makes its own driver, puts views into its window and acts through it. Where the
 * driver should complain, the failure itself is caught and its message compared, so the misuse
 * counts as a pass.
 */
#include "ui/ui_driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/text_field.h"
#include "kit/views/window.h"
#include "kit_test.h"

namespace {

using kit::Rect;

class UIDriverTest : public kstest::KitTest {};

TEST_F(UIDriverTest, FindsVisibleViewsByTextTagAndClass) {
  kstest::UIDriver ui;
  auto label = std::make_shared<kit::Label>(Rect(10, 10, 100, 20));
  label->setText("体温");
  label->setTag(5);
  auto hiddenLabel = std::make_shared<kit::Label>(Rect(10, 40, 100, 20));
  hiddenLabel->setText("隐藏");
  hiddenLabel->setHidden(true);
  auto offscreen = std::make_shared<kit::Label>(Rect(400, 10, 100, 20));
  offscreen->setText("屏幕外");
  auto button = kit::Button::buttonWithType(kit::ButtonType::System);
  button->setFrame({10, 70, 100, 30});
  button->setTitle("提交");
  // The vector of base pointers lets labels and a button be added in one loop.
  for (auto& v : std::vector<kit::ViewPtr>{label, hiddenLabel, offscreen, button}) ui.window().addSubview(v);

  // The visible label is found, while the hidden one and the one starting at x = 400, right of the
  // 320-point window, are not.
  EXPECT_EQ(ui.findByText("体温"), label);
  EXPECT_EQ(ui.findByText("隐藏"), nullptr);
  EXPECT_EQ(ui.findByText("屏幕外"), nullptr);
  EXPECT_EQ(ui.findByText("提交"), button);  // the button, not its title label
  EXPECT_EQ(ui.findByTag(5), label);
  EXPECT_EQ(ui.findAllByClass<kit::Button>().size(), 1u);
  EXPECT_EQ(ui.findAllByClassName("kit::Label").size(), 2u);  // with the button's title label
  EXPECT_NE(ui.describe().find("\"提交\""), std::string::npos);
}

TEST_F(UIDriverTest, TypesIntoAFieldAndPressesReturn) {
  kstest::UIDriver ui;
  auto field = std::make_shared<kit::TextField>(Rect(10, 10, 200, 30));
  int returns = 0;
  field->addAction([&](kit::Control&) { ++returns; }, kit::ControlEventEditingDidEndOnExit);
  ui.window().addSubview(field);
  // The line break in the middle presses return once and is not typed, and the characters after it
  // still reach the same field.
  EXPECT_TRUE(ui.typeText(field, "abc\n中文"));
  EXPECT_EQ(field->text(), "abc中文");
  EXPECT_EQ(returns, 1);

  auto label = std::make_shared<kit::Label>(Rect(10, 50, 100, 20));
  ui.window().addSubview(label);
  // This passes only if the statement raises exactly one non-fatal failure whose message contains
  // the given text.
  EXPECT_NONFATAL_FAILURE(ui.typeText(label, "x"), "not a text input");
}

TEST_F(UIDriverTest, TapsReachOnlyWhatAPersonCouldTouch) {
  kstest::UIDriver ui;
  int taps = 0;
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  button->setFrame({10, 10, 100, 40});
  button->setTitle("确定");
  button->addAction([&](kit::Control&) { ++taps; }, kit::ControlEventTouchUpInside);
  ui.window().addSubview(button);
  // The same button is tapped while uncovered first, so the later failure can only come from the
  // cover.
  EXPECT_TRUE(ui.tapText("确定"));
  EXPECT_EQ(taps, 1);

  // Covered by another view: the tap fails the test and reaches nothing.
  auto cover = std::make_shared<kit::View>(Rect(0, 0, 320, 100));
  ui.window().addSubview(cover);
  EXPECT_NONFATAL_FAILURE(ui.tap(button), "not kit::Button");
  EXPECT_EQ(taps, 1);
  cover->removeFromSuperview();

  // A missing image is a failure unless the test expects it.
  EXPECT_NONFATAL_FAILURE(kit::Image::imageNamed("no_such_picture"), "missing image \"no_such_picture\"");
  // Allowing one name has to come before the lookup. The result is still empty; only the failure
  // is held back.
  ui.allowMissingImage("expected_gap");
  EXPECT_FALSE(kit::Image::imageNamed("expected_gap"));
}

TEST_F(UIDriverTest, AdvancesTheClockAndRendersThePicture) {
  kstest::UIDriver ui;
  auto v = std::make_shared<kit::View>(Rect(0, 0, 10, 10));
  ui.window().addSubview(v);
  bool done = false;
  kit::View::animateWithDuration(
      0.3, [&] { v->setAlpha(0); }, [&](bool f) { done = f; });
  // The clock moves by exactly the animation's length, which is enough for the completion to run
  // and report that it finished.
  ui.advance(0.3);
  EXPECT_TRUE(done);
  auto picture = ui.render();
  // The window of 320 by 568 points is drawn at two pixels to a point.
  EXPECT_EQ(picture->pixelWidth(), 640);
  EXPECT_EQ(picture->pixelHeight(), 1136);
  ui.renderTo(dataRoot() / "screen.png");
  EXPECT_TRUE(std::filesystem::exists(dataRoot() / "screen.png"));
}

}  // namespace
