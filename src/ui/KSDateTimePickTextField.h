#pragma once
// A text field whose keyboard is a date picker. Every turn writes the picked
// moment into the field in the owner's format (with the clock's current
// second-of-minute added) and hands the moment and the text to the owner.
// The picker cannot go past the moment it was made, nor, once it opens,
// past that moment; it opens on the time the field shows. The first text,
// left as it was, is written again with the time the field is shown.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "kit/controllers/toolbar.h"
#include "kit/foundation/date.h"
#include "kit/foundation/date_formatter.h"
#include "kit/views/date_picker.h"
#include "kit/views/text_field.h"

inline constexpr const char* kDateTimePickerDidBecomeFirstResponderNotification =
    "kDateTimePickerDidBecomeFirstResponderNotification";

class KSDateTimePickTextField : public kit::TextField {
 public:
  // Called with the formatter before each text is written; may set a format.
  using TimeFormatterBlock = std::function<void(kit::DateFormatter& formatter)>;
  // The picked moment (without the added seconds) and the text now shown.
  using ResultBlock = std::function<void(kit::Date date, const std::string& text)>;

  static std::shared_ptr<KSDateTimePickTextField> initWithFrame(const kit::Rect& frame, kit::DatePickerMode mode,
                                                                TimeFormatterBlock configureTimeFormatBlock,
                                                                ResultBlock resultBlock);
  // A field from a layout file: the look only; the owner sets mode and blocks.
  static std::shared_ptr<KSDateTimePickTextField> initWithCoder(const kit::Rect& frame = {}) {
    return std::make_shared<KSDateTimePickTextField>(frame);
  }
  explicit KSDateTimePickTextField(const kit::Rect& frame = {});

  // Made on first need.
  const std::shared_ptr<kit::DatePicker>& inputPickerView();
  const kit::ToolbarPtr& accessoryToolbarView();
  kit::DateFormatter& formatter();

  kit::DatePickerMode pickerMode() const { return pickerMode_; }
  // Makes the picker if it is not there yet (which writes the text once).
  void setPickerMode(kit::DatePickerMode mode);
  const TimeFormatterBlock& timeFormatterBlock() const { return timeFormatterBlock_; }
  void setTimeFormatterBlock(TimeFormatterBlock b) { timeFormatterBlock_ = std::move(b); }
  const ResultBlock& resultBlock() const { return resultBlock_; }
  void setResultBlock(ResultBlock b) { resultBlock_ = std::move(b); }
  // A time the owner writes is no first text: showing the field again
  // leaves it as it is.
  void setOwnText(std::string text) {
    firstText_.clear();
    setText(std::move(text));
  }

  std::shared_ptr<kit::View> inputView() const override;
  std::shared_ptr<kit::View> inputAccessoryView() const override;
  bool canBecomeFirstResponder() const override { return true; }
  // Posts kDateTimePickerDidBecomeFirstResponderNotification first.
  bool becomeFirstResponder() override;
  bool canPerformAction(kit::EditAction action, kit::Object* sender) const override;
  void didMoveToWindow() override;

  void datePickValueChanged(kit::DatePicker& picker);
  void rightBarButtonTouchUpInSideAction() { resignFirstResponder(); }

 private:
  // The picked moment as the text, in the owner's format.
  void writeText(kit::Date picked);

  std::shared_ptr<kit::DatePicker> inputPickerView_;
  // The text the picker wrote as it was made, while nothing has changed it.
  std::string firstText_;
  kit::ToolbarPtr accessoryToolbarView_;
  std::unique_ptr<kit::DateFormatter> formatter_;
  kit::DatePickerMode pickerMode_ = kit::DatePickerMode::DateAndTime;
  TimeFormatterBlock timeFormatterBlock_;
  ResultBlock resultBlock_;
};
