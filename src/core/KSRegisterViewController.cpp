/*
 * Runs a phone-number registration form, from asking for an SMS code to signing the new member in.
 * The views come from getters that keep what they build and take their positions from one another.
 * A code request starts a one-second timer that counts down a value shared by the whole process.
 * Submitting checks the form, registers through the model, signs in and passes the outcome to the
 * result block given at creation. Buttons, the timer and the requests hold the screen weakly; the
 * closing success alert holds it strongly.
 */
#include "core/KSRegisterViewController.h"

#include <mutex>

#include "core/KSAccountInputField.h"
#include "core/KSDataHelper.h"
#include "core/KSProtocolAgreementViewController.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"
#include "ui/KSMainScreen.h"
#include "ui/SimplifyAlertView.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/base/NSString+Addition.h"

namespace {

constexpr const char* kFormIncompleteTitle = "注册信息不完整";
constexpr const char* kSmsCodeButtonTitle = "获取验证码";
// The number's first five digits; the rest is the initial password.
constexpr size_t kInitialPasswordOffset = 5;

// The one countdown value of the process (tests start from 60 again).
double& sharedRemainingSeconds() {
  static double seconds = KSRegisterViewController::kCountdownSeconds;
  static std::once_flag registered;
  // The reset hook is registered once, however often the value is read. It captures nothing and
  // comes back through this function, so it must not run during the registration itself, where it
  // would enter the same call_once again.
  std::call_once(registered, [] {
    kit::registerSharedReset([] { sharedRemainingSeconds() = KSRegisterViewController::kCountdownSeconds; });
  });
  return seconds;
}

using Method = void (KSRegisterViewController::*)();

// Wraps a member function as a control action. The screen owns the button and the button keeps the
// action, so a strong pointer here would let the two keep each other alive. With the weak one, a
// tap after the screen is gone does nothing.
kit::Control::Action action(const std::weak_ptr<KSRegisterViewController>& weak, Method method) {
  return [weak, method](kit::Control&) {
    if (auto self = weak.lock()) ((*self).*method)();
  };
}

void formAlert(const std::string& message) { KSDataHelper::tipsAlertWithTitle(kFormIncompleteTitle, message, "确定"); }

// The first rule a phone number breaks, if any.
std::optional<std::string> phoneNumberProblem(const std::string& phone) {
  if (phone.empty()) return "手机号码不能为空";
  if (!NSStringAddition::isMobilePhoneNumber(phone)) return "请输入正确的手机号码";
  return std::nullopt;
}

}  // namespace

std::shared_ptr<KSRegisterViewController> KSRegisterViewController::initWithResultBlock(LoginAuthorizeResult block) {
  auto screen = std::make_shared<KSRegisterViewController>();
  screen->loginAuthorizeResult_ = std::move(block);
  return screen;
}

KSRegisterViewController::~KSRegisterViewController() { stopCountdown(); }

double KSRegisterViewController::remainingSeconds() { return sharedRemainingSeconds(); }

// One model serves the screen for its whole life. The code request and the registration must share
// it, because the submit step reads the state of the code request from its smsCodeModel().
const std::shared_ptr<KSRegistModel>& KSRegisterViewController::registModel() {
  if (!registModel_) registModel_ = std::make_shared<KSRegistModel>();
  return registModel_;
}

// --- Building ---

const std::shared_ptr<kit::View>& KSRegisterViewController::registerPanelView() {
  // Asking for the parts here builds the whole form. Each getter fetches the view it is placed
  // under, so goRegisteBtn() alone pulls in the label, the check box, the code field and the
  // number field, and it does not matter which getter is called first.
  if (registerPanelView_) return registerPanelView_;
  registerPanelView_ = std::make_shared<kit::View>(kit::Rect{10, 50, KSMainScreen::width() - 20, 200});
  registerPanelView_->setBackgroundColor(kit::Color::whiteColor());
  registerPanelView_->layer()->setCornerRadius(3);
  for (const kit::ViewPtr& part :
       {kit::ViewPtr(phoneNumberTextField()), kit::ViewPtr(smsCodeTextField()), kit::ViewPtr(declarationCheckBtn()),
        kit::ViewPtr(protocolDeclarationLabel()), kit::ViewPtr(goRegisteBtn())})
    registerPanelView_->addSubview(part);
  return registerPanelView_;
}

