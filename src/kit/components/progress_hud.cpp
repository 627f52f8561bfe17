/*
 * Covers a view with an overlay and draws a centred dark box on it, holding a spinner or a
 * caller's view, with an optional label beneath. Geometry flows one way: naturalBoxSize measures
 * the content, boxFrame applies the minimum size and centres the box, and contentTop and
 * indicatorCentre place things inside it. Both layoutSubviews and drawRect read these, so the
 * subview and the drawing agree. The hiding_ flag marks an overlay on its way out.
 */
#include "kit/components/progress_hud.h"

#include <cmath>
#include <numbers>

#include "kit/graphics/canvas.h"
#include "kit/runtime/run_loop.h"

namespace kit {

namespace {
// Both measures and draws the label, so the height reserved in naturalBoxSize fits the text that
// drawRect paints.
const Font kLabelFont = Font::boldSystemFontOfSize(16);
constexpr double kHudMargin = 20;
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
  // Only direct subviews are looked at, so an overlay on a nested view is not found.
  for (const auto& sub : view->subviews()) {
    auto hud = std::dynamic_pointer_cast<ProgressHUD>(sub);
    if (hud && !hud->hiding_) out.push_back(hud);
  }
  return out;
}

size_t ProgressHUD::hideAllHUDsForView(const ViewPtr& view, bool animated) {
  // The list holds its own references, so an immediate hide can change the view's subviews without
  // disturbing the loop.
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
  // Set before the fade starts, so a second call returns early and allHUDsForView skips this
  // overlay while it is still on screen.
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

void ProgressHUD::hide(bool animated, double delay) {
  std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  // If the overlay is hidden or destroyed before the delay ends, the late call finds hiding_ set
  // or the weak pointer empty and does nothing.
  dispatchMainAfter(delay, [weak, animated] {
    if (auto self = weak.lock()) self->hide(animated);
  });
}

void ProgressHUD::setMode(Mode mode) {
  mode_ = mode;
  setNeedsLayout();
  setNeedsDisplay();
}

void ProgressHUD::setCustomView(ViewPtr view) {
  if (customView_) customView_->removeFromSuperview();
  customView_ = std::move(view);
  if (customView_) addSubview(customView_);
  setNeedsLayout();
  setNeedsDisplay();
}

void ProgressHUD::layoutSubviews() {
  View::layoutSubviews();
  if (!customView_) return;
  // The view stays a subview in either mode, so switching modes only hides or shows it here.
  customView_->setHidden(mode_ != Mode::CustomView);
  const Size size = customView_->frame().size;
  const Point c = indicatorCentre();
  customView_->setFrame({std::round(c.x - size.width / 2), std::round(c.y - size.height / 2), size.width, size.height});
}

Size ProgressHUD::naturalBoxSize() const {
  double w = kBoxSide, h = kBoxSide;
  if (mode_ == Mode::CustomView && customView_) {
    w = std::max(w, customView_->frame().size.width + 2 * kHudMargin);
    h = std::max(h, customView_->frame().size.height + 2 * kHudMargin);
  }
  if (!labelText_.empty()) {
    // Four margins come off the limit but two are added back below, which leaves 20 points on each
    // side of the box: in an overlay 320 wide, a 240 wide text gives a box of 280.
    Size text = sizeWithFont(labelText_, kLabelFont, {bounds().size.width - 4 * kHudMargin, 0});
    w = std::max(w, text.width + 2 * kHudMargin);
    h += text.height;
  }
  return {w, h};
}

Rect ProgressHUD::boxFrame() const {
  const Size natural = naturalBoxSize();
  const double w = std::max(natural.width, minSize_.width), h = std::max(natural.height, minSize_.height);
  return {std::round((bounds().size.width - w) / 2), std::round((bounds().size.height - h) / 2), w, h};
}

// A box made bigger than its content keeps the content centred in it.
double ProgressHUD::contentTop() const {
  // With a natural height of 80 and a minimum of 120, the content starts 20 below the top of the
  // box.
  return boxFrame().origin.y + (boxFrame().size.height - naturalBoxSize().height) / 2;
}

Point ProgressHUD::indicatorCentre() const {
  const Rect box = boxFrame();
  if (mode_ == Mode::CustomView && customView_)
    return {box.origin.x + box.size.width / 2, contentTop() + kHudMargin + customView_->frame().size.height / 2};
  return {box.origin.x + box.size.width / 2, contentTop() + kHudMargin + 18.5};
}

void ProgressHUD::drawRect(Canvas& canvas, const Rect&) {
  if (dimBackground_) canvas.fillRect(bounds(), Color::white(0, kDimAlpha));
  const Rect box = boxFrame();
  canvas.fillPath(Path::roundedRect(box, 10), Color::white(0, 0.8));
  // The spinner: twelve spokes fading round the circle.
  const Point c = indicatorCentre();
  // The mode is tested in the loop condition, so no spoke is drawn in CustomView mode. Spokes
  // stand 30 degrees apart, and their alpha rises from 0.25 for the first to 1 for the last.
  for (int i = 0; mode_ == Mode::Indeterminate && i < 12; ++i) {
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
    // Under the spinner or the custom view.
    const double indicatorBottom = mode_ == Mode::CustomView && customView_
                                       ? contentTop() + kHudMargin + customView_->frame().size.height
                                       : contentTop() + kBoxSide - kHudMargin;
    // With a spinner and a label 20 high, the natural height is 100 and the text starts 74 below
    // contentTop, which leaves 100 - 74 - 6 = 20 for it.
    const double textTop = indicatorBottom + kHudMargin - 6;
    canvas.drawText(labelText_,
                    {box.origin.x + kHudMargin, textTop, box.size.width - 2 * kHudMargin,
                     naturalBoxSize().height - (textTop - contentTop()) - 6},
                    style);
  }
}

}  // namespace kit
