/*
 * Sets a new password with the help of an SMS code, for a phone number fixed at creation.
 * viewDidLoad() builds the whole form and the other methods use its fields directly, so they need
 * the view loaded first. The return key leads through the fields to the submit button's action,
 * which checks the form and posts the request. On success the kept password is updated and an
 * alert closes the flow.
 */
#include "core/KSResetPwdViewController.h"

#include "core/KSAccountInputField.h"
#include "core/KSDataHelper.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/foundation/text.h"
#include "ui/KSMainScreen.h"
#include "ui/SimplifyAlertView.h"
#include "ui/UIView+ViewDraw.h"

namespace {
constexpr size_t kMinimumPasswordLength = 6;
}

std::shared_ptr<KSResetPwdViewController> KSResetPwdViewController::initForPhoneNumber(
    std::string phoneNumber, std::shared_ptr<KSFindPwdModel> findPwdModel) {
  auto screen = std::make_shared<KSResetPwdViewController>();
  screen->phoneNumber_ = std::move(phoneNumber);
  screen->findPwdModel_ = std::move(findPwdModel);
  return screen;
}

void KSResetPwdViewController::loadView() { KSEdgePanAbleViewController::loadView(); }

void KSResetPwdViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  UIViewViewDraw::drawCommonBackGroundColor(*view());
  setTitle("重设密码");

  resetPwdPanelView_ = std::make_shared<kit::View>(kit::Rect{10, 10, KSMainScreen::width() - 20, 230});
  resetPwdPanelView_->setBackgroundColor(kit::Color::whiteColor());
  resetPwdPanelView_->layer()->setCornerRadius(3);
  view()->addSubview(resetPwdPanelView_);

  auto delegate = weakAs<KSResetPwdViewController>();
  const double panelWidth = resetPwdPanelView_->frame().width();
  smsCodeTextField_ =
      KSAccountInputField::digitsFieldWithFrame({10, 20, panelWidth - 20, 30}, "输入短信验证码", delegate);
  smsCodeTextField_->setKeyboardType(kit::KeyboardType::NumberPad);
  smsCodeTextField_->setReturnKeyType(kit::ReturnKeyType::Next);
  smsCodeTextField_->setTag(kSmsCodeTag);

  kit::Rect frame = smsCodeTextField_->frame();
  // The same frame is moved down for each field below. The code field spans y 20 to 50, so the new
  // password starts at 65 and the confirmation at 110, which puts the button's centre at 180.
  frame.origin.y = frame.maxY() + 15;
  nnewPwdTextField_ = KSAccountInputField::textFieldWithFrame(frame, "请输入新密码", delegate);
  nnewPwdTextField_->setKeyboardType(kit::KeyboardType::ASCIICapable);
  nnewPwdTextField_->setReturnKeyType(kit::ReturnKeyType::Done);
  nnewPwdTextField_->setTag(kNewPwdTag);
  nnewPwdTextField_->setSecureTextEntry(true);

  frame.origin.y = frame.maxY() + 15;
  nnewPwdConfirmTextField_ = KSAccountInputField::textFieldWithFrame(frame, "请确认新密码", delegate);
  nnewPwdConfirmTextField_->setKeyboardType(kit::KeyboardType::ASCIICapable);
  nnewPwdConfirmTextField_->setReturnKeyType(kit::ReturnKeyType::Next);
  nnewPwdConfirmTextField_->setTag(kNewPwdConfirmTag);
  nnewPwdConfirmTextField_->setSecureTextEntry(true);

  // The screen owns the button and the button keeps its action, so the action holds the screen
  // weakly; a strong pointer would keep both alive.
  std::weak_ptr<KSResetPwdViewController> weak = weakAs<KSResetPwdViewController>();
  submitButton_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
      {0, 0}, weak, "提交",
      [weak](kit::Control&) {
        if (auto self = weak.lock()) self->submitButtonAction();
      },
      "login_login_btn_n", "", "", [](const std::shared_ptr<kit::Button>&) {});
  submitButton_->setCenter({panelWidth / 2, frame.maxY() + 40});

  for (const kit::ViewPtr& part : {kit::ViewPtr(smsCodeTextField_), kit::ViewPtr(nnewPwdTextField_),
                                   kit::ViewPtr(nnewPwdConfirmTextField_), kit::ViewPtr(submitButton_)})
    resetPwdPanelView_->addSubview(part);
}

void KSResetPwdViewController::touchesBegan(const kit::Touches& touches) {
  (void)touches;
  view()->endEditing(true);
}

bool KSResetPwdViewController::textFieldShouldReturn(kit::TextField& field) {
  switch (field.tag()) {
    case kSmsCodeTag: nnewPwdTextField_->becomeFirstResponder(); break;
    case kNewPwdTag: nnewPwdConfirmTextField_->becomeFirstResponder(); break;
    case kNewPwdConfirmTag:
      view()->endEditing(true);
      // Goes through the button instead of calling submitButtonAction(), so the return key takes
      // the same path as a tap.
      submitButton_->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
      break;
    default: break;
  }
  return true;
}

bool KSResetPwdViewController::isValidToSubmitWithTipsShow(bool show) {
  const std::string code = smsCodeTextField_->text();
  const std::string password = nnewPwdTextField_->text();
  const char* message = nullptr;
  // Only the first broken rule is reported, so the two passwords are compared only once the first
  // is long enough. Length is counted in UTF-16 units: abcde is 5 and refused, abcdef is 6 and
  // goes on to the comparison.
  if (code.empty()) message = "短信验证码不能为空";
  else if (password.empty()) message = "密码不能为空";
  else if (kit::utf16Length(password) < kMinimumPasswordLength) message = "密码应不少于6位";
  else if (nnewPwdConfirmTextField_->text() != password) message = "两次密码输入不相同";
  if (!message) return true;
  if (show) KSDataHelper::tipsAlertWithTitle("信息不完整", message, "确定");
  return false;
}

void KSResetPwdViewController::submitButtonAction() {
  if (!isValidToSubmitWithTipsShow(true)) return;
  // The reference binds to a temporary optional, which lives as long as the reference does. It is
  // empty when there is no model or the model has no id, and an empty text is then sent as
  // authCodeId.
  const auto& codeId = findPwdModel_ ? findPwdModel_->smsCodeModel()->authCodeId : std::nullopt;
  kit::Value inner{{"authCode", smsCodeTextField_->text()},
                   {"authCodeId", codeId ? kit::stringValue(*codeId) : std::string()}};
  const std::string password = nnewPwdTextField_->text();
  // The inner object is sent as JSON text, so the code and its id travel as one string field
  // beside the password and the phone.
  kit::Value fields{{"password", password}, {"phone", phoneNumber_}, {"dataJson", kit::jsonText(inner)}};
  // The answer's callback holds the screen strongly, so the phone number is still at hand and the
  // kept password is updated even if the user has left by then.
  auto self = sharedAs<KSResetPwdViewController>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::ResetPassword, fields, [self, password](const kit::Value&, const kit::OptError& error) {
        if (error) {
          KSDataHelper::tipsAlertWithTitle("修改密码失败", error->localizedDescription, "确定");
          return;
        }
        // Uses the password captured when the request was sent, not the field's text, which may
        // have been edited since.
        KSUserModel::updateKeptPasswordForUserName(self->phoneNumber_, password);
        SimplifyAlertView::alertWithTitle(
            "成功", "找回密码成功，请牢记你的新密码。", [self](long) { self->dismissViewControllerAnimated(true); },
            "确定", std::vector<kit::Value>{});
      });
}
