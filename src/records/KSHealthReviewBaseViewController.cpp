/*
 * Builds a review screen of two swipeable boards above a line chart, with a calendar laid over the
 * window for picking a date. The parts are made on first use by their accessors, and loadView puts
 * them together. The scroll view and the page control report to this controller, which keeps them
 * on the same page. The chart's load-more callback opens the calendar; a user's pick or a tap
 * beside the month fades it out, and a pick is then handed to didFinishedPickDate_. Callbacks hold
 * the controller weakly, so none of them keeps it alive.
 */
#include "records/KSHealthReviewBaseViewController.h"

#include <cfloat>
#include <cmath>

#include "core/KSAppDelegateInterface.h"
#include "kit/foundation/bundle.h"
#include "kit/graphics/text.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/gesture.h"
#include "kit/views/layout_constraint.h"
#include "kit/views/overlay.h"
#include "kit/views/window.h"
#include "records/KSReviewColors.h"

namespace {

// The calendar's own parts: touches on them belong to the calendar.
bool isCalendarPart(const std::string& className) {
  // The names are compared exactly, so a renamed or added calendar part must be listed here too,
  // or a tap on it closes the overlay.
  return className == "KSPolygonView" || className == "KSCalendarCell" || className == "KSCalendarHeaderView";
}

}  // namespace

KSHealthReviewBaseViewController::~KSHealthReviewBaseViewController() {
  // The overlay is shown over the window, not inside this controller's view, so it has to be taken
  // down separately. Reading the field avoids making an overlay through the accessor just to
  // remove it.
  if (calendarDisplayView_) calendarDisplayView_->removeFromSuperview();
}

double KSHealthReviewBaseViewController::screenWidth() { return kit::Screen::mainScreen()->bounds().width(); }

double KSHealthReviewBaseViewController::brokenLineChartHeight() {
  double height = kit::Screen::mainScreen()->bounds().height();
  // Only a screen 568 high gets 280; one of 667, for example, gets 192. At this size the tolerance
  // amounts to exact equality.
  return std::fabs(height - 568) < DBL_EPSILON ? 280 : 192;
}

std::shared_ptr<kit::Window> KSHealthReviewBaseViewController::applicationWindow() {
  std::shared_ptr<kit::Window> window;
  // Falls back to the key window when there is no delegate or it has no window. The result can
  // still be null, so callers check it.
  if (auto delegate = KSAppDelegateInterface::sharedDelegate()) window = delegate->window();
  return window ? window : kit::Window::keyWindow();
}

// --- Parts ---

const kit::ViewPtr& KSHealthReviewBaseViewController::calendarDisplayView() {
  if (calendarDisplayView_) return calendarDisplayView_;
  auto window = applicationWindow();
  kit::Rect bounds = window ? window->bounds() : kit::Screen::mainScreen()->bounds();
  calendarDisplayView_ = std::make_shared<kit::View>(bounds);
  calendarDisplayView_->setBackgroundColor(kit::Color::white(0, 0.5));
  calendarDisplayView_->setUserInteractionEnabled(true);
  const auto& calendar = calendarView();
  calendarDisplayView_->addSubview(calendar);
  calendar->setCenter(bounds.center());
  std::weak_ptr<KSHealthReviewBaseViewController> weak = weakAs<KSHealthReviewBaseViewController>();
  auto tap = std::make_shared<kit::TapGestureRecognizer>();
  // The controller owns the overlay and the overlay its recognizer, so a strong capture here would
  // close a cycle and neither would be freed.
  tap->addTarget(weak, [weak](kit::GestureRecognizer& recognizer) {
    if (recognizer.state() != kit::GestureStateRecognized) return;
    if (auto self = weak.lock()) self->calendarDisplayViewDidTapped();
  });
  // As delegate, the controller refuses touches on the calendar's parts, so that picking a day
  // does not also count as a tap on the backdrop.
  tap->setDelegate(weakAs<kit::GestureRecognizerDelegate>());
  calendarDisplayView_->addGestureRecognizer(tap);
  return calendarDisplayView_;
}

const std::shared_ptr<KSCalendarView>& KSHealthReviewBaseViewController::calendarView() {
  if (calendarView_) return calendarView_;
  calendarView_ = std::make_shared<KSCalendarView>(KSCalendarViewModeMonth);
  calendarView_->setDelegate(weakAs<KSCalendarViewDelegate>());
  return calendarView_;
}

