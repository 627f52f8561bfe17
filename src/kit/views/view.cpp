/*
 * Implements the view tree: geometry, subview order, layout passes, coordinate conversion, hit
 * testing and block-based animation. A parent holds its subviews strongly and each child points
 * back weakly, while moveToWindow carries a window change down the subtree. The frame is not
 * stored but derived from bounds, center and transform. The setters for alpha, center and bounds
 * write the model value at once and, inside an open animation block, also record the change;
 * runBlock turns those records into animations of separate presentation values. The block stack
 * and the no-animation counter are shared by all views.
 */
#include "kit/views/view.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/gesture.h"
#include "kit/views/layout_constraint.h"
#include "kit/views/window.h"

namespace kit {

namespace {

// One open animation block: what changed, and how to animate it.
struct AnimationBlock {
  double duration = 0, delay = 0;
  AnimationOptions options;
  std::optional<std::pair<double, double>> spring;  // damping ratio, velocity
  struct Change {
    // Weak, so an open block does not keep a released view alive; runBlock skips a view that is
    // gone.
    std::weak_ptr<View> view;
    AnimatableProperty property;
    AnimValue from, to;
  };
  std::vector<Change> changes;
};

// A stack because animation calls can nest; recordChange writes to the innermost block only.
std::vector<AnimationBlock>& blockStack() {
  static std::vector<AnimationBlock> stack;
  return stack;
}
// A counter rather than a flag, so that after nested performWithoutAnimation calls animation
// resumes only when the outermost one returns.
int gWithoutAnimation = 0;

// Tests start with no open block and nothing held back from animating.
void registerAnimationReset() {
  static std::once_flag once;
  // runBlock comes through here on each call, so call_once keeps the reset from being registered
  // repeatedly.
  std::call_once(once, [] {
    registerSharedReset([] {
      gWithoutAnimation = 0;
      blockStack().clear();
    });
  });
}

// runBlock adds an animation under this key and cancelPresentation removes it by the same key, so
// the two must agree.
std::string keyFor(AnimatableProperty p) {
  switch (p) {
    case AnimatableProperty::Alpha: return "kit.view.alpha";
    case AnimatableProperty::Center: return "kit.view.center";
    case AnimatableProperty::Bounds: return "kit.view.bounds";
    default: return "kit.view.other";
  }
}

Rect toRect(const AnimValue& v) { return {v[0], v[1], v[2], v[3]}; }

// Local point (bounds coordinates) to the superview's coordinates.
Point toSuper(const View& v, Point p) {
  // The transform acts about the middle of the bounds, so the point is made relative to that
  // first. With no transform, bounds (0, 100, 50, 50) and center (200, 200), the point (10, 110)
  // becomes (-15, -15) and then (185, 185). A larger bounds origin therefore shifts content up and
  // left, which is how scrolling works.
  Rect b = v.bounds();
  Point local{p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2};
  Point t = v.transform().apply(local);
  return {t.x + v.center().x, t.y + v.center().y};
}

// Undoes toSuper in reverse order; in the example there, (185, 185) leads back to (10, 110).
Point fromSuper(const View& v, Point p) {
  Point local{p.x - v.center().x, p.y - v.center().y};
  Point t = v.transform().inverted().apply(local);
  Rect b = v.bounds();
  return {t.x + b.x() + b.width() / 2, t.y + b.y() + b.height() / 2};
}

}  // namespace

View::View(const Rect& frame) : layer_(std::make_shared<Layer>()) {
  layer_->view_ = this;
  setFrameInternal(frame);
}

View::~View() {
  // The layer is shared and can outlive the view, so its back pointer must be cleared.
  layer_->view_ = nullptr;
  for (auto& sub : subviews_) {
    // Subviews may be held elsewhere and live on, so they are cut loose from both this parent and
    // the window.
    sub->superview_.reset();
    sub->moveToWindow(nullptr);
  }
  for (auto& gr : recognizers_) gr->view_.reset();
}

// --- Geometry ---------------------------------------------------------------

Rect View::frame() const {
  // The box is centred on (0, 0) so that the transform turns and scales about the middle. Bounds
  // of 100 x 50 turned by 90 degrees around center (100, 100) give the frame (75, 50, 50, 100).
  Rect local(-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height());
  if (!transform_.isIdentity()) local = transform_.applyToRect(local);
  return local.offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& f) { setFrameInternal(f); }

void View::setFrameInternal(const Rect& f) {
  // Starts from the current bounds to keep their origin, so a scroll offset survives a new frame.
  // The size is stored as given, without undoing the transform.
  Rect b = bounds_;
  b.size = f.size;
  setCenter(f.center());
  setBounds(b);
}

void View::setBounds(const Rect& b) {
  if (b == bounds_) return;
  // The animation starts from the value on screen, not the model value, so a change made in
  // mid-flight does not jump. This has to run before the model is overwritten. If nothing was
  // recorded, a running animation is cancelled so that it cannot hide the new value.
  if (!recordChange(AnimatableProperty::Bounds, *presentationValue(AnimatableProperty::Bounds), animValue(b)))
    cancelPresentation(AnimatableProperty::Bounds);
  setBoundsInternal(b);
}

void View::setBoundsInternal(const Rect& b) {
  Size old = bounds_.size;
  bounds_ = b;
  // A change of origin alone, as in scrolling, moves no subviews and asks for no layout.
  if (old != b.size) {
    if (autoresizesSubviews_) resizeSubviews(old);
    setNeedsLayout();
    setNeedsDisplay();
  }
}

void View::setCenter(Point c) {
  if (c == center_) return;
  if (!recordChange(AnimatableProperty::Center, *presentationValue(AnimatableProperty::Center), animValue(c)))
    cancelPresentation(AnimatableProperty::Center);
  center_ = c;
}

void View::setTransform(const AffineTransform& t) { transform_ = t; }

void View::resizeSubviews(Size old) {
  // Expects bounds_ to hold the new size already, with the previous one passed in.
  double dw = bounds_.width() - old.width, dh = bounds_.height() - old.height;
  for (auto& sub : subviews_) {
    unsigned m = sub->autoresizingMask_;
    if (m == ViewAutoresizingNone) continue;
    Rect f = sub->frame();
    // Each axis: the flexible parts share the change in proportion to
    // their current lengths (equally when all are zero).
    auto axis = [](double& pos, double& len, double total, double delta, bool flexA, bool flexL, bool flexB) {
      // a is the leading margin, l the length and b the trailing margin. With a = 20, l = 60, b =
      // 20 in a total of 100 that grows by 40, and l and b flexible, sum is 80: the length gains
      // 40 * 60 / 80 = 30, and the trailing margin is left with the other 10. It is never written,
      // since position and length imply it.
      double a = pos, l = len, b = total - pos - len;
      double sum = (flexA ? a : 0) + (flexL ? l : 0) + (flexB ? b : 0);
      int n = flexA + flexL + flexB;
      if (n == 0) return;
      auto share = [&](bool flex, double part) {
        if (!flex) return 0.0;
        // A subview sticking out of its parent can make sum negative; the change is then split
        // equally too.
        return sum > 0 ? delta * part / sum : delta / n;
      };
      pos = a + share(flexA, a);
      len = l + share(flexL, l);
    };
    double x = f.x(), w = f.width(), y = f.y(), h = f.height();
    axis(x, w, old.width, dw, m & ViewAutoresizingFlexibleLeftMargin, m & ViewAutoresizingFlexibleWidth,
         m & ViewAutoresizingFlexibleRightMargin);
    axis(y, h, old.height, dh, m & ViewAutoresizingFlexibleTopMargin, m & ViewAutoresizingFlexibleHeight,
         m & ViewAutoresizingFlexibleBottomMargin);
    // A strong shrink can drive a length below zero, hence the clamp. Going through setFrame
    // resizes the subview's own subviews in turn and lets an open animation block record the move.
    sub->setFrame({x, y, std::max(0.0, w), std::max(0.0, h)});
  }
}

// --- Look --------------------------------------------------------------------

void View::setAlpha(double a) {
  // Clamped before the comparison, so setting 1.5 on an opaque view counts as no change.
  a = std::clamp(a, 0.0, 1.0);
  if (a == alpha()) return;
  if (!recordChange(AnimatableProperty::Alpha, *presentationValue(AnimatableProperty::Alpha), animValue(a)))
    cancelPresentation(AnimatableProperty::Alpha);
  layer_->opacity_ = a;
}

void View::setHidden(bool h) { layer_->hidden_ = h; }

void View::setBackgroundColor(const Color& c) {
  layer_->background_ = c;
  setNeedsDisplay();
}

Color View::tintColor() const {
  // The nearest tint up the tree wins, starting with the view's own; the blue below applies when
  // no ancestor has one.
  for (const View* v = this; v; v = v->superview_.lock().get())
    if (v->tintColor_) return *v->tintColor_;
  return Color::rgba(0, 122 / 255.0, 1);
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // The search is depth first: this view, then the whole branch of each subview in order. A view
  // not owned by a shared_ptr yields null here rather than throwing.
  if (tag_ == tag) return std::static_pointer_cast<View>(weak_from_this().lock());
  for (auto& sub : subviews_)
    if (auto found = sub->viewWithTag(tag)) return found;
  return nullptr;
}

// --- Hierarchy ---------------------------------------------------------------

void View::addSubview(std::shared_ptr<View> view) {
  if (!view) return;
  // For a view that is already a subview, this index moves it to the front.
  insertSubview(std::move(view), subviews_.size());
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
  // The last test refuses an ancestor of this view, which would otherwise close the tree into a
  // cycle.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  if (view->superview_.lock().get() == this) {
    // Already ours: only the order changes.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t from = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // Erasing shifts later entries down by one. Moving A in [A, B, C] to index 2 turns into index
    // 1 and gives [B, A, C].
    if (index > from) --index;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    return;
  }
  // Detaching first keeps a view from being listed under two parents, and ends any editing inside
  // it.
  view->removeFromSuperview();
  view->willMoveToSuperview(this);
  // Clamped only now, because the callbacks above may have changed the list.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
  // Linked before the window move, so the window hooks already find the parent. shared_from_this
  // needs this view to be owned by a shared_ptr, so subviews cannot be added in a constructor.
  view->superview_ = std::static_pointer_cast<View>(shared_from_this());
  view->moveToWindow(window_);
  didAddSubview(view.get());
  view->didMoveToSuperview();
  setNeedsLayout();
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // An unknown sibling sends the view to the front here, and to the back in insertSubviewBelow.
  if (it == subviews_.end()) return addSubview(std::move(view));
  size_t index = static_cast<size_t>(it - subviews_.begin()) + 1;
  insertSubview(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return insertSubview(std::move(view), 0);
  insertSubview(std::move(view), static_cast<size_t>(it - subviews_.begin()));
}

void View::removeFromSuperview() {
  auto super = superview_.lock();
  if (!super) return;
  // The parent's list may hold the last reference; this one keeps the view alive through the
  // remaining callbacks.
  auto self = std::static_pointer_cast<View>(shared_from_this());
  // Focus inside the branch is given up while it is still attached. The answer is ignored, so a
  // refusal does not stop the removal.
  if (auto fr = std::dynamic_pointer_cast<View>(currentFirstResponder()))
    if (fr.get() == this || fr->isDescendantOfView(this)) fr->resignFirstResponder();
  willMoveToSuperview(nullptr);
  super->willRemoveSubview(this);
  auto& list = super->subviews_;
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  superview_.reset();
  moveToWindow(nullptr);
  didMoveToSuperview();
  super->setNeedsLayout();
}

void View::moveToWindow(Window* w) {
  // Relies on a subtree sharing its root's window: when the window is unchanged here, nothing
  // below is visited.
  if (window_ == w) return;
  // Held for the whole move, so the same controller gets both the will and the did call.
  auto controller = controller_.lock();
  willMoveToWindow(w);
  if (controller) controller->rootViewWillMoveToWindow(w);
  window_ = w;
  // A copy: a controller told of the move may change the tree.
  auto subs = subviews_;
  // The parent check skips children taken out by a callback meanwhile. Will hooks run parent
  // first, did hooks children first.
  for (auto& sub : subs)
    if (sub->superview_.lock().get() == this) sub->moveToWindow(w);
  didMoveToWindow();
  if (controller) controller->rootViewDidMoveToWindow(w);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.push_back(view);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), view);
}

