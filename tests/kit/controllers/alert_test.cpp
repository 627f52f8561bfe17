/*
 * Shows alerts and action sheets in a test window, taps their buttons by title through the kstest
 * helpers and checks what the delegate heard. Recorder keeps the calls in order as strings;
 * TextRule reads the alert's text fields to answer whether the first other button may be enabled.
 * Button indices and positions on screen are checked apart, because the cancel button can have a
 * low index and still sit at the bottom. Layout is run before positions are compared.
 */
#include <gtest/gtest.h>

#include "kit/controllers/alert_view.h"
#include "ui/alert_driver.h"
#include "ui/window_test.h"

namespace {

class AlertTest : public kstest::WindowTest {
 protected:
};

// One vector takes the calls of both delegate types, so a single comparison checks which calls
// came, with which index and in which order. Sheet clicks are written as "sheet N" to tell them
// from an alert's "clicked N".
struct Recorder : kit::AlertViewDelegate, kit::ActionSheetDelegate {
  std::vector<std::string> events;
  bool enableFirstOther = true;
  void alertViewClickedButtonAtIndex(kit::AlertView&, long i) override {
    events.push_back("clicked " + std::to_string(i));
  }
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
  // Indices follow the order of adding: cancel is 0, "去更新" is 1, so a button added later gets 2.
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
  // Closes this alert before the next is shown, since an open alert is hidden while another is in
  // front.
  two->dismissWithClickedButtonIndex(0, false);

  auto three = std::make_shared<kit::AlertView>(std::nullopt, "m", std::weak_ptr<kit::AlertViewDelegate>(), "取消",
                                                std::vector<std::string>{"一", "二"});
  three->show();
  window->layoutIfNeeded();
  double y0 = three->buttonAtIndex(0)->convertPointToWindow({0, 0}).y;
  double y1 = three->buttonAtIndex(1)->convertPointToWindow({0, 0}).y;
  double y2 = three->buttonAtIndex(2)->convertPointToWindow({0, 0}).y;
  // From top to bottom the stack reads 1, 2, 0: the others keep their index order and cancel goes
  // under them.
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
  // Both alerts have a button titled "好", so the title alone does not choose; the tap goes to the
  // front alert, B, and A comes back into view.
  kstest::tapAlertButton("好");
  EXPECT_EQ(second->events.front(), "clicked 0");
  EXPECT_TRUE(first->events.empty());
  EXPECT_EQ(kstest::alertTitle(), std::optional<std::string>("A"));
  kstest::tapAlertButton("好");
  EXPECT_EQ(first->events.front(), "clicked 0");
  // Three events are the one click and the two dismissal calls: the second tap added nothing for
  // B's delegate.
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
  // A tap on the disabled button reaches no delegate and leaves the alert open, so the same alert
  // can be tapped again below.
  kstest::tapAlertButton("确定");
  EXPECT_TRUE(delegate->events.empty());
  delegate->enableFirstOther = true;
  // The alert is already showing, so it has to be told to ask the delegate again.
  alert->updateFirstOtherButton();
  kstest::tapAlertButton("确定");
  EXPECT_EQ(delegate->events.front(), "clicked 1");

  // From here there is no window left to show an alert in, and show() reports that with false.
  window.reset();
  auto orphan = std::make_shared<kit::AlertView>("x", std::nullopt, delegate, "好", std::vector<std::string>{});
  EXPECT_FALSE(orphan->show());
}

TEST_F(AlertTest, ActionSheetNumbersButtonsInTheOrderTheSheetAddsThem) {
  auto delegate = std::make_shared<Recorder>();
  auto sheet = std::make_shared<kit::ActionSheet>("更新头像", delegate, "取消", "删除",
                                                  std::vector<std::string>{"相册", "拍照"});
  // The sheet numbers the destructive button first, then cancel, then the others: "删除" 0, "取消" 1,
  // "相册" 2, "拍照" 3.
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
  // The new view is in no window, so the sheet has nowhere to appear.
  EXPECT_FALSE(sheet->showInView(std::make_shared<kit::View>()));
}

}  // namespace

