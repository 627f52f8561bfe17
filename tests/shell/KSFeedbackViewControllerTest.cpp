/*
 * Drives the feedback screen and the recommendation screen from the settings stack and checks both
 * what is shown and what the server receives. A test pushes a screen, fills its text view, presses
 * the right bar button and reads the outcome from the top bar message, the alert, the share sheet
 * or the recorded requests. Text goes in either by typing, which meets the length limit and is
 * cut, or by setText, which can leave an over-long text for the submit check to refuse. Replies
 * are queued before the button is pressed, because the press also lets the screen settle.
 */
#include <gtest/gtest.h>

#include "centre_test.h"
#include "core/KSAppConfiguration.h"
#include "kit/components/activity_view_controller.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_bar.h"
#include "kit/foundation/text.h"
#include "shell/KSAppPopViewController.h"
#include "shell/KSFeedbackViewController.h"

namespace {

std::string repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

class KSFeedbackViewControllerTest : public kstest::CentreTest {
 protected:
  std::string topBarMessage(const std::shared_ptr<kit::ViewController>& screen) {
    auto message = kit::TopBarMessage::currentMessageInView(screen->view());
    return message ? message->title() : "<none>";
  }
  // Types at the end of the screen's text, as the keyboard would.
  void type(KSTextInputScreen& screen, const std::string& text) {
    auto input = screen.innerTextView();
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
    // text unchanged.
    ASSERT_TRUE(input->becomeFirstResponder());
    input->insertText(text);
    runUntilIdle();
  }
  void pressBarButton(kit::ViewController& screen) {
    auto item = screen.navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(item);
    item->performAction();
    settleScreen();
  }
  std::shared_ptr<KSFeedbackViewController> openFeedback() {
    // Signing in comes first because the request carries the account id, checked below as 1001.
    // The recommendation tests push their screen without it.
    signIn();
    return pushOnSettings<KSFeedbackViewController>();
  }
};

TEST_F(KSFeedbackViewControllerTest, FeedbackTakes512CharactersAndCutsTheNext) {
  auto feedback = openFeedback();
  EXPECT_EQ(feedback->title(), "用户反馈");
  EXPECT_EQ(feedback->navigationItem()->rightBarButtonItem()->systemItem(), kit::BarButtonSystemItem::Done);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/feedback.png"));
  // Two characters times 256 make exactly 512, the longest text accepted. In UTF-8 that is 1536
  // bytes, so the limit cannot be counting bytes.
  const std::string full = repeat("健康", 256);
  type(*feedback, full);
  EXPECT_EQ(feedback->innerTextView()->text(), full);
  EXPECT_EQ(topBarMessage(feedback), "<none>");
  type(*feedback, "好");
  EXPECT_EQ(feedback->innerTextView()->text(), full);
  EXPECT_EQ(topBarMessage(feedback), "吐槽太长啦，请控制在512个字符内！");
}

TEST_F(KSFeedbackViewControllerTest, AnEmptyFeedbackIsNotSent) {
  auto feedback = openFeedback();
  pressBarButton(*feedback);
  EXPECT_EQ(topBarMessage(feedback), "反馈内容输入不能为空！");
  EXPECT_TRUE(server->requestsTo(pathOf(Api::Feedback)).empty());
}

TEST_F(KSFeedbackViewControllerTest, SentFeedbackIsThankedAndTheScreenCloses) {
  auto feedback = openFeedback();
  server->enqueue(pathOf(Api::Feedback), kstest::FakeReply::envelope(true, 0));
  type(*feedback, "血压曲线希望能放大看");
  pressBarButton(*feedback);
  auto sent = server->requestsTo(pathOf(Api::Feedback));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("content"), "血压曲线希望能放大看");
  EXPECT_EQ(sent[0].field("accountId"), "1001");
  EXPECT_EQ(kstest::alertTitle(), "用户反馈");
  EXPECT_EQ(kstest::alertMessage(), "谢谢您的反馈意见，我们会做得更好！");
  // The alert is confirmed before the stack is inspected, since the screen is expected to be gone
  // only after that.
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_NE(settingsNavigation()->topViewController(), feedback);
}

TEST_F(KSFeedbackViewControllerTest, AFailedSendKeepsTheText) {
  auto feedback = openFeedback();
  server->enqueue(pathOf(Api::Feedback), kstest::FakeReply::envelope(false, 500, "提交过于频繁"));
  type(*feedback, "希望增加夜间模式");
  pressBarButton(*feedback);
  EXPECT_EQ(kstest::alertTitle(), "用户反馈");
  // Pins only that the thanks are absent; the wording of the failure alert is left open.
  EXPECT_NE(kstest::alertMessage(), "谢谢您的反馈意见，我们会做得更好！");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(settingsNavigation()->topViewController(), feedback);
  EXPECT_EQ(feedback->innerTextView()->text(), "希望增加夜间模式");
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(feedback->view()).empty());
}

TEST_F(KSFeedbackViewControllerTest, RecommendStartsWithItsTextAndSharesOnlyAValidOne) {
  auto recommend = pushOnSettings<KSAppPopViewController>();
  EXPECT_EQ(recommend->title(), "分享");
  const std::string initial = "我正在使用@Kestova健康，非常棒的健康管理软件，很炫，推荐给大家\n" +
                              KSAppConfiguration::setting("KSRecommendAddress");
  EXPECT_EQ(recommend->innerTextView()->text(), initial);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/recommend.png"));

  pressBarButton(*recommend);
  auto tabs = delegate->tabBarController();
  auto sheet = std::dynamic_pointer_cast<kit::ActivityViewController>(tabs->presentedViewController());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->activityItems(), std::vector<std::string>{initial});
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/recommend_share_sheet.png"));
  tapAndSettle("取消");
  EXPECT_FALSE(tabs->presentedViewController());

  // setText stands in for deleting the initial text, which is never empty when the screen opens.
  recommend->innerTextView()->setText("");
  pressBarButton(*recommend);
  EXPECT_EQ(topBarMessage(recommend), "请输入推荐内容");
  EXPECT_FALSE(tabs->presentedViewController());

  // One character over the limit survives setText, so the check at submission has to catch it by
  // itself.
  recommend->innerTextView()->setText(repeat("荐", 101));
  EXPECT_FALSE(recommend->isValidToSubmitWithTipsShow(false));
  pressBarButton(*recommend);
  EXPECT_EQ(topBarMessage(recommend), "分享内容过长，请控制在100字符以内");
  EXPECT_FALSE(tabs->presentedViewController());

  recommend->innerTextView()->setText(repeat("荐", 100));
  EXPECT_TRUE(recommend->isValidToSubmitWithTipsShow(false));
}

TEST_F(KSFeedbackViewControllerTest, RecommendCutsTypingAtOneHundredCharacters) {
  auto recommend = pushOnSettings<KSAppPopViewController>();
  // Empties the initial text first, so that the 101 typed characters alone reach the limit.
  recommend->innerTextView()->setText("");
  type(*recommend, repeat("荐", 101));
  // Each of these characters is one UTF-16 unit, so 101 typed leave 100.
  EXPECT_EQ(kit::utf16Length(recommend->innerTextView()->text()), 100u);
  EXPECT_EQ(topBarMessage(recommend), "请控制内容在100个字符内！");
}

}  // namespace