const std::shared_ptr<kit::PageControl>& KSHealthReviewBaseViewController::pageControl() {
  if (pageControl_) return pageControl_;
  pageControl_ = std::make_shared<kit::PageControl>(kit::Rect{0, 0, screenWidth(), kPageControlHeight});
  // Must agree with the two board widths that contentScrollView sets as its content size.
  pageControl_->setNumberOfPages(2);
  pageControl_->setCurrentPage(0);
  std::weak_ptr<KSHealthReviewBaseViewController> weak = weakAs<KSHealthReviewBaseViewController>();
  pageControl_->addTarget(
      weak,
      [weak](kit::Control& sender) {
        if (auto self = weak.lock()) self->pageControlDidTapped(static_cast<kit::PageControl&>(sender));
      },
      kit::ControlEventValueChanged);
  return pageControl_;
}

const kit::ViewPtr& KSHealthReviewBaseViewController::firstBoardView() {
  if (firstBoardView_) return firstBoardView_;
  firstBoardView_ = std::make_shared<kit::View>(kit::Rect{0, 0, screenWidth(), kBoardHeight});
  firstBoardView_->setBackgroundColor(kit::Color::clearColor());
  firstBoardView_->addSubview(stateButton());
  return firstBoardView_;
}

const kit::ViewPtr& KSHealthReviewBaseViewController::secondBoardView() {
  if (secondBoardView_) return secondBoardView_;
  // Beside page one: at the green area's width (the screen's, which the area
  // takes; asking the area here would make it while it is being made).
  secondBoardView_ = std::make_shared<kit::View>(kit::Rect{screenWidth(), 0, screenWidth(), kBoardHeight});
  secondBoardView_->setBackgroundColor(kit::Color::clearColor());
  secondBoardView_->addSubview(suggestionWebView());
  return secondBoardView_;
}

const kit::ScrollViewPtr& KSHealthReviewBaseViewController::contentScrollView() {
  if (contentScrollView_) return contentScrollView_;
  double W = screenWidth();
  contentScrollView_ = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, W, kBoardHeight});
  contentScrollView_->setBackgroundColor(KSReviewColors::boardGreen());
  // Two screen widths, so paging stops at offset 0 for the first board and at W for the second.
  contentScrollView_->setContentSize({2 * W, kBoardHeight});
  contentScrollView_->setBounces(false);
  contentScrollView_->setShowsHorizontalScrollIndicator(false);
  contentScrollView_->setPagingEnabled(true);
  contentScrollView_->setDelegate(weakAs<kit::ScrollViewDelegate>());
  contentScrollView_->addSubview(firstBoardView());
  contentScrollView_->addSubview(secondBoardView());
  return contentScrollView_;
}

const std::shared_ptr<BrokenLineChart>& KSHealthReviewBaseViewController::brokenLineChartView() {
  if (brokenLineChartView_) return brokenLineChartView_;
  // The width of 320 is only a starting value; addBrokenLineConstraints ties the chart to the
  // width of the view.
  brokenLineChartView_ = BrokenLineChart::initWithFrame({0, 0, 320, brokenLineChartHeight()});
  std::weak_ptr<KSHealthReviewBaseViewController> weak = weakAs<KSHealthReviewBaseViewController>();
  brokenLineChartView_->setDidTappedOnPoint([weak](const std::vector<kit::Value>& values, long index) {
    // The label update runs on a later turn of the main queue, so values and index are captured by
    // copy and do not depend on the chart's own data by then.
    kit::dispatchMain([weak, values, index] {
      if (auto self = weak.lock()) self->updateHealthDataInfoLabelWithArray(values, index);
    });
  });
  brokenLineChartView_->setLoadMoreBlock([weak] {
    if (auto self = weak.lock()) self->loadMoreHealthHistoryData();
  });
  return brokenLineChartView_;
}

