/*
 * Checks a progress bar made of a track subview and a stroked line layer, with its runs timed on a
 * virtual clock. A run starts with a duration and a block, and the tests move the clock to just
 * before and just after the expected end. Left alone, a run reports true; hurried, it plays the
 * rest at 30 times the speed and reports false; invalidated or replaced, it reports nothing. The
 * bar is shown when a run starts and hidden when one with a block ends, so its hidden flag marks
 * the end.
 */
#include "ui/KSProgressView.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/golden.h"

namespace {

// The view's frame, 200 by 6, is the source of the geometry numbers in the tests.
class KSProgressViewTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    view = KSProgressView::initWithFrame({10, 20, 200, 6});
  }
  // Starts a run whose block records each call and when it came.
  void start(double duration) {
    view->startAnimationWithDuration(duration, [this](bool isTimeOut) {
      results.push_back(isTimeOut);
      // Kept relative to the default start of the clock; a test that runs several cases must take
      // off its own start in the same way.
      endedAt = clock().now() - kstest::kDefaultStart;
    });
  }
  std::shared_ptr<KSProgressView> view;
  std::vector<bool> results;
  // Stays -1 until a block has been called.
  double endedAt = -1;
};

TEST_F(KSProgressViewTest, BuildsTrackAndHiddenBarFromItsFrame) {
  ASSERT_EQ(view->subviews().size(), 1u);
  auto track = view->subviews()[0];
  EXPECT_EQ(track->frame(), kit::Rect(0, 0, 200, 6));
  EXPECT_EQ(track->autoresizingMask(), 63u);
  EXPECT_DOUBLE_EQ(track->layer()->cornerRadius(), 2.5);
  EXPECT_TRUE(track->clipsToBounds());

  auto bar = view->progressLayer();
  EXPECT_EQ(view->layer()->sublayers().back(), bar);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_DOUBLE_EQ(bar->lineWidth(), 6);
  // The path runs along y = 0 of the layer, so placing the layer at half the height, 3, centres
  // the 6-point stroke in the view.
  EXPECT_EQ(bar->frame(), kit::Rect(0, 3, 0, 0));
  EXPECT_EQ(bar->lineCap(), kit::LineCap::Round);
  EXPECT_FALSE(bar->fillColor().has_value());
  // A flat line inset by 2 points at each end: 200 - 4 = 196 long. Round caps reach a further 3
  // points past each end when drawn.
  EXPECT_EQ(bar->path()->bounds(), kit::Rect(2, 0, 196, 0));
  EXPECT_EQ(bar->strokeColor(), kit::Color::greenColor());
  EXPECT_FALSE(view->isTimeOut());

  // The track follows a new size; the bar does not.
  view->setFrame({10, 20, 300, 6});
  EXPECT_EQ(track->frame(), kit::Rect(0, 0, 300, 6));
  EXPECT_EQ(bar->path()->bounds(), kit::Rect(2, 0, 196, 0));
}

TEST_F(KSProgressViewTest, StrokeColourRecoloursTheBar) {
  auto colour = kit::Color::rgba(50 / 255.0, 172 / 255.0, 19 / 255.0, 1);
  view->setStrokeColor(colour);
  EXPECT_EQ(view->strokeColor(), colour);
  EXPECT_EQ(view->progressLayer()->strokeColor(), colour);
}

// How a 10 s run ends, on the virtual clock.
TEST_F(KSProgressViewTest, RunEndings) {
  enum class Act { None, Hurry, HurryTwice, Invalidate };
  struct Case {
    const char* name;
    Act act;
    double actAt;                  // seconds into the run
    std::optional<bool> expected;  // the block's flag; nullopt: never called
    double endsAt;                 // when the bar hides
  };
  // Hurrying divides the time left by 30. At 4 s, 6 s are left, so the end comes at 4 + 6 / 30 =
  // 4.2; at 9 s, 1 s is left, which gives 9 + 1 / 30. A second hurry must not change the end.
  const Case cases[] = {
      {"left alone", Act::None, 0, true, 10.0},
      {"hurried at 4 s", Act::Hurry, 4, false, 4.2},
      {"hurried twice", Act::HurryTwice, 4, false, 4.2},
      {"hurried at 9 s", Act::Hurry, 9, false, 9 + 1.0 / 30},
      {"invalidated at 4 s", Act::Invalidate, 4, std::nullopt, 4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    results.clear();
    endedAt = -1;
    // The cases run one after another on the same view and clock, so each measures from its own
    // start.
    double t0 = clock().now();
    start(10);
    EXPECT_FALSE(view->progressLayer()->isHidden());
    EXPECT_TRUE(view->isTimeOut());
    fastForwardBy(c.actAt);
    switch (c.act) {
      case Act::None: break;
      case Act::Hurry: view->speedUpRemainingAnmation(); break;
      case Act::HurryTwice:
        view->speedUpRemainingAnmation();
        // The hurried rest lasts 0.2 s, so the second call still finds the run going. The speed
        // must stay 30 and not be multiplied again.
        fastForwardBy(0.05);
        view->speedUpRemainingAnmation();
        EXPECT_DOUBLE_EQ(view->progressLayer()->speed(), 30);
        break;
      case Act::Invalidate: view->invalidateAllAnimations(); break;
    }
    // Time left to the expected end, counting what the action itself used: 0.15 s for the run
    // hurried twice. It is zero for the invalidated run, which skips the check just before the
    // end.
    double untilEnd = t0 + c.endsAt - clock().now();
    if (untilEnd > 0.01) {
      fastForwardBy(untilEnd - 0.01);
      EXPECT_FALSE(view->progressLayer()->isHidden());
      EXPECT_TRUE(results.empty());
    }
    fastForwardBy(0.02);
    EXPECT_TRUE(view->progressLayer()->isHidden());
    // Goes far past the original 10 s, so that a leftover timer of a hurried or invalidated run
    // would show up as an extra call.
    fastForwardBy(20);
    if (c.expected) {
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0], *c.expected);
      EXPECT_NEAR(endedAt - (t0 - kstest::kDefaultStart), c.endsAt, 0.02);
    } else {
      EXPECT_TRUE(results.empty());
    }
  }
}

