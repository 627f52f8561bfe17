/*
 * Builds the round button from three parts made on first use, and drives its ring through keyed
 * animations on one shape layer. A measurement normally goes from the sweep to the closing stroke,
 * and invalidateAllAnimations returns the ring to hidden and unturned. The keys let a method
 * replace one animation without touching the others. Apart from changeStateColorAs, the methods
 * act on views and layers directly and do no thread hop of their own.
 */
#include "measurement/KSCheckButton.h"

#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "ui/color/UIColor+Addition.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Endless, as far as any measurement goes: 2^31 turns, and a group that
// runs for the largest float's worth of seconds.
constexpr double kEndlessTurns = 2147483648.0;
constexpr double kEndlessGroup = 3.4028234663852886e+38;

// Falls back to the colour itself when no darker tone can be worked out.
kit::Color darker(const kit::Color& c) { return UIColorAddition::darkerColor(c).value_or(c); }

}  // namespace

// The constructor sets just the frame; setUp attaches the parts, so a button made without this
// factory shows none of them.
std::shared_ptr<KSCheckButton> KSCheckButton::initWithFrame(const kit::Rect& frame) {
  auto button = std::make_shared<KSCheckButton>(frame);
  button->setUp();
  return button;
}

KSCheckButton::KSCheckButton(const kit::Rect& frame) : View(frame) {}

void KSCheckButton::setUp() {
  const auto& button = checkButton();
  addSubview(button);
  button->setCenter({bounds().width() / 2, bounds().height() / 2});
  layer()->addSublayer(circleLayer());
  layer()->addSublayer(dotCircleLayer());
}

const std::shared_ptr<kit::Button>& KSCheckButton::checkButton() {
  if (!checkButton_) {
    auto button = std::make_shared<kit::Button>(bounds());
    button->setBackgroundImage(kit::Image::imageNamed("check_btn_bg_n"));
    button->titleLabel()->setFont(kit::Font::boldSystemFontOfSize(20));
    button->setTitleColor(kit::Color::white(96.0 / 255, 1));
    button->setTitle("开始");
    button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    button->titleLabel()->setMinimumScaleFactor(0.3);
    // The disc is round: a long title ("准备测量") shrinks to stay clear of its rim.
    const double side = bounds().width() * kTitleInsetShare;
    // A 100 pt wide button keeps 18 pt free on either side, leaving 64 for the title, whose 20 pt
    // font may shrink to 6 before it is cut.
    button->setContentEdgeInsets({0, side, 0, side});
    checkButton_ = button;
  }
  return checkButton_;
}

const kit::ShapeLayerPtr& KSCheckButton::circleLayer() {
  if (!circleLayer_) {
    const kit::Rect b = bounds();
    // The radius leaves room for half of the 8 pt line outside the path: at a width of 100 it is
    // 46, the path runs from 4 to 96 and the stroke reaches exactly 0 and 100.
    const double r = b.width() / 2 - 4;
    auto ring = std::make_shared<kit::ShapeLayer>();
    ring->setPath(kit::Path::roundedRect({4, 4, 2 * r, 2 * r}, r));
    ring->setStrokeColor(darker(kit::Color::rgba(42 / 255.0, 202 / 255.0, 107 / 255.0)));
    ring->setFillColor(std::nullopt);
    ring->setLineWidth(8);
    ring->setLineCap(kit::LineCap::Square);
    ring->setLineJoin(kit::LineJoin::Round);
    ring->setFrame(b);
    ring->setHidden(true);
    circleLayer_ = ring;
  }
  return circleLayer_;
}

const kit::ShapeLayerPtr& KSCheckButton::dotCircleLayer() {
  if (!dotCircleLayer_) {
    const kit::Rect b = bounds();
    auto dot = std::make_shared<kit::ShapeLayer>();
    // A 4 pt square with a corner radius of 2 is a circle, and its 5 pt stroke covers the middle,
    // so the dot looks solid without a fill.
    dot->setPath(kit::Path::roundedRect({b.width() / 2 - 5, b.height() * 0.18, 4, 4}, 2));
    dot->setLineWidth(5);
    dot->setStrokeColor(darker(kit::Color::redColor()));
    dot->setFillColor(std::nullopt);
    dot->setLineCap(kit::LineCap::Round);
    dot->setLineJoin(kit::LineJoin::Round);
    dotCircleLayer_ = dot;
  }
  return dotCircleLayer_;
}