void View::exchangeSubviewAtIndex(size_t a, size_t b) {
  if (a >= subviews_.size() || b >= subviews_.size()) return;
  std::swap(subviews_[a], subviews_[b]);
}

bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  // The walk starts at this view, so a view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_.lock().get())
    if (v == view) return true;
  return false;
}

std::shared_ptr<Window> View::window() const {
  if (!window_) return nullptr;
  // window_ is a plain pointer that owns nothing; this turns it into a shared one, or null if no
  // shared_ptr holds the window.
  return std::static_pointer_cast<Window>(window_->weak_from_this().lock());
}

// --- Layout ------------------------------------------------------------------

void View::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared before the work, so a layout request made during layoutSubviews is kept for the next
    // pass. Constraints are applied first, which lets layoutSubviews adjust their result.
    needsLayout_ = false;
    applyLayoutConstraints(*this);
    layoutSubviews();
  }
  // Subviews are visited even if this view needed nothing, as one deeper down may. Going parent
  // first means they see their final sizes from above.
  auto subs = subviews_;
  for (auto& sub : subs) sub->layoutIfNeeded();
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool t) {
  translatesMask_ = t;
  if (auto super = superview()) super->setNeedsLayout();
}

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
  if (!constraint) return;
  constraints_.push_back(std::move(constraint));
  setNeedsLayout();
  if (auto super = superview()) super->setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) addConstraint(c);
}

