#pragma once
// The two small text screens: feedback sent to the service, and a
// recommendation handed to the system share sheet. Each holds one
// length-limited multi-line input and a button on the right of the bar.
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/text_view.h"
#include "ui/LengthLimitedInputView.h"

// What the two screens share: the input view built on first use, whose
// overflow shows the screen's length message in the top bar.
class KSTextInputScreen : public KSEdgePanAbleViewController {
 public:
  const std::shared_ptr<LengthLimitedInputView>& mainInputView();
  // The input view's inner text view.
  std::shared_ptr<kit::TextView> innerTextView();
  // Ends editing in the view, which hides the keyboard.
  void touchesBegan(const kit::Touches& touches) override;

 protected:
  KSTextInputScreen(long maxLength, std::string lengthMessageFormat, std::string placeholder);
  // A transient message under the navigation bar.
  void showTopBarMessage(const std::string& text);
  std::string text();

 private:
  long maxLength_;
  std::string lengthMessageFormat_, placeholder_;
  std::shared_ptr<LengthLimitedInputView> mainInputView_;
};

class KSFeedbackViewController : public KSTextInputScreen {
 public:
  static constexpr long kMaxLength = 512;
  KSFeedbackViewController();
  void loadView() override;
  void viewDidLoad() override;
  // Sends the text; an empty one only shows a message.
  void rightBarButtonItemAction();
};
