/*
 * Shows a reminder item on its display screen and checks the label's text, place and height. The
 * fixture installs the app delegate and a navigation controller, and show() fills an item, pushes
 * a new screen and lays it out. Tests read the label only after that, as its height follows from
 * the content.
 */
#include <gtest/gtest.h>

#include "kit/controllers/navigation_controller.h"
#include "reminders/KSLocalRemindDisplayViewController.h"
#include "shell/KSAppDelegate.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

class KSLocalRemindDisplayViewControllerTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    delegate = KSAppDelegate::install();
    delegate->configGlobalUIAppearance();
    root = std::make_shared<kit::ViewController>();
    nav = std::make_shared<kit::NavigationController>(root);
    kit::setRootViewController(window, nav);
    runUntilIdle();
  }
  void TearDown() override {
    display.reset();
    nav.reset();
    root.reset();
    delegate.reset();
    WindowTest::TearDown();
  }
  // The type travels in contentUrlText and the content in subTitle, which their names do not
  // suggest.
  void show(std::string title, std::string type, std::string content) {
    auto item = std::make_shared<KSInterventionMethodDetailModel>();
    item->mainTitle = std::move(title);
    item->contentUrlText = std::move(type);
    item->subTitle = std::move(content);
    display = std::make_shared<KSLocalRemindDisplayViewController>();
    display->detailModel = item;
    nav->pushViewController(display, true);
    // The push is animated, so time is moved past the transition before layout and measuring.
    fastForwardBy(1);
    window->layoutIfNeeded();
    ASSERT_FALSE(display->viewLoadError()) << display->viewLoadError()->failureReason;
  }

  std::shared_ptr<KSAppDelegate> delegate;
  std::shared_ptr<kit::ViewController> root;
  std::shared_ptr<kit::NavigationController> nav;
  std::shared_ptr<KSLocalRemindDisplayViewController> display;
};

TEST_F(KSLocalRemindDisplayViewControllerTest, TheItemShowsAsLabelledParagraphsThatGrowWithTheContent) {
  show("晨跑", "运动", "沿河慢跑五公里，结束后拉伸十分钟");
  EXPECT_EQ(display->title(), "自我计划");
  auto label = display->contentLabel.lock();
  ASSERT_TRUE(label);
  // Each paragraph, then a line break between them.
  EXPECT_EQ(label->plainText(), "标题：晨跑\n\n类型：运动\n\n内容：沿河慢跑五公里，结束后拉伸十分钟\n");
  EXPECT_EQ(label->frame().origin, (kit::Point{16, 8}));
  // The width may take at most the view less 16 points on either side, 32 in all.
  EXPECT_LE(label->frame().width(), display->view()->frame().width() - 32);
  double shortHeight = label->frame().height();
  EXPECT_DOUBLE_EQ(shortHeight, label->optimumSize().height);
  EXPECT_TRUE(kstest::matchesGolden(*window->renderImage(), "tests/reminders/golden/display.png", {16, 80}));

  // The first screen is popped so the second is pushed onto the root again.
  nav->popViewControllerAnimated(false);
  std::string longText;
  for (int i = 0; i < 8; ++i) longText += "睡前静坐五分钟后测量血压两次，取平均值记录。";
  show("记录血压", "监测", longText);
  label = display->contentLabel.lock();
  // Eight repeated sentences must add more than 5 * 17 = 85 points to the short item's height.
  EXPECT_GT(label->frame().height(), shortHeight + 5 * 17);
  EXPECT_DOUBLE_EQ(label->frame().height(), label->optimumSize().height);
}

// Tags and ampersands in the item's fields must come out letter for letter, although the label can
// lay out styled text.
TEST_F(KSLocalRemindDisplayViewControllerTest, TheMembersOwnMarkupShowsAsTyped) {
  show("<b>血压</b> & 心率", "a<br>b", "低盐 <font size=40>饮食</font>");
  auto label = display->contentLabel.lock();
  EXPECT_EQ(label->plainText(), "标题：<b>血压</b> & 心率\n\n类型：a<br>b\n\n内容：低盐 <font size=40>饮食</font>\n");
}

}  // namespace
