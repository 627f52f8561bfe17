#pragma once
// A text field whose keyboard is a picker of digit wheels: one wheel per
// integral digit, a "." wheel, one wheel per fractional digit. Turning a
// wheel composes the value from every wheel's last pick and writes it with
// exactly as many fraction digits as there are fractional wheels. The edit
// menu is refused; the picker and its toolbar stand in for the keyboard.
// Digits typed on a physical keyboard are taken while the number has no
// more digits than the wheels, and turn the wheels when they can show it;
// the field opens with its text selected, so typing replaces it. Return
// closes the picker as its done button does. A comma is the decimal mark,
// full-width digits and marks are their ASCII forms, and what is no part of
// a number is refused with a word; the text is kept in plain form (36.5,
// never 036.5 or 36.).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/toolbar.h"
#include "kit/foundation/value.h"
#include "kit/views/label.h"
#include "kit/views/picker_view.h"
#include "kit/views/text_field.h"

// Keys of the data-source dictionary: arrays of wheels, each an array of
// row texts, for the digits before and after the point.
inline constexpr const char* kIntegralPartDataSource = "kIntegralPartDataSource";
inline constexpr const char* kFractionalPartDataSource = "kFractionalPartDataSource";
inline constexpr const char* kNumericalPickerDidBecomeFirstResponderNotification =
    "kNumericalPickerDidBecomeFirstResponderNotification";

