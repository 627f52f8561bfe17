/*
 * Shows a month or a week of days as a grid of recycled cells, or a single day as a title alone.
 * Changes of date, limits or mode update the stored state and then lay everything out again; the
 * header asks this view for its texts and sends arrow taps back to it. The selection is an index
 * counted in days from the first visible date, so it has to be recounted whenever the date or the
 * mode changes. A touch moves only the mark, and lifting the finger commits the day through
 * setDate. A flag lets one animated layout finish before another begins.
 */
#include "ui/KSCalendarView.h"

#include <algorithm>

#include "kit/views/window.h"
#include "ui/UIView+AnimatedFrame.h"
#include "ui/base/NSCalendar+Components.h"
#include "ui/base/NSCalendar+DateComparison.h"
#include "ui/base/NSCalendar+DateManipulation.h"
#include "ui/base/NSCalendar+Juncture.h"
#include "ui/base/NSCalendar+Ranges.h"
#include "ui/base/NSDate+Description.h"

using namespace NSCalendarComponents;
using namespace NSCalendarDateComparison;
using namespace NSCalendarDateManipulation;
using namespace NSCalendarJuncture;
using namespace NSCalendarRanges;
using NSDateDescription::dayNameOnCalendar;
using NSDateDescription::monthAbbreviationAndYearOnCalendar;
using NSDateDescription::monthAndDayAndYearOnCalendar;
using NSDateDescription::monthAndYearOnCalendar;

// --- Creation ----------------------------------------------------------------

KSCalendarView::KSCalendarView()
    : locale_(kit::Calendar::systemLocaleIdentifier()),
      date_(kit::Date::now()),
      wrapper_(std::make_shared<kit::View>()),
      previousDate_(date_) {
  calendar_.setLocale(locale_);
  // The index is the distance in days from the first cell of the month grid: for 10 May 2024 the
  // grid starts on Sunday 28 April, which gives 12. A negative distance is raised to 0, as it
  // would wrap to a huge unsigned number.
  selectedIndex_ = static_cast<unsigned long>(
      std::max(0L, daysFromDate(calendar_, firstVisibleDateForDisplayMode(KSCalendarViewModeMonth), date_)));
  headerView_ = KSCalendarHeaderView::initWithSwitchButtonXOffset(switchButtonXOffset_);
}

KSCalendarView::KSCalendarView(long mode) : KSCalendarView() { displayMode_ = mode; }

KSCalendarView::KSCalendarView(long mode, double switchButtonXOffset) : KSCalendarView() {
  // The header is made with the offset it is given.
  switchButtonXOffset_ = switchButtonXOffset;
  headerView_->setSwitchButtonXoffset(switchButtonXOffset);
  displayMode_ = mode;
}

// --- Display -----------------------------------------------------------------

void KSCalendarView::setFrame(const kit::Rect& frame, bool animated) {
  // Only the origin of the given frame counts; the size follows from the display mode.
  kit::Rect f(frame.origin, rectForDisplayMode(displayMode_).size);
  if (!animated) return kit::View::setFrame(f);
  kit::View::animateWithDuration(kAnimationDuration, [&] { kit::View::setFrame(f); });
}

void KSCalendarView::layoutSubviewsAnimated(bool animated) {
  // The frame comes first because the wrapper is then fitted to the bounds it produces.
  setFrame(frame(), animated);

  addSubview(wrapper_);
  UIViewAnimatedFrame::setFrame(*wrapper_, bounds(), animated);
  // During a change of month, cells start or end outside the grid; clipping hides them there.
  wrapper_->setClipsToBounds(true);

  headerView_->setFrame({0, 0, cellSize_.width * daysPerWeekUsingReferenceDate(calendar_, date_), kHeaderHeight});
  // Both must be set before the header's layout below, which asks the data source for the title
  // and the columns. The header holds them weakly, so the two views don't keep each other alive.
  headerView_->setDelegate(sharedAs<KSCalendarHeaderViewDelegate>());
  headerView_->setDataSource(sharedAs<KSCalendarHeaderViewDataSource>());
  headerView_->layoutSubviews();
  wrapper_->addSubview(headerView_);

  layoutCellsAnimated(animated);
}