void KSCheckButton::resetTurn() {
  const auto& ring = circleLayer();
  ring->setTransform(kit::AffineTransform::identity());
}

void KSCheckButton::startAnimationWithSupposedDuration(double duration) {
  const auto& ring = circleLayer();
  ring->setHidden(false);
  // The old sweep and its turn go first, so a restart begins empty and upright.
  ring->removeAnimationForKey(kSweepKey);
  resetTurn();

  auto stroke = kit::BasicAnimation::make(kit::AnimatableProperty::StrokeEnd, duration);
  stroke->setCurve(kit::AnimationCurve::EaseIn);
  stroke->setFromValue(0.0);
  stroke->setToValue(kSweepExtent);

  // The delay equals the fill time, so turning begins when the fill ends: with a duration of 30
  // the ring reaches 0.9 at 30 s and then turns every 2 s. A full turn ends where it began, so the
  // repeats join without a jump.
  auto turn = kit::BasicAnimation::make(kit::AnimatableProperty::RotationZ, kTurnSeconds);
  turn->setCurve(kit::AnimationCurve::Linear);
  turn->setFromValue(0.0);
  turn->setToValue(kTwoPi);
  turn->setCumulative(true);
  turn->setBeginDelay(duration);
  turn->setRepeatCount(kEndlessTurns);

  auto group = kit::AnimationGroup::make({stroke, turn}, kEndlessGroup);
  group->setRemovedOnCompletion(false);
  ring->addAnimation(group, kSweepKey);
}

void KSCheckButton::strokeAnimationWithDuration(double duration, double strokeEnd) {
  const auto& ring = circleLayer();
  ring->setHidden(false);
  // Clears its own key alone. A caller that wants a running sweep gone calls
  // invalidateAllAnimations first, as the blood pressure screen does on a disconnect.
  ring->removeAnimationForKey(kStrokeKey);
  auto stroke = kit::BasicAnimation::make(kit::AnimatableProperty::StrokeEnd, duration);
  stroke->setCurve(kit::AnimationCurve::EaseIn);
  stroke->setFromValue(0.0);
  stroke->setToValue(static_cast<double>(static_cast<float>(strokeEnd)));
  stroke->setRemovedOnCompletion(false);
  ring->addAnimation(stroke, kStrokeKey);
}

void KSCheckButton::speedUpRemainingAnimation() {
  const auto& ring = circleLayer();
  ring->removeAnimationForKey(kSweepKey);
  // No start value: the ring closes from the extent it shows now.
  auto closing = kit::BasicAnimation::make(kit::AnimatableProperty::StrokeEnd, kClosingSeconds);
  closing->setCurve(kit::AnimationCurve::Linear);
  closing->setToValue(1.0);
  // The closed ring stays on show until invalidateAllAnimations takes it away.
  closing->setRemovedOnCompletion(false);
  ring->addAnimation(closing, kClosingKey);
}

void KSCheckButton::invalidateAllAnimations() {
  const auto& ring = circleLayer();
  ring->setHidden(true);
  // Removes sweep, stroke and closing together; the status dot is a separate layer and keeps its
  // colour.
  ring->removeAllAnimations();
  resetTurn();
}

void KSCheckButton::changeStateColorAs(const kit::Color& color) {
  // Only a weak reference is made here, so the button is never released on
  // the calling thread.
  std::weak_ptr<kit::Object> weak = weak_from_this();
  kit::dispatchMain([weak, color] {
    // If the button has gone by the time the block runs, the lock gives null and nothing is
    // recoloured.
    if (auto self = std::static_pointer_cast<KSCheckButton>(weak.lock()))
      self->dotCircleLayer()->setStrokeColor(darker(color));
  });
}