TEST_F(KSProgressViewTest, FillIsContinuousWhenHurried) {
  start(10);
  fastForwardBy(4);
  double before = view->progressLayer()->strokeEnd();
  EXPECT_GT(before, 0.05);
  // An even fill would stand at 0.4 after 4 of 10 s; ease-in keeps it below that.
  EXPECT_LT(before, 0.4);  // ease-in: slow at first
  view->speedUpRemainingAnmation();
  // At 30 times the speed, 1/60 s moves the animation on by 0.5 s, from 4 to 4.5 s. The fill must
  // go on from where it stood, neither falling back nor jumping to the end.
  fastForwardBy(1.0 / 60);
  double after = view->progressLayer()->strokeEnd();
  EXPECT_GE(after, before);
  EXPECT_LT(after, before + 0.5);
}

TEST_F(KSProgressViewTest, NewStartReplacesRunningRun) {
  start(10);
  fastForwardBy(3);
  std::vector<bool> second;
  // Starts at 3 s and lasts 5, so it ends at 8 s; the checks fall at 7.9 and 8.1 s. The block
  // writes to a local vector by reference, so the run has to finish inside this test.
  view->startAnimationWithDuration(5, [&](bool t) { second.push_back(t); });
  // The replaced run reports nothing and leaves the new run's bar shown.
  EXPECT_FALSE(view->progressLayer()->isHidden());
  fastForwardBy(4.9);
  EXPECT_FALSE(view->progressLayer()->isHidden());
  fastForwardBy(0.2);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(second, std::vector<bool>{true});
  EXPECT_TRUE(view->progressLayer()->isHidden());
}

TEST_F(KSProgressViewTest, HurryWithoutRunOnlyChangesTiming) {
  view->speedUpRemainingAnmation();
  EXPECT_FALSE(view->isTimeOut());
  // The speed stays on the layer although nothing is running. If the next start did not set it
  // back to 1, a 2 s run would be over in about 0.07 s.
  EXPECT_DOUBLE_EQ(view->progressLayer()->speed(), 30);
  EXPECT_TRUE(view->progressLayer()->isHidden());
  // The next start runs at normal speed again.
  start(2);
  EXPECT_DOUBLE_EQ(view->progressLayer()->speed(), 1);
  fastForwardBy(1.9);
  EXPECT_TRUE(results.empty());
  fastForwardBy(0.2);
  EXPECT_EQ(results, std::vector<bool>{true});
}

// Hiding the bar at the end depends on there being a block; without one the full bar remains,
// which the test of its pixels relies on.
TEST_F(KSProgressViewTest, RunWithoutBlockStaysShownFullyDrawn) {
  view->startAnimationWithDuration(1, nullptr);
  fastForwardBy(2);
  EXPECT_FALSE(view->progressLayer()->isHidden());
  EXPECT_DOUBLE_EQ(view->progressLayer()->strokeEnd(), 1);
}

TEST_F(KSProgressViewTest, FullBarCoversItsSpanInItsColour) {
  auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 220, 40));
  window->setBackgroundColor(kit::Color::whiteColor());
  window->addSubview(view);
  view->setStrokeColor(kit::Color::rgba(50 / 255.0, 172 / 255.0, 19 / 255.0, 1));
  // No block, so the bar is still there to be drawn after the run has ended.
  view->startAnimationWithDuration(1, nullptr);
  fastForwardBy(2);
  auto image = window->renderImage(2);
  // Scale 2: the view spans x 20..420, y 40..52; the bar from 2 - H/2 to
  // W - 2 + H/2, i.e. x 24 - 6 .. 416 + 6 in pixels.
  auto green = [&](int x, int y) {
    auto c = image->pixelAt(x, y);
    // The bar's colour has green at about 0.67 and red at about 0.2. The white background has full
    // green too, so the limit on red is what tells them apart.
    return c.green() > 0.6 && c.red() < 0.3;
  };
  EXPECT_TRUE(green(30, 46));
  EXPECT_TRUE(green(220, 46));
  EXPECT_TRUE(green(410, 46));
  EXPECT_TRUE(green(220, 41));
  EXPECT_TRUE(green(220, 51));
  // Just outside the bar: it covers x 18 to 422 with its caps, and y 40 to 52, so 16, 424 and 38
  // each miss by 2 pixels.
  EXPECT_FALSE(green(16, 46));
  EXPECT_FALSE(green(424, 46));
  EXPECT_FALSE(green(220, 38));
}

TEST_F(KSProgressViewTest, RunningBarRendersOnItsTrack) {
  // As the connection progress view shows it: the bar 40% into a 10 s run.
  auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 300, 40));
  window->setBackgroundColor(kit::Color::whiteColor());
  // Replaces the fixture's view, so start() below runs on the one in this window.
  view = KSProgressView::initWithFrame({20, 17, 260, 6});
  window->addSubview(view);
  view->setStrokeColor(kit::Color::rgba(50 / 255.0, 172 / 255.0, 19 / 255.0, 1));
  start(10);
  fastForwardBy(6);
  EXPECT_TRUE(kstest::matchesGolden(*window->renderImage(2), "tests/ui/golden/progress_view_running.png", {16, 20}));
}

}  // namespace