void KSCalendarView::willMoveToSuperview(kit::View* newSuperview) {
  reloadAnimated(false);
  kit::View::willMoveToSuperview(newSuperview);
}

void KSCalendarView::removeFromSuperview() {
  if (superview()) {
    // The cells leave their parent but stay in usedCells_, so the next layout treats them as
    // outgoing and returns them to the spare list.
    for (auto& cell : std::vector(usedCells_)) cell->removeFromSuperview();
    headerView_->removeFromSuperview();
  }
  kit::View::removeFromSuperview();
}

kit::Rect KSCalendarView::rectForCellsForDisplayMode(long mode) const {
  kit::Size cell = cellSize_;
  switch (mode) {
    case KSCalendarViewModeMonth:
      return {0, kHeaderHeight, cell.width * static_cast<double>(columnCountForDisplayMode(mode)),
              cell.height * static_cast<double>(rowCountForDisplayMode(mode))};
    case KSCalendarViewModeWeek:
      return {0, kHeaderHeight, cell.width * daysPerWeekUsingReferenceDate(calendar_, date_), cell.height};
    // Day mode has no cells, hence the empty rectangle.
    default: return {};
  }
}

kit::Rect KSCalendarView::rectForDisplayMode(long mode) const {
  if (mode == KSCalendarViewModeMonth || mode == KSCalendarViewModeWeek) {
    kit::Rect cells = rectForCellsForDisplayMode(mode);
    return {0, 0, cells.width(), cells.height() + kHeaderHeight};
  }
  // Day mode has no columns to give a width, so it spans the key window, or has no width when
  // there is none.
  auto window = kit::Window::keyWindow();
  return {0, 0, window ? window->bounds().width() : 0, cellSize_.height};
}

long KSCalendarView::rowCountForDisplayMode(long mode) const {
  switch (mode) {
    case KSCalendarViewModeMonth:
      // The rows the Sunday-first grid needs; with a calendar whose weeks
      // start on Sunday this is its own count of weeks in the month.
      return (daysFromDate(calendar_, firstVisibleDateForDisplayMode(mode), lastVisibleDateForDisplayMode(mode)) + 1) /
             daysPerWeekUsingReferenceDate(calendar_, date_);
    case KSCalendarViewModeWeek: return 1;
    default: return 0;
  }
}

long KSCalendarView::columnCountForDisplayMode(long mode) const {
  if (mode == KSCalendarViewModeMonth || mode == KSCalendarViewModeWeek)
    return daysPerWeekUsingReferenceDate(calendar_, date_);
  return 0;
}

kit::Date KSCalendarView::firstVisibleDateForDisplayMode(long mode) const {
  switch (mode) {
    case KSCalendarViewModeMonth:
      // Goes to the first of the month and then back to the start of that week, so the grid may
      // open with days of the previous month.
      return firstDayOfTheWeekUsingReferenceDate(calendar_, firstDayOfTheMonthUsingReferenceDate(calendar_, date_));
    case KSCalendarViewModeWeek: return firstDayOfTheWeekUsingReferenceDate(calendar_, date_);
    default: return date_;
  }
}

kit::Date KSCalendarView::lastVisibleDateForDisplayMode(long mode) const {
  switch (mode) {
    case KSCalendarViewModeMonth:
      return lastDayOfTheWeekUsingReferenceDate(calendar_, lastDayOfTheMonthUsingReferenceDate(calendar_, date_));
    case KSCalendarViewModeWeek: return lastDayOfTheWeekUsingReferenceDate(calendar_, date_);
    default: return date_;
  }
}

// --- Cells -------------------------------------------------------------------

