/*
 * Builds constraints between views and turns them into subview frames. applyLayoutConstraints
 * visits the holder's subviews in order, reduces the active constraints that involve one to
 * numbers in the holder's coordinates, sorts these into a horizontal and a vertical Axis, and lets
 * each Axis solve for origin and length. Frames are set one subview at a time, so a later sibling
 * measures against the new frames of earlier ones.
 */
#include "kit/views/layout_constraint.h"

#include <optional>

namespace kit {

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(const ViewPtr& first,
                                                                       LayoutAttribute firstAttribute,
                                                                       LayoutRelation relation, const ViewPtr& second,
                                                                       LayoutAttribute secondAttribute,
                                                                       double multiplier, double constant) {
  auto c = std::make_shared<LayoutConstraint>();
  c->first_ = first;
  c->second_ = second;
  c->firstAttribute_ = firstAttribute;
  // Without a second view the attribute becomes NotAnAttribute, whatever the caller passed, so the
  // constraint reads as first = constant.
  c->secondAttribute_ = second ? secondAttribute : LayoutAttribute::NotAnAttribute;
  c->relation_ = relation;
  c->multiplier_ = multiplier;
  c->constant_ = constant;
  return c;
}

void LayoutConstraint::setActive(bool a) {
  active_ = a;
  // The weak reference may have expired; with no first view, or no superview above it, only the
  // flag changes.
  if (auto v = firstItem())
    if (auto s = v->superview()) s->setNeedsLayout();
}

namespace {

// Chooses the axis; anything not listed goes to the vertical one, where Axis::set ignores
// NotAnAttribute.
bool horizontal(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Right:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::Width:
    case LayoutAttribute::CenterX: return true;
    default: return false;
  }
}

// The attribute's value of a rectangle.
double valueOf(const Rect& r, LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading: return r.x();
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing: return r.maxX();
    case LayoutAttribute::Top: return r.y();
    case LayoutAttribute::Bottom: return r.maxY();
    case LayoutAttribute::Width: return r.width();
    case LayoutAttribute::Height: return r.height();
    case LayoutAttribute::CenterX: return r.midX();
    case LayoutAttribute::CenterY: return r.midY();
    case LayoutAttribute::NotAnAttribute: return 0;
  }
  return 0;
}

// Where a view lies in the holder's coordinates (the holder itself: its bounds).
Rect rectIn(const View& view, const View& holder) {
  if (&view == &holder) return holder.bounds();
  return view.convertRectToView(view.bounds(), &holder);
}

// What the constraints fix on one axis of one view.
struct Axis {
  std::optional<double> min, max, center, size;
  void set(LayoutAttribute a, double v) {
    switch (a) {
      case LayoutAttribute::Left:
      case LayoutAttribute::Leading:
      case LayoutAttribute::Top: min = v; break;
      case LayoutAttribute::Right:
      case LayoutAttribute::Trailing:
      case LayoutAttribute::Bottom: max = v; break;
      case LayoutAttribute::CenterX:
      case LayoutAttribute::CenterY: center = v; break;
      case LayoutAttribute::Width:
      case LayoutAttribute::Height: size = v; break;
      case LayoutAttribute::NotAnAttribute: break;
    }
  }
  // The origin and length from what is fixed; open values keep `origin` and `length`.
  void solve(double& origin, double& length) const {
    // Length comes first, since an origin found from max or center needs it. A fixed size wins
    // over a pair of positions; without one, min 10 and center 60 give 2 * (60 - 10) = 100.
    if (size) length = *size;
    else if (min && max) length = *max - *min;
    else if (min && center) length = 2 * (*center - *min);
    else if (max && center) length = 2 * (*max - *center);
    // When several are fixed, min beats max and max beats center: max 110 with length 30 puts the
    // origin at 80.
    if (min) origin = *min;
    else if (max) origin = *max - length;
    else if (center) origin = *center - length / 2;
  }
};

}  // namespace

void applyLayoutConstraints(View& holder) {
  for (const auto& sub : holder.subviews()) {
    if (sub->translatesAutoresizingMaskIntoConstraints()) continue;
    Axis x, y;
    bool any = false;
    auto consider = [&](const LayoutConstraint& c) {
      if (!c.isActive()) return;
      ViewPtr first = c.firstItem(), second = c.secondItem();
      LayoutAttribute attribute;
      double value;
      if (first == sub) {
        attribute = c.firstAttribute();
        value = second ? valueOf(rectIn(*second, holder), c.secondAttribute()) * c.multiplier() + c.constant()
                       : c.constant();
      } else if (second == sub && first && c.multiplier() != 0) {
        // first = m * sub + k, read the other way.
        attribute = c.secondAttribute();
        // With first = 2 * sub + 10 and a first value of 110, sub gets (110 - 10) / 2 = 50. A
        // multiplier of 0 is kept out above, as it cannot be divided by.
        value = (valueOf(rectIn(*first, holder), c.firstAttribute()) - c.constant()) / c.multiplier();
      } else {
        return;
      }
      (horizontal(attribute) ? x : y).set(attribute, value);
      any = true;
    };
    // Later values replace earlier ones in the same Axis slot, so the subview's own constraints
    // win over the holder's.
    for (const auto& c : holder.constraints()) consider(*c);
    for (const auto& c : sub->constraints()) consider(*c);
    if (!any) continue;
    Rect f = sub->frame();
    double ox = f.x(), w = f.width(), oy = f.y(), h = f.height();
    x.solve(ox, w);
    y.solve(oy, h);
    sub->setFrame({ox, oy, w, h});
  }
}

}  // namespace kit
