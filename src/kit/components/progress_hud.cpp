#include "kit/components/progress_hud.h"

#include <cmath>
#include <numbers>

#include "kit/graphics/canvas.h"

namespace kit {

namespace {
const Font kLabelFont = Font::boldSystemFontOfSize(16);
constexpr double kMargin = 20;
}  // namespace

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const ViewPtr& view, bool animated, bool dimBackground) {
  if (!view) return nullptr;
  auto hud = std::make_shared<ProgressHUD>(view->bounds());
  hud->setDimBackground(dimBackground);
  hud->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  view->addSubview(hud);
  if (animated) {
    hud->setAlpha(0);
    std::weak_ptr<ProgressHUD> weak = hud;
    View::animateWithDuration(kAnimationDuration, [weak] {
      if (auto h = weak.lock()) h->setAlpha(1);
    });
  }
  return hud;
}

std::vector<std::shared_ptr<ProgressHUD>> ProgressHUD::allHUDsForView(const ViewPtr& view) {
  std::vector<std::shared_ptr<ProgressHUD>> out;
  if (!view) return out;
  for (const auto& sub : view->subviews()) {
    auto hud = std::dynamic_pointer_cast<ProgressHUD>(sub);
    if (hud && !hud->hiding_) out.push_back(hud);
  }
  return out;
}

size_t ProgressHUD::hideAllHUDsForView(const ViewPtr& view, bool animated) {
  auto huds = allHUDsForView(view);
  for (const auto& hud : huds) hud->hide(animated);
  return huds.size();
}

ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
  setOpaque(false);
  setBackgroundColor(Color::clearColor());
}

void ProgressHUD::hide(bool animated) {
  if (hiding_) return;
  hiding_ = true;
  if (!animated) {
    removeFromSuperview();
    return;
  }
  // The animation belongs to this view: capture it weakly, or the two keep each other.
  std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  View::animateWithDuration(
      kAnimationDuration,
      [weak] {
        if (auto self = weak.lock()) self->setAlpha(0);
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->removeFromSuperview();
      });
}

Rect ProgressHUD::boxFrame() const {
  double w = kBoxSide, h = kBoxSide;
  if (!labelText_.empty()) {
    Size text = sizeWithFont(labelText_, kLabelFont, {bounds().size.width - 4 * kMargin, 0});
    w = std::max(w, text.width + 2 * kMargin);
    h += text.height;
  }
  return {std::round((bounds().size.width - w) / 2), std::round((bounds().size.height - h) / 2), w, h};
}

void ProgressHUD::drawRect(Canvas& canvas, const Rect&) {
  if (dimBackground_) canvas.fillRect(bounds(), Color::white(0, kDimAlpha));
  const Rect box = boxFrame();
  canvas.fillPath(Path::roundedRect(box, 10), Color::white(0, 0.8));
  // The spinner: twelve spokes fading round the circle.
  const Point c{box.origin.x + box.size.width / 2, box.origin.y + kMargin + 18.5};
  for (int i = 0; i < 12; ++i) {
    double angle = i * std::numbers::pi / 6;
    Path spoke;
    spoke.moveTo({c.x + 9 * std::cos(angle), c.y + 9 * std::sin(angle)});
    spoke.lineTo({c.x + 17 * std::cos(angle), c.y + 17 * std::sin(angle)});
    spoke.setLineWidth(3.5);
    spoke.setLineCap(LineCap::Round);
    canvas.strokePath(spoke, Color::white(1, 0.25 + 0.75 * i / 11.0));
  }
  if (!labelText_.empty()) {
    TextStyle style;
    style.font = kLabelFont;
    style.color = Color::whiteColor();
    style.alignment = TextAlignment::Center;
    canvas.drawText(labelText_, {box.origin.x + kMargin, box.origin.y + kBoxSide - 6, box.size.width - 2 * kMargin,
                                 box.size.height - kBoxSide},
                    style);
  }
}

}  // namespace kit
