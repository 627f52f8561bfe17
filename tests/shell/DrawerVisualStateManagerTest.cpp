/*
 * Checks the transforms that the shared manager's blocks give a side drawer at a chosen visible
 * fraction. No gesture or animation runs: a test sets an animation type for a side, calls the
 * block for that side directly and reads the transform left on the drawer's view. The types are
 * kept in the shared manager, one for the left and one for the right, while the drawer controller
 * is built afresh for each test.
 */
#include <gtest/gtest.h>

#include "kit_test.h"
#include "shell/DrawerVisualStateManager.h"

namespace {

class DrawerVisualStateManagerTest : public kstest::KitTest {
 protected:
  // Both widths are 250, and the expected translations in the tests follow from that number. The
  // side views are loaded here because the transforms are read from them.
  void SetUp() override {
    KitTest::SetUp();
    left = std::make_shared<kit::ViewController>();
    right = std::make_shared<kit::ViewController>();
    drawer = std::make_shared<kit::DrawerController>(std::make_shared<kit::ViewController>(), left, right);
    drawer->setMaximumLeftDrawerWidth(250);
    drawer->setMaximumRightDrawerWidth(250);
    drawer->loadViewIfNeeded();
    left->loadViewIfNeeded();
    right->loadViewIfNeeded();
  }
  // The transform the manager's block for `side` gives that side's drawer.
  kit::AffineTransform drawn(kit::DrawerSide side, double p) {
    // The block is run on the real drawer and its effect is read back from the side controller's
    // view, so the result is what the block did and not a value it returned.
    auto manager = DrawerVisualStateManager::sharedManager();
    manager->drawerVisualStateBlockForDrawerSide(side)(*drawer, side, p);
    return (side == kit::DrawerSide::Left ? left : right)->view()->transform();
  }
  std::shared_ptr<kit::ViewController> left, right;
  std::shared_ptr<kit::DrawerController> drawer;
};

TEST_F(DrawerVisualStateManagerTest, BothSidesStartAsParallax) {
  auto manager = DrawerVisualStateManager::sharedManager();
  EXPECT_EQ(manager, DrawerVisualStateManager::sharedManager());
  EXPECT_EQ(manager->leftDrawerAnimationType(), 4);
  EXPECT_EQ(manager->rightDrawerAnimationType(), 4);
  EXPECT_FALSE(manager->statusBarView());
}

TEST_F(DrawerVisualStateManagerTest, ParallaxMovesTheMenuAtHalfSpeedAndStretchesItPastItsWidth) {
  // (side, visible fraction) -> horizontal scale and translation in the scaled space.
  const struct {
    kit::DrawerSide side;
    double p;
    double scale;
    double translation;
  } cases[] = {
      {kit::DrawerSide::Left, 0, 1, -125},     {kit::DrawerSide::Left, 0.5, 1, -62.5},
      {kit::DrawerSide::Left, 1, 1, 0},        {kit::DrawerSide::Left, 1.2, 1.2, 25},
      {kit::DrawerSide::Right, 0, 1, 125},     {kit::DrawerSide::Right, 0.5, 1, 62.5},
      {kit::DrawerSide::Right, 1.2, 1.2, -25},
  };
  // Dividing tx by the scale gives the translation before scaling. Left at 0.5 is half the width
  // times the hidden half, -125 * 0.5 = -62.5. At 1.2 the scale is 1.2 and tx is 30, so 30 / 1.2 =
  // 25, half of the 50 points past the width. The right side mirrors the signs.
  for (const auto& c : cases) {
    const kit::AffineTransform t = drawn(c.side, c.p);
    EXPECT_DOUBLE_EQ(t.a, c.scale) << c.p;
    EXPECT_DOUBLE_EQ(t.d, 1) << c.p;
    EXPECT_DOUBLE_EQ(t.tx / t.a, c.translation) << static_cast<int>(c.side) << " " << c.p;
  }
  EXPECT_TRUE(DrawerVisualStateManager::parallaxTransform(*drawer, kit::DrawerSide::None, 0.5).isIdentity());
}

TEST_F(DrawerVisualStateManagerTest, UnknownTypesOnlyStretchPastTheWidth) {
  auto manager = DrawerVisualStateManager::sharedManager();
  // These values lie outside the types 1 to 4. The menu then stays unmoved at 0 and at 1, where
  // parallax would start it at -125, but past its width it stretches as parallax does.
  for (long type : {0L, 5L, -1L}) {
    manager->setLeftDrawerAnimationType(type);
    EXPECT_TRUE(drawn(kit::DrawerSide::Left, 0).isIdentity()) << type;
    EXPECT_TRUE(drawn(kit::DrawerSide::Left, 1).isIdentity()) << type;
    const kit::AffineTransform t = drawn(kit::DrawerSide::Left, 1.2);
    EXPECT_DOUBLE_EQ(t.a, 1.2) << type;
    EXPECT_DOUBLE_EQ(t.tx / t.a, 25) << type;
  }
}

TEST_F(DrawerVisualStateManagerTest, TheRightSideFollowsTheRightType) {
  auto manager = DrawerVisualStateManager::sharedManager();
  manager->setRightDrawerAnimationType(0);
  EXPECT_TRUE(drawn(kit::DrawerSide::Right, 0).isIdentity());
  // The left side still starts at -125, so setting the right type has not touched it.
  EXPECT_DOUBLE_EQ(drawn(kit::DrawerSide::Left, 0).tx, -125);
  // The ready-made states of the container for types 1 to 3.
  manager->setRightDrawerAnimationType(1);
  // Type 1 starts the menu a whole width away, 250, where parallax starts it at half of that.
  EXPECT_DOUBLE_EQ(drawn(kit::DrawerSide::Right, 0).tx, 250);
  EXPECT_TRUE(drawn(kit::DrawerSide::Right, 1).isIdentity());
}

}  // namespace
