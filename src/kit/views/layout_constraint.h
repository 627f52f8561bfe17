#pragma once
// Layout constraints of the simplest kinds: an attribute of a view equal to
// an attribute of another view times a multiplier plus a constant, or equal
// to a constant (a width or height). The view holding a constraint (usually
// the common superview) places its constrained subviews when it lays out,
// before its own layoutSubviews; a subview is placed by constraints only
// when it does not translate its autoresizing mask into constraints. On each
// axis two of position (left, right, centre) and size fix the frame; what
// the constraints leave open keeps its value.
#include <memory>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/views/view.h"

namespace kit {

enum class LayoutAttribute {
  NotAnAttribute,
  Left,
  Right,
  Top,
  Bottom,
  Leading,
  Trailing,
  Width,
  Height,
  CenterX,
  CenterY
};
enum class LayoutRelation { Equal };

class LayoutConstraint : public Object {
 public:
  // `second` may be empty with LayoutAttribute::NotAnAttribute: first = constant.
  static std::shared_ptr<LayoutConstraint> constraintWithItem(const ViewPtr& first, LayoutAttribute firstAttribute,
                                                              LayoutRelation relation, const ViewPtr& second,
                                                              LayoutAttribute secondAttribute, double multiplier,
                                                              double constant);

  ViewPtr firstItem() const { return first_.lock(); }
  ViewPtr secondItem() const { return second_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  LayoutRelation relation() const { return relation_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  bool isActive() const { return active_; }
  void setActive(bool a);

 private:
  std::weak_ptr<View> first_, second_;
  LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutRelation relation_ = LayoutRelation::Equal;
  double multiplier_ = 1, constant_ = 0;
  bool active_ = true;
};

using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

// Places the constrained subviews of `holder` (called by layoutIfNeeded).
void applyLayoutConstraints(View& holder);

}  // namespace kit
