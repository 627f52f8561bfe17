/*
 * Supplies the temperature-specific parts of the chart page declared by
 * KSChartReviewViewController. One lazily made model delivers the records, each record gives one
 * line value, and that value returns in fillBoardWithValues to be shown with the record's own
 * unit. The badge colour is worked out from the same temperature text, so line, board and badge
 * agree.
 */
#include "records/KSTemperatureReviewViewController.h"

#include "kit/foundation/text.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "records/KSRecordText.h"
#include "records/KSReviewColors.h"

const std::shared_ptr<KSTemperatureDataModel>& KSTemperatureReviewViewController::temperatureDataModel() {
  if (!temperatureDataModel_) temperatureDataModel_ = std::make_shared<KSTemperatureDataModel>();
  return temperatureDataModel_;
}

// The cast gives null if the board loaded from position 2 is not a one-item board. Null is not
// kept, so the next call loads again, and fillBoardWithValues checks for it.
const std::shared_ptr<KSHistoryReviewOneItemDataView>& KSTemperatureReviewViewController::dataContentView() {
  if (dataContentView_) return dataContentView_;
  dataContentView_ = std::dynamic_pointer_cast<KSHistoryReviewOneItemDataView>(
      KSHistoryReviewItemBaseView::loadBoardAtPosition(shared_from_this(), 2));
  if (dataContentView_) dataContentView_->firstTitleLabel()->setText("体温");
  return dataContentView_;
}

const kit::ViewPtr& KSTemperatureReviewViewController::unitIndicatorView() {
  if (!unitIndicatorView_) unitIndicatorView_ = legendStripWithEntries({{"blood_indicator_systolic", "温度/℃", 137}});
  return unitIndicatorView_;
}

void KSTemperatureReviewViewController::loadView() {
  // The labels are set before the base builds the page, and the legend and board are added
  // afterwards.
  brokenLineChartView()->setCoordinateYAxis({"45", "40", "35", "30"});
  KSChartReviewViewController::loadView();
  view()->addSubview(unitIndicatorView());
  addContentForFirstBoardWithView(dataContentView());
}

void KSTemperatureReviewViewController::refreshRecords(RecordsBlock block) {
  temperatureDataModel()->refreshHistoryTemperatureDataWithFinishedBlock(
      typed<KSTemperatureDataModel>(std::move(block)));
}

// typed() adapts the general record block to this model's own record type, as in refreshRecords.
void KSTemperatureReviewViewController::loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) {
  temperatureDataModel()->loadMoreHistoryTemperatureDataWithCenterDate(centerDate,
                                                                       typed<KSTemperatureDataModel>(std::move(block)));
}

std::vector<kit::Value> KSTemperatureReviewViewController::lineValuesOfRecord(const KSHealthDataModel& record) {
  // The cast is unchecked: only temperature records may reach this page. One element is returned
  // because the page draws one line; lineColors must keep the same count.
  return {KSRecordValue(static_cast<const KSTemperatureDataModel&>(record).temperatureValue)};
}

std::vector<kit::Color> KSTemperatureReviewViewController::lineColors() { return {KSReviewColors::blue()}; }

void KSTemperatureReviewViewController::fillBoardWithValues(const std::vector<kit::Value>& values,
                                                            const Record& record) {
  const auto& temperature = static_cast<const KSTemperatureDataModel&>(*record);
  // An empty value list leaves the label as it was. A value of 36.5 with the unit "℃" reads "36.5
  // ℃"; without a unit the text ends in the space.
  if (const auto& board = dataContentView(); board && !values.empty())
    board->firstValueLabel()->setText(
        kit::format("%@ %@", values[0], temperature.temperatureUnit.value_or(std::string())));
  stateButton()->setHidden(false);
}

kit::Color KSTemperatureReviewViewController::stateColorOfRecord(KSHealthDataModel& record) {
  return KSHealthDataStateColorControlModel::fetchTemperatureColorWithTemperature(
      static_cast<const KSTemperatureDataModel&>(record).temperatureValue);
}
