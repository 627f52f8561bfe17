/*
 * Drives a strip of three tabs whose cover image slides beneath the buttons. A tap marks the
 * button and tells the delegate at once, but the current index changes when the cover arrives, so
 * the tests step the clock between action and check. Selection by program takes the same slide
 * without touching the delegate or the button marks.
 */
#include "ui/SliderControllerView.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/graphics/canvas.h"
#include "kit_test.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using kit::Rect;

// Keeps the picked indexes in order, so a repeated or unwanted call shows up as an extra element.
class RecordingDelegate : public SliderControllerViewDelegate {
 public:
  void sliderControllerView(SliderControllerView&, long index) override { picked.push_back(index); }
  std::vector<long> picked;
};

class SliderControllerViewTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    const char* titles[] = {"资讯", "问答", "专家"};
    for (auto* t : titles) {
      auto b = kit::Button::buttonWithType(kit::ButtonType::Custom);
      // All three start at the origin; the strip itself has to move them to x = 0, 107 and 214.
      b->setFrame({0, 0, 107, 49});
      b->setTitle(t);
      b->setTitleColor(kit::Color::white(0.3));
      b->setTitleColor(kit::Color::rgba(0.2, 0.6, 0.2), kit::ControlStateSelected);
      buttons.push_back(b);
    }
    // Drawn at 10 by 10 points, although the cover view takes the frame of the current tab, 107 by
    // 49.
    auto cover = kit::Image::imageWithSize({10, 10}, true, 2, [](kit::Canvas& c) {
      c.fillRect({0, 0, 10, 10}, kit::Color::rgba(0.85, 0.93, 0.85));
      c.fillRect({0, 8, 10, 2}, kit::Color::rgba(0.2, 0.6, 0.2));
    });
    slider = SliderControllerView::initWithFrame({0, 20, 320, 49}, buttons, cover);
    delegate = std::make_shared<RecordingDelegate>();
    slider->setDelegate(delegate);
    ui.window().setBackgroundColor(kit::Color::whiteColor());
    ui.window().addSubview(slider);
  }
  kstest::UIDriver ui;
  std::vector<kit::ButtonPtr> buttons;
  std::shared_ptr<SliderControllerView> slider;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(SliderControllerViewTest, LaysTheTabsSideBySide) {
  EXPECT_EQ(buttons[0]->frame(), Rect(0, 0, 107, 49));
  EXPECT_EQ(buttons[1]->frame(), Rect(107, 0, 107, 49));
  EXPECT_EQ(buttons[2]->frame(), Rect(214, 0, 107, 49));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->tag(), i);
  // Three tabs of 107 make 321, one point more than the strip's own width of 320.
  EXPECT_EQ(slider->mainScrollView()->contentSize(), (kit::Size{321, 49}));
  EXPECT_EQ(slider->coverImageView()->frame(), Rect(0, 0, 107, 49));
  // The cover lies beneath the buttons.
  EXPECT_EQ(slider->mainScrollView()->subviews().front(), slider->coverImageView());
  EXPECT_TRUE(buttons[0]->isSelected());
  EXPECT_FALSE(buttons[1]->isSelected());
  EXPECT_EQ(slider->currentSeletedIndex(), 0);
}

TEST_F(SliderControllerViewTest, TapTellsTheDelegateAtOnceAndTheIndexFollowsTheCover) {
  ASSERT_TRUE(ui.tap(buttons[2]));
  EXPECT_EQ(delegate->picked, std::vector<long>{2});
  EXPECT_TRUE(buttons[2]->isSelected());
  EXPECT_FALSE(buttons[0]->isSelected());
  EXPECT_EQ(slider->currentSeletedIndex(), 0);
  // The two steps bracket the slide: at 0.29 s the old index still holds, at 0.31 s the new one
  // does.
  ui.advance(0.29);
  EXPECT_EQ(slider->currentSeletedIndex(), 0);
  ui.advance(0.02);
  EXPECT_EQ(slider->currentSeletedIndex(), 2);
  EXPECT_EQ(slider->coverImageView()->frame(), Rect(214, 0, 107, 49));

  // A tap on the current tab only marks the buttons.
  ASSERT_TRUE(ui.tap(buttons[2]));
  ui.advance(0.5);
  EXPECT_EQ(delegate->picked, std::vector<long>{2});
}

TEST_F(SliderControllerViewTest, SelectByProgramMovesOnlyTheCover) {
  slider->selectTabAtIndex(0);  // the current one: nothing
  ui.advance(0.5);
  EXPECT_EQ(slider->coverImageView()->frame().x(), 0);

  slider->selectTabAtIndex(1);
  ui.advance(0.31);
  EXPECT_EQ(slider->currentSeletedIndex(), 1);
  EXPECT_EQ(slider->coverImageView()->frame(), Rect(107, 0, 107, 49));
  EXPECT_TRUE(delegate->picked.empty());
  // The marks stay on tab 0 while the index is already 1, so after a move by program the two can
  // differ.
  EXPECT_TRUE(buttons[0]->isSelected());
  EXPECT_FALSE(buttons[1]->isSelected());
}

TEST_F(SliderControllerViewTest, StripNeverScrolls) {
  // The drag starts inside the strip, which covers y from 20 to 69. With content one point wider
  // than the frame, an ordinary scroll view would have room to move.
  ui.drag({300, 45}, {40, 45});
  ui.advance(1);
  EXPECT_EQ(slider->mainScrollView()->contentOffset(), (kit::Point{0, 0}));
  // An offset set by code is put back to zero as well, on both axes.
  slider->mainScrollView()->setContentOffset({1, 3});
  EXPECT_EQ(slider->mainScrollView()->contentOffset(), (kit::Point{0, 0}));
}

TEST_F(SliderControllerViewTest, LooksLikeTabsWithTheCoverUnderTheSelectedOne) {
  ASSERT_TRUE(ui.tap(buttons[1]));
  // Waits out the slide, so that the picture shows the cover at rest under tab 1.
  ui.advance(0.5);
  auto picture = kit::snapshotView(*slider, 2);
  EXPECT_TRUE(kstest::matchesGolden(*picture, "tests/ui/golden/slider_controller_view.png", {16, 40}));
}

}  // namespace