void KSCalendarView::layoutCellsAnimated(bool animated) {
  // While an animation runs, its outgoing cells are still in usedCells_; a second layout would
  // pick them up again along with the incoming ones.
  if (isAnimating_) return;
  isAnimating_ = true;

  // Copied before the loop, since dequeueCell adds the new cells to usedCells_. Cells are reused
  // only from the spare list, so none of the outgoing ones is taken while it is still on screen.
  std::vector<std::shared_ptr<KSCalendarCell>> outgoing = usedCells_, incoming;

  double offset = 0;
  if (!dateIsSameMonthAs(calendar_, date_, previousDate_)) {
    // A new month starts one grid height less one row away, and moveCells then shifts old and new
    // cells together by the opposite amount. With 5 rows of 44, H is 220 and the offset 176 for a
    // later date, -176 for an earlier one. The one row of overlap lets the week that two
    // neighbouring months can share fall on itself. A week is one row high, so its offset is 0, as
    // it is within the same month.
    double H = rectForCellsForDisplayMode(displayMode_).height(), h = cellSize_.height;
    offset = date_.timeIntervalSince(previousDate_) > 0 ? H - h : h - H;
  }

  long rows = rowCountForDisplayMode(displayMode_), columns = columnCountForDisplayMode(displayMode_);
  kit::Date d = firstVisibleDateForDisplayMode(displayMode_);
  kit::Date now = kit::Date::now();
  auto delegate = delegate_.lock();
  for (long r = 0; r < rows; ++r) {
    for (long c = 0; c < columns; ++c) {
      unsigned long i = static_cast<unsigned long>(r * columns + c);
      auto cell = dequeueCell();
      cell->setFrame({static_cast<double>(c) * cellSize_.width,
                      kHeaderHeight + offset + static_cast<double>(r) * cellSize_.height, cellSize_.width,
                      cellSize_.height});

      // The same-day tests admit the days of the limits themselves, whatever the time of day of
      // the dates compared.
      bool inRange = dateIsBetweenMinimumAndMaximumDates(d) || dateIsSameDayAs(calendar_, d, minimumDate_) ||
                     dateIsSameDayAs(calendar_, d, maximumDate_);
      bool inMonth = dateIsSameMonthAs(calendar_, d, date_);
      // The order matters: being out of range outranks being today, and today is marked only
      // within the month of the chosen date. In the week of 28 April 2024 with 2 May chosen, the
      // three April days come out inactive.
      if (!inRange) cell->setOutOfRange();
      else if (dateIsSameDayAs(calendar_, d, now) && inMonth) cell->setState(KSCalendarCellStateToday);
      else cell->setState(inMonth ? KSCalendarCellStateNormal : KSCalendarCellStateInactive);

      cell->setNumber(daysInDate(calendar_, d));
      if (delegate) {
        std::optional<kit::Color> color;
        bool show = delegate->calendarView(*this, d, color);
        // Set before the cell joins the wrapper, because the layouts that follow from joining
        // paint the dot.
        cell->setShowDot(show, color);
      } else {
        // A recycled cell keeps its old dot setting, as prepareForReuse doesn't clear it.
        cell->setShowDot(false);
      }
      cell->setIndex(i);
      // Must follow setState, since setSelected picks the partner of the current state. An
      // out-of-range cell is left unmarked.
      if (i == selectedIndex_) cell->setSelected();

      incoming.push_back(cell);
      // Below the header, so that cells sliding up or down pass behind it.
      wrapper_->insertSubviewBelow(cell, headerView_);
      d = dateByAddingDays(calendar_, 1, d);
    }
  }

  if (!animated) {
    // The same steps as in the animated case, done at once: the cells go to their final places
    // before the old ones are recycled.
    moveCells(incoming, outgoing, offset);
    cleanupCells(outgoing);
    isAnimating_ = false;
    return;
  }
  // The calendar may be gone before the animation ends, so the completion holds it weakly. It has
  // its own copy of the outgoing list and is mutable because cleanupCells empties that list.
  std::weak_ptr<KSCalendarView> weak = sharedAs<KSCalendarView>();
  kit::View::animateWithDuration(
      kAnimationDuration, [&] { moveCells(incoming, outgoing, offset); },
      [weak, outgoing](bool) mutable {
        auto self = weak.lock();
        if (!self) return;
        self->cleanupCells(outgoing);
        self->isAnimating_ = false;
      });
}

void KSCalendarView::moveCells(const std::vector<std::shared_ptr<KSCalendarCell>>& in,
                               const std::vector<std::shared_ptr<KSCalendarCell>>& out, double offset) {
  for (const auto* cells : {&in, &out}) {
    for (auto& cell : *cells) {
      kit::Rect f = cell->frame();
      // Subtracting the offset brings incoming cells, placed too low or too high by that much, to
      // their rows; outgoing cells travel the same distance away.
      cell->setFrame(f.offsetBy(0, -offset));
    }
  }
}