void View::sizeToFit() {
  Size s = sizeThatFits(bounds_.size);
  // The frame's origin stays and the center moves: a 100 x 20 frame at (10, 10) fitted to 60 x 20
  // takes its center from (60, 20) to (40, 20).
  Rect f = frame();
  setFrame({f.origin, s});
}

// --- Coordinates -------------------------------------------------------------

Point View::convertPointToWindow(Point p) const {
  const View* v = this;
  // The root's own center and transform are not applied, so in a tree without a window the result
  // is in the root view's coordinates.
  for (auto super = v->superview(); super; super = super->superview()) {
    p = toSuper(*v, p);
    v = super.get();
  }
  return p;
}

Point View::convertPointFromWindow(Point p) const {
  // Lists the views from this one up to the root. For [view, parent, root] the loop below starts
  // at index 1 and ends at 0, retracing convertPointToWindow downwards.
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_.lock().get()) chain.push_back(v);
  // Top-most (the root) takes window points as they are.
  for (size_t i = chain.size() - 1; i-- > 0;) p = fromSuper(*chain[i], p);
  return p;
}

Point View::convertPointToView(Point p, const View* view) const {
  // Goes by way of the root, so the result has meaning only when both views share one. A null view
  // asks for root coordinates.
  Point w = convertPointToWindow(p);
  return view ? view->convertPointFromWindow(w) : w;
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
  // A rotated rect no longer has its extremes at two known corners, so all four are converted and
  // their enclosing box is returned.
  Point a = convertPointToView({r.minX(), r.minY()}, view), b = convertPointToView({r.maxX(), r.minY()}, view);
  Point c = convertPointToView({r.minX(), r.maxY()}, view), d = convertPointToView({r.maxX(), r.maxY()}, view);
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return {x0, y0, x1 - x0, y1 - y0};
}

