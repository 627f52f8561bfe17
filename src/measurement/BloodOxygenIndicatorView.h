#pragma once
// The oxygen-saturation screen's chart: a fixed two-colour scale split at
// 94 %, "供氧不足" under the left half and "供氧充足" under the right. It
// shows no measured value.
#include <memory>
#include <optional>

#include "kit/views/view.h"

class BloodOxygenIndicatorView : public kit::View {
 public:
  explicit BloodOxygenIndicatorView(const kit::Rect& frame);

  // The bar: the bounds inset by 10 pt left and right and 30 pt top and
  // bottom, taken from the bounds at every use unless one was set.
  kit::Rect contentRect() const;
  void setContentRect(const kit::Rect& rect) { contentRect_ = rect; }

  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;

 private:
  std::optional<kit::Rect> contentRect_;
};
