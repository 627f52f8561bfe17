/*
 * Puts a date picker and a two-button bar where the keyboard would be, and writes each picked
 * moment into the field. A value change on the picker runs datePickValueChanged, which stores the
 * date and its text together; the bar's buttons then close the field and call the owner's blocks,
 * the finish one with the stored date. Picker, bar and formatter are made on first read and kept.
 * Their handlers need a weak pointer to the field, so it must be owned by a shared_ptr before
 * either view is asked for.
 */
#include "reminders/KSRemindTimePickTextField.h"

#include "core/KSSynchronRemindModel.h"
#include "kit/foundation/notification_center.h"
#include "ui/KSInputField.h"

KSRemindTimePickTextField::KSRemindTimePickTextField(const kit::Rect& frame) : TextField(frame) {
  setTextAlignment(kit::TextAlignment::Center);
  setAdjustsFontSizeToFitWidth(true);
  setFont(kit::Font::boldSystemFontOfSize(17));
  setTextColor(kit::Color::white(75 / 255.0, 1));
}

std::shared_ptr<KSRemindTimePickTextField> KSRemindTimePickTextField::initWithFrame(const kit::Rect& frame,
                                                                                    kit::DatePickerMode mode,
                                                                                    ConfigureTimeFormatBlock,
                                                                                    ResultBlock) {
  // The mode is set after construction but before anything reads inputPickerView(), which copies
  // it into the picker just once.
  auto field = std::make_shared<KSRemindTimePickTextField>(frame);
  field->setMinimumFontSize(0.5);
  field->pickerMode_ = mode;
  return field;
}

const std::shared_ptr<kit::DatePicker>& KSRemindTimePickTextField::inputPickerView() {
  if (!inputPickerView_) {
    auto picker = std::make_shared<kit::DatePicker>();
    picker->setDatePickerMode(pickerMode_);
    inputPickerView_ = picker;
    // Weak, because the field owns the picker and the picker holds this handler; a strong pointer
    // would keep both alive for good.
    std::weak_ptr<KSRemindTimePickTextField> weak = sharedAs<KSRemindTimePickTextField>();
    picker->addTarget(
        weak,
        [weak](kit::Control& sender) {
          auto self = weak.lock();
          if (auto* p = dynamic_cast<kit::DatePicker*>(&sender); self && p) self->datePickValueChanged(*p);
        },
        kit::ControlEventValueChanged);
    // The field takes the picker's starting moment (now) at once.
    picker->sendActionsForControlEvents(kit::ControlEventValueChanged);
    picker->setMinimumDate(kit::Date::now());
  }
  return inputPickerView_;
}

const kit::ToolbarPtr& KSRemindTimePickTextField::accessoryToolbarView() {
  if (!accessoryToolbarView_) {
    std::weak_ptr<KSRemindTimePickTextField> weak = sharedAs<KSRemindTimePickTextField>();
    auto bar = std::make_shared<kit::Toolbar>(kit::Rect{0, 0, 320, 40});
    auto cancel =
        kit::BarButtonItem::itemWithTitle("取消", kit::BarButtonItemStyle::Bordered, [weak](kit::BarButtonItem&) {
          if (auto self = weak.lock()) self->cancelBarButtonTouchUpInSideAction();
        });
    auto space = kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::FlexibleSpace);
    auto finish =
        kit::BarButtonItem::itemWithTitle("完成", kit::BarButtonItemStyle::Bordered, [weak](kit::BarButtonItem&) {
          if (auto self = weak.lock()) self->finishBarButtonTouchUpInSideAction();
        });
    const kit::Color darkGreen = kit::Color::rgba(0, 83 / 255.0, 2 / 255.0, 1);
    cancel->setTintColor(darkGreen);
    finish->setTintColor(darkGreen);
    bar->setItems({cancel, space, finish});
    accessoryToolbarView_ = bar;
  }
  return accessoryToolbarView_;
}

kit::DateFormatter& KSRemindTimePickTextField::formatter() {
  // The wire form: no user setting changes what a reminder's time reads.
  if (!formatter_) formatter_ = std::make_unique<kit::DateFormatter>(kit::DateFormatter::wire(kRemindDateTimeFormat));
  return *formatter_;
}

// The base asks through a const method, yet the first call has to create and store the picker,
// hence the cast.
std::shared_ptr<kit::View> KSRemindTimePickTextField::inputView() const {
  return const_cast<KSRemindTimePickTextField*>(this)->inputPickerView();
}

std::shared_ptr<kit::View> KSRemindTimePickTextField::inputAccessoryView() const {
  return const_cast<KSRemindTimePickTextField*>(this)->accessoryToolbarView();
}

bool KSRemindTimePickTextField::becomeFirstResponder() {
  kit::Notification note{kDateTimePickerDidBecomeFirstResponderNotification, nullptr, kit::Value::object()};
  note.userObjects["self"] = shared_from_this();
  kit::NotificationCenter::defaultCenter()->postNotification(note);
  return TextField::becomeFirstResponder();
}

bool KSRemindTimePickTextField::canPerformAction(kit::EditAction, kit::Object*) const {
  return KSInputField::refuseEditMenu();
}

// Sets the date and the text as a pair. setPickedDate() changes the date alone, so text and date
// agree only after a change that came through here.
void KSRemindTimePickTextField::datePickValueChanged(kit::DatePicker& picker) {
  pickedDate_ = picker.date();
  auto& f = formatter();
  // formatter() hands out a mutable reference, so the pattern is set again before each use in case
  // a caller changed it.
  f.setDateFormat(kRemindDateTimeFormat);
  setText(f.stringFromDate(*pickedDate_));
}

// Closes the picker without undoing anything: the date and text stay as the picker last set them.
void KSRemindTimePickTextField::cancelBarButtonTouchUpInSideAction() {
  resignFirstResponder();
  if (cancelBarButtonAction_) {
    // Runs a copy, so the block may replace or clear the stored action without destroying the
    // function being executed.
    auto block = cancelBarButtonAction_;
    block();
  }
}

void KSRemindTimePickTextField::finishBarButtonTouchUpInSideAction() {
  resignFirstResponder();
  if (finishBarButtonAction_) {
    auto block = finishBarButtonAction_;
    // The date goes over as an optional, since setPickedDate() may have emptied it.
    block(pickedDate_);
  }
}
