#pragma once
// A thin bar on a stretchable track that fills from left to right over a
// given time. The owner may hurry a run to its end; when a run ends the bar
// hides and the owner learns whether it went its full time (a time-out, YES)
// or was hurried (NO). The fill is a keyed stroke-end animation on the bar
// layer; hurrying changes the layer's own timing, so the fill goes on from
// where it stands.
#include <functional>
#include <memory>

#include "kit/graphics/color.h"
#include "kit/views/animation.h"
#include "kit/views/layer.h"
#include "kit/views/view.h"

class KSProgressView : public kit::View {
 public:
  using FinishedBlock = std::function<void(bool isTimeOut)>;

  static constexpr double kHurrySpeed = 30;

  // Both build the track and the bar from the frame as it is at that moment;
  // the bar does not follow later size changes (the track does).
  static std::shared_ptr<KSProgressView> initWithFrame(const kit::Rect& frame);
  static std::shared_ptr<KSProgressView> initWithCoder(const kit::Rect& frame) { return initWithFrame(frame); }

  explicit KSProgressView(const kit::Rect& frame);

  // Pure green until set.
  kit::Color strokeColor();
  void setStrokeColor(const kit::Color& color);
  const kit::ShapeLayerPtr& progressLayer();
  const FinishedBlock& finishedBlock() const { return finishedBlock_; }
  void setFinishedBlock(FinishedBlock block) { finishedBlock_ = std::move(block); }
  bool isTimeOut() const { return isTimeOut_; }
  void setIsTimeOut(bool t) { isTimeOut_ = t; }

  // Starts a run of `duration` seconds, `elapsed` of them already gone; a
  // run still going is replaced.
  void startAnimationWithDuration(double duration, FinishedBlock withFinishedBlock, double elapsed = 0);
  // Seconds the run still takes at its present pace; 0 when none runs.
  double runTimeLeft();
  // The rest of the run goes 30 times as fast, and it no longer counts as a time-out.
  void speedUpRemainingAnmation();
  // A run is going (it has not ended nor been removed).
  bool isRunning() const { return currentRun_ != nullptr; }
  // Hides the bar and removes its animations; no block is called for the run.
  void invalidateAllAnimations();
  // The end of a run's fill animation.
  void animationDidStop(const kit::Animation& animation, bool finished);

 private:
  void setUp();

  std::optional<kit::Color> strokeColor_;
  kit::ShapeLayerPtr progressLayer_;
  FinishedBlock finishedBlock_;
  bool isTimeOut_ = false;
  std::shared_ptr<kit::Animation> currentRun_;
  double runDuration_ = 0, runStart_ = 0;  // in the bar layer's own time
};
