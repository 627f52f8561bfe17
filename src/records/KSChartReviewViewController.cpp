/*
 * Runs the shared course of a chart page: load records, turn them into line values and axis texts,
 * draw, and fill the boards for a chosen point. First-page and picked-date loads both end in
 * initDataWhenNetDataCallback, which keeps the list in drawnRecords_ so that a point's index can
 * be led back to its record. Subclasses supply the requests, values, colours and board texts
 * through overrides. Replies hold the screen weakly and are dropped when a newer load has replaced
 * theirs.
 */
#include "records/KSChartReviewViewController.h"

#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text.h"
#include "kit/net/http_client.h"
#include "kit/views/image_view.h"
#include "records/KSReviewColors.h"
#include "ui/UIView+ViewDraw.h"

namespace {

// Both positions count UTF-16 units and belong together: the second includes the break inserted at
// the first.
constexpr size_t kLineBreakPosition = 11;  // after the date and its blank
constexpr size_t kXAxisTextLength = 17;    // the date, a blank, the break, hour and minute
// Failures whose own description is shown on the home.
constexpr long kDescribedErrorCode = -10;

}  // namespace

// The shared empty list lets the method return a reference even before the first drawing or for a
// line that does not exist. The contents of a returned list change with the next load.
const std::vector<kit::Value>& KSChartReviewViewController::lineValueArray(size_t line) const {
  static const std::vector<kit::Value> none;
  return line < lineValueArrays_.size() ? lineValueArrays_[line] : none;
}

kit::ViewPtr KSChartReviewViewController::legendStripWithEntries(const std::vector<LegendEntry>& entries) {
  auto strip = std::make_shared<kit::View>(kit::Rect{0, kBoardHeight, screenWidth(), 44});
  strip->setBackgroundColor(kit::Color::clearColor());
  for (const LegendEntry& entry : entries) {
    auto image = std::make_shared<kit::ImageView>(kit::Image::imageNamed(entry.imageName));
    // Only the position is set; the image keeps its natural size.
    image->setFrame({{entry.x, 20}, image->frame().size});
    auto label =
        UIViewViewDraw::labelWithFrame({}, entry.text, kit::Font::systemFontOfSize(11), KSReviewColors::legendText(),
                                       true, [](const std::shared_ptr<kit::Label>&) {});
    // The label is made with an empty frame and placed afterwards, because its position depends on
    // the image. An image at x 26 that is 10 wide puts the label at x 39 and y 17.
    label->setFrame({{image->frame().maxX() + 3, image->frame().minY() - 3}, label->frame().size});
    strip->addSubview(image);
    strip->addSubview(label);
  }
  return strip;
}

void KSChartReviewViewController::viewDidLoad() {
  KSHealthReviewBaseViewController::viewDidLoad();
  std::weak_ptr<KSChartReviewViewController> weak = weakAs<KSChartReviewViewController>();
  // The screen keeps this callback itself, so a strong capture would make it own itself and never
  // be freed.
  setDidFinishedPickDate([weak](kit::Date pickedDate) {
    if (auto self = weak.lock()) self->loadRecordsAroundPickedDate(pickedDate);
  });
}

void KSChartReviewViewController::didMoveToParentViewController(kit::ViewController* parent) {
  KSHealthReviewBaseViewController::didMoveToParentViewController(parent);
  // Brought to the front again while the first page is on its way: nothing more to ask.
  if (currentRecords().empty() && !firstPageLoading_) startRefreshData();
}

void KSChartReviewViewController::startRefreshData() {
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSChartReviewViewController> weak = weakAs<KSChartReviewViewController>();
  // The load is registered in the capture list, before refreshRecords is entered, so even a reply
  // that came at once would find it registered.
  refreshRecords([weak, current = startRecordsLoad(true)](const kit::OptError& error, const Records& records) {
    auto self = weak.lock();
    if (!self) return;
    // Records asked for meanwhile (another kind, a picked date) are what the chart shows.
    if (!current) return;
    // A superseded reply has already returned, so it cannot clear the flag or take down the
    // progress display of the newer load.
    self->firstPageLoading_ = false;
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    // A failed first page is silent: the next showing tries again.
    if (error) self->refreshDidFailWithError(*error);
    else self->initDataWhenNetDataCallback(records, true);
  });
}

