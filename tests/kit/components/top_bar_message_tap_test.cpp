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

}  // namespace
