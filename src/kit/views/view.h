#pragma once
// The view: a rectangle in a tree of views with its geometry, look, layout,
// hit-testing, touches and drawing hook. Views are held by shared_ptr; the
// superview is a weak reference. Subclasses override drawRect, layoutSubviews,
// sizeThatFits, hitTest, pointInside and the touch handlers. Make views with
// std::make_shared: the tree and recognisers keep weak references to them.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/graphics/color.h"
#include "kit/graphics/geometry.h"
#include "kit/views/animation.h"
#include "kit/views/layer.h"
#include "kit/views/responder.h"

namespace kit {

class Canvas;
class GestureRecognizer;
class LayoutConstraint;
class Window;

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

// Autoresizing mask bits.
enum AutoresizingMask : unsigned {
  ViewAutoresizingNone = 0,
  ViewAutoresizingFlexibleLeftMargin = 1 << 0,
  ViewAutoresizingFlexibleWidth = 1 << 1,
  ViewAutoresizingFlexibleRightMargin = 1 << 2,
  ViewAutoresizingFlexibleTopMargin = 1 << 3,
  ViewAutoresizingFlexibleHeight = 1 << 4,
  ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

// Options of block animations.
struct AnimationOptions {
  AnimationCurve curve = AnimationCurve::EaseInOut;
  bool allowUserInteraction = false;
};

class View : public Responder, public Animatable {
 public:
  explicit View(const Rect& frame = {});
  ~View() override;

  // --- Geometry ---
  Rect frame() const;
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return bounds_; }
  virtual void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point center);
  AffineTransform transform() const { return transform_; }
  void setTransform(const AffineTransform& t);

