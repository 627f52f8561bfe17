#pragma once
// The base of the history review screens the health-history home shows one
// at a time under its type menu: a green two-page area (page one the value
// board and a round state badge, page two the record's advice as a web
// page) with its page control, the history line chart anchored to the
// bottom, and a month calendar shown as a dimmed overlay over the whole
// window, in which the member picks the date around which older records are
// loaded. The base talks to no server and knows no record type: the screens
// built on it fill the chart, the board and the advice page, and set the
// pick-date block.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/foundation/date.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "kit/views/page_control.h"
#include "kit/views/scroll_view.h"
#include "kit/web/web_view.h"
#include "ui/BrokenLineChart.h"
#include "ui/KSCalendarView.h"

class KSHealthReviewBaseViewController : public KSEdgePanAbleViewController,
                                         public kit::ScrollViewDelegate,
                                         public KSCalendarViewDelegate,
                                         public kit::WebViewDelegate {
 public:
  using DidFinishedPickDate = std::function<void(kit::Date pickedDate)>;

  static constexpr double kBoardHeight = 140;
  static constexpr double kPageControlHeight = 30;
  static constexpr double kCalendarCellSide = 40;
  static constexpr double kOverlayShowDuration = 0.15;
  static constexpr double kOverlayPickedCloseDuration = 0.2;
  static constexpr double kOverlayTapCloseDuration = 0.25;

  KSHealthReviewBaseViewController() = default;
  // The calendar overlay leaves the window with its screen.
  ~KSHealthReviewBaseViewController() override;

  // Parts, each made on first use and kept for the screen's life.
  const kit::ViewPtr& calendarDisplayView();
  // The delegate's two calls share the accessor's name.
  using KSCalendarViewDelegate::calendarView;
  const std::shared_ptr<KSCalendarView>& calendarView();
  const std::shared_ptr<kit::PageControl>& pageControl();
  const kit::ViewPtr& firstBoardView();
  const kit::ViewPtr& secondBoardView();
  const kit::ScrollViewPtr& contentScrollView();
  const std::shared_ptr<BrokenLineChart>& brokenLineChartView();
  const kit::ButtonPtr& stateButton();
  // The badge's words in the lines its width takes, evened out where the
  // last would hold one character alone ("极重度肥 / 胖").
  void setStateTitle(const std::optional<std::string>& words);
  const kit::WebViewPtr& suggestionWebView();
  const DidFinishedPickDate& didFinishedPickDate() const { return didFinishedPickDate_; }
  void setDidFinishedPickDate(DidFinishedPickDate block) { didFinishedPickDate_ = std::move(block); }

  // The chart's height on this screen: taller on the 4-inch screen.
  static double brokenLineChartHeight();
  // The screen width the layout takes.
  static double screenWidth();

  void loadView() override;
  void viewDidLoad() override;

  // Shows the HTML on the advice page, with the bundle's folder as base.
  void pasteAdviceTextOntoWebView(const std::string& html);
  // Adds a board to page one with the frame it already has.
  void addContentForFirstBoardWithView(const kit::ViewPtr& view);
  // After a chart point was tapped: the values of every line there, in line
  // order, and the point's index (0 = leftmost). Nothing in the base.
  virtual void updateHealthDataInfoLabelWithArray(const std::vector<kit::Value>& values, long index);
  // Shows the calendar overlay.
  void loadMoreHealthHistoryData();
  void addBrokenLineConstraints();
  // Fades the overlay out without a date.
  void calendarDisplayViewDidTapped();
  void pageControlDidTapped(kit::PageControl& pageControl);

  // Delegates.
  void webViewDidFinishLoad(kit::WebView& webView) override;
  void calendarView(KSCalendarView& calendarView, kit::Date didSelectDate, bool isUserTrigger) override;
  void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
  // Only touches on the dim surroundings reach the overlay's tap: none on the
  // calendar's arrows, day cells or header.
  bool gestureRecognizerShouldReceiveTouch(kit::GestureRecognizer& recognizer, const kit::Touch& touch) override;

 protected:
  // Runs `work` on a later turn of the main queue if the screen still exists.
  void dispatchToSelf(std::function<void(KSHealthReviewBaseViewController&)> work);

  // Each load of records (the first page or the records around a picked
  // date) makes the replies of earlier loads stale; its completion, when
  // current, clears `firstPageLoading_`.
  kit::Generation::Ticket startRecordsLoad(bool firstPage) {
    firstPageLoading_ = firstPage;
    recordsGeneration_.advance();
    return recordsGeneration_.ticket();
  }
  // The first page is on its way: the screen brought to the front again asks for nothing more.
  bool firstPageLoading_ = false;

 private:
  // The application's window, which the overlay covers.
  static std::shared_ptr<kit::Window> applicationWindow();
  void fadeOutCalendarDisplayView(double duration, std::optional<kit::Date> picked);

  kit::ViewPtr calendarDisplayView_;
  std::shared_ptr<KSCalendarView> calendarView_;
  std::shared_ptr<kit::PageControl> pageControl_;
  kit::ViewPtr firstBoardView_, secondBoardView_;
  kit::ScrollViewPtr contentScrollView_;
  std::shared_ptr<BrokenLineChart> brokenLineChartView_;
  kit::ButtonPtr stateButton_;
  kit::WebViewPtr suggestionWebView_;
  DidFinishedPickDate didFinishedPickDate_;
  kit::Generation recordsGeneration_;
};
