/*
 * Plays touches into a window and checks which views, controls and gesture recognisers end up with
 * them. The fixture hangs one plain view, area, in the window; a test attaches recognisers, sends
 * downs, moves and ups at window coordinates, and then reads what the handlers and a logging view
 * recorded. Where duration or speed matters, fastForwardBy moves the time on between touches, so
 * the order of those calls is part of the case.
 */
#include "kit/views/gesture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/views/button.h"
#include "kit/views/scroll_view.h"
#include "kit/views/window.h"
#include "ui/window_test.h"

namespace {

using kit::GestureState;
using kit::Point;
using kit::Rect;
using kit::View;

// A view that writes down what it hears of touches.
struct Tracker : View {
  std::vector<std::string> log;
  void touchesBegan(const kit::Touches&) override { log.push_back("began"); }
  void touchesMoved(const kit::Touches&) override { log.push_back("moved"); }
  void touchesEnded(const kit::Touches&) override { log.push_back("ended"); }
  void touchesCancelled(const kit::Touches&) override { log.push_back("cancelled"); }
};

class GestureTest : public kstest::WindowTest {
 protected:
  // The base SetUp has to run first, since window is used right after it. The area covers y 100 to
  // 400 of the window, so a point's y in the area is its window y less 100.
  void SetUp() override {
    WindowTest::SetUp();
    area = std::make_shared<View>(Rect(0, 100, 320, 300));
    window->addSubview(area);
  }
  std::shared_ptr<View> area;
};

// The tracker fills the area and takes the touch, while the recogniser sits on its parent.
// Recognition therefore shows in the child's log as "cancelled" in place of "ended".
TEST_F(GestureTest, TapRecognisesWithItsLocationAndCancelsTheViewsTouch) {
  auto tracker = std::make_shared<Tracker>();
  tracker->setFrame({0, 0, 320, 300});
  area->addSubview(tracker);
  std::vector<Point> taps;
  auto tap = std::make_shared<kit::TapGestureRecognizer>([&](kit::GestureRecognizer& g) {
    EXPECT_EQ(g.state(), GestureState::Ended);
    // Window point (30, 150) becomes (30, 50) here, because the area starts at y 100.
    taps.push_back(g.locationInView(area.get()));
  });
  area->addGestureRecognizer(tap);
  window->tapAt({30, 150});
  EXPECT_EQ(taps, std::vector<Point>{(Point{30, 50})});
  EXPECT_EQ(tracker->log, (std::vector<std::string>{"began", "cancelled"}));
  EXPECT_EQ(tap->state(), GestureState::Possible);  // ready for the next one

  // Moving too far is no tap.
  window->touchDown({30, 150});
  window->touchMove({90, 150});
  window->touchUp({90, 150});
  EXPECT_EQ(taps.size(), 1u);

  // Disabled, or on a hidden view: nothing.
  tap->setEnabled(false);
  window->tapAt({30, 150});
  // Enabled again before the area is hidden, so that the next tap is stopped by the hiding alone.
  tap->setEnabled(true);
  area->setHidden(true);
  window->tapAt({30, 150});
  EXPECT_EQ(taps.size(), 1u);
}

TEST_F(GestureTest, AButtonKeepsItsTapFromTheEnclosingRecogniser) {
  int viewTaps = 0, buttonTaps = 0;
  area->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([&](auto&) { ++viewTaps; }));
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  button->setFrame({10, 10, 100, 40});
  button->addAction([&](kit::Control&) { ++buttonTaps; }, kit::ControlEventTouchUpInside);
  area->addSubview(button);
  // This is (20, 20) in the area, inside the button's 10 to 110 by 10 to 50; the later tap at
  // (200, 300) falls outside it and goes to the recogniser.
  window->tapAt({20, 120});
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(viewTaps, 0);
  window->tapAt({200, 300});
  EXPECT_EQ(viewTaps, 1);
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
  std::vector<std::string> log;
  auto single = std::make_shared<kit::TapGestureRecognizer>([&](auto&) { log.push_back("single"); });
  auto twice = std::make_shared<kit::TapGestureRecognizer>([&](auto&) { log.push_back("double"); });
  twice->setNumberOfTapsRequired(2);
  single->requireGestureRecognizerToFail(twice);
  area->addGestureRecognizer(single);
  area->addGestureRecognizer(twice);

