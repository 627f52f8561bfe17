/*
 * Implements a shared base for screens with one length-limited input, and the feedback screen
 * built on it. The input view is made on first request, and text() reads through it to the inner
 * text view. Sending feedback covers the screen with a progress display until the service replies;
 * success leaves the screen, while failure keeps it open with the text still in place.
 */
#include "shell/KSFeedbackViewController.h"

#include <cstdio>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/runtime/run_loop.h"
#include "ui/UIView+ViewDraw.h"

namespace {

// The format must hold exactly one %ld, matching the long argument. With 512 the feedback format
// yields "请控制在512个字符内". Output beyond 255 bytes is cut by snprintf.
std::string formatted(const std::string& format, long value) {
  char text[256];
  std::snprintf(text, sizeof text, format.c_str(), value);
  return text;
}

}  // namespace

// --- Shared ---

KSTextInputScreen::KSTextInputScreen(long maxLength, std::string lengthMessageFormat, std::string placeholder)
    : maxLength_(maxLength),
      lengthMessageFormat_(std::move(lengthMessageFormat)),
      placeholder_(std::move(placeholder)) {}

// Builds the input once and returns the same view afterwards. The overflow block captures the
// screen weakly, since the screen owns the view that keeps the block.
const std::shared_ptr<LengthLimitedInputView>& KSTextInputScreen::mainInputView() {
  if (mainInputView_) return mainInputView_;
  std::weak_ptr<KSTextInputScreen> weak = weakAs<KSTextInputScreen>();
  mainInputView_ = LengthLimitedInputView::initWithFrame(
      {10, 20, 300, 130}, LengthLimitedInputView::InputTypeTextView, maxLength_, [weak](const kit::ViewPtr&) {
        // The message is queued on the main loop instead of being shown inside the input's
        // callback, and the screen is looked up again when it runs.
        kit::dispatchMain([weak] {
          if (auto self = weak.lock()) self->showTopBarMessage(formatted(self->lengthMessageFormat_, self->maxLength_));
        });
      });
  mainInputView_->setPlaceholder(placeholder_);
  mainInputView_->setFont(kit::Font::systemFontOfSize(16));
  return mainInputView_;
}

// Gives null when the inner view is not a text view; text() turns that into an empty string, which
// the callers reject as missing input.
std::shared_ptr<kit::TextView> KSTextInputScreen::innerTextView() {
  return std::dynamic_pointer_cast<kit::TextView>(mainInputView()->inputEareView());
}

std::string KSTextInputScreen::text() {
  auto textView = innerTextView();
  return textView ? textView->text() : std::string();
}

void KSTextInputScreen::touchesBegan(const kit::Touches&) { view()->endEditing(true); }

void KSTextInputScreen::showTopBarMessage(const std::string& text) { kit::TopBarMessage::showInView(view(), 0, text); }

// --- Feedback ---

KSFeedbackViewController::KSFeedbackViewController()
    : KSTextInputScreen(kMaxLength, "吐槽太长啦，请控制在%ld个字符内！", "有什么想对我们说的呢？") {}

void KSFeedbackViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(mainInputView());
  std::weak_ptr<KSFeedbackViewController> weak = weakAs<KSFeedbackViewController>();
  navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Done, [weak](kit::BarButtonItem&) {
        if (auto self = weak.lock()) self->rightBarButtonItemAction();
      }));
}

void KSFeedbackViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("用户反馈");
  UIViewViewDraw::drawCommonBackGroundColor(*view());
}

void KSFeedbackViewController::rightBarButtonItemAction() {
  const std::string content = text();
  if (content.empty()) {
    showTopBarMessage("反馈内容输入不能为空！");
    return;
  }
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  // The reply may come after the screen has gone; it then does nothing, neither alert nor pop.
  std::weak_ptr<KSFeedbackViewController> weak = weakAs<KSFeedbackViewController>();
  KSUserModel::currentUser()->uploadFeedbackInfo(content, [weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    // Hidden before the outcome is examined, so both the failure and the success path uncover the
    // screen.
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    if (error) {
      KSDataHelper::tipsAlertWithTitle("用户反馈", error->localizedDescription, "确定");
      return;
    }
    KSDataHelper::tipsAlertWithTitle("用户反馈", "谢谢您的反馈意见，我们会做得更好！", "确定");
    if (auto navigation = self->navigationController()) navigation->popViewControllerAnimated(true);
  });
}
