/*
 * Builds small view trees, adds equality constraints to the root and checks the frames after
 * layoutIfNeeded. A view takes part once its autoresizing mask is no longer translated; until then
 * it keeps the frame it was given.
 */
#include "kit/views/layout_constraint.h"

#include <gtest/gtest.h>

#include "kit/views/view.h"
#include "kit/views/window.h"

namespace {

using namespace kit;
using A = LayoutAttribute;

// Means a.aa = m * b.ba + k. With no second item and NotAnAttribute, only the constant counts, as
// in height = 44.
LayoutConstraintPtr equal(const ViewPtr& a, A aa, const ViewPtr& b, A ba, double m = 1, double k = 0) {
  return LayoutConstraint::constraintWithItem(a, aa, LayoutRelation::Equal, b, ba, m, k);
}

TEST(LayoutConstraint, ABarPinnedToTheBottomFollowsItsSuperview) {
  auto root = std::make_shared<View>(Rect{0, 0, 320, 504});
  auto bar = std::make_shared<View>(Rect{0, 0, 100, 10});
  root->addSubview(bar);
  bar->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addConstraints({equal(bar, A::CenterX, root, A::CenterX), equal(bar, A::Bottom, root, A::Bottom),
                        equal(bar, A::Width, root, A::Width),
                        equal(bar, A::Height, nullptr, A::NotAnAttribute, 1, 44)});
  root->layoutIfNeeded();
  // The top follows from the bottom and the height: 504 - 44 = 460, and 300 - 44 = 256 after the
  // resize.
  EXPECT_EQ(bar->frame(), (Rect{0, 460, 320, 44}));
  root->setFrame({0, 0, 480, 300});
  root->layoutIfNeeded();
  EXPECT_EQ(bar->frame(), (Rect{0, 256, 480, 44}));
}

TEST(LayoutConstraint, MultipliersConstantsSiblingsAndTheOtherWayRound) {
  auto root = std::make_shared<View>(Rect{0, 0, 300, 200});
  auto left = std::make_shared<View>(Rect{10, 20, 50, 30});
  auto right = std::make_shared<View>(Rect{0, 0, 40, 40});
  root->addSubview(left);
  root->addSubview(right);
  right->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addConstraints({equal(right, A::Left, left, A::Right, 1, 8),        // beside the sibling
                        equal(right, A::Width, root, A::Width, 0.5, -10),   // half the width less 10
                        equal(root, A::Bottom, right, A::Bottom, 1, 20)});  // 20 above the bottom
  root->layoutIfNeeded();
  // Left is 60 + 8 = 68 and width 300 / 2 - 10 = 140. The root's bottom, 200, is 20 below the
  // view's, so the view ends at 180 and, at its kept height of 40, starts at 140.
  EXPECT_EQ(right->frame(), (Rect{68, 140, 140, 40}));  // the height stays open: kept
  EXPECT_EQ(left->frame(), (Rect{10, 20, 50, 30}));     // translating its mask: untouched
  // The constraints are still installed, but a view that translates its mask again is not moved by
  // them.
  right->setTranslatesAutoresizingMaskIntoConstraints(true);
  right->setFrame({0, 0, 1, 1});
  root->layoutIfNeeded();
  EXPECT_EQ(right->frame(), (Rect{0, 0, 1, 1}));
}

}  // namespace
