#include <gtest/gtest.h>

#include "kit/components/top_bar_message.h"
#include "kit/views/text_field.h"
#include "kit/views/window.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

class TopBarMessageTapTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    root = std::make_shared<View>(Rect{0, 0, 320, 568});
    window->addSubview(root);
    field = std::make_shared<TextField>(Rect{20, 70, 200, 30});
    root->addSubview(field);
  }
  void TearDown() override {
    field.reset();
    root.reset();
    WindowTest::TearDown();
  }
  void tap(Point p) {
    window->touchDown(p);
    window->touchUp(p);
    runUntilIdle();
  }
  ViewPtr root;
  std::shared_ptr<TextField> field;
};

// The strip slides over a field: a tap on the field still reaches it, and
// a tap on the strip where nothing takes it sends the strip away.
TEST_F(TopBarMessageTapTest, AFieldUnderTheStripTakesItsTapAndElsewhereTheTapSendsTheStripAway) {
  auto message = TopBarMessage::showInView(root, 64, "收缩压合适的输入范围为0 ~ 300", TopBarMessage::Type::Error);
  fastForwardBy(TopBarMessage::kAnimationDuration);
  ASSERT_TRUE(message->frame().contains({100, 85}));
  EXPECT_EQ(window->hitTest({100, 85}), field);
  tap({100, 85});
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(TopBarMessage::currentMessageInView(root), message);

  ASSERT_TRUE(message->frame().contains({300, 85}));
  auto hit = window->hitTest({300, 85});
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit == message || hit->isDescendantOfView(message.get()));
  tap({300, 85});
  EXPECT_TRUE(message->isDismissing());
}

// A strip shown while a field is edited (a refused key, a text too long)
// speaks of that field: it never hides it, wherever it was asked to stand.
TEST_F(TopBarMessageTapTest, AStripLeavesTheFieldBeingEditedInSight) {
  auto bar = std::make_shared<View>(Rect{0, 20, 320, 44});
  root->addSubview(bar);
  const struct {
    double fieldTop;
    double stripTop;  // where it stands once in
  } rows[] = {
      {70, 0},    // just under the bar: over the bar instead
      {300, 64},  // well below: where it was asked for
      {40, 70},   // even the top would cover it: right under it
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fieldTop);
    field->setFrame({20, row.fieldTop, 200, 30});
    ASSERT_TRUE(field->becomeFirstResponder());
    auto message = TopBarMessage::showInView(root, 64, "只能输入数字和小数点", TopBarMessage::Type::Message, bar);
    fastForwardBy(TopBarMessage::kAnimationDuration);
    EXPECT_EQ(message->frame().y(), row.stripTop);
    EXPECT_FALSE(message->frame().intersects(field->frame()));
    message->dismiss(false);
    field->resignFirstResponder();
  }
  // Nothing edited: the strip stands where it was asked, under the bar.
  field->setFrame({20, 70, 200, 30});
  auto message = TopBarMessage::showInView(root, 64, "只能输入数字和小数点", TopBarMessage::Type::Message, bar);
  fastForwardBy(TopBarMessage::kAnimationDuration);
  EXPECT_EQ(message->frame().y(), 64);
}

}  // namespace