const std::shared_ptr<kit::TextField>& KSRegisterViewController::phoneNumberTextField() {
  if (phoneNumberTextField_) return phoneNumberTextField_;
  // Worked out from the screen instead of read from the panel: registerPanelView() calls this
  // getter, and going back to it from here would build the field twice. On a screen 320 wide the
  // panel is 300 and the field 270.
  const double panelWidth = KSMainScreen::width() - 20;
  phoneNumberTextField_ = KSAccountInputField::digitsFieldWithFrame({15, 20, panelWidth - 30, 30}, "输入手机号码",
                                                                    weakAs<KSRegisterViewController>());
  phoneNumberTextField_->setKeyboardType(kit::KeyboardType::NumberPad);
  phoneNumberTextField_->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
  phoneNumberTextField_->setTag(kPhoneNumberTag);
  return phoneNumberTextField_;
}

const std::shared_ptr<kit::TextField>& KSRegisterViewController::smsCodeTextField() {
  if (smsCodeTextField_) return smsCodeTextField_;
  kit::Rect frame = phoneNumberTextField()->frame();
  // The number field spans y 20 to 50, so this one starts at 65. The check box takes the same step
  // down from here and lands at 110.
  frame.origin.y = frame.maxY() + 15;
  smsCodeTextField_ =
      KSAccountInputField::digitsFieldWithFrame(frame, "输入验证码", weakAs<KSRegisterViewController>());
  smsCodeTextField_->setKeyboardType(kit::KeyboardType::NumberPad);
  smsCodeTextField_->setTag(kSmsCodeTag);
  smsCodeTextField_->setRightView(getSMSCodeBtn());
  smsCodeTextField_->setRightViewMode(kit::TextFieldViewMode::Always);
  return smsCodeTextField_;
}

const std::shared_ptr<kit::Button>& KSRegisterViewController::getSMSCodeBtn() {
  if (getSMSCodeBtn_) return getSMSCodeBtn_;
  getSMSCodeBtn_ = kit::Button::buttonWithType(kit::ButtonType::Custom);
  getSMSCodeBtn_->setFrame({0, 0, 80, 30});
  getSMSCodeBtn_->setTitle(kSmsCodeButtonTitle);
  getSMSCodeBtn_->titleLabel()->setFont(kit::Font::systemFontOfSize(14));
  getSMSCodeBtn_->addAction(
      action(weakAs<KSRegisterViewController>(), &KSRegisterViewController::getSMsCodeBtnTouchUpInsideAction),
      kit::ControlEventTouchUpInside);
  return getSMSCodeBtn_;
}

const std::shared_ptr<kit::Button>& KSRegisterViewController::declarationCheckBtn() {
  if (declarationCheckBtn_) return declarationCheckBtn_;
  const kit::Rect code = smsCodeTextField()->frame();
  declarationCheckBtn_ = UIViewViewDraw::buttonWithOriginNoramlImageName(
      {code.x(), code.maxY() + 15}, weakAs<KSRegisterViewController>(), "",
      action(weakAs<KSRegisterViewController>(), &KSRegisterViewController::declarationCheckBtnTouchUpInsideAction),
      "login_remeber_pwd_btn_n", "login_remeber_pwd_btn_s", "",
      [](const std::shared_ptr<kit::Button>& button) { button->setSelected(true); });
  return declarationCheckBtn_;
}

const std::shared_ptr<kit::RichTextLabel>& KSRegisterViewController::protocolDeclarationLabel() {
  if (protocolDeclarationLabel_) return protocolDeclarationLabel_;
  const kit::Rect check = declarationCheckBtn()->frame();
  protocolDeclarationLabel_ = std::make_shared<kit::RichTextLabel>(kit::Rect{check.maxX() + 10, check.y(), 0, 0});
  protocolDeclarationLabel_->setBackgroundColor(kit::Color::clearColor());
  protocolDeclarationLabel_->setText(
      "<font size=14 color='#808080'>已阅读并同意</font>"
      "<font size=15 color='#86a829'><a href='protocol'>使用条款及隐私协议</a></font>");
  protocolDeclarationLabel_->setFrame({check.maxX() + 10, check.y(), protocolDeclarationLabel_->optimumSize().width,
                                       protocolDeclarationLabel_->optimumSize().height});
  protocolDeclarationLabel_->setDelegate(weakAs<KSRegisterViewController>());
  return protocolDeclarationLabel_;
}

const std::shared_ptr<kit::Button>& KSRegisterViewController::goRegisteBtn() {
  if (goRegisteBtn_) return goRegisteBtn_;
  goRegisteBtn_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
      {0, 0}, weakAs<KSRegisterViewController>(), "注册",
      action(weakAs<KSRegisterViewController>(), &KSRegisterViewController::goRegisteBtnTouchUpInsideAction),
      "login_login_btn_n", "", "",
      [](const std::shared_ptr<kit::Button>& button) { button->setTitleColor(kit::Color::whiteColor()); });
  const double panelWidth = KSMainScreen::width() - 20;
  // The button is placed by its centre, so its own size need not be known here. The centre sits 5
  // left of the panel's middle: 145 for a panel 300 wide.
  goRegisteBtn_->setCenter({panelWidth / 2 - 5, protocolDeclarationLabel()->frame().maxY() + 40});
  return goRegisteBtn_;
}

void KSRegisterViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(registerPanelView());
  setSmsCodeBtnEnable(false);
}

void KSRegisterViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("会员注册");
  UIViewViewDraw::drawCommonBackGroundColor(*view());
}

void KSRegisterViewController::viewDidDisappear(bool animated) {
  KSEdgePanAbleViewController::viewDidDisappear(animated);
  // The countdown belongs to this screen: it stops once the screen has left
  // its navigation stack or the stack has left the window (the sign-in flow
  // closed). A screen pushed over this one leaves it running. The shared
  // seconds keep their value for the next screen.
  auto nav = navigationController();
  // Uses viewIfLoaded() so that the check does not itself load a view. With no navigation
  // controller, no loaded view or no window, the stack is not searched, shown stays false and the
  // countdown stops.
  auto navView = nav ? nav->viewIfLoaded() : nullptr;
  bool shown = false;
  if (navView && navView->window())
    for (const auto& vc : nav->viewControllers()) shown = shown || vc.get() == this;
  if (!shown) stopCountdown();
}

void KSRegisterViewController::stopCountdown() {
  // Also runs with no timer, since the destructor may follow a viewDidDisappear() that has already
  // stopped it. The pointer must be dropped as well as the timer invalidated: the next code
  // request makes a new timer only when it finds none here.
  if (clickerTimer_) clickerTimer_->invalidate();
  clickerTimer_.reset();
}

void KSRegisterViewController::touchesBegan(const kit::Touches& touches) {
  (void)touches;
  if (auto v = viewIfLoaded()) v->endEditing(true);
}

// --- The code button and the countdown ---

void KSRegisterViewController::setSmsCodeBtnEnable(bool enable) {
  const auto& button = getSMSCodeBtn();
  if (enable) {
    button->setBackgroundColor(kit::Color::rgba(50 / 255.0, 131 / 255.0, 176 / 255.0));
    button->setEnabled(true);
    button->setTitle(kSmsCodeButtonTitle);
  } else {
    button->setBackgroundColor(kit::Color::grayColor());
    button->setEnabled(false);
  }
}

bool KSRegisterViewController::textFieldShouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                                                      const std::string& replacement) {
  // The field still holds its old text at this point, so the button is judged by the text as it
  // will be after the edit. Edits in the code field leave the button alone, and no edit is
  // refused.
  if (field.tag() == kPhoneNumberTag)
    setSmsCodeBtnEnable(
        NSStringAddition::isMobilePhoneNumber(KSAccountInputField::candidateText(field, range, replacement)));
  return true;
}

void KSRegisterViewController::getSMsCodeBtnTouchUpInsideAction() {
  const std::string phone = phoneNumberTextField()->text();
  // The button may be enabled by a countdown's end whatever the field holds.
  if (auto problem = phoneNumberProblem(phone)) {
    formAlert(*problem);
    return;
  }
  if (!clickerTimer_) {
    std::weak_ptr<KSRegisterViewController> weak = weakAs<KSRegisterViewController>();
    clickerTimer_ = kit::Timer::scheduledTimer(1.0, true, [weak](kit::Timer&) {
      if (auto self = weak.lock()) self->getSmsCodeTimerLoop();
    });
  }
  // A fire date in the past makes the timer due at once, so the first number appears without a
  // second's wait. It also wakes a timer that an earlier countdown has paused.
  clickerTimer_->setFireDate(kit::Date::distantPast());
  // The countdown writes its title for the disabled state, so the button has to be disabled for
  // the seconds to show.
  setSmsCodeBtnEnable(false);
  std::weak_ptr<KSRegisterViewController> weak = weakAs<KSRegisterViewController>();
  registModel()->getSmsCodeWithPhoneNumber(phone, [weak](const kit::OptError& error, const kit::Value&) {
    if (!weak.lock()) return;
    // The countdown goes on either way.
    if (error) KSDataHelper::tipsAlertWithTitle("注册失败", error->localizedDescription, "确定");
    else
      KSDataHelper::tipsAlertWithTitle("成功获取验证码",
                                       "验证码已经发送到你的手机，请注意查收。\n（验证码有效期：10分钟）", "确认");
  });
}

