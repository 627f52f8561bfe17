/*
 * Keeps a tree of layers and draws shape paths, with animation going through the same setters as
 * ordinary changes. When view_ is set, the geometry, background, opacity and visibility setters
 * hand the value to that view; a free layer stores it in its own fields. Parents own their
 * sublayers through shared pointers, while the link back to the superlayer and the link to a
 * subview are weak, so neither keeps its target alive. ShapeLayer handles the two stroke fractions
 * itself and leaves the other animatable properties to Layer.
 */
#include "kit/views/layer.h"

#include <cairo.h>

#include "kit/graphics/canvas.h"
#include "kit/views/view.h"

namespace kit {

Layer::~Layer() = default;

// Goes through the view's weak reference, so the result is null, not an exception, when no shared
// pointer owns the view.
std::shared_ptr<View> Layer::ownerView() const {
  if (!view_) return nullptr;
  return std::static_pointer_cast<View>(view_->weak_from_this().lock());
}

Rect Layer::frame() const { return view_ ? view_->frame() : frame_; }

void Layer::setFrame(const Rect& f) {
  if (view_) view_->setFrame(f);
  else frame_ = f;
}

// Unlike frame and transform, the getters for background, opacity and hidden read this layer's own
// field even when a view owns it.
Color Layer::backgroundColor() const { return background_; }
void Layer::setBackgroundColor(const Color& c) {
  if (view_) view_->setBackgroundColor(c);
  else background_ = c;
}

double Layer::opacity() const { return opacity_; }
void Layer::setOpacity(double o) {
  if (view_) view_->setAlpha(o);
  else opacity_ = std::clamp(o, 0.0, 1.0);
}

bool Layer::isHidden() const { return hidden_; }
void Layer::setHidden(bool h) {
  if (view_) view_->setHidden(h);
  else hidden_ = h;
}

AffineTransform Layer::transform() const { return view_ ? view_->transform() : transform_; }
void Layer::setTransform(const AffineTransform& t) {
  if (view_) view_->setTransform(t);
  else transform_ = t;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
  if (!layer) return;
  insertSublayer(std::move(layer), sublayers_.size());
}

// The layer must already be held by a shared pointer, as must this one, since the back link comes
// from shared_from_this.
void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
  if (!layer || layer.get() == this) return;
  // Removal comes first because it clears the links set below and may shorten this very list.
  // Re-adding the first of three sublayers arrives with index 3, finds two left, and the index is
  // cut to 2, which puts it last.
  layer->removeFromSuperlayer();
  index = std::min(index, sublayers_.size());
  layer->aboveSubview_.reset();
  if (view_) {
    // A layer put before another takes over that one's subview, so both stay at the same depth
    // among the subviews; one added at the end goes above the front-most subview.
    if (index < sublayers_.size()) layer->aboveSubview_ = sublayers_[index]->aboveSubview_;
    else if (!view_->subviews().empty()) layer->aboveSubview_ = view_->subviews().back();
  }
  layer->superlayer_ = std::static_pointer_cast<Layer>(shared_from_this());
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), std::move(layer));
}

void Layer::removeFromSuperlayer() {
  auto super = superlayer_.lock();
  superlayer_.reset();
  aboveSubview_.reset();
  if (!super) return;
  auto& list = super->sublayers_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == this) {
      // Erasing can drop the last reference and destroy this layer, so no member may be touched
      // afterwards.
      list.erase(it);
      return;
    }
  }
}

// Checks a child, then everything beneath it, before the next sibling; this layer's own name is
// not compared.
std::shared_ptr<Layer> Layer::sublayerNamed(const std::string& name) const {
  for (auto& l : sublayers_) {
    if (l->name_ == name) return l;
    if (auto deeper = l->sublayerNamed(name)) return deeper;
  }
  return nullptr;
}

std::optional<AnimValue> Layer::animatableValue(AnimatableProperty p) const {
  switch (p) {
    case AnimatableProperty::Opacity: return animValue(opacity());
    case AnimatableProperty::Frame: return animValue(frame());
    // Reports the finished state, 1, whatever progress a running transition has reached.
    case AnimatableProperty::TransitionProgress: return animValue(1.0);
    case AnimatableProperty::RotationZ: return animValue(transform().rotationAngle());
    case AnimatableProperty::Scale: return animValue(transform().scaleFactor());
    default: return std::nullopt;
  }
}

