// A layer's own timing (speed, begin time, offset) and the order in which
// a view draws its sublayers among its subviews.
#include <gtest/gtest.h>

#include "kit/views/animation.h"
#include "kit/views/layer.h"
#include "kit/views/window.h"
#include "kit_test.h"

namespace {

class LayerTimingTest : public kstest::KitTest {};

TEST_F(LayerTimingTest, SpeedChangeKeepsProgressAndShortensTheRest) {
  auto layer = std::make_shared<kit::ShapeLayer>();
  auto a = kit::BasicAnimation::make(kit::AnimatableProperty::StrokeEnd, 10);
  a->setCurve(kit::AnimationCurve::Linear);
  a->setFromValue(0.0);
  a->setToValue(1.0);
  double endedAt = -1;
  // Records the end in seconds since the start of the test; -1 would mean that the block never
  // ran.
  a->setCompletionBlock([&](bool finished) {
    EXPECT_TRUE(finished);
    endedAt = clock().now() - kstest::kDefaultStart;
  });
  layer->addAnimation(a, "k");
  fastForwardBy(4);
  EXPECT_NEAR(layer->strokeEnd(), 0.4, 1e-6);

  // Rebases the layer's time at this instant: the 4 seconds already passed become the offset and
  // counting restarts from now. The local time must be read before the begin time and speed
  // change, since it depends on both.
  double now = kit::currentMediaTime();
  layer->setTimeOffset(layer->localTime(now));
  layer->setBeginTime(now);
  layer->setSpeed(30);
  fastForwardBy(0.1);  // 3 s of the layer's time
  // The layer is now at 4 + 0.1 * 30 = 7 of 10 seconds.
  EXPECT_NEAR(layer->strokeEnd(), 0.7, 1e-6);
  fastForwardBy(0.2);
  // Six seconds were left, which take 0.2 at speed 30, so the end is at 4.2 although the clock has
  // gone on to 4.3.
  EXPECT_NEAR(endedAt, 4.2, 1e-6);
  EXPECT_DOUBLE_EQ(layer->strokeEnd(), 1);
}

TEST_F(LayerTimingTest, StoppedLayerHoldsItsAnimations) {
  auto layer = std::make_shared<kit::ShapeLayer>();
  auto a = kit::BasicAnimation::make(kit::AnimatableProperty::StrokeEnd, 1);
  a->setCurve(kit::AnimationCurve::Linear);
  a->setFromValue(0.0);
  a->setToValue(1.0);
  layer->addAnimation(a, "k");
  fastForwardBy(0.5);
  // At speed 0 the local time stays at the offset, so the present local time is stored there
  // first.
  layer->setTimeOffset(layer->localTime(kit::currentMediaTime()));
  layer->setSpeed(0);
  fastForwardBy(5);
  // Five seconds are far more than the one-second duration, yet the animation stays halfway and
  // unfinished.
  EXPECT_NEAR(layer->strokeEnd(), 0.5, 0.02);
  EXPECT_TRUE(a->isRunning());
  // A stopped layer has no clock time at which a given local time is reached, so there is no
  // value.
  EXPECT_FALSE(layer->clockTime(0).has_value());
}

TEST_F(LayerTimingTest, SublayerDrawsAboveTheSubviewsBeforeIt) {
  auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 30, 10));
  auto host = std::make_shared<kit::View>(kit::Rect(0, 0, 30, 10));
  window->addSubview(host);
  auto under = std::make_shared<kit::View>(kit::Rect(0, 0, 30, 10));
  under->setBackgroundColor(kit::Color::redColor());
  host->addSubview(under);
  auto layer = std::make_shared<kit::Layer>();
  layer->setFrame({0, 0, 20, 10});
  layer->setBackgroundColor(kit::Color::blueColor());
  host->layer()->addSublayer(layer);
  auto over = std::make_shared<kit::View>(kit::Rect(10, 0, 20, 10));
  over->setBackgroundColor(kit::Color::greenColor());
  host->addSubview(over);
  // The layer takes its place from the subviews present when it is added: after under, before
  // over.
  EXPECT_EQ(layer->aboveSubview(), under);

  auto image = window->renderImage(1);
  // Red covers 0 to 30, blue 0 to 20 and green 10 to 30, so x 5 tests blue over red and x 15 green
  // over blue.
  EXPECT_EQ(image->pixelAt(5, 5), kit::Color::rgba(0, 0, 1));   // layer over the first subview
  EXPECT_EQ(image->pixelAt(15, 5), kit::Color::rgba(0, 1, 0));  // the later subview over the layer
  EXPECT_EQ(image->pixelAt(25, 5), kit::Color::rgba(0, 1, 0));

  // A layer added to a view without subviews draws under all of them.
  auto low = std::make_shared<kit::Layer>();
  host->layer()->insertSublayer(low, 0);
  EXPECT_EQ(low->aboveSubview(), under);  // placed below `layer`, so with it
  auto bare = std::make_shared<kit::View>(kit::Rect(0, 0, 30, 10));
  auto first = std::make_shared<kit::Layer>();
  bare->layer()->addSublayer(first);
  EXPECT_EQ(first->aboveSubview(), nullptr);
}

}  // namespace
