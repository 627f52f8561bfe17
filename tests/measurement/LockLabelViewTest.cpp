/*
 * Drags the thumb of the slide-to-unlock track with simulated touches and checks its position, the
 * fading caption and the unlock report. The track comes from the lock overlay's nib, except in one
 * test that makes it in code. The thumb is 50 wide, and its right edge has to reach 240 for the
 * block to be called, once until the track is reset. A drag that ends without a report springs
 * back within 0.3 s, so tests advance the clock after lifting the finger.
 */
#include <gtest/gtest.h>

#include "kit_test.h"
#include "measurement/LockLabelView.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

class LockTrackTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ui = std::make_unique<kstest::UIDriver>();
    owner = std::make_shared<kit::Object>();
    overlay = KSLockScreenView::loadFromNib(owner);
    ASSERT_NE(overlay, nullptr);
    track = overlay->lockLabel();
    ASSERT_NE(track, nullptr);
    ui->window().addSubview(overlay);
    // The block matters beyond counting: without one, passing the unlock point is not reported and
    // the thumb returns. Two tests take it away for that.
    track->setDidSlideUnlocked([this] { ++unlocks; });
  }
  // The overlay leaves the window while the driver that owns the window is still there.
  void TearDown() override {
    overlay->removeFromSuperview();
    ui.reset();
    KitTest::TearDown();
  }
  // The thumb's middle in window coordinates, moved by dx along the track.
  kit::Point thumbPoint(double dx = 0) {
    // Starts from the thumb's present frame, so a second drag takes hold of it wherever the first
    // one left it.
    auto thumb = track->sliderImageView();
    kit::Rect f = thumb->frame();
    return track->convertPointToWindow({f.midX() + dx, f.midY()});
  }
  double thumbRight() { return track->sliderImageView()->frame().maxX(); }
  double captionAlpha() { return track->textLabel()->alpha(); }

  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<kit::Object> owner;
  std::shared_ptr<KSLockScreenView> overlay;
  std::shared_ptr<LockLabelView> track;
  int unlocks = 0;
};

TEST_F(LockTrackTest, TheNibCoversTheWindowWithATrackLongEnoughToUnlock) {
  EXPECT_EQ(overlay->frame(), ui->window().bounds());
  EXPECT_GT(track->bounds().width(), LockLabelView::kUnlockPoint);
  EXPECT_EQ(track->sliderThumbOrignalRect(), kit::Rect(0, 0, 50, track->bounds().height()));
  EXPECT_EQ(track->sliderImageView()->frame(), track->sliderThumbOrignalRect());
  EXPECT_EQ(track->textLabel()->text(), "滑动来解锁");
  EXPECT_EQ(track->textLabel()->frame(), kit::Rect(50, 0, track->bounds().width() - 50, track->bounds().height()));
  EXPECT_EQ(track->subviews().back(), track->sliderImageView());  // the thumb above the caption
  EXPECT_FALSE(track->didNotifyUnlocked());
}

TEST_F(LockTrackTest, DragsShortOfTheUnlockPointSpringBackAndRestoreTheCaption) {
  struct Case {
    double dx;
    double right;  // thumb's right edge when the finger lifts
    double alpha;  // caption alpha then
  };
  // The pan starts after a little slop; the thumb follows the rest.
  for (const Case c : {Case{60, 110, 1 - 55.0 / 180}, Case{150, 200, 1 - 145.0 / 180}}) {
    SCOPED_TRACE(c.dx);
    kit::Point from = thumbPoint();
    ui->window().touchDown(from);
    for (int i = 1; i <= 10; ++i) {
      ui->advance(0.016);
      ui->window().touchMove({from.x + c.dx * i / 10, from.y + i});  // vertical motion is ignored
    }
    EXPECT_NEAR(thumbRight(), c.right, 0.5);
    EXPECT_NEAR(captionAlpha(), c.alpha, 0.01);
    ui->window().touchUp({from.x + c.dx, from.y + 10});
    ui->advance(0.15);
    // On its way back: the picture moves while the thumb is already at rest.
    const double shownRight = track->sliderImageView()->presentationCenter().x + 25;
    EXPECT_GT(shownRight, 50);
    EXPECT_LT(shownRight, c.right);
    EXPECT_LT(captionAlpha(), 1);  // restored when the return ends
    ui->advance(0.15);
    EXPECT_EQ(track->sliderImageView()->frame(), track->sliderThumbOrignalRect());
    EXPECT_EQ(captionAlpha(), 1);
  }
  EXPECT_EQ(unlocks, 0);
}

TEST_F(LockTrackTest, PastTheUnlockPointTheUnlockIsReportedOnceAndTheThumbStays) {
  kit::Point from = thumbPoint();
  // A move of 200 brings the right edge to about 250, past the 240 needed.
  ui->drag(from, {from.x + 200, from.y}, 20);
  EXPECT_EQ(unlocks, 1);
  EXPECT_TRUE(track->didNotifyUnlocked());
  const double right = thumbRight();
  EXPECT_GE(right, 240);
  ui->advance(1);
  EXPECT_EQ(thumbRight(), right);  // not returned on release
  // Dragging on does not report again.
  ui->drag(thumbPoint(), thumbPoint(20), 5);
  EXPECT_EQ(unlocks, 1);
  // Reset re-arms it.
  track->resetViewData();
  EXPECT_EQ(track->sliderImageView()->frame(), track->sliderThumbOrignalRect());
  EXPECT_EQ(captionAlpha(), 1);
  EXPECT_FALSE(track->didNotifyUnlocked());
  ui->drag(thumbPoint(), thumbPoint(200), 20);
  EXPECT_EQ(unlocks, 2);
}

