/*
 * Turns one row dictionary into a title, an image and a rounded stroke whose length and colour
 * both follow from a single number. The constructor attaches the stroke layer once; handing over a
 * row then fills in title and image, sets the stroke colour and starts the spring. A changed level
 * has to arrive in a new dictionary, since the one already held is turned away by its pointer.
 */
#include "measurement/KSHealthCheckHomeTableViewCell.h"

#include "kit/graphics/image.h"
#include "kit/views/animation.h"

KSHealthCheckHomeTableViewCell::KSHealthCheckHomeTableViewCell(kit::TableViewCellStyle style,
                                                               std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  layer()->addSublayer(progressLayer());
}

const kit::ShapeLayerPtr& KSHealthCheckHomeTableViewCell::progressLayer() {
  if (!progressLayer_) {
    auto bar = std::make_shared<kit::ShapeLayer>();
    kit::Path path;
    path.moveTo({kBarStart, kBarY});
    path.lineTo({kBarStart + kBarLength, kBarY});
    bar->setPath(path);
    bar->setFillColor(std::nullopt);
    bar->setLineWidth(6);
    bar->setLineCap(kit::LineCap::Round);
    bar->setLineJoin(kit::LineJoin::Round);
    progressLayer_ = bar;
  }
  return progressLayer_;
}

double KSHealthCheckHomeTableViewCell::progressValue() const {
  // A missing row and a missing or non-numeric level both read as 0, which gives a grey bar of no
  // length.
  if (!cellAttributte_) return 0;
  const kit::Value* p = kit::find(*cellAttributte_, kMainCellProgressValueKey);
  return p && p->is_number() ? p->get<double>() : 0;
}

std::optional<kit::Color> KSHealthCheckHomeTableViewCell::fillColor() const {
  const double p = progressValue();
  if (p < 10) return kit::Color::grayColor();
  // Upper bounds are inclusive: 33 is still green, 33.5 already brown, 65 brown and 100 red.
  if (p <= 33) return kit::Color::rgba(90 / 255.0, 200 / 255.0, 60 / 255.0);
  if (p <= 65) return kit::Color::brownColor();
  if (p <= 100) return kit::Color::redColor();
  return std::nullopt;
}

void KSHealthCheckHomeTableViewCell::setCellAttributte(KSHealthCheckRow row) {
  if (row == cellAttributte_) return;
  cellAttributte_ = std::move(row);
  const kit::Value empty = kit::Value::object();
  const kit::Value& d = cellAttributte_ ? *cellAttributte_ : empty;
  const kit::Value* title = kit::find(d, kMainCellButtonTitleKey);
  textLabel()->setText(title && title->is_string() ? title->get<std::string>() : std::string());
  const kit::Value* image = kit::find(d, kMainCellButtonBKImageKey);
  imageView()->setImage(image && image->is_string() ? kit::Image::imageNamed(image->get<std::string>()) : nullptr);
  const float p = static_cast<float>(progressValue());
  progressLayer()->setStrokeColor(fillColor());
  // Level 50 ends the stroke at 0.5, so 82.5 of the bar's 165 points are drawn.
  animateToStrokeEnd(p / 100.0f);
}

void KSHealthCheckHomeTableViewCell::animateToStrokeEnd(double end) {
  auto spring = kit::SpringAnimation::make(kit::AnimatableProperty::StrokeEnd);
  spring->setFromValue(0.0);
  spring->setToValue(end);
  spring->setSpringBounciness(kSpringBounciness);
  spring->setRemovedOnCompletion(false);
  // Until the first frame of the spring the bar shows where it starts.
  progressLayer()->setStrokeEnd(0);
  progressLayer()->addAnimation(spring, kStrokeAnimationKey);
}
