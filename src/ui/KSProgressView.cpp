/*
 * Animates a stroked line over a track image and reports how the run ended. Starting a run stores
 * the block, resets the layer's timing and adds the animation, whose completion comes back through
 * animationDidStop. The current run pointer decides which completion counts, so it is changed
 * before animations are added or removed. The time left is worked out in the layer's local time,
 * which hurrying makes run faster.
 */
#include "ui/KSProgressView.h"

#include "kit/graphics/image.h"
#include "kit/views/image_view.h"

namespace {
constexpr const char* kFillAnimationKey = "strokeEnd";
}

std::shared_ptr<KSProgressView> KSProgressView::initWithFrame(const kit::Rect& frame) {
  auto view = std::make_shared<KSProgressView>(frame);
  view->setUp();
  return view;
}

KSProgressView::KSProgressView(const kit::Rect& frame) : View(frame) {}

void KSProgressView::setUp() {
  auto image = kit::Image::imageNamed("connection_progress_bg");
  auto track = std::make_shared<kit::ImageView>(bounds());
  if (image) track->setImage(image->resizableImageWithCapInsets({3, 3, 3, 3}));
  track->setAutoresizingMask(kit::ViewAutoresizingFlexibleLeftMargin | kit::ViewAutoresizingFlexibleWidth |
                             kit::ViewAutoresizingFlexibleRightMargin | kit::ViewAutoresizingFlexibleTopMargin |
                             kit::ViewAutoresizingFlexibleHeight | kit::ViewAutoresizingFlexibleBottomMargin);
  setAutoresizesSubviews(true);
  track->layer()->setCornerRadius(2.5);
  track->setClipsToBounds(true);
  addSubview(track);
  layer()->addSublayer(progressLayer());
}

kit::Color KSProgressView::strokeColor() {
  if (!strokeColor_) strokeColor_ = kit::Color::greenColor();
  return *strokeColor_;
}

void KSProgressView::setStrokeColor(const kit::Color& color) {
  strokeColor_ = color;
  if (progressLayer_) progressLayer_->setStrokeColor(color);
}

const kit::ShapeLayerPtr& KSProgressView::progressLayer() {
  if (!progressLayer_) {
    kit::Rect f = frame();
    double w = f.width(), h = f.height();
    auto bar = std::make_shared<kit::ShapeLayer>();
    kit::Path path;
    // The round caps add half the stroke width at each end: in a 200 by 4 frame the line goes from
    // 2 to 198 and the caps fill it out to 0 and 200.
    path.moveTo({2, 0});
    path.lineTo({w - 2, 0});
    bar->setPath(path);
    // A layer without bounds whose position is (0, H/2): the line runs
    // along the view's vertical middle, and a stroke of width H fills it.
    bar->setFrame({0, h / 2, 0, 0});
    bar->setLineWidth(h);
    bar->setLineCap(kit::LineCap::Round);
    bar->setLineJoin(kit::LineJoin::Round);
    bar->setFillColor(std::nullopt);
    bar->setStrokeColor(strokeColor());
    bar->setHidden(true);
    progressLayer_ = bar;
  }
  return progressLayer_;
}

void KSProgressView::startAnimationWithDuration(double duration, FinishedBlock withFinishedBlock, double elapsed) {
  finishedBlock_ = std::move(withFinishedBlock);
  // A run counts as a time-out from the start; only hurrying it or the setter changes that before
  // the end.
  isTimeOut_ = true;
  const auto& bar = progressLayer();
  bar->setHidden(false);

  auto fill = kit::BasicAnimation::make(kit::AnimatableProperty::StrokeEnd, duration);
  fill->setCurve(kit::AnimationCurve::EaseIn);
  fill->setFromValue(0.0);
  fill->setToValue(1.0);
  std::weak_ptr<KSProgressView> weak = sharedAs<KSProgressView>();
  // Captured raw, since a shared pointer in the animation's own completion block would make the
  // animation keep itself alive. It serves only to tell runs apart.
  kit::Animation* raw = fill.get();
  fill->setCompletionBlock([weak, raw](bool finished) {
    if (auto self = weak.lock()) self->animationDidStop(*raw, finished);
  });

  // Undo an earlier hurry.
  bar->setSpeed(1);
  bar->setBeginTime(0);
  bar->setTimeOffset(0);
  // The replaced run reports its end while being replaced; it must not
  // touch the new run, so the new one is the current run first.
  currentRun_ = fill;
  bar->addAnimation(fill, kFillAnimationKey);
  runDuration_ = duration;
  // Taken before the offset below is set. The offset then moves local time ahead of this start:
  // with a duration of 30 and 10 elapsed, runTimeLeft begins at 20.
  runStart_ = bar->localTime(kit::currentMediaTime());
  if (elapsed > 0) bar->setTimeOffset(elapsed);
}

double KSProgressView::runTimeLeft() {
  if (!currentRun_) return 0;
  const auto& bar = progressLayer();
  const double left = runDuration_ - (bar->localTime(kit::currentMediaTime()) - runStart_);
  // What is left is in layer time, so the speed turns it into real seconds: 20 left at speed 30 is
  // about 0.67 seconds.
  return left > 0 ? left / bar->speed() : 0;
}

void KSProgressView::speedUpRemainingAnmation() {
  const auto& bar = progressLayer();
  double now = kit::currentMediaTime();
  // Read before any timing changes. With this as the offset and now as the begin time, local time
  // is the same just after the change as before it, so the fill does not jump.
  double pausedTime = bar->localTime(now);
  bar->setTimeOffset(pausedTime);
  bar->setBeginTime(now);
  bar->setSpeed(kHurrySpeed);
  isTimeOut_ = false;
}

void KSProgressView::invalidateAllAnimations() {
  const auto& bar = progressLayer();
  bar->setHidden(true);
  // Cleared before the removal, so a completion reported by the removal no longer matches the
  // current run and calls no block.
  currentRun_.reset();
  bar->removeAllAnimations();
}

void KSProgressView::animationDidStop(const kit::Animation& animation, bool finished) {
  if (!finishedBlock_) return;
  // A run replaced by a newer one leaves the newer run's bar alone.
  if (currentRun_.get() != &animation) return;
  // Cleared before the block runs, so the block sees no run going and may start the next one.
  currentRun_.reset();
  progressLayer()->setHidden(true);
  if (finished) {
    // A copy, because a block that starts a new run replaces finishedBlock_ while it is still
    // executing.
    auto block = finishedBlock_;
    block(isTimeOut_);
  }
}
