#pragma once
// The month or week calendar: a header with a title, two arrows and weekday
// column titles over a grid of day cells. It keeps one selected date, lets
// the user pick a day by touch and page with the arrows, slides the grid
// when the selection moves into another month, and asks its delegate, for
// every visible day, whether a coloured dot marks it. All date arithmetic
// goes through its own calendar, so its locale and time zone apply.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/calendar.h"
#include "kit/foundation/date.h"
#include "kit/views/view.h"
#include "ui/KSCalendarCell.h"
#include "ui/KSCalendarHeaderView.h"

class KSCalendarView;

enum KSCalendarViewDisplayMode : long {
  KSCalendarViewModeMonth = 0,
  KSCalendarViewModeWeek = 1,
  KSCalendarViewModeDay = 2,
};

class KSCalendarViewDelegate {
 public:
  virtual ~KSCalendarViewDelegate() = default;
  // Whether `date`'s cell shows a dot; a colour written into `color` (nil at
  // first) becomes the dot's colour. Asked once per cell of every layout.
  virtual bool calendarView(KSCalendarView& calendarView, kit::Date shouldShowDotForDate,
                            std::optional<kit::Color>& withColor) {
    (void)calendarView, (void)shouldShowDotForDate, (void)withColor;
    return false;
  }
  // A selection through setDate(date, animated, isUserTrigger): YES when the
  // user touched a day, NO for the arrows and the host's own code.
  virtual void calendarView(KSCalendarView& calendarView, kit::Date didSelectDate, bool isUserTrigger) {
    (void)calendarView, (void)didSelectDate, (void)isUserTrigger;
  }
};

class KSCalendarView : public kit::View, public KSCalendarHeaderViewDataSource, public KSCalendarHeaderViewDelegate {
 public:
  static constexpr double kHeaderHeight = 60;
  static constexpr double kAnimationDuration = 0.4;

  KSCalendarView();
  explicit KSCalendarView(long mode);
  KSCalendarView(long mode, double switchButtonXOffset);

  // --- Display ---
  // Keeps the origin; the size is the current mode's.
  void setFrame(const kit::Rect& frame) override { setFrame(frame, false); }
  void setFrame(const kit::Rect& frame, bool animated);
  void layoutSubviews() override { layoutSubviewsAnimated(false); }
  void layoutSubviewsAnimated(bool animated);
  // Lays the grid out again, asking the delegate about every dot.
  void reload() { reloadAnimated(false); }
  void reloadAnimated(bool animated) { layoutSubviewsAnimated(animated); }
  void willMoveToSuperview(kit::View* newSuperview) override;
  // Also takes the used cells and the header off screen.
  void removeFromSuperview() override;

  // --- Settings ---
  long displayMode() const { return displayMode_; }
  void setDisplayMode(long mode) { setDisplayMode(mode, false); }
  void setDisplayMode(long mode, bool animated);
  const std::string& locale() const { return locale_; }
  // nil: the current locale.
  void setLocale(std::optional<std::string> locale) { setLocale(std::move(locale), false); }
  void setLocale(std::optional<std::string> locale, bool animated);
  const kit::Calendar& calendar() const { return calendar_; }
  // nil: the current calendar.
  void setCalendar(std::optional<kit::Calendar> calendar) { setCalendar(std::move(calendar), false); }
  void setCalendar(std::optional<kit::Calendar> calendar, bool animated);
  const std::optional<std::string>& timeZone() const { return timeZone_; }
  // nil: the system's time zone.
  void setTimeZone(std::optional<std::string> zone) { setTimeZone(std::move(zone), false); }
  void setTimeZone(std::optional<std::string> zone, bool animated);

  kit::Date date() const { return date_; }
  // Selects the date (nil: now), kept between the bounds when they are in
  // order, and lays out; the delegate is not told.
  void setDate(std::optional<kit::Date> date) { setDate(date, false); }
  void setDate(std::optional<kit::Date> date, bool animated);
  // The same, then tells the delegate the date as passed and the flag.
  void setDate(std::optional<kit::Date> date, bool animated, bool isUserTrigger);
  const std::optional<kit::Date>& minimumDate() const { return minimumDate_; }
  void setMinimumDate(std::optional<kit::Date> date) { setMinimumDate(date, false); }
  void setMinimumDate(std::optional<kit::Date> date, bool animated);
  const std::optional<kit::Date>& maximumDate() const { return maximumDate_; }
  void setMaximumDate(std::optional<kit::Date> date) { setMaximumDate(date, false); }
  void setMaximumDate(std::optional<kit::Date> date, bool animated);