  // --- Look ---
  double alpha() const { return layer_->opacity_; }
  void setAlpha(double alpha);
  bool isHidden() const { return layer_->hidden_; }
  void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  Color backgroundColor() const { return layer_->background_; }
  virtual void setBackgroundColor(const Color& color);
  bool clipsToBounds() const { return layer_->masksToBounds_; }
  void setClipsToBounds(bool clips) { layer_->masksToBounds_ = clips; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m) {
    contentMode_ = m;
    setNeedsDisplay();
  }
  // The tint inherited from the superviews unless set (system blue at the top).
  Color tintColor() const;
  void setTintColor(std::optional<Color> c) { tintColor_ = c; }
  // Border, corner radius, shadow and sublayers live on the layer.
  const std::shared_ptr<Layer>& layer() const { return layer_; }

  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // This view or the first descendant (depth first) with the tag.
  std::shared_ptr<View> viewWithTag(int tag);

  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }

  // --- Hierarchy ---
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(std::shared_ptr<View> view);
  void insertSubview(std::shared_ptr<View> view, size_t index);
  void insertSubviewAbove(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling);
  void insertSubviewBelow(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling);
  virtual void removeFromSuperview();
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  void exchangeSubviewAtIndex(size_t a, size_t b);
  bool isDescendantOfView(const View* view) const;
  // The window at the root of the tree, if the view is in one.
  std::shared_ptr<Window> window() const;

  virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }

  // --- Layout ---
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
  void setNeedsLayout() { needsLayout_ = true; }
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view (if marked) and then its subviews.
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  virtual Size sizeThatFits(Size size) const {
    (void)size;
    return bounds_.size;
  }
  void sizeToFit();
  // Constraints held by this view (layout_constraint.h); they place its
  // subviews that do not translate their autoresizing mask.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool t);
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  // --- Drawing ---
  void setNeedsDisplay() { needsDisplay_ = true; }
  // Draws the view's own content in its bounds coordinates.
  virtual void drawRect(Canvas& canvas, const Rect& rect) {
    (void)canvas;
    (void)rect;
  }
  // drawRect paints into a backing store of the bounds; content placed by
  // a content mode (image views) may reach outside unless the view clips.
  virtual bool clipsDrawingToBounds() const { return true; }

  // --- Coordinates and hit-testing ---
  Point convertPointToView(Point p, const View* view) const;  // nullptr: the window
  Rect convertRectToView(const Rect& r, const View* view) const;
  Point convertPointToWindow(Point p) const;
  Point convertPointFromWindow(Point p) const;
  virtual bool pointInside(Point p) const;
  // The deepest visible, interactive view containing the point (in this
  // view's bounds coordinates), front-most first.
  virtual std::shared_ptr<View> hitTest(Point p);

  // --- Touches and gestures ---
  std::shared_ptr<Responder> nextResponder() const override;
  // A controller whose root view this is comes before the superview.
  void setViewController(std::weak_ptr<Responder> controller) { controller_ = std::move(controller); }
  std::shared_ptr<Responder> viewController() const { return controller_.lock(); }
  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    (void)recognizer;
    return true;
  }
  // Whether touches on this view keep a recogniser of an enclosing view from
  // seeing them (controls keep single taps for their own action).
  virtual bool blocksGestureRecognizerOfAncestor(const GestureRecognizer& recognizer) const {
    (void)recognizer;
    return false;
  }
  // Resigns the first responder if it is this view or inside it.
  bool endEditing(bool force);

  // Values other code attaches to the view under a key; they live as long
  // as the view does.
  const std::any* associatedValue(const std::string& key) const {
    auto it = associated_.find(key);
    return it == associated_.end() ? nullptr : &it->second;
  }
  void setAssociatedValue(const std::string& key, std::any value) {
    if (value.has_value()) associated_[key] = std::move(value);
    else associated_.erase(key);
  }

  // --- Block animations ---
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  Animation::Completion completion = {});
  static void animateWithDuration(double duration, double delay, AnimationOptions options,
                                  const std::function<void()>& animations, Animation::Completion completion = {});
  // A spring: damping ratio 1 settles without overshoot; velocity is the
  // initial speed relative to the whole change per second.
  static void animateWithDuration(double duration, double delay, double dampingRatio, double velocity,
                                  AnimationOptions options, const std::function<void()>& animations,
                                  Animation::Completion completion = {});
  static void performWithoutAnimation(const std::function<void()>& changes);

  // What is shown now (differs from the model while a block animation runs).
  double presentationAlpha() const { return presAlpha_ ? *presAlpha_ : alpha(); }
  Point presentationCenter() const { return presCenter_ ? *presCenter_ : center_; }
  Rect presentationBounds() const { return presBounds_ ? *presBounds_ : bounds_; }

  std::optional<AnimValue> animatableValue(AnimatableProperty p) const override;
  std::optional<AnimValue> presentationValue(AnimatableProperty p) const override;

 protected:
  void applyAnimatedValue(AnimatableProperty p, const AnimValue& v, bool presentationOnly) override;
  void clearPresentationValue(AnimatableProperty p) override;
  std::shared_ptr<Object> animatableOwner() override { return shared_from_this(); }

 private:
  friend class Window;
  friend class Layer;
  void setFrameInternal(const Rect& frame);
  void setBoundsInternal(const Rect& bounds);
  void resizeSubviews(Size oldSize);
  void moveToWindow(Window* window);
  void detach(View* child);
  // Records a change inside an animation block; false when not animating.
  bool recordChange(AnimatableProperty p, const AnimValue& from, const AnimValue& to);
  void cancelPresentation(AnimatableProperty p);

  Point center_;
  Rect bounds_;
  AffineTransform transform_;
  std::shared_ptr<Layer> layer_;
  bool opaque_ = true;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  std::optional<Color> tintColor_;
  int tag_ = 0;
  bool userInteractionEnabled_ = true;
  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  Window* window_ = nullptr;
  unsigned autoresizingMask_ = ViewAutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  bool translatesMask_ = true;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  std::weak_ptr<Responder> controller_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::map<std::string, std::any> associated_;
  std::optional<double> presAlpha_;
  std::optional<Point> presCenter_;
  std::optional<Rect> presBounds_;
};

using ViewPtr = std::shared_ptr<View>;

}  // namespace kit
