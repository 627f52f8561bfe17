/*
 * Lays bar button items out in one row over a bar it paints itself. setItems swaps the item views
 * and forces a layout at once. layoutSubviews then measures in a first pass and places in a
 * second, and both must count widths and gaps alike or the row misses its right margin.
 */
#include "kit/controllers/toolbar.h"

#include "kit/foundation/shared.h"
#include "kit/graphics/canvas.h"

namespace kit {

Toolbar::Appearance& Toolbar::appearance() { return *SharedInstance<Appearance>::get(); }

Toolbar::Toolbar(const Rect& frame) : View(frame) {
  // The shared appearance is read here once, so a later change to it does not reach toolbars
  // already made.
  barTint_ = appearance().barTintColor;
  if (appearance().tintColor) setTintColor(*appearance().tintColor);
  setOpaque(false);
}

void Toolbar::setItems(std::vector<BarButtonItemPtr> items, bool) {
  for (auto& v : shown_) v->removeFromSuperview();
  shown_.clear();
  std::erase(items, nullptr);
  items_ = std::move(items);
  for (auto& item : items_)
    if (auto v = item->view()) {
      shown_.push_back(v);
      addSubview(v);
    }
  setNeedsLayout();
  layoutIfNeeded();
}

void Toolbar::layoutSubviews() {
  constexpr double kMargin = 8, kSpacing = 8;
  Rect b = bounds();
  // Flexible spaces share what the items and fixed spaces leave.
  double used = 0;
  int flexible = 0;
  size_t gaps = 0;
  for (auto& item : items_) {
    if (item->isFlexibleSpace()) ++flexible;
    else if (item->isSpace()) used += item->width();
    else if (auto v = item->view()) used += v->frame().width(), ++gaps;
  }
  double spacing = gaps > 1 ? kSpacing * static_cast<double>(gaps - 1) : 0;
  // At width 320, two 40-wide views around one flexible space leave 320 - 16 - 80 - 8 = 216. The
  // second view then starts at 272 and ends at 312. When the items overflow, flexible spaces
  // shrink to zero.
  double free = std::max(0.0, b.width() - 2 * kMargin - used - spacing);
  double flex = flexible ? free / flexible : 0;
  double x = kMargin;
  bool first = true;
  for (auto& item : items_) {
    if (item->isFlexibleSpace()) {
      x += flex;
      continue;
    }
    if (item->isSpace()) {
      x += item->width();
      continue;
    }
    auto v = item->view();
    if (!v) continue;
    if (!first) x += kSpacing;
    first = false;
    Rect f = v->frame();
    v->setFrame({x, (b.height() - f.height()) / 2, f.width(), f.height()});
    x += f.width();
  }
}

void Toolbar::drawRect(Canvas& canvas, const Rect&) {
  Rect b = bounds();
  canvas.fillRect(b, barTint_.value_or(Color::white(0.97, translucent_ ? 0.98 : 1)));
  canvas.fillRect({0, 0, b.width(), 0.5}, Color::white(0.7, 1));
}

}  // namespace kit
