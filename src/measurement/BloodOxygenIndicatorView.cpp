#include "measurement/BloodOxygenIndicatorView.h"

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
  const double middle = r.midX();
  canvas.fillRect({r.minX(), r.minY(), middle - r.minX(), r.height()}, KSCheckScreen::lowestBandColor());
  canvas.fillRect({middle, r.minY(), r.maxX() - middle, r.height()}, KSCheckScreen::normalBandColor());
  KSCheckScreen::drawTextCentredAt(canvas, "94%", 15, middle, r.minY(), true);
  KSCheckScreen::drawTextCentredAt(canvas, "供氧不足", 14, (r.minX() + middle) / 2, r.maxY(), false);
  KSCheckScreen::drawTextCentredAt(canvas, "供氧充足", 14, (middle + r.maxX()) / 2, r.maxY(), false);
}
