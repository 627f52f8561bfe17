/*
 * Supplies the blood-pressure parts of the chart page: the model that loads records, the
 * three-item board, the legend, and the values and colours of the lines. The base class calls the
 * overrides when it loads, draws or shows a record. One order of values, diastolic, systolic,
 * pulse, links lineValuesOfRecord, lineColors, fillBoardWithValues and the array accessors, so a
 * change to one must be made in all.
 */
#include "records/KSBloodPressureReviewViewController.h"

#include "kit/foundation/text.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "records/KSRecordText.h"
#include "records/KSReviewColors.h"

// The model is made once and then kept, because currentRecords reads the cacheData of the same
// object that the loads run on.
const std::shared_ptr<KSBloodPressureDataModel>& KSBloodPressureReviewViewController::bloodPressureDataModel() {
  if (!bloodPressureDataModel_) bloodPressureDataModel_ = std::make_shared<KSBloodPressureDataModel>();
  return bloodPressureDataModel_;
}

const std::shared_ptr<KSHistoryReviewThreeItemDataView>& KSBloodPressureReviewViewController::dataContentView() {
  if (dataContentView_) return dataContentView_;
  // The cast gives null if the board at position 0 is of another type; the member then stays
  // empty, the next call tries again, and callers must check. shared_from_this needs the
  // controller to be owned by a shared pointer already, so this cannot run in the constructor.
  dataContentView_ = std::dynamic_pointer_cast<KSHistoryReviewThreeItemDataView>(
      KSHistoryReviewItemBaseView::loadBoardAtPosition(shared_from_this(), 0));
  if (dataContentView_) {
    dataContentView_->firstTitleLabel()->setText("收缩压");
    dataContentView_->secondTitleLabel()->setText("舒张压");
    dataContentView_->thirdTitleLabel()->setText("脉率");
  }
  return dataContentView_;
}

const kit::ViewPtr& KSBloodPressureReviewViewController::unitIndicatorView() {
  // The numbers are the x positions of the three entries, 100 apart.
  if (!unitIndicatorView_)
    unitIndicatorView_ = legendStripWithEntries({{"blood_indicator_systolic", "收缩压/mmHg", 26},
                                                 {"blood_indicator_diastolic", "舒张压/mmHg", 126},
                                                 {"blood_indicator_pulse", "脉率/bpm", 226}});
  return unitIndicatorView_;
}

void KSBloodPressureReviewViewController::loadView() {
  brokenLineChartView()->setCoordinateYAxis({"300", "250", "200", "150", "100", "50", "0"});
  KSChartReviewViewController::loadView();
  view()->addSubview(unitIndicatorView());
  addContentForFirstBoardWithView(dataContentView());
}

void KSBloodPressureReviewViewController::refreshRecords(RecordsBlock block) {
  bloodPressureDataModel()->refreshHistoryBloodPressureDataWithFinishedBlock(
      typed<KSBloodPressureDataModel>(std::move(block)));
}

void KSBloodPressureReviewViewController::loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) {
  bloodPressureDataModel()->loadMoreHistoryBloodPressureDataWithCenterDate(
      centerDate, typed<KSBloodPressureDataModel>(std::move(block)));
}

std::vector<kit::Value> KSBloodPressureReviewViewController::lineValuesOfRecord(const KSHealthDataModel& record) {
  // The cast is unchecked: it relies on the records coming from this page's own model.
  const auto& bp = static_cast<const KSBloodPressureDataModel&>(record);
  return {KSRecordValue(bp.diastolicPressureDataString), KSRecordValue(bp.systolicPressureDataString),
          KSRecordValue(bp.pulseDataString)};
}

std::vector<kit::Color> KSBloodPressureReviewViewController::lineColors() {
  return {KSReviewColors::red(), KSReviewColors::blue(), KSReviewColors::green()};
}

void KSBloodPressureReviewViewController::fillBoardWithValues(const std::vector<kit::Value>& values, const Record&) {
  // With fewer than three values nothing is set and the state button keeps its present visibility.
  if (values.size() < 3) return;
  if (const auto& board = dataContentView()) {
    // The board lists systolic first although the lines start with diastolic, hence index 1 before
    // 0. Values of 80, 120 and 70 read "120 mmHg", "80 mmHg" and "70 BPM" from the first label to
    // the third.
    board->firstValueLabel()->setText(kit::format("%@ mmHg", values[1]));
    board->secondValueLabel()->setText(kit::format("%@ mmHg", values[0]));
    board->thirdValueLabel()->setText(kit::format("%@ BPM", values[2]));
  }
  stateButton()->setHidden(false);
}

kit::Color KSBloodPressureReviewViewController::stateColorOfRecord(KSHealthDataModel& record) {
  const auto& bp = static_cast<const KSBloodPressureDataModel&>(record);
  return KSHealthDataStateColorControlModel::fetchBloodPressColorWithSystolic(bp.systolicPressureDataString,
                                                                              bp.diastolicPressureDataString);
}