  window->tapAt({50, 200});
  EXPECT_TRUE(log.empty());  // the double tap may still come
  // With no second tap in this time the double tap fails, which releases the held single tap.
  fastForwardBy(0.5);
  EXPECT_EQ(log, std::vector<std::string>{"single"});

  log.clear();
  window->tapAt({50, 200});
  fastForwardBy(0.1);
  window->tapAt({52, 201});
  // Waits well past the moment a held single tap would have fired, so a stray "single" would show
  // in the log.
  fastForwardBy(1);
  EXPECT_EQ(log, std::vector<std::string>{"double"});
}

TEST_F(GestureTest, LongPressBeginsAfterTheMinimumDuration) {
  std::vector<GestureState> states;
  auto press = std::make_shared<kit::LongPressGestureRecognizer>(
      [&](kit::GestureRecognizer& g) { states.push_back(g.state()); });
  press->setMinimumPressDuration(0.8);
  area->addGestureRecognizer(press);

  window->touchDown({100, 200});
  fastForwardBy(0.5);
  window->touchUp({100, 200});
  // Runs past the 0.8 second mark counted from the touch down, so a timer that outlived the lift
  // would be noticed.
  fastForwardBy(1);
  EXPECT_TRUE(states.empty());  // lifted too early

  window->touchDown({100, 200});
  // Began comes from time alone, as soon as the minimum is reached and without a move; the 2-point
  // move afterwards is reported as Changed.
  fastForwardBy(0.8);
  EXPECT_EQ(states, std::vector<GestureState>{GestureState::Began});
  window->touchMove({102, 200});
  window->touchUp({102, 200});
  EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
}

TEST_F(GestureTest, EdgePanStartsOnlyAtTheEdgeAndTracksTranslation) {
  std::vector<Point> moves;
  GestureState last = GestureState::Possible;
  auto pan = std::make_shared<kit::ScreenEdgePanGestureRecognizer>([&](kit::GestureRecognizer& g) {
    last = g.state();
    // The cast relies on the edge pan being a kind of PanGestureRecognizer, which is where
    // translationInView comes from.
    moves.push_back(static_cast<kit::PanGestureRecognizer&>(g).translationInView(window.get()));
  });
  pan->setEdges(kit::RectEdgeLeft);
  window->addGestureRecognizer(pan);

  window->touchDown({160, 300});
  window->touchMove({220, 300});
  window->touchUp({220, 300});
  EXPECT_TRUE(moves.empty());  // started in the middle

  window->touchDown({5, 300});
  fastForwardBy(0.05);
  window->touchMove({30, 302});
  fastForwardBy(0.05);
  window->touchMove({80, 305});
  window->touchUp({80, 305});
  EXPECT_EQ(last, GestureState::Ended);
  ASSERT_GE(moves.size(), 2u);
  // Translation counts from the touch down at (5, 300) to (80, 305), giving (75, 5); the distance
  // spent on recognising the pan is not taken off.
  EXPECT_EQ(moves.back(), (Point{75, 5}));
}