namespace {

// A delegate that wants text in every field before "确定" is enabled.
struct TextRule : kit::AlertViewDelegate {
  // Each question adds the texts as they are at that moment, joined with "|": two fields holding
  // "ab" give "ab|ab".
  std::vector<std::string> asked;
  std::vector<std::string> clicked;
  bool alertViewShouldEnableFirstOtherButton(kit::AlertView& a) override {
    std::string seen;
    bool all = true;
    // The first null ends the loop, so the field count need not be known. Without fields the loop
    // body never runs, `all` stays true and the button is enabled.
    for (long i = 0; a.textFieldAtIndex(i); ++i) {
      seen += (i ? "|" : "") + a.textFieldAtIndex(i)->text();
      all = all && !a.textFieldAtIndex(i)->text().empty();
    }
    asked.push_back(seen);
    return all;
  }
  void alertViewClickedButtonAtIndex(kit::AlertView& a, long i) override {
    // The text is read while the click is being reported, so the fields must still be there and
    // hold their text; with no field the part after the colon is empty.
    clicked.push_back(std::to_string(i) + ":" + (a.textFieldAtIndex(0) ? a.textFieldAtIndex(0)->text() : ""));
  }
};

TEST_F(AlertTest, TextInputStylesShowFieldsThatTheDriverTypesInto) {
  struct Case {
    kit::AlertViewStyle style;
    std::vector<bool> secure;  // one per field
  } cases[] = {
      {kit::AlertViewStyle::Default, {}},
      {kit::AlertViewStyle::PlainTextInput, {false}},
      {kit::AlertViewStyle::SecureTextInput, {true}},
      {kit::AlertViewStyle::LoginAndPasswordInput, {false, true}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    auto rule = std::make_shared<TextRule>();
    auto alert =
        std::make_shared<kit::AlertView>("修改昵称", "请输入新的昵称", rule, "取消", std::vector<std::string>{"确定"});
    alert->setAlertViewStyle(c.style);
    ASSERT_TRUE(alert->show());
    window->layoutIfNeeded();
    long n = static_cast<long>(c.secure.size());
    for (long i = 0; i < n; ++i) {
      auto field = kstest::alertTextField(i);
      ASSERT_TRUE(field);
      EXPECT_EQ(field->isSecureTextEntry(), c.secure[i]);
      // Inside the alert's box, under the message, above the buttons.
      kit::Rect f = field->convertRectToView(field->bounds(), nullptr);
      kit::Rect m = alert->messageLabel()->convertRectToView(alert->messageLabel()->bounds(), nullptr);
      kit::Rect ok = alert->buttonAtIndex(1)->convertRectToView(alert->buttonAtIndex(1)->bounds(), nullptr);
      EXPECT_GE(f.y(), m.maxY());
      EXPECT_LE(f.maxY(), ok.y());
    }
    // Out of range: nothing, and no crash.
    EXPECT_EQ(alert->textFieldAtIndex(n), nullptr);
    EXPECT_EQ(alert->textFieldAtIndex(-1), nullptr);
    // The default style has no field, so TextRule allows the button at once. Cancel closes the
    // alert here, which keeps the next case from starting with one still open.
    if (n == 0) {
      EXPECT_TRUE(alert->buttonAtIndex(1)->isEnabled());
      kstest::tapAlertButton("取消");
      continue;
    }
    // The first field has the keyboard; "确定" waits for text in every field.
    EXPECT_TRUE(kstest::alertTextField(0)->isFirstResponder());
    EXPECT_FALSE(alert->buttonAtIndex(1)->isEnabled());
    for (long i = 0; i < n; ++i) ASSERT_TRUE(kstest::typeIntoAlert(i, "ab"));
    EXPECT_TRUE(alert->buttonAtIndex(1)->isEnabled());
    EXPECT_EQ(rule->asked.back(), n == 1 ? "ab" : "ab|ab");
    // Asked again at every change: emptying a field disables "确定" again.
    size_t before = rule->asked.size();
    auto last = alert->textFieldAtIndex(n - 1);
    // Each deletion is one change and one question: "ab" becomes "a", which TextRule still
    // accepts, then "", which disables the button.
    last->deleteBackward();
    last->deleteBackward();
    EXPECT_EQ(rule->asked.size(), before + 2);
    EXPECT_FALSE(alert->buttonAtIndex(1)->isEnabled());
    ASSERT_TRUE(kstest::typeIntoAlert(n - 1, "ab"));
    EXPECT_TRUE(alert->buttonAtIndex(1)->isEnabled());
    EXPECT_TRUE(kstest::tapAlertButton("确定"));
    EXPECT_EQ(rule->clicked, std::vector<std::string>{"1:ab"});
    EXPECT_EQ(kstest::openAlertCount(), 0u);
    // The keyboard went with the alert.
    EXPECT_FALSE(alert->textFieldAtIndex(0)->isFirstResponder());
  }
}

TEST_F(AlertTest, AlertWithATextFieldRendersItUnderTheMessage) {
  auto alert =
      std::make_shared<kit::AlertView>("请输入体重(20~200kg)", std::nullopt, std::weak_ptr<kit::AlertViewDelegate>{},
                                       "取消", std::vector<std::string>{"确定"});
  alert->setAlertViewStyle(kit::AlertViewStyle::PlainTextInput);
  alert->show();
  ASSERT_TRUE(kstest::typeIntoAlert(0, "65.5"));
  auto picture = window->renderImage();
  ASSERT_TRUE(picture);
  auto field = alert->textFieldAtIndex(0);
  // A null target gives window coordinates. The picture has two pixels to a point, so they are
  // doubled below; the sample lies 3 points inside the right edge, halfway down.
  kit::Rect f = field->convertRectToView(field->bounds(), nullptr);
  // The field is white inside the grey box.
  EXPECT_NEAR(picture->pixelAt(static_cast<int>(2 * (f.maxX() - 3)), static_cast<int>(2 * f.midY())).red(), 1.0, 0.02);
  // The picture is kept only on request: set the variable to a path to look at the result.
  if (const char* out = std::getenv("KS_ALERT_PICTURE")) {
    ASSERT_FALSE(picture->writePNG(out));
  }
}

}  // namespace
