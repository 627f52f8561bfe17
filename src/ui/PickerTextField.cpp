/*
 * Lets the user choose one text from dataSource_ with a single-column picker in place of the
 * keyboard. A wheel turn and the opening of the field both end in didSelectedAtRow, which writes
 * the text, remembers the row and tells the owner. The picker and toolbar are built on first
 * request from a shared pointer to the field, so one must own it.
 */
#include "ui/PickerTextField.h"

#include "kit/foundation/notification_center.h"
#include "ui/KSInputField.h"

PickerTextField::PickerTextField(const kit::Rect& frame) : TextField(frame) {
  setTextAlignment(kit::TextAlignment::Center);
  setAdjustsFontSizeToFitWidth(true);
  setMinimumFontSize(10);
  // -1 stands for no pick yet; becomeFirstResponder then starts from row 0.
  lastPickedRow_ = -1;
}

const kit::PickerViewPtr& PickerTextField::inputPickerView() {
  if (!inputPickerView_) {
    inputPickerView_ = std::make_shared<kit::PickerView>();
    auto self = sharedAs<PickerTextField>();
    inputPickerView_->setDataSource(std::static_pointer_cast<kit::PickerViewDataSource>(self));
    inputPickerView_->setDelegate(std::static_pointer_cast<kit::PickerViewDelegate>(self));
  }
  return inputPickerView_;
}

const kit::ToolbarPtr& PickerTextField::accessoryToolbarView() {
  if (!accessoryToolbarView_) {
    // The handler is kept by a toolbar the field owns, so it holds the field weakly to avoid a
    // cycle.
    std::weak_ptr<PickerTextField> weak = sharedAs<PickerTextField>();
    accessoryToolbarView_ = KSInputField::doneToolbar([weak](kit::BarButtonItem&) {
      if (auto self = weak.lock()) self->rightBarButtonTouchUpInSideAction();
    });
  }
  return accessoryToolbarView_;
}

std::shared_ptr<kit::View> PickerTextField::inputView() const {
  return const_cast<PickerTextField*>(this)->inputPickerView();
}

std::shared_ptr<kit::View> PickerTextField::inputAccessoryView() const {
  return const_cast<PickerTextField*>(this)->accessoryToolbarView();
}

bool PickerTextField::becomeFirstResponder() {
  kit::NotificationCenter::defaultCenter()->postNotificationName(
      kPickerViewTextFieldDidBecomeFirstResponderNotification, shared_from_this());
  // With a callback set, opening the field counts as a pick: the remembered row, or row 0 at
  // first, is written and reported before the base decides whether editing starts.
  if (didSelectedResult_ && !dataSource_.empty()) didSelectedAtRow(lastPickedRow_ < 0 ? 0 : lastPickedRow_);
  return TextField::becomeFirstResponder();
}

bool PickerTextField::canPerformAction(kit::EditAction, kit::Object*) const { return KSInputField::refuseEditMenu(); }

long PickerTextField::numberOfRowsInComponent(kit::PickerView&, long component) {
  return component == 0 ? static_cast<long>(dataSource_.size()) : 0;
}

std::optional<std::string> PickerTextField::titleForRow(kit::PickerView&, long row, long component) {
  // Rows outside the list get an empty title.
  if (component != 0 || row < 0 || static_cast<size_t>(row) >= dataSource_.size()) return std::string();
  return dataSource_[static_cast<size_t>(row)];
}

void PickerTextField::didSelectRow(kit::PickerView&, long row, long) {
  lastPickedRow_ = row;
  didSelectedAtRow(row);
}

// A remembered row that no longer fits a shorter list is ignored here, leaving the text unchanged
// and the owner untold.
void PickerTextField::didSelectedAtRow(long row) {
  if (row < 0 || static_cast<size_t>(row) >= dataSource_.size()) return;
  // Copied because the callback may replace dataSource_ while the text is still in use; the block
  // is copied below for the same reason.
  std::string text = dataSource_[static_cast<size_t>(row)];
  setText(text);
  lastPickedRow_ = row;
  if (didSelectedResult_) {
    auto block = didSelectedResult_;
    block(text, row);
  }
}
