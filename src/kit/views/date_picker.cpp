/*
 * Keeps a date, or a count-down length, in step with a set of wheels. A helper class answers the
 * picker view's questions from the owner's mode, limits and minute interval, and hands each turn
 * to userPicked(). That reads the wheels, rebuilds and clamps the date, then calls showDate() to
 * put the wheels on what was really stored. Both directions rely on parts() for what each wheel
 * means, so a wheel's index only makes sense under the current mode.
 */
#include "kit/views/date_picker.h"

#include <cmath>

#include "kit/foundation/text.h"

namespace kit {

namespace {
// Years offered when neither end is limited.
constexpr int kFirstYear = 1900, kLastYear = 2100;
}  // namespace

// The date picker's own wheels: rows from its calendar, turns back to it.
class DatePickerWheels : public PickerViewDataSource, public PickerViewDelegate {
 public:
  explicit DatePickerWheels(DatePicker& owner) : owner_(owner) {}

  long numberOfComponentsInPickerView(PickerView&) override { return static_cast<long>(owner_.parts().size()); }
  // The day wheel has 31 rows whatever the month; userPicked() pulls an impossible day back. With
  // an interval of 15 the minute wheel has 60 / 15 = 4 rows.
  long numberOfRowsInComponent(PickerView&, long c) override {
    switch (part(c)) {
      case DatePicker::Part::Year: return lastYear() - firstYear() + 1;
      case DatePicker::Part::Month: return 12;
      case DatePicker::Part::Day: return 31;
      case DatePicker::Part::Hour: return 24;
      case DatePicker::Part::Minute: return 60 / owner_.minuteInterval_;
    }
    return 0;
  }
  std::optional<std::string> titleForRow(PickerView&, long row, long c) override {
    switch (part(c)) {
      case DatePicker::Part::Year: return std::to_string(firstYear() + row) + "年";
      case DatePicker::Part::Month: return std::to_string(row + 1) + "月";
      case DatePicker::Part::Day: return std::to_string(row + 1) + "日";
      case DatePicker::Part::Hour: return format("%02ld", row);
      case DatePicker::Part::Minute: return format("%02ld", row * owner_.minuteInterval_);
    }
    return std::nullopt;
  }
  // With five wheels an equal share is too narrow for "2015年"; the year
  // takes what it needs and the others share the rest.
  double widthForComponent(PickerView&, long c) override {
    return part(c) == DatePicker::Part::Year && owner_.parts().size() > 3 ? 80 : -1;
  }
  void didSelectRow(PickerView&, long, long) override { owner_.userPicked(); }

  // The index is not checked: c must be below the size of parts().
  DatePicker::Part part(long c) const { return owner_.parts()[static_cast<size_t>(c)]; }
  // The year at row 0. showDate() subtracts it and userPicked() adds it back.
  int firstYear() const {
    return owner_.minimum_ ? owner_.calendar_.component(CalendarUnit::Year, *owner_.minimum_) : kFirstYear;
  }
  int lastYear() const {
    return owner_.maximum_ ? owner_.calendar_.component(CalendarUnit::Year, *owner_.maximum_) : kLastYear;
  }