void KSChartReviewViewController::loadRecordsAroundPickedDate(kit::Date pickedDate) {
  kit::ProgressHUD::showHUDAddedTo(view(), true, true);
  std::weak_ptr<KSChartReviewViewController> weak = weakAs<KSChartReviewViewController>();
  // Unlike the first page, a successful reply is drawn without scrolling to the newest point,
  // since the user asked for another date.
  loadRecordsAroundDate(pickedDate, [weak, pickedDate, current = startRecordsLoad(false)](const kit::OptError& error,
                                                                                          const Records& records) {
    auto self = weak.lock();
    if (!self || !current) return;
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    if (error) self->handlePickedDateError(*error, pickedDate);
    else self->initDataWhenNetDataCallback(records, false);
  });
}

// The tests run in order and the first match wins, so the described error code takes precedence
// over the "noRecord" reason. An error that matches none of the three shows no message and leaves
// the chart as it is.
void KSChartReviewViewController::handlePickedDateError(const kit::Error& error, kit::Date pickedDate) {
  auto parent = parentViewController();
  // Capturing by reference is fine only because the lambda is called before this method returns.
  // Without a parent the text is dropped, but the chart is still emptied for "noRecord".
  auto showOnHome = [&](std::string text) {
    if (parent) kit::TopBarMessage::showInView(parent->view(), 0, std::move(text));
  };
  if (error.code == kDescribedErrorCode) {
    showOnHome(error.localizedDescription);
  } else if (error.failureReason == "noRecord") {
    showOnHome(
        kit::format("所选日期 %@ 附近暂无数据", kit::DateFormatter::wire("yyyy年MM月dd日").stringFromDate(pickedDate)));
    // The chart empties; the record object keeps its list and the board its record.
    initDataWhenNetDataCallback({}, true);
  } else if (error.code == kit::kURLErrorNetworkConnectionLost) {
    showOnHome(error.localizedDescription);
  }
}

std::string KSChartReviewViewController::xAxisTextOfMeasureTime(const std::optional<std::string>& measureTime) {
  if (!measureTime) return {};
  std::string text = *measureTime;
  // "2021-03-04 08:15:30" gets the break at position 11, and the cut to 17 units leaves the date
  // with its blank on one line and "08:15" on the next. A bare date of 10 units is too short and
  // gets no break.
  if (kit::utf16Length(text) >= kLineBreakPosition) text = kit::utf16Replacing(text, kLineBreakPosition, 0, "\n");
  return kit::utf16Prefix(text, kXAxisTextLength);
}

void KSChartReviewViewController::initDataWhenNetDataCallback(const Records& records, bool shouldScrollToLastest) {
  // Kept in the order received, newest first, while the arrays below are built oldest first;
  // updateHealthDataInfoLabelWithArray depends on this reversal.
  drawnRecords_ = records;
  size_t lines = lineColors().size();
  lineValueArrays_.assign(lines, {});
  xAxisArray_.clear();
  // The list's first record is the newest: it becomes the last, rightmost point.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    std::vector<kit::Value> values = lineValuesOfRecord(**it);
    // A record with too few values is padded with empty ones, so every line stays as long as the
    // axis and one index means the same record in all of them.
    for (size_t line = 0; line < lines; ++line)
      lineValueArrays_[line].push_back(line < values.size() ? values[line] : kit::Value());
    xAxisArray_.push_back(xAxisTextOfMeasureTime((*it)->measureTime));
  }
  resetBrokenLineChartAndReDrawShouldScrollToLastest(shouldScrollToLastest);
}

