/*
 * Paints the fixed oxygen scale as two filled halves, with the limit's text at the top of the join
 * and the two grade names at the bottom, taken from the first two grades::kOxygen bands.
 */
#include "measurement/BloodOxygenIndicatorView.h"

#include <cstdio>

#include "measurement/KSCheckScreenSupport.h"

BloodOxygenIndicatorView::BloodOxygenIndicatorView(const kit::Rect& frame) : kit::View(frame) {
  setBackgroundColor(kit::Color::whiteColor());
}

kit::Rect BloodOxygenIndicatorView::contentRect() const {
  if (contentRect_) return *contentRect_;
  return bounds().insetBy(10, 30);
}

void BloodOxygenIndicatorView::drawRect(kit::Canvas& canvas, const kit::Rect&) {
  const kit::Rect r = contentRect();
  // The join is the middle of the bar, not the limit's place on a percentage axis.
  const double middle = r.midX();
  const grades::Band &low = grades::kOxygen[0], &enough = grades::kOxygen[1];
  canvas.fillRect({r.minX(), r.minY(), middle - r.minX(), r.height()}, KSCheckScreen::rgb(low.colour));
  canvas.fillRect({middle, r.minY(), r.maxX() - middle, r.height()}, KSCheckScreen::rgb(enough.colour));
  char limit[16];
  // %g drops trailing zeros, so a limit of 94.0 prints as "94%".
  std::snprintf(limit, sizeof limit, "%g%%", low.limit);
  KSCheckScreen::drawTextCentredAt(canvas, limit, 15, middle, r.minY(), true);
  KSCheckScreen::drawTextCentredAt(canvas, low.name, 14, (r.minX() + middle) / 2, r.maxY(), false);
  KSCheckScreen::drawTextCentredAt(canvas, enough.name, 14, (middle + r.maxX()) / 2, r.maxY(), false);
}