void KSRegisterViewController::getSmsCodeTimerLoop() {
  double& remaining = sharedRemainingSeconds();
  // Traced from 60: the first tick shows 60S and leaves 59, the sixtieth shows 1S and leaves 0,
  // and the sixty-first enables the button and puts 60 back. Comparing a double with 0 exactly
  // works because it moves in whole steps from a whole number.
  if (remaining != 0) {
    getSMSCodeBtn()->setTitle(kit::format("%.0fS", remaining), kit::ControlStateDisabled);
    remaining -= 1;
    return;
  }
  setSmsCodeBtnEnable(true);
  remaining = kCountdownSeconds;
  // Paused, not invalidated: the next request resumes it.
  if (clickerTimer_) clickerTimer_->setFireDate(kit::Date::distantFuture());
}

// --- The form ---

void KSRegisterViewController::declarationCheckBtnTouchUpInsideAction() {
  declarationCheckBtn()->setSelected(!declarationCheckBtn()->isSelected());
}

bool KSRegisterViewController::isValidToSubmitWithErrorTipsShow(bool show) {
  // The rules run in the order of the form and stop at the first one broken, so an empty number
  // with an unticked box reports just the number. With show false the caller gets the answer
  // without an alert.
  std::optional<std::string> message = phoneNumberProblem(phoneNumberTextField()->text());
  if (!message && smsCodeTextField()->text().empty()) message = "验证码不能为空";
  if (!message && !declarationCheckBtn()->isSelected()) message = "请先阅读“使用条款及隐私协议”，然后勾选同意";
  if (!message) return true;
  if (show) formAlert(*message);
  return false;
}

void KSRegisterViewController::goRegisteBtnTouchUpInsideAction() {
  if (!isValidToSubmitWithErrorTipsShow(true)) return;
  // A typed code is not enough: the model must also have its flag for a fetched code set, or no
  // request is sent.
  if (!registModel()->smsCodeModel()->isSucceedGetSmsCode) {
    formAlert("请输入正确的验证码");
    return;
  }
  // The overlay goes up only after both checks pass. From here it has to be taken down again: a
  // failed registration does so in its own answer, and otherwise loginWithCompletionHandler()
  // does, whether the sign-in succeeds or fails.
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSRegisterViewController> weak = weakAs<KSRegisterViewController>();
  registModel()->goRegistAccountWithPhoneNumber(phoneNumberTextField()->text(), smsCodeTextField()->text(),
                                                [weak](const kit::OptError& error, const kit::Value&) {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  if (error) {
                                                    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
                                                    KSDataHelper::tipsAlertWithTitle(
                                                        "注册失败", error->localizedDescription, "确定");
                                                    return;
                                                  }
                                                  // The overlay stays up until the sign-in answers.
                                                  self->loginWithCompletionHandler(self->loginAuthorizeResult_);
                                                });
}

void KSRegisterViewController::loginWithCompletionHandler(LoginAuthorizeResult handler) {
  const std::string userName = phoneNumberTextField()->text();
  // Takes everything from index 5 to the end: 13800001234 gives 001234.
  const std::string password = kit::utf16Substring(userName, kInitialPasswordOffset);
  std::weak_ptr<KSRegisterViewController> weak = weakAs<KSRegisterViewController>();
  // The handler is captured by itself and not reached through the screen, so it is answered even
  // if the screen has gone by the time the sign-in returns.
  KSUserModel::currentUser()->loginWithUserName(userName, password, true, [weak, handler](const kit::OptError& error) {
    auto self = weak.lock();
    if (self) kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    if (error || !self) {
      // The account exists; a failed sign-in shows nothing and the screen stays.
      if (handler) handler(!error);
      return;
    }
    // The alert's block holds the screen strongly, so it is still there to be dismissed when the
    // button is tapped. The handler hears of the success only then, just before the dismissal.
    SimplifyAlertView::alertWithTitle(
        "注册成功", "恭喜您注册成为Kestova健康会员，初始密码为手机号码后六位数字！",
        [self, handler](long) {
          kit::dispatchMain([self, handler] {
            if (handler) handler(true);
            self->dismissViewControllerAnimated(true);
          });
        },
        "开始体验", std::vector<kit::Value>{});
  });
}

// --- The terms link ---

void KSRegisterViewController::richTextLabelDidSelectLinkWithURL(kit::RichTextLabel& label, const std::string& url) {
  (void)label, (void)url;
  // The label's text carries a single link, so the URL need not be looked at. Without a navigation
  // controller a tap does nothing.
  if (auto nav = navigationController())
    nav->pushViewController(std::make_shared<KSProtocolAgreementViewController>(), true);
}