void KSChartReviewViewController::resetBrokenLineChartAndReDrawShouldScrollToLastest(bool shouldScrollToLastest) {
  std::vector<kit::Color> colors = lineColors();
  std::vector<BrokenLineAttribute> lines;
  for (size_t i = 0; i < colors.size(); ++i) {
    // The points are copied, because lineValueArray must still be able to return them after the
    // chart has taken its own.
    std::vector<kit::Value> points = i < lineValueArrays_.size() ? lineValueArrays_[i] : std::vector<kit::Value>{};
    lines.push_back({colors[i], kLineWidth, std::move(points), kDotSize});
  }
  const auto& chart = brokenLineChartView();
  chart->setLinesAttribute(std::move(lines));
  chart->setCoordinateXAxis(xAxisArray_);
  // Drawing starts last, when both the lines and the axis texts of the new list are in place.
  chart->startDrawShouldScrollToLastest(shouldScrollToLastest);
}

bool KSChartReviewViewController::recordNeedsAdvice(KSHealthDataModel& record) {
  const auto& advice = record.adviceModel;
  return !advice || !advice->adviceContentDict.is_array() || advice->adviceContentDict.empty();
}

void KSChartReviewViewController::updateHealthDataInfoLabelWithArray(const std::vector<kit::Value>& values,
                                                                     long index) {
  // The record of the point, from the list the chart was drawn from.
  long count = static_cast<long>(drawnRecords_.size());
  // Also covers an empty list, where count is 0 and no index can pass.
  if (index < 0 || index >= count) return;
  // Turns the chart's order back into the list's: with 20 records, point 19 is the newest at
  // position 0 and point 0 the oldest at position 19.
  Record record = drawnRecords_[static_cast<size_t>(count - 1 - index)];
  // Set before the fetch, since the reply compares its own record with this one to decide whether
  // it may still fill the board.
  shownRecord_ = record;
  // The measured values appear at once; only the advice part waits for a reply.
  fillBoardWithValues(values, record);
  if (!recordNeedsAdvice(*record)) {
    setInfomationBoardWithModel(record);
    return;
  }
  std::weak_ptr<KSChartReviewViewController> weak = weakAs<KSChartReviewViewController>();
  // Read before the request, so the reply follows the choice that held when the point was
  // selected.
  bool afterFailure = showsBoardAfterFailedAdvice();
  record->fetchAdviceForType(adviceDataType(),
                             [weak, record, afterFailure](const kit::OptError& error, const kit::Value&) {
                               // After a failure the board is filled only if the page asked for
                               // that; otherwise the advice part stays as it was.
                               if (error && !afterFailure) return;
                               auto self = weak.lock();
                               if (!self) return;
                               self->dispatchToSelf([record](KSHealthReviewBaseViewController& base) {
                                 auto& screen = static_cast<KSChartReviewViewController&>(base);
                                 // A reply for a record no longer shown leaves the board to the shown one.
                                 if (screen.shownRecord() == record) screen.setInfomationBoardWithModel(record);
                               });
                             });
}

void KSChartReviewViewController::setInfomationBoardWithModel(const Record& record) {
  // A null record leaves the advice, title, colour and year of the previous one standing.
  if (!record) return;
  const auto& advice = record->adviceModel;
  // A record without advice still passes on an empty text and no title, so the calls are made for
  // it too instead of being skipped.
  pasteAdviceTextOntoWebView(advice ? advice->adviceHTMLString() : std::string());
  setStateTitle(advice ? advice->riskDescription : std::nullopt);
  stateButton()->layer()->setBorderColor(stateColorOfRecord(*record));
  showYearOfRecord(*record);
}

void KSChartReviewViewController::showYearOfRecord(const KSHealthDataModel& record) {
  // "2021-03-04 08:15" gives the year "2021". At least five units are required, so a text of just
  // four characters or an absent time leaves the button's title unchanged.
  if (record.measureTime && kit::utf16Length(*record.measureTime) >= 5)
    brokenLineChartView()->setLoadMoreButtonTitleWithYear(kit::utf16Prefix(*record.measureTime, 4));
}