bool View::pointInside(Point p) const { return bounds_.contains(p); }

std::shared_ptr<View> View::hitTest(Point p) {
  // Each of these rules out the whole subtree. The model alpha is tested, so a view fading to 0
  // stops taking touches as soon as the fade is set up.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  // A subview reaching outside these bounds gets no touches there.
  if (!pointInside(p)) return nullptr;
  // Later subviews lie in front, so the search runs backwards and the front-most hit wins.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto sub = *it;
    if (auto hit = sub->hitTest(fromSuper(*sub, p))) return hit;
  }
  return std::static_pointer_cast<View>(weak_from_this().lock());
}

// --- Touches -----------------------------------------------------------------

std::shared_ptr<Responder> View::nextResponder() const {
  // A view with a controller passes events to that controller instead of its superview.
  if (auto c = controller_.lock()) return c;
  return superview();
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  if (!recognizer) return;
  // A recognizer belongs to one view at a time; adding it again to the same view moves it to the
  // end.
  if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer);
  recognizer->view_ = std::static_pointer_cast<View>(shared_from_this());
  recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
  if (it == recognizers_.end()) return;
  (*it)->view_.reset();
  recognizers_.erase(it);
}

bool View::endEditing(bool force) {
  auto fr = std::dynamic_pointer_cast<View>(currentFirstResponder());
  // With no first responder in this branch there is nothing to end, which counts as success.
  if (!fr || !(fr.get() == this || fr->isDescendantOfView(this))) return true;
  bool done = fr->resignFirstResponder();
  (void)force;
  return done;
}

