#include "ui/KSDateTimePickTextField.h"

#include <cmath>

#include "kit/foundation/calendar.h"
#include "kit/foundation/notification_center.h"
#include "ui/KSInputField.h"

std::shared_ptr<KSDateTimePickTextField> KSDateTimePickTextField::initWithFrame(
    const kit::Rect& frame, kit::DatePickerMode mode, TimeFormatterBlock configureTimeFormatBlock,
    ResultBlock resultBlock) {
  auto field = std::make_shared<KSDateTimePickTextField>(frame);
  field->setAdjustsFontSizeToFitWidth(true);
  field->setMinimumFontSize(0.5);
  field->timeFormatterBlock_ = std::move(configureTimeFormatBlock);
  // Writes the first text; the result block is not set yet and hears nothing of it.
  field->setPickerMode(mode);
  field->resultBlock_ = std::move(resultBlock);
  return field;
}

KSDateTimePickTextField::KSDateTimePickTextField(const kit::Rect& frame) : TextField(frame) {
  setTextAlignment(kit::TextAlignment::Center);
  setFont(kit::Font::boldSystemFontOfSize(14));
  setTextColor(kit::Color::white(75 / 255.0, 1));
  layer()->setBorderWidth(1.0);
  layer()->setBorderColor(kit::Color::white(176 / 255.0, 1));
}

const std::shared_ptr<kit::DatePicker>& KSDateTimePickTextField::inputPickerView() {
  if (!inputPickerView_) {
    auto picker = std::make_shared<kit::DatePicker>();
    picker->setDatePickerMode(kit::DatePickerMode::DateAndTime);
    inputPickerView_ = picker;
    std::weak_ptr<KSDateTimePickTextField> weak = sharedAs<KSDateTimePickTextField>();
    picker->addTarget(
        weak,
        [weak](kit::Control& sender) {
          auto self = weak.lock();
          if (auto* p = dynamic_cast<kit::DatePicker*>(&sender); self && p) self->datePickValueChanged(*p);
        },
        kit::ControlEventValueChanged);
    picker->sendActionsForControlEvents(kit::ControlEventValueChanged);
    firstText_ = text();
    // Later turns cannot pass the moment the picker was made (nor, once it
    // opens, that moment).
    picker->setMaximumDate(kit::Date::now());
  }
  return inputPickerView_;
}

void KSDateTimePickTextField::setPickerMode(kit::DatePickerMode mode) {
  pickerMode_ = mode;
  inputPickerView()->setDatePickerMode(mode);
}

kit::DateFormatter& KSDateTimePickTextField::formatter() {
  // The current locale and the local time zone.
  if (!formatter_) formatter_ = std::make_unique<kit::DateFormatter>();
  return *formatter_;
}

const kit::ToolbarPtr& KSDateTimePickTextField::accessoryToolbarView() {
  if (!accessoryToolbarView_) {
    std::weak_ptr<KSDateTimePickTextField> weak = sharedAs<KSDateTimePickTextField>();
    accessoryToolbarView_ = KSInputField::doneToolbar([weak](kit::BarButtonItem&) {
      if (auto self = weak.lock()) self->rightBarButtonTouchUpInSideAction();
    });
  }
  return accessoryToolbarView_;
}

std::shared_ptr<kit::View> KSDateTimePickTextField::inputView() const {
  return const_cast<KSDateTimePickTextField*>(this)->inputPickerView();
}

std::shared_ptr<kit::View> KSDateTimePickTextField::inputAccessoryView() const {
  return const_cast<KSDateTimePickTextField*>(this)->accessoryToolbarView();
}

bool KSDateTimePickTextField::becomeFirstResponder() {
  kit::NotificationCenter::defaultCenter()->postNotificationName(kDateTimePickerDidBecomeFirstResponderNotification,
                                                                 shared_from_this());
  if (!isFirstResponder()) {
    // The wheels start from the time shown, up to now: a turn of one wheel
    // changes that part of it and nothing else.
    const auto& picker = inputPickerView();
    const kit::Date now = kit::Date::now();
    picker->setMaximumDate(now);
    auto& f = formatter();
    f.setDateFormat("yyyy-MM-dd");
    if (timeFormatterBlock_) {
      auto block = timeFormatterBlock_;
      block(f);
    }
    picker->setDate(f.dateFromString(text()).value_or(now));
  }
  return TextField::becomeFirstResponder();
}

void KSDateTimePickTextField::didMoveToWindow() {
  TextField::didMoveToWindow();
  // A first text nobody changed is the time the field is shown.
  if (!window() || !inputPickerView_ || firstText_.empty() || text() != firstText_) return;
  const kit::Date now = kit::Date::now();
  inputPickerView_->setMaximumDate(now);
  inputPickerView_->setDate(now);
  writeText(inputPickerView_->date());
  firstText_ = text();
}

bool KSDateTimePickTextField::canPerformAction(kit::EditAction, kit::Object*) const {
  return KSInputField::refuseEditMenu();
}

void KSDateTimePickTextField::datePickValueChanged(kit::DatePicker& picker) {
  const kit::Date picked = picker.date();
  firstText_.clear();
  writeText(picked);
  if (resultBlock_) {
    auto block = resultBlock_;
    block(picked, text());
  }
}

void KSDateTimePickTextField::writeText(kit::Date picked) {
  auto& f = formatter();
  f.setDateFormat("yyyy-MM-dd");
  if (timeFormatterBlock_) {
    auto block = timeFormatterBlock_;
    block(f);
  }
  // The clock's second-of-minute goes with the text (not with the moment),
  // added to the picked minute: a moment that still holds seconds of its own
  // would otherwise run ahead of the clock.
  kit::Calendar calendar;
  const int seconds = calendar.component(kit::CalendarUnit::Second, kit::Date::now());
  const double t = picked.timeIntervalSince1970();
  const kit::Date minute =
      picked.addingTimeInterval(-calendar.component(kit::CalendarUnit::Second, picked) - (t - std::floor(t)));
  setText(f.stringFromDate(minute.addingTimeInterval(seconds)));
}
