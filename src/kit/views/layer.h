#pragma once
// Layers: the drawing properties of a view (border, corner radius, shadow,
// clipping) and free-standing sublayers such as shape layers, which screens
// use to draw lines, rings and polygons. A view's own layer takes its
// geometry, background, opacity and visibility from the view.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/graphics/color.h"
#include "kit/graphics/geometry.h"
#include "kit/graphics/image.h"
#include "kit/graphics/path.h"
#include "kit/views/animation.h"

namespace kit {

class Canvas;
class View;

class Layer : public Object, public Animatable {
 public:
  Layer() = default;
  ~Layer() override;

  // Frame in the superlayer's coordinates (a view's own layer: the view's frame).
  Rect frame() const;
  void setFrame(const Rect& f);
  Rect bounds() const { return {{0, 0}, frame().size}; }

  std::string name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

  Color backgroundColor() const;
  void setBackgroundColor(const Color& c);
  double opacity() const;
  void setOpacity(double o);
  bool isHidden() const;
  void setHidden(bool h);
  // Applied about the centre of the bounds (a view's own layer: the view's
  // transform). Turning and scaling animate as RotationZ and Scale.
  AffineTransform transform() const;
  void setTransform(const AffineTransform& t);

  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { borderWidth_ = std::max(0.0, w); }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color& c) { borderColor_ = c; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = std::max(0.0, r); }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; }

  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& c) { shadowColor_ = c; }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o) { shadowOpacity_ = std::clamp(o, 0.0, 1.0); }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r) { shadowRadius_ = std::max(0.0, r); }

  // An image shown over the background, scaled to the bounds.
  const ImagePtr& contents() const { return contents_; }
  void setContents(ImagePtr image) { contents_ = std::move(image); }

  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(std::shared_ptr<Layer> layer);
  void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
  void removeFromSuperlayer();
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  // For a sublayer of a view's own layer: the subview it was added above
  // (the view's front-most subview at that moment). It draws over that
  // subview and under the subviews added later, as on the platform; with
  // none it draws under every subview.
  std::shared_ptr<View> aboveSubview() const { return aboveSubview_.lock(); }
  // The first sublayer (depth first) with the name.
  std::shared_ptr<Layer> sublayerNamed(const std::string& name) const;

  // The view whose own layer this is, if any.
  std::shared_ptr<View> ownerView() const;

  // Draws the layer's own content in its bounds (after background and contents).
  virtual void drawInContext(Canvas&) {}

  // How far a running transition has come (1 when none runs).
  double transitionProgress() const { return transitionProgress_ ? *transitionProgress_ : 1; }

  std::optional<AnimValue> animatableValue(AnimatableProperty p) const override;

 protected:
  void applyAnimatedValue(AnimatableProperty p, const AnimValue& v, bool presentationOnly) override;
  void clearPresentationValue(AnimatableProperty p) override;
  std::shared_ptr<Object> animatableOwner() override { return shared_from_this(); }

 private:
  friend class View;
  std::optional<double> transitionProgress_;
  std::string name_;
  Rect frame_;
  AffineTransform transform_;
  Color background_ = Color::clearColor();
  double opacity_ = 1;
  bool hidden_ = false;
  double borderWidth_ = 0;
  Color borderColor_ = Color::blackColor();
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  Color shadowColor_ = Color::blackColor();
  double shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  ImagePtr contents_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<Layer> superlayer_;
  std::weak_ptr<View> aboveSubview_;
  View* view_ = nullptr;  // cleared when the view goes
};

enum class FillRule { NonZero, EvenOdd };

// A layer that fills and strokes a path, optionally only from strokeStart
// to strokeEnd (fractions of the outline's length).
class ShapeLayer : public Layer {
 public:
  const std::optional<Path>& path() const { return path_; }
  void setPath(std::optional<Path> p) { path_ = std::move(p); }
  // Fill opaque black and no stroke unless set, as on the platform.
  std::optional<Color> fillColor() const { return fillColor_; }
  void setFillColor(std::optional<Color> c) { fillColor_ = c; }
  std::optional<Color> strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<Color> c) { strokeColor_ = c; }
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = std::max(0.0, w); }
  LineCap lineCap() const { return lineCap_; }
  void setLineCap(LineCap c) { lineCap_ = c; }
  LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(LineJoin j) { lineJoin_ = j; }
  const std::vector<double>& lineDashPattern() const { return dash_; }
  void setLineDashPattern(std::vector<double> d) { dash_ = std::move(d); }
  double lineDashPhase() const { return dashPhase_; }
  void setLineDashPhase(double p) { dashPhase_ = p; }
  double strokeStart() const { return strokeStart_; }
  void setStrokeStart(double s) { strokeStart_ = std::clamp(s, 0.0, 1.0); }
  double strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(double e) { strokeEnd_ = std::clamp(e, 0.0, 1.0); }
  FillRule fillRule() const { return fillRule_; }
  void setFillRule(FillRule r) { fillRule_ = r; }

  void drawInContext(Canvas& canvas) override;
  std::optional<AnimValue> animatableValue(AnimatableProperty p) const override;

 protected:
  void applyAnimatedValue(AnimatableProperty p, const AnimValue& v, bool presentationOnly) override;

 private:
  std::optional<Path> path_;
  std::optional<Color> fillColor_ = Color::blackColor();
  std::optional<Color> strokeColor_;
  double lineWidth_ = 1;
  LineCap lineCap_ = LineCap::Butt;
  LineJoin lineJoin_ = LineJoin::Miter;
  std::vector<double> dash_;
  double dashPhase_ = 0;
  double strokeStart_ = 0, strokeEnd_ = 1;
  FillRule fillRule_ = FillRule::NonZero;
};

using LayerPtr = std::shared_ptr<Layer>;
using ShapeLayerPtr = std::shared_ptr<ShapeLayer>;

}  // namespace kit