// --- Animations --------------------------------------------------------------

bool View::recordChange(AnimatableProperty p, const AnimValue& from, const AnimValue& to) {
  auto& stack = blockStack();
  // A false return tells the setter that the change is not animated, and that it should cancel
  // what is running.
  if (stack.empty() || gWithoutAnimation > 0) return false;
  // The constructor sets the frame before a shared_ptr owns the view; such changes are applied
  // without being recorded.
  auto weak = weak_from_this();
  if (weak.expired()) return false;
  auto self = std::static_pointer_cast<View>(weak.lock());
  for (auto& c : stack.back().changes) {
    if (c.property == p && c.view.lock() == self) {
      // Repeated changes merge, keeping the first start value: alpha going from 1 to 0.5 and then
      // to 0 in one block animates once, from 1 to 0.
      c.to = to;
      return true;
    }
  }
  stack.back().changes.push_back({self, p, from, to});
  return true;
}

void View::cancelPresentation(AnimatableProperty p) {
  bool animating = (p == AnimatableProperty::Alpha && presAlpha_) || (p == AnimatableProperty::Center && presCenter_) ||
                   (p == AnimatableProperty::Bounds && presBounds_);
  if (animating) removeAnimationForKey(keyFor(p));
}

std::optional<AnimValue> View::animatableValue(AnimatableProperty p) const {
  switch (p) {
    case AnimatableProperty::Alpha: return animValue(alpha());
    case AnimatableProperty::Center: return animValue(center_);
    case AnimatableProperty::Bounds: return animValue(bounds_);
    case AnimatableProperty::Frame: return animValue(frame());
    case AnimatableProperty::RotationZ: return animValue(transform_.rotationAngle());
    case AnimatableProperty::Scale: return animValue(transform_.scaleFactor());
    default: return std::nullopt;
  }
}

std::optional<AnimValue> View::presentationValue(AnimatableProperty p) const {
  switch (p) {
    case AnimatableProperty::Alpha: return animValue(presentationAlpha());
    case AnimatableProperty::Center: return animValue(presentationCenter());
    case AnimatableProperty::Bounds: return animValue(presentationBounds());
    // Other properties have no separate on-screen value, so the model value stands in.
    default: return animatableValue(p);
  }
}

void View::applyAnimatedValue(AnimatableProperty p, const AnimValue& v, bool presentationOnly) {
  // Writes the fields directly, because going through the setters would record each step or cancel
  // the animation that is being applied. Frame, rotation and scale have no presentation copy and
  // are ignored when presentationOnly is set.
  switch (p) {
    case AnimatableProperty::Alpha:
      if (presentationOnly) presAlpha_ = std::clamp(v[0], 0.0, 1.0);
      else layer_->opacity_ = std::clamp(v[0], 0.0, 1.0);
      break;
    case AnimatableProperty::Center:
      if (presentationOnly) presCenter_ = Point{v[0], v[1]};
      else center_ = {v[0], v[1]};
      break;
    case AnimatableProperty::Bounds:
      if (presentationOnly) presBounds_ = toRect(v);
      else setBoundsInternal(toRect(v));
      break;
    case AnimatableProperty::Frame:
      if (!presentationOnly) {
        Rect f = toRect(v);
        center_ = f.center();
        setBoundsInternal({bounds_.origin, f.size});
      }
      break;
    case AnimatableProperty::RotationZ:
      // Rotation and scale each read the other from the current transform, so animating one leaves
      // the other as it is.
      if (!presentationOnly) transform_ = transform_.withRotationAndScale(v[0], transform_.scaleFactor());
      break;
    case AnimatableProperty::Scale:
      if (!presentationOnly) transform_ = transform_.withRotationAndScale(transform_.rotationAngle(), v[0]);
      break;
    default: break;
  }
}

