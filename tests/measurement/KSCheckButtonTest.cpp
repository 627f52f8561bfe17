/*
 * Checks the round button of the measuring screens: its construction, the ring that sweeps and
 * turns while data is collected, and the way that ring is closed or removed. The tests move an
 * artificial clock with fastForwardBy and read the ring's displayed stroke end and rotation at
 * chosen moments, comparing them with values computed here independently. Animation keys are
 * checked as well, because starting one kind of animation has to replace another. The last tests
 * look at the result as a picture: titles within the rim and a golden image of four states.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "kit/graphics/text.h"
#include "kit_test.h"
#include "measurement/KSCheckButton.h"
#include "ui/color/UIColor+Addition.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The button draws its ring and dot in a darkened shade of the given colour, so expectations pass
// through the same function. The result is dereferenced at once and must therefore exist.
kit::Color darker(const kit::Color& c) { return *UIColorAddition::darkerColor(c); }

// The ease-in curve of the sweep, as the platform's timing function.
double easeIn(double x) {
  // One coordinate of a cubic Bézier curve from 0 to 1 with control values p1 and p2. It is used
  // once for time and once for progress.
  auto coord = [](double t, double p1, double p2) {
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  // Time is given but the curve runs on t, so t is found by bisection; this works because the time
  // coordinate rises steadily with t. Sixty halvings exhaust the precision of a double. For x =
  // 0.5, t comes to about 0.374 and the result to about 0.315, so the ring stands near 0.28
  // halfway through its sweep.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 60; ++i) {
    t = (lo + hi) / 2;
    (coord(t, 0.42, 1) < x ? lo : hi) = t;
  }
  return coord(t, 0, 1);
}

double turnOf(const kit::ShapeLayer& ring) { return ring.transform().rotationAngle(); }

// Each test gets a fresh button. ring() reads the layer through the button each time, so it
// reflects whatever the button currently holds.
class CheckButtonTest : public kstest::KitTest {
 protected:
  std::shared_ptr<KSCheckButton> button = KSCheckButton::initWithFrame({160, 10, 111, 111});
  const kit::ShapeLayerPtr& ring() { return button->circleLayer(); }
};

TEST_F(CheckButtonTest, ItIsBuiltFromItsBoundsWithTheRingAndDotAboveTheTitle) {
  auto inner = button->innerButton();
  EXPECT_EQ(inner, button->checkButton());
  EXPECT_EQ(inner->frame(), kit::Rect(0, 0, 111, 111));
  EXPECT_EQ(inner->currentTitle(), "开始");
  EXPECT_EQ(inner->titleLabel()->font(), kit::Font::boldSystemFontOfSize(20));
  EXPECT_EQ(inner->currentTitleColor(), kit::Color::white(96.0 / 255));
  EXPECT_NE(inner->currentBackgroundImage(), nullptr);
  EXPECT_TRUE(inner->titleLabel()->adjustsFontSizeToFitWidth());
  EXPECT_DOUBLE_EQ(inner->titleLabel()->minimumScaleFactor(), 0.3);

  EXPECT_TRUE(ring()->isHidden());
  EXPECT_EQ(ring()->frame(), kit::Rect(0, 0, 111, 111));
  // A stroke of 8 spreads 4 to either side of its path, so the path is inset by 4 and measures 111
  // - 8 = 103; the stroke then ends exactly at the button's edge.
  EXPECT_EQ(ring()->path()->bounds(), kit::Rect(4, 4, 103, 103));
  EXPECT_EQ(ring()->lineWidth(), 8);
  EXPECT_EQ(ring()->lineCap(), kit::LineCap::Square);
  EXPECT_EQ(ring()->strokeColor(), darker(kit::Color::rgba(42 / 255.0, 202 / 255.0, 107 / 255.0)));
  EXPECT_EQ(ring()->fillColor(), std::nullopt);

  const auto& dot = button->dotCircleLayer();
  EXPECT_FALSE(dot->isHidden());
  const kit::Rect dotBox = dot->path()->bounds();
  EXPECT_EQ(dotBox.x(), 50.5);
  EXPECT_NEAR(dotBox.y(), 111 * 0.18, 0.01);
  EXPECT_NEAR(dotBox.width(), 4, 0.01);
  EXPECT_EQ(dot->lineWidth(), 5);
  EXPECT_EQ(dot->strokeColor(), darker(kit::Color::redColor()));
  EXPECT_EQ(button->layer()->sublayers(), (std::vector<kit::LayerPtr>{ring(), dot}));
  // The ring and the dot are layers of the outer button, but they have to be drawn over the inner
  // one, whose background image would otherwise cover them.
  EXPECT_EQ(ring()->aboveSubview(), inner);
}

TEST_F(CheckButtonTest, TheSweepFillsNineTenthsThenTurnsEveryTwoSeconds) {
  button->startAnimationWithSupposedDuration(5);
  EXPECT_FALSE(ring()->isHidden());
  EXPECT_EQ(ring()->animationKeys(), std::vector<std::string>{"AnimationGroup"});
  struct Row {
    double at;
    double extent;
    double turn;  // radians, modulo a whole turn
  };
  // The first five seconds follow the ease-in curve up to 0.9 without turning. After that the
  // extent stays and a turn takes two seconds: 5.5 is half a second in, hence a quarter turn, and
  // 40.5 is 35.5 seconds in, which makes 17.75 turns.
  const Row rows[] = {
      {1.0, 0.9 * easeIn(0.2), 0},
      {2.5, 0.9 * easeIn(0.5), 0},
      {5.0, 0.9, 0},
      {5.5, 0.9, kPi / 2},
      {6.0, 0.9, kPi},
      {7.0, 0.9, 0},
      {40.5, 0.9, 1.5 * kPi},  // 17 3/4 turns
  };
  double now = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at);
    // The clock only moves by steps, so each row advances by the difference from the previous one;
    // the rows must stay in rising order.
    fastForwardBy(row.at - now);
    now = row.at;
    EXPECT_NEAR(ring()->strokeEnd(), row.extent, 0.01);
    // remainder() folds the difference into half a turn either way, so whole turns drop out. The
    // tolerance of 0.06 radians is slightly more than the 0.052 turned in one sixtieth of a
    // second.
    EXPECT_NEAR(std::remainder(turnOf(*ring()) - row.turn, 2 * kPi), 0, 0.06);
  }
  EXPECT_NE(ring()->animationForKey("AnimationGroup"), nullptr);  // still running
}

TEST_F(CheckButtonTest, SpeedingUpClosesTheRingFromWhereItStandsWithinThreeTenths) {
  struct Case {
    bool sweeping;
    double after;  // seconds of sweep before the speed-up
  };
  // Covers a speed-up during the sweep, one during the turning (1.3 seconds into it) and one
  // without any sweep, where the extent is set by hand.
  for (const Case c : {Case{true, 2.5}, Case{true, 6.3}, Case{false, 0}}) {
    SCOPED_TRACE(c.after);
    auto b = KSCheckButton::initWithFrame({0, 0, 111, 111});
    const auto& r = b->circleLayer();
    if (c.sweeping) {
      b->startAnimationWithSupposedDuration(5);
      fastForwardBy(c.after);
    } else {
      r->setStrokeEnd(0.3);
    }
    // Both values are taken before the call, because the closing has to start from the displayed
    // state without a jump.
    const double shown = r->strokeEnd();
    const double turn = turnOf(*r);
    b->speedUpRemainingAnimation();
    // The sweep's group must be gone; left in place, it would go on turning the ring.
    EXPECT_EQ(r->animationKeys(), std::vector<std::string>{"strokenend"});
    fastForwardBy(0.15);
    // Halfway through the 0.3 seconds, half of the gap is closed: from 0.9 the ring stands at
    // 0.95, from 0.3 at 0.65.
    EXPECT_NEAR(r->strokeEnd(), (shown + 1) / 2, 0.03);
    EXPECT_NEAR(turnOf(*r), turn, 1e-9);  // the turning has stopped
    fastForwardBy(0.15);
    EXPECT_DOUBLE_EQ(r->strokeEnd(), 1);
    fastForwardBy(1);
    EXPECT_DOUBLE_EQ(r->strokeEnd(), 1);  // the closed ring stays
  }
}

TEST_F(CheckButtonTest, StrokeAnimationsShowTheRingToTheGivenExtent) {
  button->strokeAnimationWithDuration(0.1, 0.0);
  EXPECT_FALSE(ring()->isHidden());
  // An extent of 0 makes the ring visible but empty, so being shown and having a length are
  // separate things.
  fastForwardBy(0.1);
  EXPECT_EQ(ring()->strokeEnd(), 0);
  button->strokeAnimationWithDuration(0.1, 1.0);
  EXPECT_EQ(ring()->animationKeys(), std::vector<std::string>{"StrokeAnimationnnn"});
  fastForwardBy(0.05);
  EXPECT_GT(ring()->strokeEnd(), 0);
  EXPECT_LT(ring()->strokeEnd(), 1);
  fastForwardBy(0.05);
  EXPECT_EQ(ring()->strokeEnd(), 1);

  // Removing everything hides the ring, even mid-sweep; a stroke shows it again.
  button->startAnimationWithSupposedDuration(5);
  // One second past the sweep, so the removal is tested while the endless turning is running.
  fastForwardBy(6);
  button->invalidateAllAnimations();
  EXPECT_TRUE(ring()->isHidden());
  EXPECT_TRUE(ring()->animationKeys().empty());
  button->strokeAnimationWithDuration(0.01, 1.0);
  EXPECT_FALSE(ring()->isHidden());
}

TEST_F(CheckButtonTest, ASecondSweepRestartsFromEmpty) {
  button->startAnimationWithSupposedDuration(5);
  fastForwardBy(6);
  auto first = ring()->animationForKey("AnimationGroup");
  button->startAnimationWithSupposedDuration(5);
  // A different object under the same key shows that the animation was replaced, not left to
  // continue.
  EXPECT_NE(ring()->animationForKey("AnimationGroup"), first);
  // A single frame later, a continued animation would still show 0.9 and about half a turn; a
  // restarted one is almost empty and upright.
  fastForwardBy(1.0 / 60);
  EXPECT_LT(ring()->strokeEnd(), 0.05);
  EXPECT_NEAR(turnOf(*ring()), 0, 1e-9);
}

TEST_F(CheckButtonTest, TheStateIsOnlyStoredAndTheDotIsRecolouredOnTheMainQueue) {
  button->setButtonState(2);
  EXPECT_EQ(button->buttonState(), 2);
  EXPECT_EQ(button->innerButton()->currentTitle(), "开始");
  EXPECT_TRUE(ring()->isHidden());

  // join() makes sure the call has finished. The old colour checked next therefore means that the
  // change is waiting on the main queue, not that the thread was late.
  std::thread other([&] { button->changeStateColorAs(kit::Color::greenColor()); });
  other.join();
  EXPECT_EQ(button->dotCircleLayer()->strokeColor(), darker(kit::Color::redColor()));
  runUntilIdle();
  EXPECT_EQ(button->dotCircleLayer()->strokeColor(), darker(kit::Color::greenColor()));
}

// Every title a check screen gives the button stays clear of the disc's
// rim: the corners of its line lie well inside the circle.
TEST_F(CheckButtonTest, EveryTitleStaysClearOfTheRoundRim) {
  kstest::UIDriver ui;
  for (const char* title : {"开始", "采集数据", "准备测量", "提交", "00:00:09"}) {
    SCOPED_TRACE(title);
    auto button = KSCheckButton::initWithFrame({0, 0, 111, 111});
    ui.window().addSubview(button);
    button->innerButton()->setTitle(title);
    button->layoutIfNeeded();
    button->innerButton()->layoutIfNeeded();
    const auto label = button->innerButton()->titleLabel();
    const kit::Rect line = label->convertRectToView(label->bounds(), button.get());
    // The label may shrink its text to fit, so the drawn width is the smaller of the label's own
    // width and the text's natural width at full font size.
    const double shown = std::min(line.width(), kit::sizeWithFont(title, label->font(), {0, 0}).width);
    const double halfWidth = shown / 2, halfHeight = label->font().lineHeight() / 2;
    // The disc inside the ring is about 46 points across its radius.
    EXPECT_LE(std::hypot(halfWidth, halfHeight), 40) << "width " << shown;
    button->removeFromSuperview();
  }
}

TEST_F(CheckButtonTest, TheButtonsStatesLookAsCommitted) {
  kstest::UIDriver ui;
  auto host = std::make_shared<kit::View>(kit::Rect(0, 0, 262, 262));
  host->setBackgroundColor(kit::Color::whiteColor());
  ui.window().addSubview(host);
  // Places one button in the two-by-two grid: 13 of margin, 111 of button, 14 of gap, and the same
  // again make up the host's 262.
  auto make = [&](kit::Point origin) {
    auto b = KSCheckButton::initWithFrame({origin.x, origin.y, 111, 111});
    host->addSubview(b);
    return b;
  };
  // Start (red dot, the ECG's long title), collecting mid-turn, submitted (closed ring), manual.
  auto start = make({13, 13});
  start->innerButton()->setTitle("准备测量");
  auto collecting = make({138, 13});
  collecting->innerButton()->setTitle("采集数据");
  collecting->changeStateColorAs(kit::Color::greenColor());
  collecting->startAnimationWithSupposedDuration(5);
  auto submit = make({13, 138});
  submit->innerButton()->setTitle("提交");
  submit->changeStateColorAs(kit::Color::greenColor());
  submit->startAnimationWithSupposedDuration(5);
  auto manual = make({138, 138});
  manual->innerButton()->setTitle("提交");
  manual->changeStateColorAs(kit::Color::greenColor());
  fastForwardBy(2.5);
  // Must come after the shared 2.5 seconds, so the ring closes from the middle of its sweep, while
  // the collecting button runs on undisturbed.
  submit->speedUpRemainingAnimation();
  fastForwardBy(3.0);  // the collecting ring is a quarter turn past nine tenths
  manual->strokeAnimationWithDuration(0.1, 1.0);
  // Lets the manual ring's 0.1 second stroke finish before the picture is taken. These steps are
  // part of the golden image, as the collecting ring goes on turning until then: 5.7 seconds in
  // all, about 0.35 of a turn.
  fastForwardBy(0.2);
  auto picture = kit::snapshotView(*host, 2);
  EXPECT_TRUE(kstest::matchesGolden(*picture, "tests/measurement/golden/check_button_states.png"));
}

}  // namespace
