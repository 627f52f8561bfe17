/*
 * Attaches animations to layers and views, moves time on with fastForwardBy and checks the values
 * then shown: repeats, reversal, cumulative passes, groups with delays, and starts taken from the
 * current picture. The layer's own getters are read, since they reflect a running animation and
 * keep its last value once it ends or is removed. Completion blocks write into an optional bool,
 * which tells three states apart: empty while running, true after running to the end, false when
 * removed early. The last test also draws pictures and reads pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/graphics/image.h"
#include "kit/views/layer.h"
#include "kit/views/view.h"
#include "kit/views/window.h"
#include "kit_test.h"

namespace {

using kit::AnimatableProperty;
using kit::Rect;

constexpr double kPi = 3.141592653589793;

class RepeatGroupTest : public kstest::KitTest {
 protected:
  // The linear curve makes each expected value plain arithmetic: from + (to - from) * elapsed /
  // duration. From 0.2 to 0.4 in 1 s, the value at 0.5 s is 0.2 + 0.2 * 0.5 = 0.3.
  static std::shared_ptr<kit::BasicAnimation> linear(AnimatableProperty p, double duration, double from, double to) {
    auto a = kit::BasicAnimation::make(p, duration);
    a->setCurve(kit::AnimationCurve::Linear);
    a->setFromValue(from);
    a->setToValue(to);
    return a;
  }
};

TEST_F(RepeatGroupTest, RepeatsRunBackAndForthAndBuildOnEachOther) {
  struct Case {
    double repeat;
    bool autoreverses, cumulative;
    double at;
    double value;
    bool finished;
  };
  // One pass: 1 s from 0.2 to 0.4.
  const Case cases[] = {
      {0, false, false, 0.5, 0.3, false}, {0, false, false, 1.0, 0.4, true},
      {3, false, false, 1.5, 0.3, false},                                       // the second pass starts from 0.2 again
      {3, false, false, 3.0, 0.4, true},  {2.5, false, false, 2.5, 0.3, true},  // half of the third pass
      {1, true, false, 1.5, 0.3, false},                                        // on the way back
      {1, true, false, 2.0, 0.2, true},                                         // ends where it began
      {3, false, true, 1.5, 0.5, false},                                        // the second pass starts at 0.4
      {3, false, true, 3.0, 0.8, true},   {2, true, true, 2.5, 0.5, false},     // second pass (from 0.4) going out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "repeat " << c.repeat << " reverse " << c.autoreverses << " cumulative "
                                    << c.cumulative << " at " << c.at);
    auto layer = std::make_shared<kit::Layer>();
    auto a = linear(AnimatableProperty::Opacity, 1, 0.2, 0.4);
    a->setRepeatCount(c.repeat);
    a->setAutoreverses(c.autoreverses);
    a->setCumulative(c.cumulative);
    std::optional<bool> finished;
    a->setCompletionBlock([&](bool f) { finished = f; });
    layer->addAnimation(a, "fade");
    fastForwardBy(c.at);
    // The tolerance of 0.02 equals 0.1 s of this animation, which moves 0.2 per second.
    EXPECT_NEAR(layer->opacity(), c.value, 0.02);
    EXPECT_EQ(finished.has_value(), c.finished);
    // The completion block refers to finished, which is destroyed before the layer. Clearing the
    // layer here ends the cases still running while that variable is alive.
    layer->removeAllAnimations();
  }
}

TEST_F(RepeatGroupTest, AnEndlessRepeatRunsUntilRemoved) {
  auto layer = std::make_shared<kit::Layer>();
  auto turn = linear(AnimatableProperty::RotationZ, 2, 0, 2 * kPi);
  turn->setRepeatCount(std::numeric_limits<double>::infinity());
  turn->setCumulative(true);
  std::optional<bool> finished;
  turn->setCompletionBlock([&](bool f) { finished = f; });
  layer->addAnimation(turn, "spin");
  fastForwardBy(100.5);  // 50 turns and a quarter
  EXPECT_FALSE(finished);
  // The angle may have grown to 100.5 pi. Taking off pi / 2 leaves 100 pi, 50 whole turns, and the
  // remainder folds that to 0. The turn runs at pi radians a second, so 0.06 allows about 0.02 s.
  EXPECT_NEAR(std::remainder(layer->transform().rotationAngle() - kPi / 2, 2 * kPi), 0, 0.06);
  layer->removeAnimationForKey("spin");
  ASSERT_TRUE(finished);
  EXPECT_FALSE(*finished);
}

TEST_F(RepeatGroupTest, AGroupStartsItsMembersAtTheirDelaysAndGoesAsOne) {
  auto ring = std::make_shared<kit::ShapeLayer>();
  ring->setFrame({0, 0, 100, 100});
  auto stroke = linear(AnimatableProperty::StrokeEnd, 5, 0, 0.9);
  auto turn = linear(AnimatableProperty::RotationZ, 2, 0, 2 * kPi);
  turn->setBeginDelay(5);
  // The repeat count and the group's duration are finite but far longer than the test, so only the
  // removal below can end them.
  turn->setRepeatCount(2147483648.0);
  turn->setCumulative(true);
  auto group = kit::AnimationGroup::make({stroke, turn}, 3.4028234663852886e+38);
  group->setRemovedOnCompletion(false);
  std::optional<bool> finished;
  group->setCompletionBlock([&](bool f) { finished = f; });
  ring->addAnimation(group, "group");
  // The group's members get no keys of their own on the layer.
  EXPECT_EQ(ring->animationKeys(), std::vector<std::string>{"group"});

  fastForwardBy(2.5);
  EXPECT_NEAR(ring->strokeEnd(), 0.45, 0.01);
  EXPECT_DOUBLE_EQ(ring->transform().rotationAngle(), 0);  // the turn has not begun
  fastForwardBy(3.0);                                      // 5.5 s: stroke done, a quarter turn
  // The stroke ended at 5 s but holds its final value while the group goes on.
  EXPECT_NEAR(ring->strokeEnd(), 0.9, 1e-9);
  EXPECT_NEAR(ring->transform().rotationAngle(), kPi / 2, 0.06);
  EXPECT_FALSE(finished);

  ring->removeAnimationForKey("group");
  ASSERT_TRUE(finished);
  EXPECT_FALSE(*finished);
  // Read after the removal, so the exact comparison one second later shows that the turn stopped
  // together with its group.
  double angle = ring->transform().rotationAngle();
  fastForwardBy(1);
  EXPECT_EQ(ring->transform().rotationAngle(), angle);  // nothing of it runs on
  EXPECT_EQ(ring->animationKeys(), std::vector<std::string>{});
}

TEST_F(RepeatGroupTest, AGroupClipsItsMembersToItsDuration) {
  auto layer = std::make_shared<kit::ShapeLayer>();
  auto a = linear(AnimatableProperty::StrokeEnd, 2, 0, 1);
  auto b = linear(AnimatableProperty::Opacity, 1, 1, 0);
  b->setBeginDelay(0.5);
  // Alone, the stroke would end at 2 s and the fade at 0.5 + 1 = 1.5 s, so a group of 1 s cuts
  // both short.
  auto group = kit::AnimationGroup::make({a, b}, 1);
  std::optional<bool> finished;
  group->setCompletionBlock([&](bool f) { finished = f; });
  layer->addAnimation(group, "g");
  fastForwardBy(1);
  ASSERT_TRUE(finished);
  // Being clipped still counts as finishing: the group's block gets true though neither member
  // reached its end value.
  EXPECT_TRUE(*finished);
  EXPECT_NEAR(layer->strokeEnd(), 0.5, 1e-9);  // half of its own 2 s
  EXPECT_NEAR(layer->opacity(), 0.5, 1e-9);    // half of its 1 s, begun at 0.5
  EXPECT_EQ(layer->animationForKey("g"), nullptr);
}

TEST_F(RepeatGroupTest, WithoutAStartValueAnAnimationStartsFromWhatIsShown) {
  // After a group is removed part-way, the next animation continues from
  // the extent the layer shows.
  auto ring = std::make_shared<kit::ShapeLayer>();
  ring->setStrokeEnd(0);
  auto sweep = kit::AnimationGroup::make({linear(AnimatableProperty::StrokeEnd, 4, 0, 0.8)}, 100);
  ring->addAnimation(sweep, "sweep");
  fastForwardBy(2);
  ring->removeAnimationForKey("sweep");
  // Removal leaves the stroke where it was, at 2 of 4 s and so 0.8 / 2 = 0.4, and does not return
  // it to the 0 set at the top.
  const double shown = ring->strokeEnd();
  EXPECT_NEAR(shown, 0.4, 0.01);
  auto close = kit::BasicAnimation::make(AnimatableProperty::StrokeEnd, 0.3);
  close->setCurve(kit::AnimationCurve::Linear);
  close->setToValue(1.0);
  ring->addAnimation(close, "close");
  fastForwardBy(0.15);
  // Halfway from 0.4 to 1 is 0.7. A start from 0 would give 0.5, well outside the tolerance.
  EXPECT_NEAR(ring->strokeEnd(), (shown + 1) / 2, 0.03);
  fastForwardBy(0.15);
  EXPECT_DOUBLE_EQ(ring->strokeEnd(), 1);

  // A view inside a block animation: the block's picture, not the model.
  auto view = std::make_shared<kit::View>(Rect(0, 0, 10, 10));
  kit::View::animateWithDuration(1, [&] { view->setAlpha(0); });
  fastForwardBy(0.5);
  const double alpha = view->presentationAlpha();
  auto fade = kit::BasicAnimation::make(AnimatableProperty::Alpha, 1);
  fade->setToValue(1.0);
  view->addAnimation(fade, "fade");
  EXPECT_EQ(fade->fromValue(), std::nullopt);
  // A single sixtieth of a second hardly moves a 1 s fade, so the alpha must still be close to
  // what the block showed. The start is worked out without being written back to fromValue.
  fastForwardBy(1.0 / 60);
  EXPECT_NEAR(view->alpha(), alpha, 0.05);
}

TEST_F(RepeatGroupTest, TurnAndScaleBelongToEveryLayerAndAViewsOwnOne) {
  // A view's own layer turns the view; a free layer turns about its centre.
  auto view = std::make_shared<kit::View>(Rect(0, 0, 40, 40));
  auto turn = linear(AnimatableProperty::RotationZ, 1, 0, kPi / 2);
  view->layer()->addAnimation(turn, "turn");
  auto grow = linear(AnimatableProperty::Scale, 1, 1, 2);
  // The turn sits on the view's layer and the growth on the view itself, yet both must show in the
  // one transform without replacing each other.
  view->addAnimation(grow, "grow");
  fastForwardBy(1);
  EXPECT_NEAR(view->transform().rotationAngle(), kPi / 2, 1e-9);
  EXPECT_NEAR(view->transform().scaleFactor(), 2, 1e-9);
  EXPECT_EQ(view->bounds(), Rect(0, 0, 40, 40));  // the view's own geometry stays
  EXPECT_EQ(view->center(), (kit::Point{20, 20}));

  // A horizontal bar in a 40 x 40 layer, turned a quarter: it stands upright.
  auto host = std::make_shared<kit::View>(Rect(0, 0, 40, 40));
  host->setBackgroundColor(kit::Color::whiteColor());
  auto bar = std::make_shared<kit::ShapeLayer>();
  bar->setFrame({0, 0, 40, 40});
  kit::Path path;
  path.moveTo({4, 20});
  path.lineTo({36, 20});
  bar->setPath(path);
  bar->setLineWidth(4);
  bar->setFillColor(std::nullopt);
  bar->setStrokeColor(kit::Color::blackColor());
  host->layer()->addSublayer(bar);
  // Points are doubled because the snapshots have two pixels per point: (8, 20) is pixel (16, 40).
  // The red channel is enough to tell the black bar from the white host.
  auto isDark = [](const kit::Image& image, double x, double y) {
    return image.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)).red() < 0.5;
  };
  auto before = kit::snapshotView(*host, 2);
  EXPECT_TRUE(isDark(*before, 8, 20));
  EXPECT_FALSE(isDark(*before, 20, 8));
  auto quarter = linear(AnimatableProperty::RotationZ, 0.5, 0, kPi / 2);
  bar->addAnimation(quarter, "turn");
  fastForwardBy(0.5);
  auto after = kit::snapshotView(*host, 2);
  EXPECT_FALSE(isDark(*after, 8, 20));
  EXPECT_TRUE(isDark(*after, 20, 8));
  // The bar covers x 4 to 36 and y 18 to 22, and after a quarter turn about (20, 20) the reverse.
  // Checking both ends proves the centre is the pivot; about the corner the bar would leave the
  // layer.
  EXPECT_TRUE(isDark(*after, 20, 32));
}

}  // namespace
