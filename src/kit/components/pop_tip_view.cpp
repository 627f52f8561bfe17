#include "kit/components/pop_tip_view.h"

#include <algorithm>

#include "kit/graphics/canvas.h"
#include "kit/graphics/path.h"
#include "kit/views/overlay.h"

namespace kit {

namespace {

// Covers the container under the bubble so that a tap elsewhere reaches it.
class PopTipBackdrop final : public View {
 public:
  PopTipBackdrop(const Rect& frame, std::function<void()> tapped) : View(frame), tapped_(std::move(tapped)) {
    setOpaque(false);
    setBackgroundColor(Color::clearColor());
  }
  void touchesEnded(const Touches&) override {
    if (auto tapped = tapped_) tapped();
  }

 private:
  std::function<void()> tapped_;
};

}  // namespace

PopTipView::PopTipView(ViewPtr customView) : View(Rect{}), customView_(std::move(customView)) {
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
}

PopTipView::~PopTipView() = default;

Rect PopTipView::bubbleRect() const {
  const Rect b = bounds();
  return pointsUp_ ? Rect{0, pointerSize_, b.width(), b.height() - pointerSize_}
                   : Rect{0, 0, b.width(), b.height() - pointerSize_};
}

void PopTipView::presentPointingAtView(const ViewPtr& targetView, const ViewPtr& containerView, bool animated) {
  if (!targetView || !containerView) return;
  target_ = targetView;
  const Rect container = containerView->bounds();
  const Rect target = targetView->convertRectToView(targetView->bounds(), containerView.get());

  // The content keeps its height; its width is limited by the maximum and
  // by the room between the side paddings.
  Size content = customView_ ? customView_->frame().size : Size{};
  double widest = container.width() - 2 * sidePadding_ - 2 * cornerRadius_;
  if (maxWidth_ > 0) widest = std::min(widest, maxWidth_);
  content.width = std::max(0.0, std::min(content.width, widest));
  const Size box{content.width + 2 * cornerRadius_, content.height + 2 * cornerRadius_};

  // Below the target when it fits there, else above it (never above the top margin).
  pointsUp_ = target.maxY() + pointerSize_ + box.height <= container.maxY() ||
              target.minY() - pointerSize_ - box.height < container.minY() + topMargin_;
  double x = target.midX() - box.width / 2;
  x = std::max(container.minX() + sidePadding_, std::min(x, container.maxX() - sidePadding_ - box.width));
  const double height = box.height + pointerSize_;
  const double y = pointsUp_ ? target.maxY() : std::max(container.minY() + topMargin_, target.minY() - height);
  const Rect finalFrame{x, y, box.width, height};
  setFrame(finalFrame);
  setAlpha(1);  // a bubble shown again after fading out

  if (customView_) {
    customView_->setFrame({cornerRadius_, bubbleRect().y() + cornerRadius_, content.width, content.height});
    if (customView_->superview().get() != this) addSubview(customView_);
  }

  if (dismissTapAnywhere_) {
    std::weak_ptr<PopTipView> weak = sharedAs<PopTipView>();
    dismissTarget_ = std::make_shared<PopTipBackdrop>(container, [weak] {
      if (auto self = weak.lock()) self->dismissByUser(false);
    });
    containerView->addSubview(dismissTarget_);
  }
  containerView->addSubview(sharedAs<View>());
  presented_ = true;
  // Escape is the tap that dismisses it: one beside it where that does, else one on it.
  std::weak_ptr<PopTipView> weakTip = sharedAs<PopTipView>();
  layOver(*this, {[weakTip] {
                    if (auto self = weakTip.lock()) self->dismissByUser(!self->dismissTapAnywhere_);
                  },
                  {}});

  if (animated && animation_ != AnimationStyle::None) {
    if (animation_ == AnimationStyle::Slide) {
      // Fades in while sliding the last few points towards its place.
      Rect start = finalFrame;
      start.origin.y += pointsUp_ ? 10 : -10;
      setFrame(start);
      setAlpha(0);
      animateWithDuration(kAnimationDuration, [this, finalFrame] {
        setFrame(finalFrame);
        setAlpha(1);
      });
    } else {
      setAlpha(0);
      animateWithDuration(kAnimationDuration, [this] { setAlpha(1); });
    }
  }
}

void PopTipView::dismissAnimated(bool animated, const std::function<void()>& completion) {
  if (completion) completion();
  if (!presented_) return;
  presented_ = false;
  withdrawOverlay(*this);
  auto backdrop = std::move(dismissTarget_);
  if (backdrop) backdrop->removeFromSuperview();
  target_.reset();
  if (!animated) {
    removeFromSuperview();
    return;
  }
  std::weak_ptr<PopTipView> weak = sharedAs<PopTipView>();
  animateWithDuration(
      kAnimationDuration, [this] { setAlpha(0); },
      [weak](bool) {
        if (auto self = weak.lock()) self->removeFromSuperview();
      });
}

void PopTipView::dismissByUser(bool tappedBubble) {
  if (!presented_) return;
  // Kept alive while the handler and the delegate hear of it.
  auto self = sharedAs<PopTipView>();
  if (auto handler = dismissHandler_) handler(tappedBubble);
  dismissAnimated(true);
  if (auto delegate = delegate_.lock()) delegate->popTipViewWasDismissedByUser(*this);
}

void PopTipView::touchesEnded(const Touches&) { dismissByUser(true); }

void PopTipView::drawRect(Canvas& canvas, const Rect&) {
  const Rect box = bubbleRect();
  Path path = Path::roundedRect(box, cornerRadius_);
  if (pointerSize_ > 0 && customView_) {
    // The pointer: a triangle on the edge facing the target, under its middle.
    double tip = bounds().width() / 2;
    if (auto target = target_.lock()) {
      const Rect t = target->convertRectToView(target->bounds(), this);
      tip = std::clamp(t.midX(), box.minX() + cornerRadius_ + pointerSize_, box.maxX() - cornerRadius_ - pointerSize_);
    }
    Path pointer;
    if (pointsUp_) {
      pointer.moveTo({tip - pointerSize_, box.minY()});
      pointer.lineTo({tip, 0});
      pointer.lineTo({tip + pointerSize_, box.minY()});
    } else {
      pointer.moveTo({tip - pointerSize_, box.maxY()});
      pointer.lineTo({tip, bounds().height()});
      pointer.lineTo({tip + pointerSize_, box.maxY()});
    }
    pointer.close();
    canvas.fillPath(pointer, bubbleColor_);
  }
  canvas.fillPath(path, bubbleColor_);
  if (hasGradient_) {
    // A lighter upper half, as a simple sheen.
    canvas.save();
    canvas.clipToPath(path);
    canvas.fillRect({box.x(), box.y(), box.width(), box.height() / 2}, Color::white(1, 0.15));
    canvas.restore();
  }
  if (borderWidth_ > 0 && !borderColor_.isClear()) {
    path.setLineWidth(borderWidth_);
    canvas.strokePath(path, borderColor_);
  }
}

}  // namespace kit