void View::clearPresentationValue(AnimatableProperty p) {
  switch (p) {
    case AnimatableProperty::Alpha: presAlpha_.reset(); break;
    case AnimatableProperty::Center: presCenter_.reset(); break;
    case AnimatableProperty::Bounds: presBounds_.reset(); break;
    default: break;
  }
}

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               Animation::Completion completion) {
  animateWithDuration(duration, 0, AnimationOptions{}, animations, std::move(completion));
}

namespace {

void runBlock(AnimationBlock block, const std::function<void()>& animations, Animation::Completion completion) {
  registerAnimationReset();
  // With no time to fill, setters run without a block of their own; inside an outer block they are
  // recorded there instead.
  if (gWithoutAnimation > 0 || (block.duration <= 0 && block.delay <= 0)) {
    if (animations) animations();
    if (completion) dispatchMain([completion] { completion(true); });
    return;
  }
  // Must be open before the callback runs, since setters record into the top entry. Nested calls
  // push and pop in pairs, so the top is this block again afterwards.
  blockStack().push_back(std::move(block));
  if (animations) animations();
  AnimationBlock done = std::move(blockStack().back());
  blockStack().pop_back();

  if (done.changes.empty()) {
    // Nothing moves; the completion still comes when the time is up.
    if (completion) dispatchMainAfter(done.delay + done.duration, [completion] { completion(true); });
    return;
  }
  struct Group {
    size_t remaining;
    bool allFinished = true;
    Animation::Completion completion;
  };
  // The count starts at the full number of changes, so an animation that ends early cannot use it
  // up while others are still to be added. One unfinished animation makes the completion receive
  // false.
  auto group = std::make_shared<Group>(Group{done.changes.size(), true, std::move(completion)});
  for (auto& c : done.changes) {
    auto view = c.view.lock();
    std::shared_ptr<Animation> anim;
    if (done.spring) {
      auto s = SpringAnimation::make(c.property);
      s->setDampingRatio(done.spring->first, done.duration);
      AnimValue vel{};
      // The given velocity is relative to the distance: 0.5 on a move from 100 to 300 becomes 0.5
      // * 200 = 100.
      for (int i = 0; i < 4; ++i) vel[i] = done.spring->second * (c.to[i] - c.from[i]);
      s->setVelocity(vel);
      anim = s;
    } else {
      auto b = BasicAnimation::make(c.property, done.duration);
      b->setCurve(done.options.curve);
      anim = b;
    }
    anim->setBeginDelay(done.delay);
    anim->setFromValue(c.from);
    anim->setToValue(c.to);
    anim->setCompletionBlock([group](bool finished) {
      group->allFinished = group->allFinished && finished;
      if (--group->remaining == 0 && group->completion) group->completion(group->allFinished);
    });
    // A view released since the change gets no animation, so its share of the count is taken off
    // by hand; the check below covers the case where it was the last.
    if (view) view->addPresentationAnimation(anim, keyFor(c.property));
    else anim->setCompletionBlock(nullptr), --group->remaining;
    if (group->remaining == 0 && group->completion) group->completion(group->allFinished);
  }
}

}  // namespace

void View::animateWithDuration(double duration, double delay, AnimationOptions options,
                               const std::function<void()>& animations, Animation::Completion completion) {
  AnimationBlock block;
  block.duration = duration;
  block.delay = delay;
  block.options = options;
  runBlock(std::move(block), animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, double dampingRatio, double velocity,
                               AnimationOptions options, const std::function<void()>& animations,
                               Animation::Completion completion) {
  AnimationBlock block;
  block.duration = duration;
  block.delay = delay;
  block.options = options;
  // The presence of this pair is what makes runBlock choose spring animations, which do not use
  // the curve option.
  block.spring = std::make_pair(dampingRatio, velocity);
  runBlock(std::move(block), animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  ++gWithoutAnimation;
  // Setters that change a value in here also cancel a running animation of that property, so the
  // view jumps to its new state.
  if (changes) changes();
  --gWithoutAnimation;
}

}  // namespace kit