void KSCalendarView::cleanupCells(std::vector<std::shared_ptr<KSCalendarCell>>& cells) {
  for (auto& cell : cells) {
    moveCellFromUsedToSpare(cell);
    cell->removeFromSuperview();
  }
  cells.clear();
}

std::shared_ptr<KSCalendarCell> KSCalendarView::dequeueCell() {
  std::shared_ptr<KSCalendarCell> cell;
  // The spare cell is only looked at here; the move below takes it off the spare list. A newly
  // made cell goes through the same move, where the erase finds nothing.
  if (!spareCells_.empty()) cell = spareCells_.back();
  else cell = std::make_shared<KSCalendarCell>(cellSize_);
  moveCellFromSpareToUsed(cell);
  // Resets the look only; the frame, number, dot and index are for the caller to set.
  cell->prepareForReuse();
  return cell;
}

void KSCalendarView::moveCellFromSpareToUsed(const std::shared_ptr<KSCalendarCell>& cell) {
  std::erase(spareCells_, cell);
  // The search keeps a cell from being listed twice, so a later erase and clean-up meet it once.
  if (std::find(usedCells_.begin(), usedCells_.end(), cell) == usedCells_.end()) usedCells_.push_back(cell);
}

void KSCalendarView::moveCellFromUsedToSpare(const std::shared_ptr<KSCalendarCell>& cell) {
  std::erase(usedCells_, cell);
  if (std::find(spareCells_.begin(), spareCells_.end(), cell) == spareCells_.end()) spareCells_.push_back(cell);
}

// --- Settings ----------------------------------------------------------------

void KSCalendarView::setCalendar(std::optional<kit::Calendar> calendar, bool) {
  calendar_ = calendar ? std::move(*calendar) : kit::Calendar();
  // The view's own locale is put on each new calendar, replacing the one it came with.
  calendar_.setLocale(locale_);
  layoutSubviews();
}

void KSCalendarView::setLocale(std::optional<std::string> locale, bool) {
  locale_ = locale ? std::move(*locale) : kit::Calendar::systemLocaleIdentifier();
  calendar_.setLocale(locale_);
  layoutSubviews();
}

void KSCalendarView::setTimeZone(std::optional<std::string> zone, bool animated) {
  timeZone_ = std::move(zone);
  calendar_.setTimeZone(timeZone_ ? *timeZone_ : kit::Calendar::systemTimeZoneIdentifier());
  layoutSubviewsAnimated(animated);
}

void KSCalendarView::setDisplayMode(long mode, bool animated) {
  displayMode_ = mode;
  // Equal dates make the layout's offset 0, so a change of mode doesn't slide the cells.
  previousDate_ = date_;
  // The first visible date differs between modes: 10 May 2024 has index 12 in the month grid but 5
  // in its week, which starts on 5 May.
  selectedIndex_ = indexFromDate(date_);
  layoutSubviewsAnimated(animated);
}

void KSCalendarView::setDate(std::optional<kit::Date> date, bool animated) {
  kit::Date d = date.value_or(kit::Date::now());
  // With the limits in the wrong order no date could satisfy both, so none is applied. The
  // dereferences rely on the comparisons being false for a limit that isn't set.
  if (minimumDateIsBeforeMaximumDate()) {
    if (dateIsBeforeMinimumDate(d)) d = *minimumDate_;
    else if (dateIsAfterMaximumDate(d)) d = *maximumDate_;
  }
  // Saved before date_ changes: the layout compares the two to decide whether to slide and in
  // which direction.
  previousDate_ = date_;
  date_ = d;
  selectedIndex_ = indexFromDate(date_);
  layoutSubviewsAnimated(animated);
}

void KSCalendarView::setDate(std::optional<kit::Date> date, bool animated, bool isUserTrigger) {
  setDate(date, animated);
  // Told after the layout. The flag is true when a finger is lifted on a day, and false for the
  // arrows and for a cancelled touch.
  if (auto d = delegate_.lock()) d->calendarView(*this, date.value_or(kit::Date::now()), isUserTrigger);
}

void KSCalendarView::setMinimumDate(std::optional<kit::Date> date, bool animated) {
  minimumDate_ = date;
  // Setting the current date again moves it inside the new limit and redraws the cells with their
  // new range.
  setDate(date_, animated);
}

