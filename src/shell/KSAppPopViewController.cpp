/*
 * Fills an editable text with a ready recommendation and hands the edited result to the system
 * share sheet. The base class supplies the input view, the overflow message and text(). Tapping
 * the bar button runs the validity check first, and only a text that passes is presented, from the
 * tab bar controller rather than from this screen.
 */
#include "shell/KSAppPopViewController.h"

#include <string>

#include "core/KSAppConfiguration.h"
#include "core/KSAppDelegateInterface.h"
#include "kit/components/activity_view_controller.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/text.h"
#include "ui/UIView+ViewDraw.h"

KSAppPopViewController::KSAppPopViewController()
    : KSTextInputScreen(kMaxLength, "请控制内容在%ld个字符内！", "请输入推荐内容") {}

void KSAppPopViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(mainInputView());
  if (auto textView = innerTextView())
    textView->setText("我正在使用@Kestova健康，非常棒的健康管理软件，很炫，推荐给大家\n" +
                      KSAppConfiguration::setting("KSRecommendAddress"));
}

void KSAppPopViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("分享");
  UIViewViewDraw::drawCommonBackGroundColor(*view());
  // The bar button's block holds the screen weakly, because the screen's own navigation item keeps
  // the button.
  std::weak_ptr<KSAppPopViewController> weak = weakAs<KSAppPopViewController>();
  navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Action, [weak](kit::BarButtonItem&) {
        if (auto self = weak.lock()) self->shareBtnAction();
      }));
}

// Exactly 100 UTF-16 units pass and 101 fail. The setting appended in loadView counts towards the
// limit too.
bool KSAppPopViewController::isValidToSubmitWithTipsShow(bool show) {
  const std::string content = text();
  std::string message;
  if (content.empty()) message = "请输入推荐内容";
  else if (kit::utf16Length(content) > static_cast<size_t>(kMaxLength))
    message = "分享内容过长，请控制在" + std::to_string(kMaxLength) + "字符以内";
  else return true;
  if (show) showTopBarMessage(message);
  return false;
}

void KSAppPopViewController::shareBtnAction() {
  if (!isValidToSubmitWithTipsShow(true)) return;
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  auto tabs = delegate ? delegate->tabBarController() : nullptr;
  // Without a delegate or tab bar controller the tap ends here silently.
  if (tabs)
    tabs->presentViewController(std::make_shared<kit::ActivityViewController>(std::vector<std::string>{text()}), true);
}