void Layer::applyAnimatedValue(AnimatableProperty p, const AnimValue& v, bool) {
  switch (p) {
    case AnimatableProperty::Opacity: setOpacity(v[0]); break;
    case AnimatableProperty::Frame: setFrame({v[0], v[1], v[2], v[3]}); break;
    case AnimatableProperty::TransitionProgress: transitionProgress_ = std::clamp(v[0], 0.0, 1.0); break;
    // Turning passes the current scale back in, and scaling below does the same with the angle, so
    // animating one keeps the other.
    case AnimatableProperty::RotationZ: {
      AffineTransform t = transform();
      setTransform(t.withRotationAndScale(v[0], t.scaleFactor()));
      break;
    }
    case AnimatableProperty::Scale: {
      AffineTransform t = transform();
      setTransform(t.withRotationAndScale(t.rotationAngle(), v[0]));
      break;
    }
    default: break;
  }
}

// Only the transition progress lives in a separate field; the other properties were written
// through their setters and have nothing to drop.
void Layer::clearPresentationValue(AnimatableProperty p) {
  if (p == AnimatableProperty::TransitionProgress) transitionProgress_.reset();
}

void ShapeLayer::drawInContext(Canvas& canvas) {
  if (!path_ || path_->isEmpty()) return;
  // Long paths (a chart's dots along a scrolled plot, a long trace) are
  // mostly out of sight: only the subpaths, and the runs of straight
  // segments, near the area still drawn go to cairo. A dash
  // pattern runs along each subpath, so dashed strokes keep them all.
  double x0, y0, x1, y1;
  // Cairo gives the clip in user space, the same coordinates the path is drawn in, so the two
  // compare directly.
  cairo_clip_extents(canvas.cairo(), &x0, &y0, &x1, &y1);
  const Rect shown(x0, y0, x1 - x0, y1 - y0);
  // Miter joins reach up to half the width times the miter limit (10).
  const double reach = lineWidth_ * 5 + 1;
  if (fillColor_ && !fillColor_->isClear())
    canvas.fillPath(path_->subpathsNear(shown, 1), *fillColor_, fillRule_ == FillRule::EvenOdd);
  if (strokeColor_ && !strokeColor_->isClear() && lineWidth_ > 0 && strokeEnd_ > strokeStart_) {
    // Trimming must precede the culling below, because the fractions refer to the length of the
    // whole outline; on a culled path 0.5 would fall elsewhere. The result is a local copy, so
    // path_ keeps its own line settings.
    Path stroke = (strokeStart_ > 0 || strokeEnd_ < 1) ? path_->trimmed(strokeStart_, strokeEnd_) : *path_;
    if (dash_.empty()) stroke = stroke.segmentsNear(shown, reach);
    stroke.setLineWidth(lineWidth_);
    stroke.setLineCap(lineCap_);
    stroke.setLineJoin(lineJoin_);
    stroke.setLineDash(dash_, dashPhase_);
    canvas.strokePath(stroke, *strokeColor_);
  }
}

std::optional<AnimValue> ShapeLayer::animatableValue(AnimatableProperty p) const {
  switch (p) {
    case AnimatableProperty::StrokeStart: return animValue(strokeStart_);
    case AnimatableProperty::StrokeEnd: return animValue(strokeEnd_);
    default: return Layer::animatableValue(p);
  }
}

// The stroke setters clamp to 0 to 1, so a curve that overshoots to 1.1 draws as 1.
void ShapeLayer::applyAnimatedValue(AnimatableProperty p, const AnimValue& v, bool presentationOnly) {
  switch (p) {
    case AnimatableProperty::StrokeStart: setStrokeStart(v[0]); break;
    case AnimatableProperty::StrokeEnd: setStrokeEnd(v[0]); break;
    default: Layer::applyAnimatedValue(p, v, presentationOnly);
  }
}

}  // namespace kit
