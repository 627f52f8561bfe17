/*
 * Checks a bubble that points at a view: where it is placed, how it fades in, and what a tap or a
 * call to dismiss it sets off. The fixture builds one bubble and a target inside a container, and
 * each test presents it, moves the clock on and reads frames, alpha and the superview. The
 * dismissal handler appends to a list that the tests compare, so the order of taps matters.
 */
#include "kit/components/pop_tip_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/views/button.h"
#include "kit/views/window.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

class PopTipViewTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    container = std::make_shared<kit::View>(window->bounds());
    window->addSubview(container);
    target = std::make_shared<kit::Button>(kit::Rect{250, 100, 60, 30});
    container->addSubview(target);
    content = std::make_shared<kit::View>(kit::Rect{0, 0, 80, 30});
    content->setBackgroundColor(kit::Color::rgba(0.7, 0.9, 0.6));
    content->setUserInteractionEnabled(false);
    tip = std::make_shared<kit::PopTipView>(content);
    // With no pointer and no corner radius the bubble is exactly as large as its content, so the
    // expected frames need no allowance for either.
    tip->setPointerSize(0);
    tip->setCornerRadius(0);
    tip->setSidePadding(30);
    tip->setDismissTapAnywhere(true);
    tip->setDismissHandler([this](bool tapped) { dismissals.push_back(tapped); });
  }
  std::shared_ptr<kit::View> container, content;
  std::shared_ptr<kit::Button> target;
  std::shared_ptr<kit::PopTipView> tip;
  std::vector<bool> dismissals;
};

// Centred on the target's middle, x 280, a bubble 80 wide would start at 240 and end at 320; the
// padding of 30 moves it to 210, ending at 290. The alpha is 1 at once, while the presented value
// starts at 0 and gets there only as the clock moves.
TEST_F(PopTipViewTest, PointsAtTheTargetWithinTheSidePaddingAndSlidesIn) {
  tip->presentPointingAtView(target, container, true);
  EXPECT_EQ(tip->superview(), container);
  EXPECT_EQ(tip->alpha(), 1);
  EXPECT_EQ(tip->presentationAlpha(), 0);
  kstest::UIDriver ui(window);
  ui.advance(kit::PopTipView::kAnimationDuration);
  EXPECT_EQ(tip->presentationAlpha(), 1);
  // Centred under the target, but no nearer the right edge than the padding.
  EXPECT_EQ(tip->frame(), kit::Rect(210, 130, 80, 30));
  EXPECT_TRUE(tip->pointsUp());
  EXPECT_EQ(content->frame(), kit::Rect(0, 0, 80, 30));

  // Near the bottom it goes above the target.
  auto low = std::make_shared<kit::PopTipView>(std::make_shared<kit::View>(kit::Rect{0, 0, 300, 40}));
  low->setPointerSize(10);
  low->setCornerRadius(0);
  low->setMaxWidth(100);
  target->setFrame({0, 540, 60, 28});
  low->presentPointingAtView(target, container, false);
  EXPECT_FALSE(low->pointsUp());
  // The height is 40 of content plus 10 of pointer, so the bubble ends at 540, the target's top.
  // Centring on x 30 would give -20, so it is held at 2.
  EXPECT_EQ(low->frame(), kit::Rect(2, 490, 100, 50));
}

TEST_F(PopTipViewTest, ATapTellsWhetherItWasOnTheBubbleAndTakesItAway) {
  kstest::UIDriver ui(window);
  tip->presentPointingAtView(target, container, false);
  ui.tapAt({20, 400});
  // The handler is told at the tap itself; the view leaves only after the clock moves on.
  EXPECT_EQ(dismissals, std::vector<bool>{false});
  ui.advance(1);
  EXPECT_EQ(tip->superview(), nullptr);
  // Only the target is left, so nothing that caught the tap stays behind in the container.
  EXPECT_EQ(container->subviews().size(), 1u);

  tip->presentPointingAtView(target, container, false);
  ASSERT_TRUE(ui.tap(tip));
  EXPECT_EQ(dismissals, (std::vector<bool>{false, true}));
  ui.advance(1);
  EXPECT_EQ(tip->superview(), nullptr);
  // Once dismissed, further taps tell nothing.
  ui.tapAt({20, 400});
  EXPECT_EQ(dismissals.size(), 2u);
}

TEST_F(PopTipViewTest, DismissingRunsTheCompletionAtOnceAndTellsNoHandler) {
  tip->presentPointingAtView(target, container, true);
  bool completed = false;
  tip->dismissAnimated(true, [&] { completed = true; });
  EXPECT_TRUE(completed);
  EXPECT_EQ(tip->superview(), container);  // still fading
  fastForwardBy(1);
  EXPECT_EQ(tip->superview(), nullptr);
  EXPECT_TRUE(dismissals.empty());
  // Without the tap-anywhere backdrop a tap elsewhere reaches what lies below.
  EXPECT_EQ(container->subviews().size(), 1u);
}

}  // namespace
