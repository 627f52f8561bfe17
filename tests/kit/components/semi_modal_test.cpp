/*
 * Opens a navigation controller as a sheet over the lower part of the window and checks its frame,
 * its place in the controller tree and two ways to close it: a dismissal asked for from inside,
 * and a tap above it. SetUp builds two stacks, `screen` inside `nav` as the window's root and
 * `inner` inside `sheet`; present() opens the second from `screen`. Each test moves the clock on
 * by 0.3 s, the animation time set in present(), before it checks where an animation ended.
 */
#include "kit/components/semi_modal.h"

#include <gtest/gtest.h>

#include "kit/controllers/navigation_controller.h"
#include "kit/views/window.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

class SemiModalTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    screen = std::make_shared<ViewController>();
    nav = std::make_shared<NavigationController>(screen);
    setRootViewController(window, nav);
    runUntilIdle();
    inner = std::make_shared<ViewController>();
    sheet = std::make_shared<NavigationController>(inner);
    // The sheet keeps the height it is given here: 568 * 0.7 = 397.6, so its top comes to rest at
    // 568 - 397.6 = 170.4.
    sheet->view()->setFrame({0, 0, 320, 568 * 0.7});
  }
  void TearDown() override {
    screen.reset();
    nav.reset();
    inner.reset();
    sheet.reset();
    WindowTest::TearDown();
  }
  bool present(int* dismissals) {
    SemiModalOptions options;
    options.animationDuration = 0.3;
    options.shadowOpacity = 0.3;
    options.parentScale = 0.9;
    // The callback holds a bare pointer, so the caller's counter has to outlive the sheet's
    // closing.
    return SemiModal::presentSemiViewController(screen, sheet, options, {}, [dismissals] { ++*dismissals; });
  }

  std::shared_ptr<ViewController> screen, inner;
  std::shared_ptr<NavigationController> nav, sheet;
};

TEST_F(SemiModalTest, TheSheetRisesFromTheBottomAndAnInnerDismissalWalksUpToThePresenter) {
  int dismissals = 0;
  ASSERT_TRUE(present(&dismissals));
  EXPECT_FALSE(present(&dismissals));  // one at a time
  fastForwardBy(0.3);
  auto view = sheet->view();
  EXPECT_EQ(view->window(), window);
  EXPECT_DOUBLE_EQ(view->frame().y(), 568 - 568 * 0.7);
  EXPECT_DOUBLE_EQ(view->frame().height(), 568 * 0.7);
  EXPECT_DOUBLE_EQ(view->layer()->shadowOpacity(), 0.3);
  EXPECT_EQ(sheet->parentViewController(), screen);
  EXPECT_EQ(inner->navigationController(), sheet);
  EXPECT_TRUE(inner->isVisible());
  // No room for a status bar inside the sheet.
  EXPECT_DOUBLE_EQ(sheet->navigationBar()->frame().y(), 0);
  EXPECT_EQ(SemiModal::presentedSemiViewController(screen), sheet);

  EXPECT_TRUE(SemiModal::dismissSemiModalView(inner));
  EXPECT_FALSE(SemiModal::dismissSemiModalView(inner));  // already closing
  // The callback waits for the end of the animation: an accepted dismissal alone leaves the count
  // at 0.
  EXPECT_EQ(dismissals, 0);
  fastForwardBy(0.3);
  EXPECT_EQ(dismissals, 1);
  EXPECT_FALSE(view->window());
  EXPECT_FALSE(sheet->parentViewController());
  EXPECT_FALSE(inner->isVisible());
  EXPECT_FALSE(SemiModal::presentedSemiViewController(screen));
  EXPECT_FALSE(SemiModal::dismissSemiModalView(inner));
  // The screen behind is itself again and takes touches.
  EXPECT_EQ(window->hitTest({160, 300})->isDescendantOfView(screen->view().get()), true);
}

TEST_F(SemiModalTest, ATapAboveTheSheetClosesIt) {
  int dismissals = 0;
  ASSERT_TRUE(present(&dismissals));
  fastForwardBy(0.3);
  kstest::UIDriver ui(window);
  // A tap on the sheet itself does not close it.
  ui.tapAt({160, 400});
  // y = 400 lies below the sheet's top at 170.4; the wait gives a wrongly started closing time to
  // reach the callback.
  fastForwardBy(0.3);
  EXPECT_EQ(dismissals, 0);
  ASSERT_TRUE(ui.tapAbove(sheet->view()));
  fastForwardBy(0.3);
  EXPECT_EQ(dismissals, 1);
  EXPECT_FALSE(SemiModal::presentedSemiViewController(screen));
}

}  // namespace
