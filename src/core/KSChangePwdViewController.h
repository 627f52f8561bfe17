#pragma once
// The signed-in member changes the password: the old one once (shown in
// clear), the new one twice (masked). On success the settings screen shows
// again; the remembered password follows the change in the user model.
#include <memory>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/button.h"
#include "kit/views/text_field.h"

class KSChangePwdViewController : public KSEdgePanAbleViewController {
 public:
  const kit::ViewPtr& boardView() const { return boardView_; }
  const kit::TextFieldPtr& oldPwdTextField() const { return oldPwdTextField_; }
  const kit::TextFieldPtr& nnewPwdTextField() const { return nnewPwdTextField_; }
  const kit::TextFieldPtr& confirmPwdTextField() const { return confirmPwdTextField_; }
  const std::shared_ptr<kit::Button>& submitButton() const { return submitButton_; }
  const std::shared_ptr<kit::Button>& cleanUpButton() const { return cleanUpButton_; }

  void viewDidLoad() override;

  // The first failing rule of the form, shown as a top-bar message when
  // `showTips`; true when the form may be sent.
  bool isValidForSubmitWithTips(bool showTips);
  void submitButtonTouchUpInsideAction();
  void cleanUpTouchUpInsideAction();
  void touchesBegan(const kit::Touches& touches) override;

 private:
  kit::ViewPtr boardView_;
  kit::TextFieldPtr oldPwdTextField_, nnewPwdTextField_, confirmPwdTextField_;
  std::shared_ptr<kit::Button> submitButton_, cleanUpButton_;
};
