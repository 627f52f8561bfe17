/*
 * Asks for a mobile number, has a code sent to it by SMS and then opens the screen for setting a
 * new password. Each edit decides whether the button is enabled, and a press checks the number
 * again before the request. Only a successful reply pushes the next screen, which receives the
 * number and this screen's model, so both screens work on the same object.
 */
#include "core/KSFindPwdBackViewController.h"

#include "core/KSAccountInputField.h"
#include "core/KSDataHelper.h"
#include "core/KSResetPwdViewController.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/navigation_controller.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/base/NSString+Addition.h"

namespace {
constexpr const char* kSendFailedTitle = "发送验证码失败";
}

// Made on first use and then kept, so the request and the next screen get the same model.
const std::shared_ptr<KSFindPwdModel>& KSFindPwdBackViewController::findPwdModel() {
  if (!findPwdModel_) findPwdModel_ = std::make_shared<KSFindPwdModel>();
  return findPwdModel_;
}

void KSFindPwdBackViewController::loadView() { KSEdgePanAbleViewController::loadView(); }

void KSFindPwdBackViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("找回密码");
  UIViewViewDraw::drawCommonBackGroundColor(*view());

  phoneNumberTextField_ = KSAccountInputField::digitsFieldWithFrame({10, 40, 300, 30}, "请输入注册时候的手机号码",
                                                                    weakAs<KSFindPwdBackViewController>());
  phoneNumberTextField_->setKeyboardType(kit::KeyboardType::NumberPad);
  phoneNumberTextField_->setReturnKeyType(kit::ReturnKeyType::Next);
  phoneNumberTextField_->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);

  // The screen holds the button, so the button's block refers back to the screen weakly to avoid a
  // cycle.
  std::weak_ptr<KSFindPwdBackViewController> weak = weakAs<KSFindPwdBackViewController>();
  nextStepBtn_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
      {0, 0}, weak, "下一步",
      [weak](kit::Control&) {
        if (auto self = weak.lock()) self->nextStepButtonTouchUpInsideAction();
      },
      "login_login_btn_n", "", "",
      [](const std::shared_ptr<kit::Button>& button) {
        button->setTitleColor(kit::Color::whiteColor(), kit::ControlStateNormal);
        // The field starts empty, so the button starts disabled; the change check below enables
        // it.
        button->setEnabled(false);
      });

  view()->addSubview(phoneNumberTextField_);
  view()->addSubview(nextStepBtn_);
  // Placed from the field's lower edge: a field at y 40 with height 30 ends at 70, which puts the
  // button's centre at 110.
  nextStepBtn_->setCenter({view()->center().x, phoneNumberTextField_->frame().maxY() + 40});
}

void KSFindPwdBackViewController::touchesBegan(const kit::Touches& touches) {
  (void)touches;
  // A touch on the screen's background ends editing, which dismisses the keyboard.
  view()->endEditing(true);
}

bool KSFindPwdBackViewController::textFieldShouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                                                         const std::string& replacement) {
  // The field still holds the old text at this point, so the check runs on the text as it would be
  // after the edit. The edit itself is accepted in any case; only the button reacts.
  nextStepBtn_->setEnabled(
      NSStringAddition::isMobilePhoneNumber(KSAccountInputField::candidateText(field, range, replacement)));
  return true;
}

void KSFindPwdBackViewController::nextStepButtonTouchUpInsideAction() {
  const std::string phone = phoneNumberTextField_->text();
  // The clear button empties the field without a change check, so the
  // button can still be enabled here.
  if (!NSStringAddition::isMobilePhoneNumber(phone)) {
    KSDataHelper::tipsAlertWithTitle(kSendFailedTitle, "请输入正确的手机号码", "确定");
    return;
  }
  // Shown before the request and hidden first thing in the reply, so it goes away on failure as
  // well as on success.
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto self = sharedAs<KSFindPwdBackViewController>();
  // The block holds the screen strongly, keeping it alive until the reply. It also keeps its own
  // copy of the number, so edits made meanwhile do not change what the next screen receives.
  findPwdModel()->getSmsCodeWithPhoneNumber(phone, [self, phone](const kit::OptError& error, const kit::Value&) {
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    if (error) {
      KSDataHelper::tipsAlertWithTitle(kSendFailedTitle, error->localizedDescription, "确定");
      return;
    }
    // If the screen is no longer in a navigation controller when the reply comes, nothing is
    // pushed.
    if (auto nav = self->navigationController())
      nav->pushViewController(KSResetPwdViewController::initForPhoneNumber(phone, self->findPwdModel()), true);
  });
}
