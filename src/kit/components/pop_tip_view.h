#pragma once
// A tip bubble: a custom content view shown in a rounded box that points at
// a view, inside a given container view. A tap on the bubble, or (when
// asked) anywhere else in the container, dismisses it; the dismissal
// handler hears which before the bubble goes away.
#include <functional>
#include <memory>

#include "kit/graphics/color.h"
#include "kit/graphics/font.h"
#include "kit/views/view.h"

namespace kit {

class PopTipView;

class PopTipViewDelegate {
 public:
  virtual ~PopTipViewDelegate() = default;
  // The member dismissed the bubble (by a tap on it or elsewhere).
  virtual void popTipViewWasDismissedByUser(PopTipView& popTipView) { (void)popTipView; }
};

class PopTipView : public View {
 public:
  // How the bubble appears: sliding into place while fading in, growing
  // from the pointer, or at once.
  enum class AnimationStyle { Slide = 0, Pop = 1, None = 2 };
  static constexpr double kAnimationDuration = 0.2;
  // Called once as the bubble is dismissed by a tap: true when the tap was
  // on the bubble itself, false for a tap elsewhere.
  using DismissHandler = std::function<void(bool tappedBubble)>;

  explicit PopTipView(ViewPtr customView);
  ~PopTipView() override;

  const ViewPtr& customView() const { return customView_; }
  double pointerSize() const { return pointerSize_; }
  void setPointerSize(double s) { pointerSize_ = std::max(0.0, s); }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color& c) { borderColor_ = c; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { borderWidth_ = std::max(0.0, w); }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = std::max(0.0, r); }
  // Least room between the bubble and the container's left and right edges.
  double sidePadding() const { return sidePadding_; }
  void setSidePadding(double p) { sidePadding_ = std::max(0.0, p); }
  // Least room between the bubble and the container's top edge.
  double topMargin() const { return topMargin_; }
  void setTopMargin(double m) { topMargin_ = std::max(0.0, m); }
  // Widest the content may be (0: the container's width less the padding).
  double maxWidth() const { return maxWidth_; }
  void setMaxWidth(double w) { maxWidth_ = std::max(0.0, w); }
  // The font of a text shown in place of a custom view (kept for the look).
  Font textFont() const { return textFont_; }
  void setTextFont(const Font& f) { textFont_ = f; }
  Color bubbleColor() const { return bubbleColor_; }
  void setBubbleColor(const Color& c) {
    bubbleColor_ = c;
    setNeedsDisplay();
  }
  AnimationStyle animation() const { return animation_; }
  void setAnimation(AnimationStyle a) { animation_ = a; }
  bool has3DStyle() const { return has3DStyle_; }
  void setHas3DStyle(bool s) {
    has3DStyle_ = s;
    setNeedsDisplay();
  }
  bool hasGradientBackground() const { return hasGradient_; }
  void setHasGradientBackground(bool g) {
    hasGradient_ = g;
    setNeedsDisplay();
  }
  // Whether a tap anywhere in the container (not only on the bubble) dismisses it.
  bool dismissTapAnywhere() const { return dismissTapAnywhere_; }
  void setDismissTapAnywhere(bool d) { dismissTapAnywhere_ = d; }
  void setDelegate(std::weak_ptr<PopTipViewDelegate> d) { delegate_ = std::move(d); }
  void setDismissHandler(DismissHandler handler) { dismissHandler_ = std::move(handler); }

  // The view the bubble points at (empty before it is presented or when gone).
  ViewPtr targetView() const { return target_.lock(); }
  bool isPresented() const { return presented_; }
  // Whether the bubble lies below its target (the pointer on its top edge).
  bool pointsUp() const { return pointsUp_; }

  // Shows the bubble in `containerView`, pointing at `targetView` (which lies
  // inside the container).
  void presentPointingAtView(const ViewPtr& targetView, const ViewPtr& containerView, bool animated);
  // Takes the bubble away, fading when animated. `completion` runs at once,
  // before any animation.
  void dismissAnimated(bool animated, const std::function<void()>& completion = {});

  void drawRect(Canvas& canvas, const Rect& rect) override;
  void touchesEnded(const Touches& touches) override;

 private:
  void dismissByUser(bool tappedBubble);
  Rect bubbleRect() const;

  ViewPtr customView_;
  double pointerSize_ = 12, borderWidth_ = 1, cornerRadius_ = 10, sidePadding_ = 2, topMargin_ = 2, maxWidth_ = 0;
  Color borderColor_ = Color::blackColor();
  Color bubbleColor_ = Color::rgba(62 / 255.0, 60 / 255.0, 154 / 255.0);
  Font textFont_ = Font::boldSystemFontOfSize(14);
  AnimationStyle animation_ = AnimationStyle::Slide;
  bool has3DStyle_ = true, hasGradient_ = true, dismissTapAnywhere_ = false;
  bool presented_ = false, pointsUp_ = true;
  std::weak_ptr<PopTipViewDelegate> delegate_;
  DismissHandler dismissHandler_;
  std::weak_ptr<View> target_;
  ViewPtr dismissTarget_;
};

}  // namespace kit
