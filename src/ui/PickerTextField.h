#pragma once
// A text field whose keyboard is a one-wheel picker over a list of texts.
// Choosing a row writes its text into the field and tells the owner the text
// and the row; opening the picker fills the field with the last chosen row
// (the first at first) when the owner listens.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/controllers/toolbar.h"
#include "kit/views/picker_view.h"
#include "kit/views/text_field.h"

inline constexpr const char* kPickerViewTextFieldDidBecomeFirstResponderNotification =
    "kPickerViewTextFieldDidBecomeFirstResponderNotification";

class PickerTextField : public kit::TextField, public kit::PickerViewDataSource, public kit::PickerViewDelegate {
 public:
  using DidSelectedResult = std::function<void(const std::string& text, long row)>;

  static std::shared_ptr<PickerTextField> initWithFrame(const kit::Rect& frame) {
    return std::make_shared<PickerTextField>(frame);
  }
  explicit PickerTextField(const kit::Rect& frame = {});

  const std::vector<std::string>& dataSource() const { return dataSource_; }
  // Does not reload a picker that already exists.
  void setDataSource(std::vector<std::string> rows) { dataSource_ = std::move(rows); }
  const DidSelectedResult& didSelectedResult() const { return didSelectedResult_; }
  void setDidSelectedResult(DidSelectedResult block) { didSelectedResult_ = std::move(block); }
  long lastPickedRow() const { return lastPickedRow_; }
  void setLastPickedRow(long row) { lastPickedRow_ = row; }
  // The row chosen last; -1 before any choice.
  long currentSeletedIndex() const { return lastPickedRow_; }

  // Made on first need.
  const kit::PickerViewPtr& inputPickerView();
  const kit::ToolbarPtr& accessoryToolbarView();

  std::shared_ptr<kit::View> inputView() const override;
  std::shared_ptr<kit::View> inputAccessoryView() const override;
  bool canBecomeFirstResponder() const override { return true; }
  bool becomeFirstResponder() override;
  bool canPerformAction(kit::EditAction action, kit::Object* sender) const override;

  long numberOfComponentsInPickerView(kit::PickerView&) override { return 1; }
  long numberOfRowsInComponent(kit::PickerView& picker, long component) override;
  std::optional<std::string> titleForRow(kit::PickerView& picker, long row, long component) override;
  void didSelectRow(kit::PickerView& picker, long row, long component) override;

  // Writes and reports a choice; a row outside the list changes nothing.
  void didSelectedAtRow(long row);
  void rightBarButtonTouchUpInSideAction() { resignFirstResponder(); }

 private:
  std::vector<std::string> dataSource_;
  DidSelectedResult didSelectedResult_;
  long lastPickedRow_ = -1;
  kit::PickerViewPtr inputPickerView_;
  kit::ToolbarPtr accessoryToolbarView_;
};