// A screen popped under the finger: the rest of the touch is cancelled for
// its views and their recognisers, and never reaches what is under it; a
// recogniser of a view still in the window (a list scrolled by the same drag)
// keeps it.
TEST_F(GestureTest, ATouchWhoseViewLeftTheWindowGoesNowhere) {
  // Both rounds pop the screen in mid-touch; they differ in whether a recogniser outside the
  // popped screen is there to keep the touch.
  for (bool areaPans : {false, true}) {
    SCOPED_TRACE(areaPans ? "the area pans" : "only the screen pans");
    auto screen = std::make_shared<View>(Rect(0, 0, 320, 300));
    auto tracker = std::make_shared<Tracker>();
    tracker->setFrame({0, 0, 320, 300});
    screen->addSubview(tracker);
    area->addSubview(screen);
    std::vector<GestureState> screenPans, areaPansSeen;
    auto screenPan = std::make_shared<kit::PanGestureRecognizer>(
        [&](kit::GestureRecognizer& g) { screenPans.push_back(g.state()); });
    // With cancelling off for both pans, the "cancelled" in the tracker's log can come only from
    // its view leaving the window.
    screenPan->setCancelsTouchesInView(false);
    screen->addGestureRecognizer(screenPan);
    auto areaPan = std::make_shared<kit::PanGestureRecognizer>(
        [&](kit::GestureRecognizer& g) { areaPansSeen.push_back(g.state()); });
    areaPan->setCancelsTouchesInView(false);
    if (areaPans) area->addGestureRecognizer(areaPan);

    window->touchDown({30, 150});
    // One point each way is too little to start a pan, so both recognisers are still undecided
    // when the screen goes.
    window->touchMove({31, 151});
    screen->removeFromSuperview();  // popped
    window->touchMove({60, 180});
    window->touchMove({90, 220});
    EXPECT_EQ(window->isTouching(), areaPans);
    window->touchUp({90, 220});

    // The single "moved" is the one sent before the pop; the two later moves do not reach the
    // tracker.
    EXPECT_EQ(tracker->log, (std::vector<std::string>{"began", "moved", "cancelled"}));
    EXPECT_TRUE(screenPans.empty());
    EXPECT_EQ(screenPan->state(), GestureState::Possible);
    if (areaPans) {
      ASSERT_FALSE(areaPansSeen.empty());
      EXPECT_EQ(areaPansSeen.back(), GestureState::Ended);
      // The area outlives this round, but the handler refers to a vector local to it, so the
      // recogniser comes off before that vector is gone.
      area->removeGestureRecognizer(areaPan);
    } else {
      EXPECT_TRUE(areaPansSeen.empty());
    }
    EXPECT_FALSE(window->isTouching());
  }
}

// A paged scroll view whose last page is shorter than a page: a slow drag
// into it rests at the end of the content (the nearer resting place), not
// back where it started; whole pages turn as before.
TEST_F(GestureTest, APagedScrollViewRestsAtTheEndOfAShortLastPage) {
  // A positive drag means the finger moves up and the offset grows; rests is the offset expected
  // after the view has settled.
  struct Case {
    const char* name;
    double contentHeight, startOffset, drag, rests;
  };
  // The view is 140 high, so 200 of content ends at offset 60 and the halfway point is 30: a drag
  // of 40 goes on to 60, one of 20 falls back to 0. From 60, going back 15 leaves 45 and returns
  // to 60, while going back 45 leaves 15 and ends at 0. With 420 there are three whole pages, and
  // the turn lies at 70.
  const Case cases[] = {
      {"into the short last page", 200, 0, 40, 60},     {"not far enough", 200, 0, 20, 0},
      {"back a little from the end", 200, 60, -15, 60}, {"back most of the way", 200, 60, -45, 0},
      {"past half a whole page", 420, 0, 80, 140},      {"under half a whole page", 420, 0, 60, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scroll = std::make_shared<kit::ScrollView>(Rect(0, 100, 320, 140));
    window->addSubview(scroll);
    scroll->setPagingEnabled(true);
    scroll->setContentSize({320, c.contentHeight});
    scroll->setContentOffset({0, c.startOffset});
    // Slowly, 5 points a tenth of a second: no fling.
    double y = 200;
    window->touchDown({160, y});
    // The finger goes against the offset. For a drag of 40 the loop makes eight moves of -5,
    // taking y from 200 to 160.
    const double step = c.drag > 0 ? -5 : 5;
    for (double moved = 0; std::abs(moved) < std::abs(c.drag); moved -= step) {
      fastForwardBy(0.1);
      y += step;
      window->touchMove({160, y});
    }
    fastForwardBy(0.1);
    window->touchUp({160, y});
    // Leaves time for the settling movement to finish before the offset is compared exactly.
    fastForwardBy(1);
    EXPECT_EQ(scroll->contentOffset().y, c.rests);
    scroll->removeFromSuperview();
  }
}

}  // namespace
