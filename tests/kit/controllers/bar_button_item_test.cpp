/*
 * Checks that a titled item hands its tint to its button's title label, whether the tint is set
 * before or after the view is first asked for.
 */
#include "kit/controllers/bar_button_item.h"

#include <gtest/gtest.h>

#include "kit/views/button.h"
#include "kit_test.h"

namespace {

class BarButtonItemTest : public kstest::KitTest {};

TEST_F(BarButtonItemTest, TitleTakesTheItemsTint) {
  auto tint = kit::Color::rgba(0, 83 / 255.0, 2 / 255.0, 1);
  auto before = kit::BarButtonItem::itemWithTitle("完成", kit::BarButtonItemStyle::Done);
  before->setTintColor(tint);
  auto button = std::dynamic_pointer_cast<kit::Button>(before->view());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->titleLabel()->textColor(), tint);

  auto after = kit::BarButtonItem::itemWithTitle("取消", kit::BarButtonItemStyle::Done);
  auto shown = std::dynamic_pointer_cast<kit::Button>(after->view());
  // The view already exists, so the new tint has to reach its label.
  after->setTintColor(tint);
  EXPECT_EQ(shown->titleLabel()->textColor(), tint);
}

}  // namespace
