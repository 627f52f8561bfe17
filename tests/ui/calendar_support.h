#pragma once
// Shared set-up of the calendar tests: a pinned locale and time zone, a key
// window and a month calendar of 40 x 40 cells in it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/calendar.h"
#include "kit/foundation/date_formatter.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/KSCalendarView.h"

namespace kstest {

// Records what the calendar asks and tells.
struct RecordingCalendarDelegate : KSCalendarViewDelegate {
  std::vector<kit::Date> asked;
  std::vector<std::pair<kit::Date, bool>> selections;
  // Days (of month) that show a dot, in this colour.
  std::vector<int> dotDays;
  std::optional<kit::Color> dotColor = kit::Color::redColor();
  kit::Calendar calendar;

  bool calendarView(KSCalendarView&, kit::Date date, std::optional<kit::Color>& color) override {
    asked.push_back(date);
    int day = calendar.component(kit::CalendarUnit::Day, date);
    if (std::find(dotDays.begin(), dotDays.end(), day) == dotDays.end()) return false;
    color = dotColor;
    return true;
  }
  void calendarView(KSCalendarView&, kit::Date date, bool isUserTrigger) override {
    selections.emplace_back(date, isUserTrigger);
  }
};

class CalendarTestBase : public KitTest {
 protected:
  void pin(const std::string& zone, const std::string& locale = "en_US") {
    savedZone_ = kit::Calendar::systemTimeZoneIdentifier();
    savedLocale_ = kit::Calendar::systemLocaleIdentifier();
    kit::Calendar::setSystemTimeZone(zone);
    kit::Calendar::setSystemLocale(locale);
    pinned_ = true;
  }
  void TearDown() override {
    calendarView.reset();
    window.reset();
    if (pinned_) {
      kit::Calendar::setSystemTimeZone(savedZone_);
      kit::Calendar::setSystemLocale(savedLocale_);
    }
    KitTest::TearDown();
  }

  // A month calendar at (0, 100) in a key window, showing `selected`.
  void makeCalendar(std::optional<kit::Date> selected = {}, long mode = KSCalendarViewModeMonth,
                    double arrowOffset = 0) {
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
    calendarView = std::make_shared<KSCalendarView>(mode, arrowOffset);
    delegate = std::make_shared<RecordingCalendarDelegate>();
    delegate->calendar = calendarView->calendar();
    calendarView->setDelegate(delegate);
    calendarView->setCellSize({40, 40});
    if (selected) calendarView->setDate(*selected);
    calendarView->setFrame({0, 100, 0, 0});
    window->addSubview(calendarView);
    window->layoutIfNeeded();
    delegate->asked.clear();
  }

  kit::Date day(int y, int m, int d, int h = 0, int min = 0) const { return cal().date(y, m, d, h, min); }
  static bool sameColor(const kit::Color& a, const kit::Color& b) {
    return std::abs(a.red() - b.red()) < 1e-9 && std::abs(a.green() - b.green()) < 1e-9 &&
           std::abs(a.blue() - b.blue()) < 1e-9 && std::abs(a.alpha() - b.alpha()) < 1e-9;
  }
  // The view's calendar, or before there is one a calendar of the pinned settings.
  kit::Calendar cal() const { return calendarView ? calendarView->calendar() : kit::Calendar(); }

  // The cells on screen, by index.
  std::vector<std::shared_ptr<KSCalendarCell>> cells() const {
    std::vector<std::shared_ptr<KSCalendarCell>> out;
    for (auto& c : calendarView->usedCells())
      if (c->superview()) out.push_back(c);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->index() < b->index(); });
    return out;
  }
  std::shared_ptr<KSCalendarCell> cell(unsigned long index) const {
    for (auto& c : cells())
      if (c->index() == index) return c;
    return nullptr;
  }
  // The window point at the middle of a cell.
  kit::Point centreOf(unsigned long index) const {
    auto c = cell(index);
    return c->convertPointToWindow({20, 20});
  }
  std::string text(kit::Date d, const char* pattern) const {
    kit::DateFormatter f(pattern);
    f.setCalendar(cal());
    return f.stringFromDate(d);
  }

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<KSCalendarView> calendarView;
  std::shared_ptr<RecordingCalendarDelegate> delegate;

 private:
  bool pinned_ = false;
  std::string savedZone_, savedLocale_;
};

}  // namespace kstest
