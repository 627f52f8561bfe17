#pragma once
// A view around one input area (a one-line text field, type 0, or a
// multi-line text view with a placeholder, type 1) that keeps the text
// within a maximum length in UTF-16 units: whatever is typed or pasted
// beyond it is cut off the end and the owner is told. While Simplified
// Chinese input still has marked (composing) text nothing is cut.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/notification_center.h"
#include "kit/graphics/font.h"
#include "kit/views/view.h"

class LengthLimitedInputView : public kit::View {
 public:
  enum InputType : long { InputTypeNone = -1, InputTypeTextField = 0, InputTypeTextView = 1 };
  using OutOfLimitBlock = std::function<void(const std::shared_ptr<kit::View>& inputEareView)>;

  static std::shared_ptr<LengthLimitedInputView> initWithFrame(const kit::Rect& frame, long inputType,
                                                               long maxLengthOfInputText,
                                                               OutOfLimitBlock outOfLimitBlock);
  // A view from a layout file: no input area until the owner sets a type.
  static std::shared_ptr<LengthLimitedInputView> initWithCoder(const kit::Rect& frame = {}) {
    return std::make_shared<LengthLimitedInputView>(frame);
  }
  explicit LengthLimitedInputView(const kit::Rect& frame = {});
  ~LengthLimitedInputView() override;

  // The current input area (a kit::TextField or a kit::PlaceholderTextView).
  const std::shared_ptr<kit::View>& inputEareView() const { return inputEareView_; }
  long currentType() const { return currentType_; }
  // Builds the area of that type when it differs from the current one.
  void setCurrentType(long type);
  // In UTF-16 units; a negative maximum cuts nothing.
  long maxLengthOfInputText() const { return maxLengthOfInputText_; }
  void setMaxLengthOfInputText(long max) { maxLengthOfInputText_ = max; }
  const OutOfLimitBlock& outOfLimitBlock() const { return outOfLimitBlock_; }
  void setOutOfLimitBlock(OutOfLimitBlock block) { outOfLimitBlock_ = std::move(block); }
  const std::string& placeholder() const { return placeholder_; }
  // Kept for the areas built later, and set on the current one.
  void setPlaceholder(std::string placeholder);
  // Set on the current area only.
  void setFont(const kit::Font& font);
  const std::string& notificationName() const { return notificationName_; }
  void setNotificationName(std::string name) { notificationName_ = std::move(name); }

  // After every change of the area's text.
  void inputEareViewEditChanged(const kit::Notification& notification);
  void outOfLimitWarningAction();

 private:
  void stopObserving();

  std::shared_ptr<kit::View> inputEareView_;
  long currentType_ = InputTypeNone;
  long maxLengthOfInputText_ = 0;
  OutOfLimitBlock outOfLimitBlock_;
  std::string placeholder_;
  std::string notificationName_;
  std::optional<kit::ObserverToken> observer_;
};