class NumericalInputTextField : public kit::TextField,
                                public kit::PickerViewDataSource,
                                public kit::PickerViewDelegate {
 public:
  using CancelBarButtonAction = std::function<void()>;
  // Told the words of a refusal of what was typed.
  using RefusalAction = std::function<void(const std::string& words)>;
  static constexpr const char* kNotANumberWords = "只能输入数字和小数点";
  static constexpr const char* kSecondPointWords = "一个数只能有一个小数点";
  // The number last composed; nothing before the first turn.
  using FinishBarButtonAction = std::function<void(std::optional<double> currentPickedNumber)>;

  static constexpr double kPointColumnWidth = 10;

  static std::shared_ptr<NumericalInputTextField> initWithFrame(const kit::Rect& frame) {
    return std::make_shared<NumericalInputTextField>(frame);
  }
  explicit NumericalInputTextField(const kit::Rect& frame = {});

  const kit::Value& dataSourceDict() const { return dataSourceDict_; }
  // A dictionary other than the one held replaces it, reloads the wheels and
  // forgets the picks made on the old one; the same one again does nothing.
  void setDataSourceDict(kit::Value dict);
  const std::string& inputTitle() const { return inputTitle_; }
  void setInputTitle(std::string title) { inputTitle_ = std::move(title); }
  std::optional<double> currentPickedNumber() const { return currentPickedNumber_; }
  void setCurrentPickedNumber(std::optional<double> n) { currentPickedNumber_ = n; }
  const CancelBarButtonAction& cancelBarButtonAction() const { return cancelBarButtonAction_; }
  void setCancelBarButtonAction(CancelBarButtonAction a) { cancelBarButtonAction_ = std::move(a); }
  void setRefusalAction(RefusalAction a) { refusalAction_ = std::move(a); }
  const FinishBarButtonAction& finishBarButtonAction() const { return finishBarButtonAction_; }
  void setFinishBarButtonAction(FinishBarButtonAction a) { finishBarButtonAction_ = std::move(a); }
  // The text last picked per wheel, made on first use from the dictionary.
  std::vector<std::string>& integrcalParts();
  std::vector<std::string>& fractionalParts();

  // Made on first use.
  const kit::PickerViewPtr& inputPickerView();
  const kit::ToolbarPtr& accessoryToolbarView();
  const std::shared_ptr<kit::Label>& titleLabel();

  std::shared_ptr<kit::View> inputView() const override;
  std::shared_ptr<kit::View> inputAccessoryView() const override;
  bool canBecomeFirstResponder() const override { return true; }
  // Posts kNumericalPickerDidBecomeFirstResponderNotification first.
  bool becomeFirstResponder() override;
  // Leaves the text in plain form.
  bool resignFirstResponder() override;
  void showPlainNumber();
  // Typed text reads as its number's ASCII form; what cannot be part of a
  // number is refused aloud and changes nothing.
  void insertText(const std::string& text) override;
  bool canPerformAction(kit::EditAction action, kit::Object* sender) const override;

  // Picker data source and delegate.
  long numberOfComponentsInPickerView(kit::PickerView& picker) override;
  long numberOfRowsInComponent(kit::PickerView& picker, long component) override;
  double widthForComponent(kit::PickerView& picker, long component) override;
  std::shared_ptr<kit::View> viewForRow(kit::PickerView& picker, long row, long component,
                                        std::shared_ptr<kit::View> reusing) override;
  void didSelectRow(kit::PickerView& picker, long row, long component) override;

  void cancelBarButtonTouchUpInSideAction();
  void finishBarButtonTouchUpInSideAction();

  // The value of the picks: each wheel's text weighs by its place, an empty
  // or non-numeric text counts 0; `fractionDigits` is the number of
  // fractional wheels.
  static double composeValue(const std::vector<std::string>& integral, const std::vector<std::string>& fractional,
                             size_t fractionDigits);
  // The value with exactly that many fraction digits, at least one integer
  // digit, "." as the point and no grouping, whatever the locale.
  static std::string formatValue(double value, size_t fractionDigits);
  // Full-width digits, signs and points as ASCII; a comma (either width)
  // and the ideographic full stop as the point.
  static std::string asciiNumberText(const std::string& typed);
  // Why a text being typed is no number ("-", "3." and "" are on the way to
  // one), or nothing when it is.
  static std::optional<std::string> refusalOf(const std::string& text);
  // The number's text without leading zeros beyond one, a point without
  // digits after it, or a lone sign: "036.5" is "36.5", "36." is "36".
  // `finished` false keeps what is on the way to a number ("-", "3.").
  static std::string plainNumberText(const std::string& text, bool finished = true);

 protected:
  bool shouldChangeText(kit::Range range, const std::string& replacement) override;
  void textDidChangeByEditing() override;

 private:
  // The picks that show `text` ("120", "36.5", "8.", ""), one row per wheel,
  // or nothing when the wheels cannot show it (a character other than the
  // digits and one point, more digits than wheels, a digit a wheel lacks).
  struct TypedPicks {
    std::vector<long> rows;  // per picker column; -1 for the point column
    std::vector<std::string> integral, fractional;
  };
  std::optional<TypedPicks> picksForText(const std::string& text) const;
  // The digits before and after the point of `text`, when it is digits with
  // at most one point, however many.
  static std::optional<std::pair<std::string, std::string>> digitsOfText(const std::string& text);
  long rowOfText(long component, const std::string& text) const;
  const kit::Value& columns(const char* key) const;
  size_t integralCount() const { return columns(kIntegralPartDataSource).size(); }
  size_t fractionalCount() const { return columns(kFractionalPartDataSource).size(); }
  // The digit wheel shown as `component` (nullptr for the point and outside).
  const kit::Value* column(long component) const;
  // The row's text, empty outside the wheels.
  std::string rowText(long row, long component) const;

  kit::Value dataSourceDict_ = kit::Value::object();
  std::string inputTitle_;
  std::optional<double> currentPickedNumber_;
  CancelBarButtonAction cancelBarButtonAction_;
  FinishBarButtonAction finishBarButtonAction_;
  RefusalAction refusalAction_;
  std::optional<std::vector<std::string>> integrcalParts_, fractionalParts_;
  kit::PickerViewPtr inputPickerView_;
  kit::ToolbarPtr accessoryToolbarView_;
  std::shared_ptr<kit::Label> titleLabel_;
};
