#pragma once
// A date picker: wheels for the parts of a date in one of four modes, kept
// between a minimum and a maximum; the user's turns send value-changed.
#include <memory>
#include <optional>

#include "kit/foundation/calendar.h"
#include "kit/foundation/date.h"
#include "kit/views/control.h"
#include "kit/views/picker_view.h"

namespace kit {

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

class DatePicker : public Control {
 public:
  explicit DatePicker(const Rect& frame = {0, 0, 320, 216});
  ~DatePicker() override;

  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode m);
  Date date() const { return date_; }
  // Clamped between the minimum and the maximum.
  void setDate(Date d, bool animated = false);
  std::optional<Date> minimumDate() const { return minimum_; }
  void setMinimumDate(std::optional<Date> d);
  std::optional<Date> maximumDate() const { return maximum_; }
  void setMaximumDate(std::optional<Date> d);
  int minuteInterval() const { return minuteInterval_; }
  void setMinuteInterval(int m);
  // Seconds of the count-down timer (mode CountDownTimer).
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double seconds);

  // The wheels, for reading what they show and turning them as a user would.
  const std::shared_ptr<PickerView>& pickerView() const { return picker_; }

  Size sizeThatFits(Size) const override { return {320, 216}; }
  void layoutSubviews() override;

 private:
  friend class DatePickerWheels;
  enum class Part { Year, Month, Day, Hour, Minute };
  std::vector<Part> parts() const;
  void showDate();
  void userPicked();
  Date clamp(Date d) const;

  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  Date date_;
  std::optional<Date> minimum_, maximum_;
  int minuteInterval_ = 1;
  double countDown_ = 0;
  Calendar calendar_;
  std::shared_ptr<PickerView> picker_;
  std::shared_ptr<class DatePickerWheels> wheels_;
};

}  // namespace kit
