#pragma once
// Registration with a mainland mobile number and an SMS code, inside the
// modal sign-in flow. After the account is made the screen signs the member
// in with the initial password (the number's last six digits), tells the
// rule, answers the flow's result block YES and closes the whole flow.
#include <functional>
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "core/KSSMSCodeModel.h"
#include "kit/components/rich_text_label.h"
#include "kit/runtime/timer.h"
#include "kit/views/button.h"
#include "kit/views/text_field.h"

class KSRegisterViewController : public KSEdgePanAbleViewController,
                                 public kit::TextFieldDelegate,
                                 public kit::RichTextLabelDelegate {
 public:
  // YES when a member is signed in, NO when not.
  using LoginAuthorizeResult = std::function<void(bool)>;

  static constexpr int kPhoneNumberTag = 1231;
  static constexpr int kSmsCodeTag = 1232;
  // Seconds between two code requests.
  static constexpr double kCountdownSeconds = 60;

  static std::shared_ptr<KSRegisterViewController> initWithResultBlock(LoginAuthorizeResult block);

  // The countdown's remaining seconds, one value for the whole process: it
  // counts down while a countdown runs and is back at 60 when one ends, so a
  // countdown on a new screen begins from the value as it stands.
  static double remainingSeconds();

  const LoginAuthorizeResult& loginAuthorizeResult() const { return loginAuthorizeResult_; }
  const std::shared_ptr<kit::View>& registerPanelView();
  const std::shared_ptr<kit::TextField>& phoneNumberTextField();
  const std::shared_ptr<kit::TextField>& smsCodeTextField();
  const std::shared_ptr<kit::Button>& getSMSCodeBtn();
  const std::shared_ptr<kit::Button>& declarationCheckBtn();
  const std::shared_ptr<kit::RichTextLabel>& protocolDeclarationLabel();
  const std::shared_ptr<kit::Button>& goRegisteBtn();
  const std::shared_ptr<KSRegistModel>& registModel();
  const std::shared_ptr<kit::Timer>& clickerTimer() const { return clickerTimer_; }

  // YES: blue, enabled, titled "获取验证码"; NO: grey and disabled.
  void setSmsCodeBtnEnable(bool enable);
  bool isValidToSubmitWithErrorTipsShow(bool show);
  void getSMsCodeBtnTouchUpInsideAction();
  void getSmsCodeTimerLoop();
  void declarationCheckBtnTouchUpInsideAction();
  void goRegisteBtnTouchUpInsideAction();
  // Signs in with the number and its initial password, remembering it.
  void loginWithCompletionHandler(LoginAuthorizeResult handler);

  void loadView() override;
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  void touchesBegan(const kit::Touches& touches) override;

  bool textFieldShouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                              const std::string& replacement) override;
  void richTextLabelDidSelectLinkWithURL(kit::RichTextLabel& label, const std::string& url) override;

  ~KSRegisterViewController() override;

 private:
  void stopCountdown();

  LoginAuthorizeResult loginAuthorizeResult_;
  std::shared_ptr<kit::View> registerPanelView_;
  std::shared_ptr<kit::TextField> phoneNumberTextField_, smsCodeTextField_;
  std::shared_ptr<kit::Button> getSMSCodeBtn_, declarationCheckBtn_, goRegisteBtn_;
  std::shared_ptr<kit::RichTextLabel> protocolDeclarationLabel_;
  std::shared_ptr<KSRegistModel> registModel_;
  std::shared_ptr<kit::Timer> clickerTimer_;
};
