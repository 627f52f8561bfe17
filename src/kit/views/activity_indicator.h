/*
 * A view whose picture depends on a style, an optional colour and a phase that picks the brightest
 * of twelve spokes. A new view is not animating, stands at phase 0 and is set to hide while
 * stopped. Setting the colour asks for a redraw and leaves the animation state alone.
 */
#pragma once
// A spinning activity indicator; hidden while stopped unless told otherwise.
#include <memory>

#include "kit/views/view.h"

namespace kit {

// Declaring the name is enough because timer_ is a shared_ptr, which may point to an incomplete
// type.
class Timer;

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
  explicit ActivityIndicatorView(const Rect& frame);
  ~ActivityIndicatorView() override;

  ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s);
  std::optional<Color> color() const { return color_; }
  void setColor(std::optional<Color> c) {
    color_ = c;
    setNeedsDisplay();
  }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // Which of the twelve spokes is brightest now.
  int phase() const { return phase_; }

  Size sizeThatFits(Size) const override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  ActivityIndicatorViewStyle style_;
  std::optional<Color> color_;
  bool hidesWhenStopped_ = true, animating_ = false;
  int phase_ = 0;
  std::shared_ptr<Timer> timer_;
};

}  // namespace kit