void KSCalendarView::setMaximumDate(std::optional<kit::Date> date, bool animated) {
  maximumDate_ = date;
  setDate(date_, animated);
}

bool KSCalendarView::minimumDateIsBeforeMaximumDate() const {
  // One open end can't conflict with the other, so it counts as being in order.
  if (!minimumDate_ || !maximumDate_) return true;
  return dateIsBeforeDate(calendar_, minimumDate_, maximumDate_);
}

bool KSCalendarView::dateIsBeforeMinimumDate(kit::Date d) const { return dateIsBeforeDate(calendar_, d, minimumDate_); }

bool KSCalendarView::dateIsAfterMaximumDate(kit::Date d) const { return dateIsAfterDate(calendar_, d, maximumDate_); }

bool KSCalendarView::dateIsBetweenMinimumAndMaximumDates(kit::Date d) const {
  return !dateIsBeforeMinimumDate(d) && !dateIsAfterMaximumDate(d);
}

unsigned long KSCalendarView::indexFromDate(kit::Date d) const {
  // A day before the first visible one gets index 0 instead of wrapping round; dateFromIndex goes
  // the other way.
  return static_cast<unsigned long>(std::max(0L, daysFromDate(calendar_, firstVisibleDate(), d)));
}

kit::Date KSCalendarView::dateFromIndex(unsigned long index) const {
  return dateByAddingDays(calendar_, static_cast<int>(index), firstVisibleDate());
}

// --- Header ------------------------------------------------------------------

std::string KSCalendarView::titleForHeader(KSCalendarHeaderView&) {
  switch (displayMode_) {
    case KSCalendarViewModeMonth: return monthAndYearOnCalendar(date_, calendar_);
    case KSCalendarViewModeWeek: {
      kit::Date first = firstVisibleDate(), last = lastVisibleDate();
      // A week across two months, such as 28 April to 4 May, names both of them in short form.
      if (dateIsSameMonthAs(calendar_, first, last)) return monthAndYearOnCalendar(first, calendar_);
      return monthAbbreviationAndYearOnCalendar(first, calendar_) + " - " +
             monthAbbreviationAndYearOnCalendar(last, calendar_);
    }
    default: return monthAndDayAndYearOnCalendar(date_, calendar_);
  }
}

unsigned long KSCalendarView::numberOfColumnsForHeader(KSCalendarHeaderView&) {
  // Day mode gives 0, on which the header drops its column titles and uses its full height for the
  // title and arrows.
  return static_cast<unsigned long>(columnCountForDisplayMode(displayMode_));
}

std::string KSCalendarView::header(KSCalendarHeaderView&, long index) {
  // Named after the dates of the first row, so the titles match whatever day the grid starts on.
  return dayNameOnCalendar(dateByAddingDays(calendar_, static_cast<int>(index), firstVisibleDate()), calendar_);
}

bool KSCalendarView::headerShouldHighlightTitle(KSCalendarHeaderView&) {
  return displayMode_ == KSCalendarViewModeDay && dateIsSameDayAs(calendar_, date_, kit::Date::now());
}

namespace {
bool samePeriod(const kit::Calendar& cal, long mode, kit::Date a, std::optional<kit::Date> b) {
  // Without a limit the arrow stays enabled. Otherwise it is disabled once the shown period
  // contains the limit, as the next page would lie wholly beyond it.
  if (!b) return false;
  switch (mode) {
    case KSCalendarViewModeMonth: return dateIsSameMonthAs(cal, a, b);
    case KSCalendarViewModeWeek: return dateIsSameWeekAs(cal, a, b);
    default: return dateIsSameDayAs(cal, a, b);
  }
}
}  // namespace

bool KSCalendarView::headerShouldDisableForwardButton(KSCalendarHeaderView&) {
  return samePeriod(calendar_, displayMode_, date_, maximumDate_);
}

bool KSCalendarView::headerShouldDisableBackwardButton(KSCalendarHeaderView&) {
  return samePeriod(calendar_, displayMode_, date_, minimumDate_);
}

