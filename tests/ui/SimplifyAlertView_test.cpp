/*
 * Puts up alerts and action sheets, taps a button by its title and checks which index reaches the
 * caller's block. The block is kept with the alert or sheet it was given for, while one shared
 * object serves as the alerts' delegate and passes the click on. The tap also detaches the block,
 * so a later click finds nothing to call. Numbering depends on which special buttons exist and
 * where the title list ends.
 */
#include "ui/SimplifyAlertView.h"

#include <gtest/gtest.h>

#include "kit/views/window.h"
#include "ui/SimplifyActionSheet.h"
#include "ui/alert_driver.h"
#include "ui/window_test.h"

namespace {

using kit::Value;
using Titles = std::vector<std::string>;

class SimplifyAlertTest : public kstest::WindowTest {
 protected:
};

TEST_F(SimplifyAlertTest, IndexConventionsOfTheAlertBuilder) {
  struct Case {
    const char* name;
    std::optional<std::string> cancel;
    // A null closes the list, and a number is skipped without using up an index: after a cancel
    // button, 一, 3, 二 give 一 index 1 and 二 index 2.
    std::vector<Value> others;
    Titles shown;  // buttons in index order
    std::string tap;
    long expected;
  } cases[] = {
      {"cancel then other: the other is 1", "取消", {"确定", nullptr}, {"取消", "确定"}, "确定", 1},
      {"cancel then other: cancel is 0", "取消", {"确定", nullptr}, {"取消", "确定"}, "取消", 0},
      {"no cancel: the first other is 0", std::nullopt, {"去更新", "稍后", nullptr}, {"去更新", "稍后"}, "去更新", 0},
      {"no cancel: the second other is 1", std::nullopt, {"去更新", "稍后", nullptr}, {"去更新", "稍后"}, "稍后", 1},
      {"a null first title ends the list", "确定", {nullptr, "不读"}, {"确定"}, "确定", 0},
      {"a number is left out and the next title takes its place",
       "取消",
       {"一", 3, "二", nullptr},
       {"取消", "一", "二"},
       "二",
       2},
      {"the list ends at the first null", "取消", {"一", nullptr, "二"}, {"取消", "一"}, "一", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A vector rather than one number, so that a second call would show as an extra element.
    std::vector<long> got;
    SimplifyAlertView::alertWithTitle(
        "标题", "内容", [&](long i) { got.push_back(i); }, c.cancel, c.others);
    auto alert = kstest::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->delegate(), SimplifyAlertView::shared());
    EXPECT_EQ(kstest::alertButtonTitles(), c.shown);
    EXPECT_TRUE(UIAlertViewExtraVariable::resultBlock(*alert));
    ASSERT_TRUE(kstest::tapAlertButton(c.tap));
    EXPECT_EQ(got, std::vector<long>{c.expected});
    // Called once, then detached.
    EXPECT_FALSE(UIAlertViewExtraVariable::resultBlock(*alert));
    // Sends the delegate a second click for the same alert; with the block detached, got must not
    // grow.
    SimplifyAlertView::shared()->alertViewClickedButtonAtIndex(*alert, 0);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(kstest::visibleAlert(), nullptr);
  }
}

TEST_F(SimplifyAlertTest, InstanceFormTakesOneOtherTitleAndANullBlockOnlyCloses) {
  std::vector<long> got;
  auto builder = std::make_shared<SimplifyAlertView>();
  // The explicit optional string marks the form with one other title, where the static calls pass
  // a list of values. The delegate is still the shared object, not this builder.
  builder->alertWithTitle(
      "确认删除该类别吗？", "删除后可能影响到正在使用的计划，且删除后将不能恢复！", [&](long i) { got.push_back(i); },
      "取消", std::optional<std::string>("删除"));
  auto alert = kstest::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->delegate(), SimplifyAlertView::shared());
  EXPECT_EQ(kstest::alertButtonTitles(), (Titles{"取消", "删除"}));
  kstest::tapAlertButton("删除");
  EXPECT_EQ(got, std::vector<long>{1});