const kit::ButtonPtr& KSHealthReviewBaseViewController::stateButton() {
  if (stateButton_) return stateButton_;
  stateButton_ = kit::Button::buttonWithType(kit::ButtonType::Custom);
  stateButton_->setFrame({0, 0, 100, 100});
  // The page's centre, raised by 10.
  stateButton_->setCenter({235, kBoardHeight / 2 - 10});
  // Leaves 80 of the 100 points for the title, the width setStateTitle wraps to.
  stateButton_->setContentEdgeInsets({0, 10, 0, 10});
  const auto& title = stateButton_->titleLabel();
  title->setNumberOfLines(0);
  title->setAdjustsFontSizeToFitWidth(true);
  // The 17 point font may shrink to 6.8 points before the text is cut.
  title->setMinimumScaleFactor(0.4);
  title->setTextAlignment(kit::TextAlignment::Center);
  title->setFont(kit::Font::boldSystemFontOfSize(17));
  stateButton_->setTitleColor(kit::Color::whiteColor());
  stateButton_->setBackgroundColor(kit::Color::clearColor());
  stateButton_->layer()->setBorderWidth(5);
  // Half the side of 100, which makes the button a circle; a change of size must change this as
  // well.
  stateButton_->layer()->setCornerRadius(50);
  stateButton_->layer()->setMasksToBounds(true);
  stateButton_->layer()->setBorderColor(KSReviewColors::rgb(110, 217, 81));
  // setStateTitle does not unhide the button, so showing it is a separate step.
  stateButton_->setHidden(true);
  return stateButton_;
}

// Breaks the words into lines itself instead of leaving it to the label, so that the last line is
// not left with a lone short piece. It first fills lines greedily, then moves pieces down to the
// last line, and finally sets the text with explicit line breaks.
void KSHealthReviewBaseViewController::setStateTitle(const std::optional<std::string>& words) {
  const auto& button = stateButton();
  // Missing or empty words, and words that already carry line breaks, are set unchanged.
  if (!words || words->empty() || words->find('\n') != std::string::npos) {
    button->setTitle(words);
    return;
  }
  const kit::EdgeInsets insets = button->contentEdgeInsets();
  const double width = button->bounds().width() - insets.left - insets.right;
  const kit::Font font = button->titleLabel()->font();
  // Measures at the full font size, without the shrinking the label may apply later.
  auto fits = [&](size_t from, size_t to) {
    return kit::sizeWithFont(words->substr(from, to - from), font).width <= width;
  };
  // The pieces a line may end after, as the label wraps, and the first
  // piece of each line wrapped as the label would.
  std::vector<size_t> ends = kit::lineBreakOffsets(*words);
  // Closes the last piece. Piece k runs from ends[k - 1] to ends[k], so with ends 4, 9 and 12
  // piece 1 covers offsets 4 to 9.
  ends.push_back(words->size());
  auto startOf = [&](size_t piece) { return piece ? ends[piece - 1] : 0; };
  std::vector<size_t> lines;
  for (size_t piece = 0; piece < ends.size();) {
    lines.push_back(piece);
    // A line takes at least one piece even when that piece is too wide, otherwise the loop would
    // never advance.
    size_t next = piece + 1;
    while (next < ends.size() && fits(startOf(piece), ends[next])) ++next;
    piece = next;
  }
  // A last line of one piece takes pieces from the line before, towards
  // even lines, while it still fits.
  if (lines.size() >= 2 && lines.back() + 1 == ends.size()) {
    // A reference, so lowering it moves the line's start within lines. With six pieces split 5 and
    // 1, the loop goes to 4 and 2, then 3 and 3, and stops; a split of 2 and 1 stays. It also
    // stops as soon as the longer last line would no longer fit.
    size_t& last = lines.back();
    const size_t before = lines[lines.size() - 2];
    while (last - before > ends.size() - last + 1 && fits(startOf(last - 1), words->size())) --last;
  }
  std::string title;
  for (size_t line = 0; line < lines.size(); ++line) {
    const size_t from = startOf(lines[line]);
    const size_t to = line + 1 < lines.size() ? startOf(lines[line + 1]) : words->size();
    // Each line starts where the one before ended, so no character of the words is lost and only
    // line breaks are added.
    title += (line ? "\n" : "") + words->substr(from, to - from);
  }
  button->setTitle(title);
}

