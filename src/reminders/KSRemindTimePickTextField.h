#pragma once
// The reminder time field: in place of a keyboard a date picker with a small
// bar ("取消", "完成") comes up; the field shows the picked moment as
// "yyyy-MM-dd HH:mm" and keeps it in `pickedDate`. Its text cannot be typed,
// pasted or copied. The picker is made on first opening, starts at that
// moment and never offers an earlier one.
#include <functional>
#include <memory>

#include "kit/controllers/toolbar.h"
#include "kit/foundation/date.h"
#include "kit/foundation/date_formatter.h"
#include "kit/views/date_picker.h"
#include "kit/views/text_field.h"
#include "ui/KSDateTimePickTextField.h"  // kDateTimePickerDidBecomeFirstResponderNotification

class KSRemindTimePickTextField : public kit::TextField {
 public:
  using CancelBlock = std::function<void()>;
  using FinishBlock = std::function<void(std::optional<kit::Date> pickedDate)>;
  // The format and result blocks are accepted and not used (nothing makes
  // the field this way but code that wants the look).
  using ConfigureTimeFormatBlock = std::function<void(kit::DateFormatter&)>;
  using ResultBlock = std::function<void(kit::Date)>;

  // As a storyboard makes it: the look only; the picker mode stays Time.
  explicit KSRemindTimePickTextField(const kit::Rect& frame = {});
  static std::shared_ptr<KSRemindTimePickTextField> initWithFrame(const kit::Rect& frame, kit::DatePickerMode mode,
                                                                  ConfigureTimeFormatBlock configureTimeFormatBlock,
                                                                  ResultBlock resultBlock);

  // Given to the picker when it is made; a later change does not reach it.
  kit::DatePickerMode pickerMode() const { return pickerMode_; }
  void setPickerMode(kit::DatePickerMode mode) { pickerMode_ = mode; }
  const std::optional<kit::Date>& pickedDate() const { return pickedDate_; }
  void setPickedDate(std::optional<kit::Date> date) { pickedDate_ = date; }
  void setCancelBarButtonAction(CancelBlock b) { cancelBarButtonAction_ = std::move(b); }
  void setFinishBarButtonAction(FinishBlock b) { finishBarButtonAction_ = std::move(b); }

  // Made on first read.
  const std::shared_ptr<kit::DatePicker>& inputPickerView();
  const kit::ToolbarPtr& accessoryToolbarView();
  kit::DateFormatter& formatter();

  std::shared_ptr<kit::View> inputView() const override;
  std::shared_ptr<kit::View> inputAccessoryView() const override;
  bool canBecomeFirstResponder() const override { return true; }
  // Posts kDateTimePickerDidBecomeFirstResponderNotification first (no
  // object; the field under "self").
  bool becomeFirstResponder() override;
  bool canPerformAction(kit::EditAction action, kit::Object* sender) const override;

  void datePickValueChanged(kit::DatePicker& picker);

 protected:
  // Typing, Backspace, paste and cut change nothing: only the picker does.
  bool shouldChangeText(kit::Range, const std::string&) override { return false; }

 public:
  void cancelBarButtonTouchUpInSideAction();
  void finishBarButtonTouchUpInSideAction();

 private:
  kit::DatePickerMode pickerMode_ = kit::DatePickerMode::Time;
  std::optional<kit::Date> pickedDate_;
  std::shared_ptr<kit::DatePicker> inputPickerView_;
  kit::ToolbarPtr accessoryToolbarView_;
  std::unique_ptr<kit::DateFormatter> formatter_;
  CancelBlock cancelBarButtonAction_;
  FinishBlock finishBarButtonAction_;
};
