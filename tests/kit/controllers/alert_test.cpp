#include <gtest/gtest.h>

#include "kit/controllers/alert_view.h"
#include "kit_test.h"
#include "ui/alert_driver.h"

namespace {

class AlertTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
  }
  kit::WindowPtr window;
};

struct Recorder : kit::AlertViewDelegate, kit::ActionSheetDelegate {
  std::vector<std::string> events;
  bool enableFirstOther = true;
  void alertViewClickedButtonAtIndex(kit::AlertView&, long i) override { events.push_back("clicked " + std::to_string(i)); }
  void alertViewWillDismissWithButtonIndex(kit::AlertView&, long i) override {
    events.push_back("willDismiss " + std::to_string(i));
  }
  void alertViewDidDismissWithButtonIndex(kit::AlertView&, long i) override {
    events.push_back("didDismiss " + std::to_string(i));
  }
  bool alertViewShouldEnableFirstOtherButton(kit::AlertView&) override { return enableFirstOther; }
  void actionSheetClickedButtonAtIndex(kit::ActionSheet&, long i) override {
    events.push_back("sheet " + std::to_string(i));
  }
};

TEST_F(AlertTest, CancelComesFirstAndATapClosesTheAlertAfterTheDelegateHeard) {
  auto delegate = std::make_shared<Recorder>();
  auto alert = std::make_shared<kit::AlertView>("检测到新版本", "修复了已知问题", delegate, "暂不更新",
                                                std::vector<std::string>{"去更新"});
  alert->setTag(7);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  EXPECT_EQ(alert->addButtonWithTitle("稍后"), 2);
  ASSERT_TRUE(alert->show());
  EXPECT_EQ(kstest::visibleAlert(), alert);
  EXPECT_EQ(kstest::alertTitle(), std::optional<std::string>("检测到新版本"));
  EXPECT_EQ(kstest::alertMessage(), std::optional<std::string>("修复了已知问题"));
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"暂不更新", "去更新", "稍后"}));
  EXPECT_EQ(kstest::visibleAlert()->tag(), 7);

  ASSERT_TRUE(kstest::tapAlertButton("去更新"));
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"clicked 1", "willDismiss 1", "didDismiss 1"}));
  EXPECT_EQ(kstest::visibleAlert(), nullptr);
  EXPECT_EQ(alert->superview(), nullptr);
  EXPECT_FALSE(kstest::tapAlertButton("去更新"));
}

TEST_F(AlertTest, TwoButtonsSitSideBySideWithCancelOnTheLeftAndMoreAreStacked) {
  auto two = std::make_shared<kit::AlertView>("t", std::nullopt, std::weak_ptr<kit::AlertViewDelegate>(), "取消",
                                              std::vector<std::string>{"确定"});
  two->show();
  window->layoutIfNeeded();
  auto cancel = two->buttonAtIndex(0)->convertPointToWindow({0, 0});
  auto ok = two->buttonAtIndex(1)->convertPointToWindow({0, 0});
  EXPECT_LT(cancel.x, ok.x);
  EXPECT_EQ(cancel.y, ok.y);
  two->dismissWithClickedButtonIndex(0, false);

  auto three = std::make_shared<kit::AlertView>(std::nullopt, "m", std::weak_ptr<kit::AlertViewDelegate>(), "取消",
                                                std::vector<std::string>{"一", "二"});
  three->show();
  window->layoutIfNeeded();
  double y0 = three->buttonAtIndex(0)->convertPointToWindow({0, 0}).y;
  double y1 = three->buttonAtIndex(1)->convertPointToWindow({0, 0}).y;
  double y2 = three->buttonAtIndex(2)->convertPointToWindow({0, 0}).y;
  EXPECT_LT(y1, y2);
  EXPECT_GT(y0, y2);  // cancel last
}

TEST_F(AlertTest, TwoOpenAlertsKeepTheirOwnDelegatesAndTheFrontOneTakesTheTap) {
  auto first = std::make_shared<Recorder>(), second = std::make_shared<Recorder>();
  auto a = std::make_shared<kit::AlertView>("A", std::nullopt, first, "好", std::vector<std::string>{});
  auto b = std::make_shared<kit::AlertView>("B", std::nullopt, second, "好", std::vector<std::string>{});
  a->show();
  b->show();
  EXPECT_EQ(kstest::openAlertCount(), 2u);
  EXPECT_EQ(kstest::alertTitle(), std::optional<std::string>("B"));
  EXPECT_TRUE(a->isHidden());
  kstest::tapAlertButton("好");
  EXPECT_EQ(second->events.front(), "clicked 0");
  EXPECT_TRUE(first->events.empty());
  EXPECT_EQ(kstest::alertTitle(), std::optional<std::string>("A"));
  kstest::tapAlertButton("好");
  EXPECT_EQ(first->events.front(), "clicked 0");
  EXPECT_EQ(second->events.size(), 3u);
  EXPECT_EQ(kstest::openAlertCount(), 0u);
}

TEST_F(AlertTest, DelegateCanDisableTheFirstOtherButtonAndAlertsNeedAWindow) {
  auto delegate = std::make_shared<Recorder>();
  delegate->enableFirstOther = false;
  auto alert = std::make_shared<kit::AlertView>("请输入体重(20~200kg)", std::nullopt, delegate, "取消",
                                                std::vector<std::string>{"确定"});
  alert->show();
  EXPECT_FALSE(alert->buttonAtIndex(1)->isEnabled());
  kstest::tapAlertButton("确定");
  EXPECT_TRUE(delegate->events.empty());
  delegate->enableFirstOther = true;
  alert->updateFirstOtherButton();
  kstest::tapAlertButton("确定");
  EXPECT_EQ(delegate->events.front(), "clicked 1");

  window.reset();
  auto orphan = std::make_shared<kit::AlertView>("x", std::nullopt, delegate, "好", std::vector<std::string>{});
  EXPECT_FALSE(orphan->show());
}

TEST_F(AlertTest, ActionSheetNumbersButtonsInTheOrderTheSheetAddsThem) {
  auto delegate = std::make_shared<Recorder>();
  auto sheet = std::make_shared<kit::ActionSheet>("更新头像", delegate, "取消", "删除",
                                                  std::vector<std::string>{"相册", "拍照"});
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->cancelButtonIndex(), 1);
  EXPECT_EQ(sheet->firstOtherButtonIndex(), 2);
  auto host = std::make_shared<kit::View>(kit::Rect{0, 519, 320, 49});
  window->addSubview(host);
  ASSERT_TRUE(sheet->showFromTabBar(host));
  EXPECT_EQ(kstest::visibleActionSheet(), sheet);
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"删除", "取消", "相册", "拍照"}));
  window->layoutIfNeeded();
  // The cancel button sits at the bottom, below the others.
  EXPECT_GT(sheet->buttonAtIndex(1)->convertPointToWindow({0, 0}).y,
            sheet->buttonAtIndex(3)->convertPointToWindow({0, 0}).y);
  kstest::tapAlertButton("拍照");
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"sheet 3"}));
  EXPECT_FALSE(sheet->showInView(std::make_shared<kit::View>()));
}

}  // namespace
