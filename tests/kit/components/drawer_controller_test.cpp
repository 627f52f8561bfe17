/*
 * Drives a drawer controller with a centre and a left side through calls and simulated drags, and
 * checks where the centre view ends up, which side counts as open and what the visual state block
 * is told. The fixture makes the drawer the window's root and records every reported fraction and
 * side, so a test can look at a whole slide and not just its end. Slides take time: each test
 * moves the clock forward before it reads the settled state. Gestures act only as far as the masks
 * a test sets allow.
 */
#include "kit/components/drawer_controller.h"

#include <gtest/gtest.h>

#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

// Counts the appearance callbacks, so a test can tell a view that is really shown or removed from
// one that only moves.
struct Counting : kit::ViewController {
  int appeared = 0, disappeared = 0;
  void viewDidAppear(bool) override { ++appeared; }
  void viewDidDisappear(bool) override { ++disappeared; }
};

class DrawerControllerTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    center = std::make_shared<Counting>();
    left = std::make_shared<Counting>();
    drawer = std::make_shared<kit::DrawerController>(center, left);
    // Once open, the centre view starts at x = 250, so the later taps at x = 300 land on the
    // centre and not on the drawer.
    drawer->setMaximumLeftDrawerWidth(250);
    // The block captures the fixture and fills both vectors in step: entry i of `sides` belongs to
    // entry i of `fractions`.
    drawer->setDrawerVisualStateBlock([this](kit::DrawerController&, kit::DrawerSide side, double p) {
      fractions.push_back(p);
      sides.push_back(side);
    });
    kit::setRootViewController(window, drawer);
    runUntilIdle();
    ui = std::make_unique<kstest::UIDriver>(window);
  }
  void TearDown() override {
    ui.reset();
    drawer.reset();
    WindowTest::TearDown();
  }
  // The left edge of the centre view in window coordinates: 0 when closed, 250 when fully open.
  double centerX() { return center->view()->convertPointToWindow({0, 0}).x; }

  std::shared_ptr<Counting> center, left;
  std::shared_ptr<kit::DrawerController> drawer;
  std::unique_ptr<kstest::UIDriver> ui;
  std::vector<double> fractions;
  std::vector<kit::DrawerSide> sides;
};

TEST_F(DrawerControllerTest, OpeningSlidesTheCentreAsideAndReportsTheGrowingFraction) {
  EXPECT_FALSE(left->view()->superview());
  bool done = false;
  drawer->openDrawerSide(kit::DrawerSide::Left, true, [&](bool finished) { done = finished; });
  // The side counts as open only when the slide has ended, not when it is asked for.
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  fastForwardBy(1);
  EXPECT_TRUE(done);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::Left);
  EXPECT_EQ(centerX(), 250);
  EXPECT_EQ(drawer->visibleLeftDrawerWidth(), 250);
  // More than five reports show that the slide was followed on its way. With one or two values the
  // sorted check below would prove little, and back() needs at least one.
  ASSERT_GT(fractions.size(), 5u);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_DOUBLE_EQ(fractions.back(), 1);
  EXPECT_EQ(sides.back(), kit::DrawerSide::Left);
  // The drawer is on screen, and appeared, only while it shows.
  EXPECT_EQ(left->view()->superview(), drawer->view());
  EXPECT_EQ(left->appeared, 1);
  drawer->closeDrawerAnimated(true);
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  EXPECT_EQ(centerX(), 0);
  EXPECT_DOUBLE_EQ(fractions.back(), 0);
  EXPECT_FALSE(left->view()->superview());
  EXPECT_EQ(left->disappeared, 1);
  // Sliding the centre aside is not a disappearance, even while the drawer covers most of the
  // width.
  EXPECT_EQ(center->disappeared, 0);
}

TEST_F(DrawerControllerTest, GestureMasksDecideWhichPansOpenAndWhichTouchesClose) {
  // Nothing may open it by hand.
  ui->drag({100, 300}, {300, 300});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);

  // A bezel pan may: one from the middle still may not.
  drawer->setOpenDrawerGestureModeMask(kit::OpenDrawerGestureModeBezelPanningCenterView);
  // The same drag as before, now with the bezel mask set: it starts at x = 100, too far from the
  // edge to count.
  ui->drag({100, 300}, {300, 300});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  // Starts 5 points from the edge and travels 235 of the 250 points, so on release the drawer
  // settles open.
  ui->drag({5, 300}, {240, 300});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::Left);

  // Without closing gestures a tap on the centre leaves it open; with them it closes.
  ui->tapAt({300, 300});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::Left);
  drawer->setCloseDrawerGestureModeMask(kit::CloseDrawerGestureModeTapCenterView);
  ui->tapAt({300, 300});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
}

TEST_F(DrawerControllerTest, TheCustomTestSeesTheRecogniserAndTheTouch) {
  int asked = 0;
  drawer->setOpenDrawerGestureModeMask(kit::OpenDrawerGestureModeCustom);
  drawer->setGestureShouldRecognizeTouchBlock(
      [&](kit::DrawerController&, kit::GestureRecognizer& g, const kit::Touch& touch) {
        ++asked;
        // Both conditions must hold. The cast gives null for any recogniser that isn't a pan, and
        // the touch is read in window coordinates, so the drag at y = 100 is refused and the one
        // at y = 300 is let through.
        return dynamic_cast<kit::PanGestureRecognizer*>(&g) && touch.locationInView(nullptr).y > 200;
      });
  ui->drag({60, 100}, {260, 100});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  ui->drag({60, 300}, {260, 300});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::Left);
  // At least one question for each of the two drags; the exact number is left open.
  EXPECT_GE(asked, 2);
}

TEST_F(DrawerControllerTest, APullPastTheWidthStretchesAndAShortPanFallsBack) {
  drawer->setOpenDrawerGestureModeMask(kit::OpenDrawerGestureModePanningCenterView);
  window->touchDown({20, 300});
  // Twenty steps of 15 points bring the finger 300 points along, past the drawer's 250, so the
  // reported fraction must exceed 1 before the release brings it back to exactly 1.
  for (int i = 1; i <= 20; ++i) {
    fastForwardBy(0.05);
    window->touchMove({20.0 + 15 * i, 300});
  }
  EXPECT_GT(*std::max_element(fractions.begin(), fractions.end()), 1.0);
  window->touchUp({320, 300});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::Left);
  EXPECT_DOUBLE_EQ(fractions.back(), 1);

  // Closed without animation, so the next pan starts from a settled, closed drawer.
  drawer->closeDrawerAnimated(false);
  // Slowly, less than half the width: back to closed.
  window->touchDown({20, 300});
  // Ten steps of 10 points make 100, short of 125, half the drawer's width, at an even 100 points
  // a second.
  for (int i = 1; i <= 10; ++i) {
    fastForwardBy(0.1);
    window->touchMove({20.0 + 10 * i, 300});
  }
  // The finger rests before it lifts, so the release is judged by distance and not as a flick.
  fastForwardBy(0.3);
  window->touchUp({120, 300});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  EXPECT_EQ(centerX(), 0);
}

}  // namespace
