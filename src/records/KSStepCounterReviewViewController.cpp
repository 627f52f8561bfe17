/*
 * Supplies the exercise-specific parts of a chart page whose base class,
 * KSChartReviewViewController, declares the hooks. Records come from one lazily made step-counter
 * model, and each record's distance becomes the single line value. The same record then fills a
 * two-item board, which loadView places after the base has built the page. The model, the board
 * and the legend are each created on first use and kept, so every caller shares the same objects.
 */
#include "records/KSStepCounterReviewViewController.h"

#include "kit/foundation/text.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "records/KSRecordText.h"
#include "records/KSReviewColors.h"

const std::shared_ptr<KSStepCounterDataModel>& KSStepCounterReviewViewController::stepCounterDataModel() {
  if (!stepCounterDataModel_) stepCounterDataModel_ = std::make_shared<KSStepCounterDataModel>();
  return stepCounterDataModel_;
}

const std::shared_ptr<KSHistoryReviewTwoItemDataView>& KSStepCounterReviewViewController::dataContentView() {
  if (dataContentView_) return dataContentView_;
  // Needs the controller to be owned by a shared_ptr already, since shared_from_this() is called.
  // If the loaded board has another type the cast gives null, nothing is kept, and the next call
  // loads again.
  dataContentView_ = std::dynamic_pointer_cast<KSHistoryReviewTwoItemDataView>(
      KSHistoryReviewItemBaseView::loadBoardAtPosition(shared_from_this(), 1));
  if (dataContentView_) {
    dataContentView_->firstTitleLabel()->setText("行程");
    dataContentView_->secondTitleLabel()->setText("热量");
    dataContentView_->indicatorButton()->setHidden(true);
    dataContentView_->indicatorImageView()->setHidden(true);
  }
  return dataContentView_;
}

const kit::ViewPtr& KSStepCounterReviewViewController::unitIndicatorView() {
  if (!unitIndicatorView_)
    unitIndicatorView_ = legendStripWithEntries({{"blood_indicator_systolic", "运动行程/公里", 115}});
  return unitIndicatorView_;
}

void KSStepCounterReviewViewController::loadView() {
  // Handed over before the base loadView, so the axis labels are already set when the base builds
  // the page.
  brokenLineChartView()->setCoordinateYAxis({"3", "2", "1", "0"});
  KSChartReviewViewController::loadView();
  addContentForFirstBoardWithView(dataContentView());
  view()->addSubview(unitIndicatorView());
  pageControl()->setHidden(true);
  contentScrollView()->setScrollEnabled(false);
}

void KSStepCounterReviewViewController::refreshRecords(RecordsBlock block) {
  stepCounterDataModel()->refreshHistoryStepCounterDataWithFinishedBlock(
      typed<KSStepCounterDataModel>(std::move(block)));
}

void KSStepCounterReviewViewController::loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) {
  stepCounterDataModel()->loadMoreHistoryStepCounterDataWithCenterDate(centerDate,
                                                                       typed<KSStepCounterDataModel>(std::move(block)));
}

std::vector<kit::Value> KSStepCounterReviewViewController::lineValuesOfRecord(const KSHealthDataModel& record) {
  // The distance, not the step count.
  return {KSRecordValue(static_cast<const KSStepCounterDataModel&>(record).distance)};
}

std::vector<kit::Color> KSStepCounterReviewViewController::lineColors() { return {KSReviewColors::blue()}; }

// Ignores the line values and reads the record itself, because the board needs the calories too
// and rounds the distance. The record must not be null and must be a KSStepCounterDataModel, as
// the cast is unchecked.
void KSStepCounterReviewViewController::fillBoardWithValues(const std::vector<kit::Value>&, const Record& record) {
  const auto& step = static_cast<const KSStepCounterDataModel&>(*record);
  // A distance of 3.456 reads "3.46公里". Missing calories leave only the unit "卡".
  if (const auto& board = dataContentView()) {
    // The unit is always kilometres here, whatever the record names.
    board->firstValueLabel()->setText(
        kit::format("%.2lf%@", KSHealthDataStateColorControlModel::DecimalValue(step.distance).value, "公里"));
    board->secondValueLabel()->setText(kit::format("%@%@", step.calories.value_or(std::string()), "卡"));
  }
  stateButton()->setHidden(true);
  showYearOfRecord(step);
}

bool KSStepCounterReviewViewController::recordNeedsAdvice(KSHealthDataModel& record) {
  const auto& advice = record.adviceModel;
  return !advice || !advice->riskDescription || advice->riskDescription->empty();
}

// Returns the colour the badge border already has, so the record plays no part in the choice.
kit::Color KSStepCounterReviewViewController::stateColorOfRecord(KSHealthDataModel&) {
  return stateButton()->layer()->borderColor();
}

void KSStepCounterReviewViewController::setInfomationBoardWithModel(const Record& record) {
  if (!record) return;
  // Without advice an empty text is pasted and the title gets no value, so the previous record's
  // advice does not stay behind.
  const auto& advice = record->adviceModel;
  pasteAdviceTextOntoWebView(advice ? advice->adviceHTMLString() : std::string());
  setStateTitle(advice ? advice->riskDescription : std::nullopt);
}
