#pragma once
// Password recovery, first step: the registered mobile number; "下一步"
// asks for a code of the kind "reset" and opens the reset screen.
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "core/KSSMSCodeModel.h"
#include "kit/views/button.h"
#include "kit/views/text_field.h"

class KSFindPwdBackViewController : public KSEdgePanAbleViewController, public kit::TextFieldDelegate {
 public:
  const std::shared_ptr<kit::TextField>& phoneNumberTextField() const { return phoneNumberTextField_; }
  const std::shared_ptr<kit::Button>& nextStepBtn() const { return nextStepBtn_; }
  const std::shared_ptr<KSFindPwdModel>& findPwdModel();

  void loadView() override;
  void viewDidLoad() override;
  void touchesBegan(const kit::Touches& touches) override;
  // Enables "下一步" exactly while the number would be a mobile number.
  bool textFieldShouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                              const std::string& replacement) override;
  void nextStepButtonTouchUpInsideAction();

 private:
  std::shared_ptr<kit::TextField> phoneNumberTextField_;
  std::shared_ptr<kit::Button> nextStepBtn_;
  std::shared_ptr<KSFindPwdModel> findPwdModel_;
};