  // Title, message and block may all be absent, and an empty list needs no closing null.
  SimplifyAlertView::alertWithTitle(std::nullopt, std::nullopt, nullptr, "确定", std::vector<Value>{});
  EXPECT_EQ(kstest::alertTitle(), std::nullopt);
  EXPECT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(kstest::visibleAlert(), nullptr);
}

TEST_F(SimplifyAlertTest, TwoOpenAlertsEachCallTheirOwnBlockOnce) {
  std::vector<std::string> got;
  SimplifyAlertView::alertWithTitle("一", std::nullopt, [&](long i) { got.push_back("一:" + std::to_string(i)); },
                                    "取消", {"查看", nullptr});
  SimplifyAlertView::alertWithTitle("二", std::nullopt, [&](long i) { got.push_back("二:" + std::to_string(i)); },
                                    "忽略", {"查看", nullptr});
  EXPECT_EQ(kstest::openAlertCount(), 2u);
  // Both alerts have a 查看 button, and the tap lands on the later one, 二. With that closed, 取消
  // belongs to 一. A single block kept on the shared delegate would have been overwritten by the
  // second alert.
  kstest::tapAlertButton("查看");
  kstest::tapAlertButton("取消");
  EXPECT_EQ(got, (std::vector<std::string>{"二:1", "一:0"}));
}

TEST_F(SimplifyAlertTest, BlockIsReleasedWithAnAlertThatGoesAwayUntapped) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  SimplifyAlertView::alertWithTitle(
      "t", std::nullopt, [token](long) {}, "好", std::vector<Value>{});
  // From here the block's own copy holds the last strong reference, so the weak pointer tells
  // whether the block still exists.
  token.reset();
  EXPECT_FALSE(weak.expired());
  kstest::visibleAlert()->dismissWithClickedButtonIndex(0, false);
  EXPECT_TRUE(weak.expired());
}

TEST_F(SimplifyAlertTest, ActionSheetIndexFormHandsBackPositionAndTitle) {
  struct Case {
    const char* name;
    Titles titles;
    // Both are positions in titles, with -1 for no such button; they leave the order and numbering
    // of the titles alone.
    long destructive, cancel;
    std::string tap;
    long expected;
  } cases[] = {
      {"confirmation: destructive 0", {"退出登录", "取消"}, 0, 1, "退出登录", 0},
      {"confirmation: cancel 1", {"退出登录", "取消"}, 0, 1, "取消", 1},
      {"three titles: the third is ordinary", {"删除", "取消", "分享"}, 0, 1, "分享", 2},
      {"side menu: no destructive, cancel last", {"相册", "拍照", "取消"}, -1, 2, "拍照", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<long, std::string>> got;
    // The first block receives the finished sheet and has to show it; the second gets the tapped
    // position and title.
    SimplifyActionSheet::actionSheetWithTitle(
        "更新头像", c.titles, [&](const kit::ActionSheetPtr& sheet) { sheet->showInView(window); },
        [&](long i, const std::string& t) { got.emplace_back(i, t); }, c.destructive, c.cancel);
    auto sheet = kstest::visibleActionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructive);
    EXPECT_EQ(sheet->cancelButtonIndex(), c.cancel);
    EXPECT_EQ(kstest::alertButtonTitles(), c.titles);
    ASSERT_TRUE(kstest::tapAlertButton(c.tap));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_pair(c.expected, c.tap));
    EXPECT_FALSE(UIActionSheetSimplifyExtraVariable::resultBlock(*sheet));
  }
}

TEST_F(SimplifyAlertTest, ActionSheetListFormNumbersDestructiveCancelThenOthers) {
  std::vector<long> got;
  // Destructive takes 0, cancel 1, and the others go on from 2. The number is skipped and the null
  // cuts off 三, so 二 ends up at 3.
  SimplifyActionSheet::actionSheetWithTitle(
      std::nullopt, "取消", [&](const kit::ActionSheetPtr& sheet) { sheet->showInView(window); },
      [&](long i, const std::string&) { got.push_back(i); }, "删除", {"一", 2, "二", nullptr, "三"});
  EXPECT_EQ(kstest::alertButtonTitles(), (Titles{"删除", "取消", "一", "二"}));
  kstest::tapAlertButton("二");
  EXPECT_EQ(got, std::vector<long>{3});
}

}  // namespace