const kit::WebViewPtr& KSHealthReviewBaseViewController::suggestionWebView() {
  if (suggestionWebView_) return suggestionWebView_;
  suggestionWebView_ = std::make_shared<kit::WebView>(kit::Rect{0, 0, screenWidth(), kBoardHeight});
  // Lets the green of the scroll view show through.
  suggestionWebView_->setBackgroundColor(kit::Color::clearColor());
  suggestionWebView_->setDelegate(weakAs<kit::WebViewDelegate>());
  suggestionWebView_->scrollView()->setPagingEnabled(true);
  return suggestionWebView_;
}

// --- Life cycle ---

void KSHealthReviewBaseViewController::loadView() {
  // Has to come first, because the lines below add their parts to the view it sets up.
  KSEdgePanAbleViewController::loadView();
  // The platform's plain view follows its holder's size.
  view()->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth | kit::ViewAutoresizingFlexibleHeight);
  view()->addSubview(contentScrollView());
  view()->addSubview(brokenLineChartView());
  // Added after the scroll view so that the dots are drawn on top of the board.
  view()->addSubview(pageControl());
  const auto& dots = pageControl();
  // The accessor places the dots at the top; this moves them so that their lower edge meets the
  // board's. A board ending at 200 and dots 20 high would give y = 180.
  dots->setFrame(
      {{dots->frame().x(), contentScrollView()->frame().maxY() - dots->frame().height()}, dots->frame().size});
  // The constraints tie the chart to the view, so the chart must already be its subview.
  addBrokenLineConstraints();
}

void KSHealthReviewBaseViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
}

void KSHealthReviewBaseViewController::addBrokenLineConstraints() {
  using kit::LayoutAttribute;
  using kit::LayoutConstraint;
  using kit::LayoutRelation;
  const auto& chart = brokenLineChartView();
  const auto& holder = view();
  // Otherwise the chart's initial frame would be turned into constraints that conflict with the
  // ones below.
  chart->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto equal = [&](LayoutAttribute attribute) {
    return LayoutConstraint::constraintWithItem(chart, attribute, LayoutRelation::Equal, holder, attribute, 1, 0);
  };
  holder->addConstraint(equal(LayoutAttribute::CenterX));
  holder->addConstraint(equal(LayoutAttribute::Bottom));
  holder->addConstraint(equal(LayoutAttribute::Width));
  // The multiplier of 0 cancels the holder's height, which leaves the constant: a fixed 280 or
  // 192.
  holder->addConstraint(LayoutConstraint::constraintWithItem(chart, LayoutAttribute::Height, LayoutRelation::Equal,
                                                             holder, LayoutAttribute::Height, 0,
                                                             brokenLineChartHeight()));
}

// --- Boards ---

void KSHealthReviewBaseViewController::pasteAdviceTextOntoWebView(const std::string& html) {
  // The base lets relative links in the advice resolve to the app's resources. The closing slash
  // matters: without it the last folder name would be replaced rather than extended.
  auto base = kit::URL::withString("file://" + kit::Bundle::mainBundle()->resourcePath().string() + "/");
  suggestionWebView()->loadHTMLString(html, base);
}

void KSHealthReviewBaseViewController::addContentForFirstBoardWithView(const kit::ViewPtr& view) {
  if (view) firstBoardView()->addSubview(view);
}

// Does nothing here; the chart's point handler calls it with the tapped point's values and index.
void KSHealthReviewBaseViewController::updateHealthDataInfoLabelWithArray(const std::vector<kit::Value>&, long) {}

void KSHealthReviewBaseViewController::webViewDidFinishLoad(kit::WebView& webView) {
  // These scripts touch the document's elements, so they wait until the page has loaded. The first
  // one turns off text selection.
  webView.stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitUserSelect='none';");
  webView.stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor=\"#2aca6b\"");
  // Advice pages without an element "p" leave this one failing quietly.
  webView.stringByEvaluatingJavaScriptFromString("document.getElementById(\"p\").style.color=\"#101010\"");
}

// --- Paging ---

void KSHealthReviewBaseViewController::pageControlDidTapped(kit::PageControl& control) {
  const auto& scroll = contentScrollView();
  // Page 1 at a width of 320 scrolls to x = 320, with animation.
  scroll->setContentOffset({static_cast<double>(control.currentPage()) * scroll->frame().width(), 0}, true);
}

