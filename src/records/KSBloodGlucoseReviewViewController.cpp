/*
 * Fills in what the shared chart screen needs for glucose: records, line, board and colours. The
 * segment's current period text steers nearly all of it, as the record lists, the queries and the
 * line colour are looked up by that text when they are asked for. A single data model holds the
 * lists of the three periods, so switching back to a period can redraw without a request.
 */
#include "records/KSBloodGlucoseReviewViewController.h"

#include "kit/foundation/text.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "records/KSRecordText.h"
#include "records/KSReviewColors.h"

// Made once and kept for the life of the screen; another instance would start with empty caches.
const std::shared_ptr<KSBloodGlucoseDataModel>& KSBloodGlucoseReviewViewController::bloodGlucoseDataModel() {
  if (!bloodGlucoseDataModel_) bloodGlucoseDataModel_ = std::make_shared<KSBloodGlucoseDataModel>();
  return bloodGlucoseDataModel_;
}

const std::shared_ptr<KSHistoryReviewTwoItemDataView>& KSBloodGlucoseReviewViewController::dataContentView() {
  if (dataContentView_) return dataContentView_;
  // The cast gives null if the loaded board is of another kind. Nothing is kept then, so the next
  // call tries again, and fillBoardWithValues checks for it.
  dataContentView_ = std::dynamic_pointer_cast<KSHistoryReviewTwoItemDataView>(
      KSHistoryReviewItemBaseView::loadBoardAtPosition(shared_from_this(), 1));
  if (dataContentView_) {
    dataContentView_->firstTitleLabel()->setText("测量时段");
    dataContentView_->secondTitleLabel()->setText("血糖值");
  }
  return dataContentView_;
}

const std::shared_ptr<KSBloodGlucoseReviewSegmentView>& KSBloodGlucoseReviewViewController::unitIndicatorView() {
  if (unitIndicatorView_) return unitIndicatorView_;
  unitIndicatorView_ = KSBloodGlucoseReviewSegmentView::init();
  // The position is read from the scroll view's frame only once, when the segment is made.
  unitIndicatorView_->setFrame({{0, contentScrollView()->frame().maxY()}, unitIndicatorView_->frame().size});
  std::weak_ptr<KSBloodGlucoseReviewViewController> weak = weakAs<KSBloodGlucoseReviewViewController>();
  // Set after init has sent its first touch, so building the segment does not start a refresh. The
  // capture is weak because the screen owns the segment, which in turn keeps this block.
  unitIndicatorView_->setSegmentButtonDidAction([weak](const std::string& type) {
    if (auto self = weak.lock()) self->segmentDidTappedWithType(type);
  });
  return unitIndicatorView_;
}

kit::Color KSBloodGlucoseReviewViewController::lineColorForPeriod(const std::string& type) {
  if (type == KSBloodGlucoseDataModel::kHour2) return KSReviewColors::green();
  if (type == KSBloodGlucoseDataModel::kFasting) return KSReviewColors::red();
  // Serves "random" and also a text that names no period.
  return KSReviewColors::blue();
}

// A record without a period equals none of the texts and gets an empty name.
std::string KSBloodGlucoseReviewViewController::periodNameOfMeasureType(const std::optional<std::string>& type) {
  if (type == KSBloodGlucoseDataModel::kRandom) return "随机";
  if (type == KSBloodGlucoseDataModel::kFasting) return "空腹";
  if (type == KSBloodGlucoseDataModel::kHour2) return "餐后两小时";
  return {};
}

void KSBloodGlucoseReviewViewController::loadView() {
  brokenLineChartView()->setCoordinateYAxis({"30", "25", "20", "15", "10", "5", "0"});
  KSChartReviewViewController::loadView();
  const auto& segment = unitIndicatorView();
  view()->addSubview(segment);
  // Centred, its top 15 points under the green area.
  segment->setCenter({screenWidth() / 2, segment->center().y + 15});
  addContentForFirstBoardWithView(dataContentView());
}

KSChartReviewViewController::Records KSBloodGlucoseReviewViewController::currentRecords() {
  auto list = bloodGlucoseDataModel()->cachedDataForType(unitIndicatorView()->type());
  // A text that names no period has no cache and counts as an empty list.
  return list ? recordsOf(*list) : Records{};
}

void KSBloodGlucoseReviewViewController::refreshRecords(RecordsBlock block) {
  bloodGlucoseDataModel()->refreshHistoryBloodGlucoseDataWithType(unitIndicatorView()->type(),
                                                                  typed<KSBloodGlucoseDataModel>(std::move(block)));
}

void KSBloodGlucoseReviewViewController::loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) {
  bloodGlucoseDataModel()->loadMoreHistoryBloodGlucoseDataWithType(unitIndicatorView()->type(), centerDate,
                                                                   typed<KSBloodGlucoseDataModel>(std::move(block)));
}

void KSBloodGlucoseReviewViewController::refreshDidFailWithError(const kit::Error&) {
  // Records already held for the period stay on screen after a failed refresh; only a period with
  // none is redrawn as empty.
  if (currentRecords().empty()) initDataWhenNetDataCallback({}, true);
}

void KSBloodGlucoseReviewViewController::segmentDidTappedWithType(const std::string& type) {
  auto list = bloodGlucoseDataModel()->cachedDataForType(type);
  // An empty cache counts as not fetched, so a period without records is asked for again each time
  // it is chosen.
  if (list && !list->empty()) initDataWhenNetDataCallback(recordsOf(*list), true);
  else startRefreshData();
}

std::vector<kit::Value> KSBloodGlucoseReviewViewController::lineValuesOfRecord(const KSHealthDataModel& record) {
  // The cast relies on the lists holding glucose records only, which is what currentRecords
  // supplies. One value per record makes one line, matching the single colour of lineColors.
  return {KSRecordValue(static_cast<const KSBloodGlucoseDataModel&>(record).glucoseValue)};
}

std::vector<kit::Color> KSBloodGlucoseReviewViewController::lineColors() {
  return {lineColorForPeriod(unitIndicatorView()->type())};
}

void KSBloodGlucoseReviewViewController::fillBoardWithValues(const std::vector<kit::Value>& values,
                                                             const Record& record) {
  const auto& glucose = static_cast<const KSBloodGlucoseDataModel&>(*record);
  if (const auto& board = dataContentView()) {
    board->firstValueLabel()->setText(periodNameOfMeasureType(glucose.measureType));
    // The board shows the value handed in for the line, or 0 when there is none.
    double value = values.empty() ? 0 : kit::doubleValue(values[0]);
    // Three significant digits without trailing zeros: 12.345 shows as 12.3 and 5.60 as 5.6,
    // followed by the unit.
    board->secondValueLabel()->setText(kit::format("%.3lg %@", value, glucose.glucoseUnit.value_or(std::string())));
  }
  stateButton()->setHidden(false);
}

kit::Color KSBloodGlucoseReviewViewController::stateColorOfRecord(KSHealthDataModel& record) {
  const auto& glucose = static_cast<const KSBloodGlucoseDataModel&>(record);
  // The colour depends on the record's own period, not on the segment's; a missing period is
  // passed as an empty text.
  return KSHealthDataStateColorControlModel::fetchBloodGlucoseColorWithType(glucose.measureType.value_or(""),
                                                                            glucose.glucoseValue);
}
