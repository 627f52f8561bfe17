#pragma once
// The recommendation screen: an editable text, shared through the system
// share sheet when it is neither empty nor too long.
#include "shell/KSFeedbackViewController.h"

class KSAppPopViewController : public KSTextInputScreen {
 public:
  static constexpr long kMaxLength = 100;
  KSAppPopViewController();
  void loadView() override;
  void viewDidLoad() override;
  // Whether the text may be shared; when not and `show`, says why.
  bool isValidToSubmitWithTipsShow(bool show);
  void shareBtnAction();
};