void KSHealthReviewBaseViewController::scrollViewDidEndDecelerating(kit::ScrollView& scrollView) {
  double width = scrollView.frame().width();
  // Guards the division below and ignores other scroll views; comparing with the field does not
  // create the board.
  if (width <= 0 || &scrollView != contentScrollView_.get()) return;
  // Whole pages only: at a width of 320, offset 320 gives page 1 and 319 still gives page 0.
  pageControl()->setCurrentPage(static_cast<long>(std::trunc(scrollView.contentOffset().x / width)));
}

// --- Calendar overlay ---

void KSHealthReviewBaseViewController::loadMoreHealthHistoryData() {
  const auto& calendar = calendarView();
  calendar->setCellSize({kCalendarCellSide, kCalendarCellSide});
  // The first call also makes the overlay and puts the calendar into it, so it must come before
  // the centring below.
  const auto& overlay = calendarDisplayView();
  // The month's size follows the cell size; keep it centred on the window.
  calendar->setFrame(calendar->frame());
  calendar->setCenter(overlay->bounds().center());
  calendar->setNeedsLayout();
  auto window = applicationWindow();
  // The previous close left the overlay hidden, so it is shown again, but fully transparent for
  // the fade to start from.
  overlay->setHidden(false);
  overlay->setAlpha(0);
  // Escape closes it as a tap beside the month does.
  std::weak_ptr<KSHealthReviewBaseViewController> weak = weakAs<KSHealthReviewBaseViewController>();
  kit::OverlayActions actions{[weak] {
                                if (auto self = weak.lock()) self->calendarDisplayViewDidTapped();
                              },
                              {}};
  // Without a window the overlay is still laid out, just not over a particular one.
  if (window) kit::showOverWindow(*window, overlay, std::move(actions));
  else kit::layOver(*overlay, std::move(actions));
  std::weak_ptr<kit::View> weakOverlay = overlay;
  kit::View::animateWithDuration(kOverlayShowDuration, [weakOverlay] {
    if (auto o = weakOverlay.lock()) o->setAlpha(1);
  });
}

void KSHealthReviewBaseViewController::calendarView(KSCalendarView&, kit::Date date, bool isUserTrigger) {
  // A date set by code is ignored, so it neither closes the overlay nor counts as a pick.
  if (!isUserTrigger) return;
  fadeOutCalendarDisplayView(kOverlayPickedCloseDuration, date);
}

void KSHealthReviewBaseViewController::calendarDisplayViewDidTapped() {
  fadeOutCalendarDisplayView(kOverlayTapCloseDuration, std::nullopt);
}

// The shared way out for a pick and for a plain close; picked is empty for the latter, and then no
// date is reported.
void KSHealthReviewBaseViewController::fadeOutCalendarDisplayView(double duration, std::optional<kit::Date> picked) {
  std::weak_ptr<KSHealthReviewBaseViewController> weak = weakAs<KSHealthReviewBaseViewController>();
  std::weak_ptr<kit::View> weakOverlay = calendarDisplayView();
  kit::withdrawOverlay(*calendarDisplayView());
  kit::View::animateWithDuration(
      duration,
      [weakOverlay] {
        if (auto o = weakOverlay.lock()) o->setAlpha(0);
      },
      [weak, weakOverlay, picked](bool) {
        // Runs whether or not the animation finished, and hides the overlay even if the controller
        // is gone.
        if (auto o = weakOverlay.lock()) o->setHidden(true);
        auto self = weak.lock();
        if (self && picked && self->didFinishedPickDate_) {
          // The copy keeps the block alive while it runs, even if it replaces
          // didFinishedPickDate_. The locked self likewise keeps the controller until the block
          // returns.
          auto block = self->didFinishedPickDate_;
          block(*picked);
        }
      });
}

bool KSHealthReviewBaseViewController::gestureRecognizerShouldReceiveTouch(kit::GestureRecognizer&,
                                                                           const kit::Touch& touch) {
  // A touch whose view no longer exists is accepted, and so can close the overlay.
  auto view = touch.view.lock();
  return !(view && isCalendarPart(view->className()));
}

// Runs work on a later turn of the main queue and drops it if the controller is gone by then. The
// work must not be an empty function, since calling one throws.
void KSHealthReviewBaseViewController::dispatchToSelf(std::function<void(KSHealthReviewBaseViewController&)> work) {
  std::weak_ptr<KSHealthReviewBaseViewController> weak = weakAs<KSHealthReviewBaseViewController>();
  kit::dispatchMain([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}
