/*
 * Runs view and layer animations on a clock that the tests move with fastForwardBy, and checks
 * values partway and at the end. A view's block animation sets the model at once and lets the
 * presentation values travel, while the keyed stroke and spring animations write the property
 * itself as they run. A transition moves only its own progress. Completion blocks get true when an
 * animation reaches its end and false when it is replaced, removed or loses its view, so the tests
 * log that flag to show what ended, how and in which order.
 */
#include <gtest/gtest.h>

#include "kit/views/layer.h"
#include "kit/views/view.h"
#include "kit_test.h"

namespace {

using kit::AnimatableProperty;
using kit::Point;
using kit::Rect;
using kit::View;

class AnimationTest : public kstest::KitTest {};

TEST_F(AnimationTest, BlockAnimationSetsTheModelAtOnceAndCompletesAfterTheDuration) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<bool> done;
  View::animateWithDuration(
      0.4,
      [&] {
        v->setFrame({100, 0, 10, 10});
        v->setAlpha(0.5);
      },
      [&](bool finished) { done.push_back(finished); });
  EXPECT_EQ(v->frame(), Rect(100, 0, 10, 10));  // the model is final at once
  // The centre of the old frame: half of 10 is 5. The new frame starts at x 100, so the
  // presentation has to travel from 5 to 105.
  EXPECT_EQ(v->presentationCenter(), (Point{5, 5}));
  fastForwardBy(0.2);
  // Halfway through the time, x only has to lie strictly between the two ends, which holds
  // whatever the easing of the default curve.
  EXPECT_GT(v->presentationCenter().x, 5);
  EXPECT_LT(v->presentationCenter().x, 105);
  EXPECT_TRUE(done.empty());
  fastForwardBy(0.2);
  EXPECT_EQ(done, std::vector<bool>{true});
  EXPECT_EQ(v->presentationCenter(), (Point{105, 5}));
  EXPECT_EQ(v->presentationAlpha(), 0.5);
}

TEST_F(AnimationTest, DelayAndEmptyBlocksStillCompleteOnTime) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<std::string> log;
  // Lasts 0.3 s after a delay of 0.2 s, so it completes at 0.5 s.
  View::animateWithDuration(
      0.3, 0.2, kit::AnimationOptions{}, [&] { v->setAlpha(0); }, [&](bool f) { log.push_back(f ? "moved" : "cut"); });
  // Nothing changes in this block, yet its completion waits for the full 0.25 s. Started second,
  // it still finishes first: the checks at 0.3 s and 0.5 s see "empty" and then "moved".
  View::animateWithDuration(
      0.25, [] {}, [&](bool f) { log.push_back(f ? "empty" : "?"); });
  fastForwardBy(0.2);
  EXPECT_EQ(v->presentationAlpha(), 1);  // still waiting out the delay
  fastForwardBy(0.1);
  EXPECT_EQ(log, std::vector<std::string>{"empty"});
  fastForwardBy(0.2);
  EXPECT_EQ(log, (std::vector<std::string>{"empty", "moved"}));
}

TEST_F(AnimationTest, ALaterBlockOnTheSamePropertyReplacesTheEarlierOne) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<std::string> log;
  View::animateWithDuration(
      1,
      [&] {
        v->setCenter({100, 100});
      },
      [&](bool f) { log.push_back(f ? "first" : "first cut"); });
  fastForwardBy(0.5);
  // Taken before the second block starts, as that block has to pick up from this very point rather
  // than from the first one's target of 100, 100.
  Point mid = v->presentationCenter();
  View::animateWithDuration(
      1,
      [&] {
        v->setCenter({0, 0});
      },
      [&](bool f) { log.push_back(f ? "second" : "second cut"); });
  // No time has passed since the second call, so the first completion was called with false from
  // within it.
  EXPECT_EQ(log, std::vector<std::string>{"first cut"});
  EXPECT_EQ(v->presentationCenter(), mid);  // continues from where it was
  fastForwardBy(1);
  EXPECT_EQ(log, (std::vector<std::string>{"first cut", "second"}));
  // Setting the property without animation ends a running one, unfinished.
  View::animateWithDuration(
      1, [&] { v->setAlpha(0); }, [&](bool f) { log.push_back(f ? "fade" : "fade cut"); });
  // Outside a block, so no animation takes over from the fade: the value jumps to 1 and the fade's
  // completion gets false before the setter returns.
  v->setAlpha(1);
  EXPECT_EQ(log.back(), "fade cut");
  EXPECT_EQ(v->presentationAlpha(), 1);
}