TEST_F(LockTrackTest, TheEdgesFreezeTheThumbForTheRestOfTheDrag) {
  // Far right: past the track's end the thumb stops where it went over.
  kit::Point from = thumbPoint();
  // With a block the unlock would be reported on the way and the thumb would stay; here it has to
  // return at the end.
  track->setDidSlideUnlocked(nullptr);
  ui->window().touchDown(from);
  for (int i = 1; i <= 10; ++i) {
    ui->advance(0.016);
    // Ten steps of 35 ask for a right edge of 400, but the thumb stops at the first step beyond
    // the track's width.
    ui->window().touchMove({from.x + 35.0 * i, from.y});
  }
  const double frozen = thumbRight();
  EXPECT_GT(frozen, track->bounds().width());
  // A thumb that still followed the finger would have its right edge at 150 here.
  ui->window().touchMove({from.x + 100, from.y});  // back left: still frozen
  EXPECT_EQ(thumbRight(), frozen);
  EXPECT_LE(captionAlpha(), 0.01);
  ui->window().touchUp({from.x + 100, from.y});
  ui->advance(0.3);  // without a block nothing was reported, so it returns
  EXPECT_EQ(track->sliderImageView()->frame(), track->sliderThumbOrignalRect());

  // Far left: a drag to the left takes it below 0 and freezes it there.
  from = thumbPoint();
  ui->window().touchDown(from);
  for (int i = 1; i <= 5; ++i) {
    ui->advance(0.016);
    // The thumb rests at 0, so any move to the left that it follows takes it out of the track.
    ui->window().touchMove({from.x - 10.0 * i, from.y});
  }
  const double left = track->sliderImageView()->frame().minX();
  EXPECT_LT(left, 0);
  ui->window().touchMove({from.x + 150, from.y});
  EXPECT_EQ(track->sliderImageView()->frame().minX(), left);
  ui->window().touchUp({from.x + 150, from.y});
  ui->advance(0.3);
  EXPECT_EQ(track->sliderImageView()->frame(), track->sliderThumbOrignalRect());
}

TEST_F(LockTrackTest, ACancelledDragLeavesTheThumbWhereItWas) {
  kit::Point from = thumbPoint();
  ui->window().touchDown(from);
  for (int i = 1; i <= 10; ++i) {
    ui->advance(0.016);
    ui->window().touchMove({from.x + 8.0 * i, from.y});
  }
  const double right = thumbRight();
  // Unlike lifting the finger, a cancelled touch starts no return, even after a full second.
  ui->window().touchCancel();
  ui->advance(1);
  EXPECT_EQ(thumbRight(), right);
  // The next drag continues from there.
  ui->drag(thumbPoint(), thumbPoint(240 - right + 15), 20);
  EXPECT_EQ(unlocks, 1);
}

TEST_F(LockTrackTest, WithoutABlockTheThumbPassesTheUnlockPointAndReturns) {
  track->setDidSlideUnlocked(nullptr);
  kit::Point from = thumbPoint();
  ui->window().touchDown(from);
  for (int i = 1; i <= 10; ++i) {
    ui->advance(0.016);
    ui->window().touchMove({from.x + 20.0 * i, from.y});
  }
  // The position and the faded caption are those of an unlock, but the flag stays false, and that
  // lets the thumb return.
  EXPECT_GE(thumbRight(), 240);
  EXPECT_LE(captionAlpha(), 0.05);
  EXPECT_FALSE(track->didNotifyUnlocked());
  ui->window().touchUp({from.x + 200, from.y});
  ui->advance(0.3);
  EXPECT_EQ(track->sliderImageView()->frame(), track->sliderThumbOrignalRect());
}

TEST_F(LockTrackTest, ATrackMadeInCodeWorksTheSameWay) {
  auto coded = LockLabelView::initWithFrame({10, 100, 300, 40});
  ui->window().addSubview(coded);
  int reported = 0;
  coded->setDidSlideUnlocked([&] { ++reported; });
  EXPECT_EQ(coded->sliderThumbOrignalRect(), kit::Rect(0, 0, 50, 40));
  // The middle of the 50 by 40 thumb, in the track's own coordinates.
  kit::Point from = coded->convertPointToWindow({25, 20});
  // 220 brings the right edge to about 270, past the unlock point and still inside the width of
  // 300.
  ui->drag(from, {from.x + 220, from.y}, 20);
  EXPECT_EQ(reported, 1);
  // The block refers to a local counter, so the track must not stay in the window after the test.
  coded->removeFromSuperview();
}

TEST_F(LockTrackTest, TheOverlayLooksAsCommitted) {
  ui->window().setBackgroundColor(kit::Color::whiteColor());
  kit::Point from = thumbPoint();
  ui->window().touchDown(from);
  for (int i = 1; i <= 10; ++i) {
    ui->advance(0.016);
    ui->window().touchMove({from.x + 9.0 * i, from.y});
  }
  // Taken in the middle of a drag: the thumb has moved by 90 and the caption is about half faded,
  // so both show in the picture.
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/lock_overlay.png"));
  ui->window().touchUp({from.x + 90, from.y});
  // Lets the return finish before the overlay is taken down.
  ui->advance(0.3);
}

}  // namespace