  std::shared_ptr<KSCalendarViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KSCalendarViewDelegate> d) { delegate_ = std::move(d); }
  kit::Size cellSize() const { return cellSize_; }
  void setCellSize(kit::Size s) { cellSize_ = s; }
  double switchButtonXOffset() const { return switchButtonXOffset_; }
  void setSwitchButtonXOffset(double d) { switchButtonXOffset_ = d; }
  unsigned long selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(unsigned long i) { selectedIndex_ = i; }
  bool isAnimating() const { return isAnimating_; }
  void setIsAnimating(bool a) { isAnimating_ = a; }
  kit::Date previousDate() const { return previousDate_; }

  const std::shared_ptr<KSCalendarHeaderView>& headerView() const { return headerView_; }
  const std::shared_ptr<kit::View>& wrapper() const { return wrapper_; }
  const std::vector<std::shared_ptr<KSCalendarCell>>& usedCells() const { return usedCells_; }
  const std::vector<std::shared_ptr<KSCalendarCell>>& spareCells() const { return spareCells_; }

  kit::Date firstVisibleDate() const { return firstVisibleDateForDisplayMode(displayMode_); }
  kit::Date lastVisibleDate() const { return lastVisibleDateForDisplayMode(displayMode_); }

  // --- Header data source and delegate ---
  std::string titleForHeader(KSCalendarHeaderView& header) override;
  unsigned long numberOfColumnsForHeader(KSCalendarHeaderView& header) override;
  std::string header(KSCalendarHeaderView& header, long titleForColumnAtIndex) override;
  bool headerShouldHighlightTitle(KSCalendarHeaderView& header) override;
  bool headerShouldDisableForwardButton(KSCalendarHeaderView& header) override;
  bool headerShouldDisableBackwardButton(KSCalendarHeaderView& header) override;
  void forwardTapped() override;
  void backwardTapped() override;

  // --- Touches ---
  // A touch marks the day under it at once; a hit test alone (the wheel,
  // the pointer) marks nothing.
  void touchesBegan(const kit::Touches& touches) override;
  void touchesMoved(const kit::Touches& touches) override;
  void touchesEnded(const kit::Touches& touches) override;
  void touchesCancelled(const kit::Touches& touches) override;

 private:
  kit::Rect rectForDisplayMode(long mode) const;
  kit::Rect rectForCellsForDisplayMode(long mode) const;
  void layoutCellsAnimated(bool animated);
  void moveCells(const std::vector<std::shared_ptr<KSCalendarCell>>& in,
                 const std::vector<std::shared_ptr<KSCalendarCell>>& out, double offset);
  void cleanupCells(std::vector<std::shared_ptr<KSCalendarCell>>& cells);
  std::shared_ptr<KSCalendarCell> dequeueCell();
  void moveCellFromSpareToUsed(const std::shared_ptr<KSCalendarCell>& cell);
  void moveCellFromUsedToSpare(const std::shared_ptr<KSCalendarCell>& cell);
  long rowCountForDisplayMode(long mode) const;
  long columnCountForDisplayMode(long mode) const;
  kit::Date firstVisibleDateForDisplayMode(long mode) const;
  kit::Date lastVisibleDateForDisplayMode(long mode) const;
  bool minimumDateIsBeforeMaximumDate() const;
  bool dateIsBeforeMinimumDate(kit::Date d) const;
  bool dateIsAfterMaximumDate(kit::Date d) const;
  bool dateIsBetweenMinimumAndMaximumDates(kit::Date d) const;
  unsigned long indexFromDate(kit::Date d) const;
  kit::Date dateFromIndex(unsigned long index) const;
  void trackTouchAt(kit::Point p);

  long displayMode_ = KSCalendarViewModeMonth;
  std::string locale_;
  kit::Calendar calendar_;
  std::optional<std::string> timeZone_;
  kit::Date date_;
  std::optional<kit::Date> minimumDate_;
  std::optional<kit::Date> maximumDate_;
  std::weak_ptr<KSCalendarViewDelegate> delegate_;
  kit::Size cellSize_;
  double switchButtonXOffset_ = 0;
  std::vector<std::shared_ptr<KSCalendarCell>> spareCells_;
  std::vector<std::shared_ptr<KSCalendarCell>> usedCells_;
  std::shared_ptr<KSCalendarHeaderView> headerView_;
  unsigned long selectedIndex_ = 0;
  std::shared_ptr<kit::View> wrapper_;
  kit::Date previousDate_;
  bool isAnimating_ = false;
};
