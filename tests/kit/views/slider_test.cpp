#include "kit/views/slider.h"

#include <gtest/gtest.h>

#include "kit/graphics/canvas.h"
#include "kit/graphics/image.h"
#include "kit/views/window.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using kit::Point;
using kit::Rect;

class SliderTest : public kstest::WindowTest {};

kit::ImagePtr filled(kit::Size size, kit::Color color) {
  return kit::Image::imageWithSize(size, false, 2, [&](kit::Canvas& c) { c.fillRect({{0, 0}, size}, color); });
}

TEST_F(SliderTest, ValueStaysInItsRangeAndTheThumbFollowsIt) {
  auto slider = std::make_shared<kit::Slider>(Rect{10, 10, 220, 40});
  slider->setMinimumValue(100);
  slider->setMaximumValue(220);
  EXPECT_EQ(slider->value(), 100);
  slider->setValue(500);
  EXPECT_EQ(slider->value(), 220);
  slider->setValue(160);
  // Default thumb 28 points: the thumb's centre runs from 14 to 206.
  EXPECT_DOUBLE_EQ(slider->thumbRect().center().x, 110);
  slider->setMaximumValue(150);
  EXPECT_EQ(slider->value(), 150);

  // Images per state size the control when it fits itself.
  slider->setThumbImage(filled({24, 24}, kit::Color::redColor()));
  slider->setMinimumTrackImage(filled({6, 6}, kit::Color::greenColor()));
  slider->sizeToFit();
  EXPECT_EQ(slider->frame(), (Rect{10, 10, 220, 24}));
  EXPECT_EQ(slider->thumbImageForState(kit::ControlStateHighlighted), slider->currentThumbImage());
}

TEST_F(SliderTest, DraggingTheThumbChangesTheValueAndSendsValueChanged) {
  auto slider = std::make_shared<kit::Slider>(Rect{20, 100, 228, 30});
  slider->setMaximumValue(200);
  window->addSubview(slider);
  std::vector<double> seen;
  slider->addAction([&](kit::Control& c) { seen.push_back(static_cast<kit::Slider&>(c).value()); },
                    kit::ControlEventValueChanged);
  kstest::UIDriver ui(window);
  // From the thumb at the left end to the middle of the track.
  ui.drag({20 + 14, 115}, {20 + 114, 115}, 4);
  ASSERT_FALSE(seen.empty());
  EXPECT_NEAR(slider->value(), 100, 0.5);
  EXPECT_EQ(seen.back(), slider->value());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);

  // A touch beside the thumb does not move it; a discontinuous slider
  // reports once, when the finger lifts.
  seen.clear();
  ui.drag({20 + 200, 115}, {20 + 220, 115}, 3);
  EXPECT_TRUE(seen.empty());
  slider->setContinuous(false);
  ui.drag({20 + 114, 115}, {20 + 14, 115}, 5);
  EXPECT_EQ(seen, std::vector<double>{0});
}

}  // namespace
