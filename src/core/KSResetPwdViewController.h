/*
 * Declares the screen controller that takes a phone number and a shared KSFindPwdModel from its
 * factory and offers a panel with three text fields and a submit button. The controller is itself
 * a text field delegate, so return-key events can reach it through textFieldShouldReturn.
 * Validation is a separate method with a flag for showing tips, which lets the form be checked
 * with or without them.
 */
#pragma once
// Password recovery, second step: the SMS code and the new password twice,
// sent as API 4. A successful reset closes the whole sign-in flow.
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "core/KSSMSCodeModel.h"
#include "kit/views/button.h"
#include "kit/views/text_field.h"

class KSResetPwdViewController : public KSEdgePanAbleViewController, public kit::TextFieldDelegate {
 public:
  static constexpr int kSmsCodeTag = 4569;
  static constexpr int kNewPwdTag = 4570;
  static constexpr int kNewPwdConfirmTag = 4571;

  // The model comes in as a shared pointer, so the authCodeId left in its KSSMSCodeModel by an
  // earlier code request stays available to this screen.
  static std::shared_ptr<KSResetPwdViewController> initForPhoneNumber(std::string phoneNumber,
                                                                      std::shared_ptr<KSFindPwdModel> findPwdModel);

  const std::string& phoneNumber() const { return phoneNumber_; }
  const std::shared_ptr<KSFindPwdModel>& findPwdModel() const { return findPwdModel_; }
  const std::shared_ptr<kit::View>& resetPwdPanelView() const { return resetPwdPanelView_; }
  const std::shared_ptr<kit::TextField>& smsCodeTextField() const { return smsCodeTextField_; }
  const std::shared_ptr<kit::TextField>& nnewPwdTextField() const { return nnewPwdTextField_; }
  const std::shared_ptr<kit::TextField>& nnewPwdConfirmTextField() const { return nnewPwdConfirmTextField_; }
  const std::shared_ptr<kit::Button>& submitButton() const { return submitButton_; }

  void loadView() override;
  void viewDidLoad() override;
  void touchesBegan(const kit::Touches& touches) override;
  bool isValidToSubmitWithTipsShow(bool show);
  void submitButtonAction();
  bool textFieldShouldReturn(kit::TextField& field) override;

 private:
  std::string phoneNumber_;
  std::shared_ptr<KSFindPwdModel> findPwdModel_;
  std::shared_ptr<kit::View> resetPwdPanelView_;
  std::shared_ptr<kit::TextField> smsCodeTextField_, nnewPwdTextField_, nnewPwdConfirmTextField_;
  std::shared_ptr<kit::Button> submitButton_;
};