namespace {
// Moves a day into the current period on to today, at the same distance in
// whole days (today itself when its time of day is not later than now's).
kit::Date towardsToday(const kit::Calendar& cal, kit::Date d) {
  return dateByAddingDays(cal, static_cast<int>(daysFromDate(cal, d, kit::Date::now())), d);
}

kit::Date pageFrom(const kit::Calendar& cal, long mode, kit::Date d, int step) {
  kit::Date now = kit::Date::now();
  switch (mode) {
    case KSCalendarViewModeMonth: {
      // Goes to the first of the month before adding months, so the length of the target month
      // can't matter: from 31 January a step forward goes by 1 January to 1 February.
      kit::Date first = dateBySubtractingDays(cal, daysInDate(cal, d) - 1, d);
      kit::Date next = dateByAddingMonths(cal, step, first);
      return dateIsSameMonthAs(cal, next, now) ? towardsToday(cal, next) : next;
    }
    case KSCalendarViewModeWeek: {
      kit::Date moved = step > 0 ? dateByAddingWeeks(cal, 1, d) : dateBySubtractingWeeks(cal, 1, d);
      // Weekdays count from 1 for Sunday: one week after Wednesday 15 May 2024 is the 22nd,
      // weekday 4, and 3 days back is Sunday the 19th.
      kit::Date sunday = dateBySubtractingDays(cal, weekdayInDate(cal, moved) - 1, moved);
      return dateIsSameWeekAs(cal, sunday, now) ? towardsToday(cal, sunday) : sunday;
    }
    default: return dateByAddingDays(cal, step, d);
  }
}
}  // namespace

void KSCalendarView::forwardTapped() {
  // The layout would be skipped during an animation, leaving the cells on one month while the date
  // had moved to another.
  if (isAnimating_) return;
  setDate(pageFrom(calendar_, displayMode_, date_, 1), true, false);
}

void KSCalendarView::backwardTapped() {
  if (isAnimating_) return;
  // A page may begin before the minimum date; setDate then brings it back: with a minimum of 10
  // April, going back from May aims at 1 April and lands on the 10th.
  setDate(pageFrom(calendar_, displayMode_, date_, -1), true, false);
}

// --- Touches -----------------------------------------------------------------

void KSCalendarView::trackTouchAt(kit::Point p) {
  // Touches on the header are left to its own tap recogniser.
  if (!rectForCellsForDisplayMode(displayMode_).contains(p)) return;
  // A point that hits no cell keeps the present selection.
  unsigned long index = selectedIndex_;
  for (auto& cell : usedCells_) {
    // Cells lie in the wrapper, so their bounds are converted to this view's coordinates, in which
    // the point is given.
    if (cell->convertRectToView(cell->bounds(), this).contains(p)) {
      index = cell->index();
      break;
    }
  }
  kit::Date d = dateFromIndex(index);
  // A drag past a limit stops at it: with a maximum of 20 May 2024 the index stays at 22 even with
  // the finger on the 25th.
  if (dateIsAfterMaximumDate(d)) index = indexFromDate(*maximumDate_);
  else if (dateIsBeforeMinimumDate(d)) index = indexFromDate(*minimumDate_);
  selectedIndex_ = index;
  for (auto& cell : std::vector(usedCells_)) {
    // Only the marks change here; date_ waits for the finger to lift, so a cancelled touch can
    // still go back to it.
    if (cell->index() == selectedIndex_) cell->setSelected();
    else cell->setDeselected();
  }
}

// The mark goes down with the finger: the wheel and the pointer hit-test
// the calendar too, and must not move it.
void KSCalendarView::touchesBegan(const kit::Touches& touches) {
  for (auto& touch : touches) trackTouchAt(touch->locationInView(this));
}

void KSCalendarView::touchesMoved(const kit::Touches& touches) {
  for (auto& touch : touches) trackTouchAt(touch->locationInView(this));
}

void KSCalendarView::touchesEnded(const kit::Touches&) {
  kit::Date d = dateFromIndex(selectedIndex_);
  // Slides only when the day belongs to another month; within the month the cells are simply
  // replaced in place.
  setDate(d, !dateIsSameMonthAs(calendar_, d, date_), true);
}

void KSCalendarView::touchesCancelled(const kit::Touches&) {
  // date_ hasn't changed during the touch, so recounting from it drops the mark the finger left.
  selectedIndex_ = indexFromDate(date_);
  setDate(dateFromIndex(selectedIndex_), false, false);
}