TEST_F(AnimationTest, KeyedAnimationsReplaceByKeyAndWriteTheProperty) {
  auto layer = std::make_shared<kit::ShapeLayer>();
  layer->setStrokeEnd(0);
  std::vector<std::string> log;
  auto grow = kit::BasicAnimation::make(AnimatableProperty::StrokeEnd, 1);
  grow->setFromValue(0.0);
  grow->setToValue(1.0);
  grow->setCurve(kit::AnimationCurve::Linear);
  grow->setCompletionBlock([&](bool f) { log.push_back(f ? "grow" : "grow cut"); });
  layer->addAnimation(grow, "stroke");
  EXPECT_EQ(layer->animationForKey("stroke"), grow);
  fastForwardBy(0.5);
  // A linear run from 0 to 1 over one second is at 0.5 after half a second. The slack of 0.02 is
  // slightly more than one step of 1/60 s. The value is read from the layer itself, not from a
  // presentation copy.
  EXPECT_NEAR(layer->strokeEnd(), 0.5, 0.02);

  auto shrink = kit::BasicAnimation::make(AnimatableProperty::StrokeEnd, 0.5);
  shrink->setToValue(0.2);
  shrink->setCompletionBlock([&](bool f) { log.push_back(f ? "shrink" : "shrink cut"); });
  // The key is what makes the two collide: adding under "stroke" again ends grow at once, with
  // false, and shrink then runs its own 0.5 s to 0.2.
  layer->addAnimation(shrink, "stroke");
  EXPECT_EQ(log, std::vector<std::string>{"grow cut"});
  fastForwardBy(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"grow cut", "shrink"}));
  EXPECT_NEAR(layer->strokeEnd(), 0.2, 1e-9);
  EXPECT_EQ(layer->animationForKey("stroke"), nullptr);  // removed on completion

  // Removing by key ends it unfinished; other keys run on.
  auto fade = kit::BasicAnimation::make(AnimatableProperty::Opacity, 1);
  fade->setToValue(0.0);
  fade->setCompletionBlock([&](bool f) { log.push_back(f ? "fade" : "fade cut"); });
  layer->addAnimation(fade, "fade");
  // Ends the fade before the clock has moved at all; its completion still runs, with false.
  layer->removeAnimationForKey("fade");
  EXPECT_EQ(log.back(), "fade cut");
}

TEST_F(AnimationTest, ATransitionRunsUnderItsKeyFadesTheContentInAndIsRemovedWhenDone) {
  auto holder = std::make_shared<View>(Rect(0, 0, 10, 10));
  auto layer = holder->layer();
  std::vector<bool> done;
  auto change = kit::Transition::make("fromTop", 0.15);
  EXPECT_EQ(change->type(), "fromTop");
  change->setCompletionBlock([&](bool f) { done.push_back(f); });
  layer->addAnimation(change, "Change");
  EXPECT_EQ(layer->animationForKey("Change"), change);
  EXPECT_NEAR(layer->transitionProgress(), 0, 1e-9);  // the new content starts unseen
  fastForwardBy(0.075);
  // 0.075 s is half of 0.15 s, so progress should be near 0.5; the wide tolerance of 0.12 leaves
  // room for the curve and the frame steps.
  EXPECT_NEAR(layer->transitionProgress(), 0.5, 0.12);
  EXPECT_DOUBLE_EQ(layer->opacity(), 1);  // the model is not touched
  // Brings the total to 0.175 s, past the 0.15 s duration, so the key is free again and progress
  // rests at 1.
  fastForwardBy(0.1);
  EXPECT_EQ(done, std::vector<bool>{true});
  EXPECT_EQ(layer->animationForKey("Change"), nullptr);
  EXPECT_DOUBLE_EQ(layer->transitionProgress(), 1);

  // A second one under the same key replaces the first, unfinished.
  layer->addAnimation(kit::Transition::make("fade", 0.15), "Change");
  auto again = kit::Transition::make("fade", 0.15);
  layer->addAnimation(again, "Change");
  // Two animations were added but the key is listed once, so the first is gone rather than queued
  // behind the second.
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"Change"});
  fastForwardBy(0.2);
  EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(AnimationTest, SpringsSettleOnTheTargetAndMayOvershoot) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  auto spring = kit::SpringAnimation::make(AnimatableProperty::Center);
  spring->setToValue(Point{105, 5});
  spring->setSpringBounciness(20);
  spring->setSpringSpeed(20);
  bool finished = false;
  spring->setCompletionBlock([&](bool f) { finished = f; });
  v->addAnimation(spring, "move");
  double furthest = 0;
  // The spring has no duration to wait for, so the clock moves frame by frame until the completion
  // runs. The limit of 300 steps, or 5 s, turns a spring that never settles into a failure instead
  // of an endless loop.
  for (int i = 0; i < 300 && !finished; ++i) {
    fastForwardBy(1.0 / 60);
    // Sampled after each step because the overshoot is over by the time the spring settles; the
    // end position alone could not show it.
    furthest = std::max(furthest, v->center().x);
  }
  EXPECT_TRUE(finished) << v->center();
  EXPECT_GT(furthest, 105);  // bouncy: past the target and back
  EXPECT_EQ(v->center(), (Point{105, 5}));

  // A view spring animation ends with its duration.
  bool viewDone = false;
  View::animateWithDuration(
      0.5, 0, 0.6, 0, kit::AnimationOptions{},
      [&] {
        v->setCenter({0, 0});
      },
      [&](bool f) { viewDone = f; });
  fastForwardBy(0.5);
  EXPECT_TRUE(viewDone);
}

TEST_F(AnimationTest, AnimationsOfAViewThatGoesAwayEndUnfinished) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::optional<bool> result;
  View::animateWithDuration(
      1, [&] { v->setAlpha(0); }, [&](bool f) { result = f; });
  // Drops the last owner while the fade has most of its second left. The result is an optional so
  // that a completion that was never called differs from one called with false.
  v.reset();
  runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
}

TEST_F(AnimationTest, WithoutAnimationChangesAreImmediate) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  bool done = false;
  View::performWithoutAnimation([&] {
    View::animateWithDuration(
        1, [&] { v->setAlpha(0.3); }, [&](bool f) { done = f; });
  });
  // Read before the loop runs or the clock moves: the 1 s duration is ignored inside
  // performWithoutAnimation. The completion still comes, and with true, since the change was
  // carried out in full.
  EXPECT_EQ(v->presentationAlpha(), 0.3);
  runUntilIdle();
  EXPECT_TRUE(done);
}

}  // namespace