 private:
  DatePicker& owner_;
};

DatePicker::DatePicker(const Rect& frame)
    : Control(frame), date_(Date::now()), picker_(std::make_shared<PickerView>(Rect{{}, frame.size})) {
  setBackgroundColor(Color::whiteColor());
  // The wheels must exist before showDate(), which asks them for the first year.
  wheels_ = std::make_shared<DatePickerWheels>(*this);
  picker_->setDataSource(wheels_);
  picker_->setDelegate(wheels_);
  picker_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  showDate();
}

DatePicker::~DatePicker() = default;

std::vector<DatePicker::Part> DatePicker::parts() const {
  switch (mode_) {
    case DatePickerMode::Time:
    case DatePickerMode::CountDownTimer: return {Part::Hour, Part::Minute};
    case DatePickerMode::Date: return {Part::Year, Part::Month, Part::Day};
    case DatePickerMode::DateAndTime: return {Part::Year, Part::Month, Part::Day, Part::Hour, Part::Minute};
  }
  return {};
}

void DatePicker::layoutSubviews() {
  if (picker_->superview().get() != this) addSubview(picker_);
  picker_->setFrame(bounds());
}

void DatePicker::setDatePickerMode(DatePickerMode m) {
  // The mode is stored first, because parts() derives the new set of wheels from it.
  mode_ = m;
  picker_->reloadAllComponents();
  showDate();
}

// Both ends are inclusive, and an unset end does not limit. The maximum is tested last, so it wins
// if the minimum lies after it.
Date DatePicker::clamp(Date d) const {
  if (minimum_ && d.timeIntervalSince1970() < minimum_->timeIntervalSince1970()) d = *minimum_;
  if (maximum_ && d.timeIntervalSince1970() > maximum_->timeIntervalSince1970()) d = *maximum_;
  return d;
}

void DatePicker::setDate(Date d, bool) {
  date_ = clamp(d);
  showDate();
}

void DatePicker::setMinimumDate(std::optional<Date> d) {
  minimum_ = d;
  picker_->reloadAllComponents();
  // Setting the date to itself clamps it to the new limit and moves the year row: 2018 is row 118
  // from 1900, but row 3 once the minimum is in 2015.
  setDate(date_);
}

void DatePicker::setMaximumDate(std::optional<Date> d) {
  maximum_ = d;
  picker_->reloadAllComponents();
  setDate(date_);
}

// A refused interval leaves the old one in place.
void DatePicker::setMinuteInterval(int m) {
  // Only divisors of 60 make whole wheels.
  if (m < 1 || m > 30 || 60 % m != 0) return;
  minuteInterval_ = m;
  picker_->reloadAllComponents();
  showDate();
}

void DatePicker::setCountDownDuration(double seconds) {
  // Whole minutes from 0 to 23:59, the range of the two wheels: 125 seconds become 120, and 90000
  // become 86340.
  countDown_ = std::clamp(std::floor(seconds / 60) * 60, 0.0, 23 * 3600.0 + 59 * 60);
  showDate();
}

void DatePicker::showDate() {
  auto ps = parts();
  DateComponents dc = calendar_.components(date_);
  // The count-down replaces the date's own time: 5400 seconds are 90 minutes, so hour 1 and minute
  // 30.
  if (mode_ == DatePickerMode::CountDownTimer) {
    long minutes = std::lround(countDown_ / 60);
    dc.hour = static_cast<int>(minutes / 60);
    dc.minute = static_cast<int>(minutes % 60);
  }
  for (size_t c = 0; c < ps.size(); ++c) {
    long row = 0;
    switch (ps[c]) {
      case Part::Year: row = dc.year.value_or(kFirstYear) - wheels_->firstYear(); break;
      case Part::Month: row = dc.month.value_or(1) - 1; break;
      case Part::Day: row = dc.day.value_or(1) - 1; break;
      case Part::Hour: row = dc.hour.value_or(0); break;
      // Integer division: minute 47 at an interval of 15 gives row 3, shown as 45, while date_
      // keeps 47.
      case Part::Minute: row = dc.minute.value_or(0) / minuteInterval_; break;
    }
    picker_->selectRow(row, static_cast<long>(c));
  }
}

void DatePicker::userPicked() {
  auto ps = parts();
  // Keeps this object alive while the actions run, even if one of them drops the last other
  // reference.
  auto self = shared_from_this();
  if (mode_ == DatePickerMode::CountDownTimer) {
    countDown_ =
        picker_->selectedRowInComponent(0) * 3600.0 + picker_->selectedRowInComponent(1) * 60.0 * minuteInterval_;
    sendActionsForControlEvents(ControlEventValueChanged);
    return;
  }
  // Starting from the present date keeps the parts that have no wheel, so Time mode changes the
  // hour and minute but not the day.
  DateComponents dc = calendar_.components(date_);
  for (size_t c = 0; c < ps.size(); ++c) {
    long row = picker_->selectedRowInComponent(static_cast<long>(c));
    switch (ps[c]) {
      case Part::Year: dc.year = wheels_->firstYear() + static_cast<int>(row); break;
      case Part::Month: dc.month = static_cast<int>(row) + 1; break;
      case Part::Day: dc.day = static_cast<int>(row) + 1; break;
      case Part::Hour: dc.hour = static_cast<int>(row); break;
      case Part::Minute: dc.minute = static_cast<int>(row) * minuteInterval_; break;
    }
  }
  // A day past the month's end becomes the month's last day.
  DateComponents first = dc;
  first.day = 1;
  int days = calendar_.rangeLength(CalendarUnit::Day, CalendarUnit::Month, calendar_.dateFromComponents(first));
  // 31 January turned to February 2015 becomes the 28th.
  if (dc.day && *dc.day > days) dc.day = days;
  // These still describe the old date and could contradict the newly picked day.
  dc.weekday.reset();
  dc.weekOfMonth.reset();
  dc.weekOfYear.reset();
  date_ = clamp(calendar_.dateFromComponents(dc));
  // The stored date can differ from the picked rows after the day was cut or a limit applied.
  showDate();
  sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace kit
