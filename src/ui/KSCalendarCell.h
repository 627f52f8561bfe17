#pragma once
// One day of the calendar grid: its number, its colours per state and an
// optional coloured dot.
#include <memory>
#include <optional>

#include "kit/views/label.h"
#include "kit/views/view.h"

// Cell states.
enum KSCalendarCellState : long {
  KSCalendarCellStateTodaySelected = 0,
  KSCalendarCellStateToday = 1,
  KSCalendarCellStateNormal = 2,
  KSCalendarCellStateSelected = 3,
  KSCalendarCellStateInactive = 4,  // a day of an adjacent month
  KSCalendarCellStateInactiveSelected = 5,
  KSCalendarCellStateOutOfRange = 6,  // outside the minimum and maximum dates
};

class KSCalendarCell : public kit::View {
 public:
  KSCalendarCell();
  explicit KSCalendarCell(kit::Size size);

  long state() const { return state_; }
  // Values outside 0 to 6 are ignored.
  void setState(long state);
  void setSelected();
  void setDeselected();
  void setOutOfRange();

  std::optional<long> number() const { return number_; }
  void setNumber(std::optional<long> number);
  bool showDot() const { return showDot_; }
  void setShowDot(bool show);
  void setShowDot(bool show, std::optional<kit::Color> color);
  unsigned long index() const { return index_; }
  void setIndex(unsigned long index) { index_ = index; }

  // Colours; a new one takes effect at the next change of state or layout.
  kit::Color normalBackgroundColor() const { return normalBackgroundColor_; }
  void setNormalBackgroundColor(const kit::Color& c) { normalBackgroundColor_ = c; }
  kit::Color selectedBackgroundColor() const { return selectedBackgroundColor_; }
  void setSelectedBackgroundColor(const kit::Color& c) { selectedBackgroundColor_ = c; }
  kit::Color inactiveSelectedBackgroundColor() const { return inactiveSelectedBackgroundColor_; }
  void setInactiveSelectedBackgroundColor(const kit::Color& c) { inactiveSelectedBackgroundColor_ = c; }
  kit::Color todayBackgroundColor() const { return todayBackgroundColor_; }
  void setTodayBackgroundColor(const kit::Color& c) { todayBackgroundColor_ = c; }
  kit::Color todaySelectedBackgroundColor() const { return todaySelectedBackgroundColor_; }
  void setTodaySelectedBackgroundColor(const kit::Color& c) { todaySelectedBackgroundColor_ = c; }
  kit::Color todayTextColor() const { return todayTextColor_; }
  void setTodayTextColor(const kit::Color& c) { todayTextColor_ = c; }
  kit::Color todayTextShadowColor() const { return todayTextShadowColor_; }
  void setTodayTextShadowColor(const kit::Color& c) { todayTextShadowColor_ = c; }
  kit::Color textColor() const { return textColor_; }
  void setTextColor(const kit::Color& c) { textColor_ = c; }
  kit::Color textShadowColor() const { return textShadowColor_; }
  void setTextShadowColor(const kit::Color& c) { textShadowColor_ = c; }
  kit::Color textSelectedColor() const { return textSelectedColor_; }
  void setTextSelectedColor(const kit::Color& c) { textSelectedColor_ = c; }
  kit::Color textSelectedShadowColor() const { return textSelectedShadowColor_; }
  void setTextSelectedShadowColor(const kit::Color& c) { textSelectedShadowColor_ = c; }
  // nil leaves the dot clear until the next change of state.
  std::optional<kit::Color> dotColor() const { return dotColor_; }
  void setDotColor(std::optional<kit::Color> c) { dotColor_ = c; }
  kit::Color cellBorderColor() const { return cellBorderColor_; }
  void setCellBorderColor(const kit::Color& c) { cellBorderColor_ = c; }
  kit::Color selectedCellBorderColor() const { return selectedCellBorderColor_; }
  void setSelectedCellBorderColor(const kit::Color& c) { selectedCellBorderColor_ = c; }

  const std::shared_ptr<kit::Label>& label() const { return label_; }
  const std::shared_ptr<kit::View>& dot() const { return dot_; }
  kit::Size size() const { return size_; }

  // The border kept for the cell and shown on its layer by showBorder.
  std::optional<kit::Color> keptBorderColor() const { return keptBorderColor_; }
  double keptBorderWidth() const { return keptBorderWidth_; }

  void prepareForReuse();
  void applyColors();
  void applyColorsForState(long state);
  void configureLabel();
  void configureDot();

  void willMoveToSuperview(kit::View* newSuperview) override;
  // A newly inserted cell is laid out again at the next layout pass, which
  // paints its dot in the dot colour.
  void didMoveToSuperview() override;
  void layoutSubviews() override;

 private:
  void showBorder();

  long state_ = KSCalendarCellStateNormal;
  std::optional<long> number_;
  bool showDot_ = false;
  unsigned long index_ = 0;
  kit::Color normalBackgroundColor_;
  kit::Color selectedBackgroundColor_;
  kit::Color inactiveSelectedBackgroundColor_;
  kit::Color todayBackgroundColor_;
  kit::Color todaySelectedBackgroundColor_;
  kit::Color todayTextColor_;
  kit::Color todayTextShadowColor_;
  kit::Color textColor_;
  kit::Color textShadowColor_;
  kit::Color textSelectedColor_;
  kit::Color textSelectedShadowColor_;
  std::optional<kit::Color> dotColor_;
  kit::Color cellBorderColor_;
  kit::Color selectedCellBorderColor_;
  std::shared_ptr<kit::Label> label_;
  std::shared_ptr<kit::View> dot_;
  kit::Size size_;
  std::optional<kit::Color> keptBorderColor_;
  double keptBorderWidth_ = 0;
};
