#pragma once
// The progress overlay: a view laid over a whole view while work runs, with
// a dark rounded box holding a spinner (and an optional label). It takes
// every touch on the covered view, so nothing underneath changes meanwhile.
#include <memory>
#include <string>
#include <vector>

#include "kit/views/view.h"

namespace kit {

class ProgressHUD : public View {
 public:
  // A spinner, or a view of the caller's (a check mark when work is done).
  enum class Mode { Indeterminate, CustomView };

  static constexpr double kAnimationDuration = 0.3;
  static constexpr double kBoxSide = 80;

  // A new overlay over the view's bounds, added as its top subview; animated
  // fades it in. A dimming overlay shades what it covers.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(const ViewPtr& view, bool animated, bool dimBackground = false);
  // Hides every overlay of the view (animated: fades them out first) and
  // answers how many there were. Overlays already fading out are not counted.
  static size_t hideAllHUDsForView(const ViewPtr& view, bool animated);
  // The overlays on the view, oldest first, leaving out those fading out.
  static std::vector<std::shared_ptr<ProgressHUD>> allHUDsForView(const ViewPtr& view);

  static constexpr double kDimAlpha = 0.5;

  explicit ProgressHUD(const Rect& frame);

  const std::string& labelText() const { return labelText_; }
  void setLabelText(std::string text) {
    labelText_ = std::move(text);
    setNeedsLayout();
    setNeedsDisplay();
  }
  bool isHiding() const { return hiding_; }
  bool dimBackground() const { return dimBackground_; }
  void setDimBackground(bool dim) {
    dimBackground_ = dim;
    setNeedsDisplay();
  }
  void hide(bool animated);
  // Hides after `delay` seconds on the run loop's clock.
  void hide(bool animated, double delay);

  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  const ViewPtr& customView() const { return customView_; }
  // Shown in the box in place of the spinner while the mode is CustomView.
  void setCustomView(ViewPtr view);
  // The box is at least this big.
  Size minSize() const { return minSize_; }
  void setMinSize(Size size) {
    minSize_ = size;
    setNeedsLayout();
    setNeedsDisplay();
  }
  void layoutSubviews() override;

  // The box in the overlay's coordinates.
  Rect boxFrame() const;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  Size naturalBoxSize() const;
  double contentTop() const;
  Point indicatorCentre() const;
  std::string labelText_;
  bool hiding_ = false;
  bool dimBackground_ = false;
  Mode mode_ = Mode::Indeterminate;
  ViewPtr customView_;
  Size minSize_{0, 0};
};

}  // namespace kit
