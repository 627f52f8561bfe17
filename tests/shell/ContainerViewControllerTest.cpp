/*
 * Drives a container of three titled pages with a strip of tab buttons, in a real test window, by
 * drags and taps. The fixture builds one button and one page per title, makes the container the
 * window's root and lets it settle before a test begins. Tests then compare three things that must
 * agree after a move: the scroll offset, the strip's index and what the delegate was told.
 */
#include <gtest/gtest.h>

#include "kit/views/button.h"
#include "shell/ContainerViewController.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

// Stands in for the container's owner. With answersSelect off it returns false and records
// nothing, so a test can see what the container does without the owner's consent.
struct RecordingDelegate : ContainerViewDelegate {
  bool answersSelect = true;
  std::vector<long> selected;
  int edgePans = 0;
  bool containerDidSelectAtIndex(ContainerViewController&, long index) override {
    if (!answersSelect) return false;
    selected.push_back(index);
    return true;
  }
  bool containerPanLeftEdge(ContainerViewController&, kit::PanGestureRecognizer&) override {
    ++edgePans;
    return true;
  }
};

class ContainerViewControllerTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    std::vector<kit::ButtonPtr> buttons;
    std::vector<kit::ViewControllerPtr> pages;
    for (const char* title : {"风险评估", "干预计划", "效果评估"}) {
      auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
      button->setTitle(title, kit::ControlStateNormal);
      button->setFrame({0, 0, 106, 49});
      buttons.push_back(button);
      auto page = std::make_shared<kit::ViewController>();
      page->setTitle(title);
      pages.push_back(page);
    }
    container = ContainerViewController::initWithTabBarButtons(buttons, pages, "top_scroll_menu_indicator");
    delegate = std::make_shared<RecordingDelegate>();
    container->setDelegate(delegate);
    kit::setRootViewController(window, container);
    runUntilIdle();
  }
  void TearDown() override {
    container.reset();
    WindowTest::TearDown();
  }
  // Moves 220 points left on a 320 point page, more than half of it, then lets two seconds pass so
  // that paging has come to rest before offsets are read.
  void swipeLeft() {
    kstest::UIDriver ui(window);
    ui.drag({260, 200}, {40, 200}, 6);
    fastForwardBy(2);
  }
  std::shared_ptr<ContainerViewController> container;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(ContainerViewControllerTest, LaysThePagesSideBySideAboveTheStrip) {
  auto scroll = container->contentScrollView();
  EXPECT_EQ(scroll->frame(), (kit::Rect{0, 0, 320, 568 - 49}));
  EXPECT_EQ(scroll->contentSize(), (kit::Size{3 * 320, 568 - 49}));
  EXPECT_TRUE(scroll->isPagingEnabled());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(container->containerViewControlls()[i]->view()->frame().origin.x, i * 320.0);
    EXPECT_EQ(container->containerViewControlls()[i]->parentViewController(), container);
  }
  // The strip runs from y = 568 - 49 - 44 - 20 = 455 to 504, within the 519 points the pages take,
  // so it has to be the last subview to stay in front of them.
  EXPECT_EQ(container->sliderController()->frame(), (kit::Rect{0, 568 - 49 - 44 - 20, 320, 49}));
  EXPECT_EQ(container->view()->subviews().back(), container->sliderController());
}

TEST_F(ContainerViewControllerTest, ASwipePagesMovesTheStripAndReportsTheIndex) {
  swipeLeft();
  EXPECT_EQ(container->contentScrollView()->contentOffset().x, 320);
  EXPECT_EQ(container->sliderController()->currentSeletedIndex(), 1);
  EXPECT_EQ(delegate->selected, std::vector<long>{1});
  EXPECT_TRUE(container->tabButtons()[1]->isSelected());
  EXPECT_FALSE(container->tabButtons()[0]->isSelected());
}

TEST_F(ContainerViewControllerTest, ATappedTabPagesTheScrollView) {
  kstest::UIDriver ui(window);
  ASSERT_TRUE(ui.tapText("效果评估"));
  fastForwardBy(1);
  // The third tab has index 2, and 2 * 320 = 640.
  EXPECT_EQ(container->contentScrollView()->contentOffset().x, 640);
  EXPECT_EQ(delegate->selected, std::vector<long>{2});
}

TEST_F(ContainerViewControllerTest, WithoutAnAnswerThePagesStillMoveButTheMarksStay) {
  delegate->answersSelect = false;
  std::vector<bool> marks;
  // The marks are read before the swipe, so the test holds whichever button starts out selected.
  for (const auto& button : container->tabButtons()) marks.push_back(button->isSelected());
  swipeLeft();
  EXPECT_EQ(container->contentScrollView()->contentOffset().x, 320);
  EXPECT_EQ(container->sliderController()->currentSeletedIndex(), 1);
  for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(container->tabButtons()[i]->isSelected(), marks[i]);
}

TEST_F(ContainerViewControllerTest, DraggingRightOnTheFirstPageReportsEachMovement) {
  kstest::UIDriver ui(window);
  ui.drag({40, 200}, {240, 200}, 8);
  fastForwardBy(1);
  // The drag is made in 8 movements and the delegate must hear at least that many, not one call
  // per gesture; the first page meanwhile ends where it began.
  EXPECT_GE(delegate->edgePans, 8);
  EXPECT_EQ(container->contentScrollView()->contentOffset().x, 0);
}

}  // namespace
