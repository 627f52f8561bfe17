/*
 * Checks the controls that load more when a scroll view is pulled past its top or its end. Drags
 * go through a driver, and the tests read the control's state, the scroll view's offset and
 * insets, and a count of callbacks. Between drags the clock is moved on so that the content comes
 * to rest before the next one starts.
 */
#include "kit/components/pull_to_refresh.h"

#include <gtest/gtest.h>

#include "kit/views/scroll_view.h"
#include "kit/views/text_field.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using namespace kit;
using State = RefreshControl::State;

class PullToRefreshTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ui = std::make_unique<kstest::UIDriver>(window);
    scroll = std::make_shared<ScrollView>(Rect{0, 0, 320, 400});
    scroll->setContentSize({320, 1000});
    window->addSubview(scroll);
  }
  // The scroll view and the driver, which was made for the window, are let go before the base
  // class takes its own things down.
  void TearDown() override {
    scroll.reset();
    ui.reset();
    WindowTest::TearDown();
  }
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<ScrollView> scroll;
};

TEST_F(PullToRefreshTest, PullingDownPastTheHeaderRefreshesUntilEnded) {
  int calls = 0;
  auto header = RefreshHeader::addToScrollView(scroll, [&] { ++calls; });
  header->setPullText("下拉加载更多消息");
  header->setReleaseText("松开立即加载");
  // The header lies just above the content, out of sight while the offset is 0.
  EXPECT_EQ(header->frame(), (Rect{0, -RefreshControl::kHeight, 320, RefreshControl::kHeight}));
  EXPECT_EQ(header->stateLabel()->text(), "下拉加载更多消息");

  ui->pullDown(scroll, 60);  // the content follows at half speed: not far enough
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(header->state(), State::Idle);
  ui->advance(1);

  // At half speed a pull of 200 moves the content about 100, against about 30 for the pull before,
  // so the point where a refresh starts lies between the two.
  ui->pullDown(scroll, 200);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(header->isRefreshing());
  ui->advance(1);
  EXPECT_EQ(scroll->contentOffset().y, -RefreshControl::kHeight);  // the header stays in sight
  ui->pullDown(scroll, 200);                                       // no second start while refreshing
  EXPECT_EQ(calls, 1);

  header->endRefreshing();
  ui->advance(1);
  EXPECT_EQ(header->stateLabel()->text(), "下拉加载更多消息");
  EXPECT_EQ(scroll->contentInset().top, 0);
  EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(PullToRefreshTest, TheReleaseTextShowsWhilePulledFarEnough) {
  auto header = RefreshHeader::addToScrollView(scroll, [] {});
  header->setReleaseText("松开立即加载");
  window->layoutIfNeeded();
  // The touches are sent by hand because the Pulling state has to be read while the finger is
  // still down. Twenty moves of 10 points bring it from 100 to 300, and only lifting it starts the
  // refresh.
  window->touchDown({160, 100});
  for (int y = 110; y <= 300; y += 10) {
    ui->advance(0.016);
    window->touchMove({160, double(y)});
  }
  EXPECT_EQ(header->state(), State::Pulling);
  EXPECT_EQ(header->stateLabel()->text(), "松开立即加载");
  window->touchUp({160, 300});
  ui->runUntilIdle();
  EXPECT_TRUE(header->isRefreshing());
}

TEST_F(PullToRefreshTest, PullingUpPastTheEndRefreshesTheFooter) {
  int calls = 0;
  auto footer = RefreshFooter::addToScrollView(scroll, [&] { ++calls; });
  EXPECT_EQ(footer->frame().y(), 1000);
  // Content of 1000 in a view 400 high can scroll to 1000 - 400 = 600.
  scroll->setContentOffset({0, 600});  // at the end
  ui->pullUp(scroll, 60);
  EXPECT_EQ(calls, 0);
  ui->advance(1);
  ui->pullUp(scroll, 200);
  EXPECT_EQ(calls, 1);
  ui->advance(1);
  EXPECT_EQ(scroll->contentOffset().y, 600 + RefreshControl::kHeight);
  // The footer moves to the new end of the content even while it is refreshing.
  scroll->setContentSize({320, 1200});  // a page arrived
  EXPECT_EQ(footer->frame().y(), 1200);
  footer->endRefreshing();
  // The inset and the state are back as soon as refreshing ends, with no time passing.
  EXPECT_EQ(scroll->contentInset().bottom, 0);
  EXPECT_EQ(footer->state(), State::Idle);
}

// The footer sits at the larger of the content's height and the view's, here 400 rather than 100,
// so it starts just out of sight.
TEST_F(PullToRefreshTest, ShortContentCanBePulledUpAndKeepsTheFooterInSight) {
  scroll->setContentSize({320, 100});
  int calls = 0;
  auto footer = RefreshFooter::addToScrollView(scroll, [&] { ++calls; });
  EXPECT_EQ(footer->frame().y(), 400);  // at the bottom of the view, below short content
  ui->pullUp(scroll, 200);
  EXPECT_EQ(calls, 1);
  ui->advance(1);
  // The scroll view's top is at 0 in its superview, so a bottom edge of at most 400 there means
  // the whole footer is in sight. Its own frame stays at 400: it is the scroll offset that brings
  // it up.
  Rect shown = footer->convertRectToView(footer->bounds(), scroll->superview().get());
  EXPECT_LE(shown.maxY(), 400);
  EXPECT_EQ(footer->frame().y(), 400);
  footer->endRefreshing();
  ui->advance(1);
  EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(PullToRefreshTest, ADragDismissesTheKeyboardWhenAsked) {
  // The field lies below the scroll view, which ends at 400, so the drag from 300 to 100 never
  // touches it and only the mode decides whether it keeps the focus.
  auto field = std::make_shared<TextField>(Rect{10, 450, 200, 30});
  window->addSubview(field);
  for (auto mode : {ScrollViewKeyboardDismissMode::None, ScrollViewKeyboardDismissMode::OnDrag}) {
    scroll->setKeyboardDismissMode(mode);
    ASSERT_TRUE(field->becomeFirstResponder());
    ui->drag({160, 300}, {160, 100});
    EXPECT_EQ(field->isFirstResponder(), mode == ScrollViewKeyboardDismissMode::None);
    // In the None mode the field still has the focus here, so it is given up for the next mode to
    // start afresh.
    field->resignFirstResponder();
    ui->advance(1);
  }
}

}  // namespace
