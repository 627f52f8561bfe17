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
  void setLabelText(std::string text) { labelText_ = std::move(text); setNeedsDisplay(); }
  bool isHiding() const { return hiding_; }
  bool dimBackground() const { return dimBackground_; }
  void setDimBackground(bool dim) { dimBackground_ = dim; setNeedsDisplay(); }
  void hide(bool animated);

  // The box in the overlay's coordinates.
  Rect boxFrame() const;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  std::string labelText_;
  bool hiding_ = false;
  bool dimBackground_ = false;
};

}  // namespace kit
