/*
 * Supplies the weight page of the chart history: BMI is the single line, while weight and the
 * further body values appear only on two boards. loadView hides the weight board's labels and the
 * composition board, and fillBoardWithValues shows them again once a point is chosen. The six
 * composition values are filled in setInfomationBoardWithModel, which the base class may call only
 * after an advice fetch has answered. Both boards are created on first use and may be null, so
 * their users check them.
 */
#include "records/KSBodyCompositionReviewViewController.h"

#include <cmath>

#include "kit/foundation/text.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "records/KSRecordText.h"
#include "records/KSReviewColors.h"

namespace {

// Takes the number out of an optional text; callers that must tell an absent value from a number
// test the optional first.
double valueOf(const std::optional<std::string>& text) {
  return KSHealthDataStateColorControlModel::DecimalValue(text).value;
}

}  // namespace

const std::shared_ptr<KSWeightStatureDataModel>& KSBodyCompositionReviewViewController::bodyCompositionDataModel() {
  if (!bodyCompositionDataModel_) bodyCompositionDataModel_ = std::make_shared<KSWeightStatureDataModel>();
  return bodyCompositionDataModel_;
}

const std::shared_ptr<KSHistoryReviewTwoItemDataView>& KSBodyCompositionReviewViewController::dataContentView() {
  if (dataContentView_) return dataContentView_;
  dataContentView_ = std::dynamic_pointer_cast<KSHistoryReviewTwoItemDataView>(
      KSHistoryReviewItemBaseView::loadBoardAtPosition(shared_from_this(), 1));
  if (dataContentView_) {
    dataContentView_->firstTitleLabel()->setText("体重");
    dataContentView_->secondTitleLabel()->setText("BMI");
  }
  return dataContentView_;
}

const std::shared_ptr<KSReviewBodyCompositionView>& KSBodyCompositionReviewViewController::bodyCompositionDataView() {
  // A failed cast leaves the member null, so each later call loads the board at position 3 again.
  if (!bodyCompositionDataView_)
    bodyCompositionDataView_ = std::dynamic_pointer_cast<KSReviewBodyCompositionView>(
        KSHistoryReviewItemBaseView::loadBoardAtPosition(shared_from_this(), 3));
  return bodyCompositionDataView_;
}

const kit::ViewPtr& KSBodyCompositionReviewViewController::unitIndicatorView() {
  if (!unitIndicatorView_) unitIndicatorView_ = legendStripWithEntries({{"blood_indicator_systolic", "BMI", 143}});
  return unitIndicatorView_;
}

std::string KSBodyCompositionReviewViewController::twoDigitText(double value, const std::string& tail) {
  // Two significant digits, not two decimals: 7.36 gives "7.4" and 65.3 gives "65".
  std::string text = kit::format("%.2g", value);
  // For 120 the first format writes "1.2e+02", so the value is written again as "120". Tiny values
  // also take this way: 0.00002 gives "2e-05" first and then "0".
  if (text.find('e') != std::string::npos) text = kit::format("%.0f", value);
  return text + tail;
}

void KSBodyCompositionReviewViewController::loadView() {
  brokenLineChartView()->setCoordinateYAxis({"45", "35", "25", "15", "5"});
  KSChartReviewViewController::loadView();
  addContentForFirstBoardWithView(dataContentView());
  addContentForFirstBoardWithView(bodyCompositionDataView());
  view()->addSubview(unitIndicatorView());
  // The shift is relative to the present frame, so running it a second time would move the board
  // further.
  if (const auto& composition = bodyCompositionDataView()) composition->setFrame(composition->frame().offsetBy(10, 50));
  // Until a record is shown page one shows neither titles nor values.
  if (const auto& composition = bodyCompositionDataView()) composition->setHidden(true);
  if (const auto& board = dataContentView()) {
    for (const auto& label :
         {board->firstTitleLabel(), board->secondTitleLabel(), board->firstValueLabel(), board->secondValueLabel()})
      label->setHidden(true);
  }
}

void KSBodyCompositionReviewViewController::refreshRecords(RecordsBlock block) {
  bodyCompositionDataModel()->refreshHistoryBodyCompositionDataWithFinishedBlock(
      typed<KSWeightStatureDataModel>(std::move(block)));
}

void KSBodyCompositionReviewViewController::loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) {
  bodyCompositionDataModel()->loadMoreHistoryBodyCompositionDataWithCenterDate(
      centerDate, typed<KSWeightStatureDataModel>(std::move(block)));
}

std::vector<kit::Value> KSBodyCompositionReviewViewController::lineValuesOfRecord(const KSHealthDataModel& record) {
  // One value for one line: the count must agree with lineColors, which decides how many lines are
  // drawn.
  return {KSRecordValue(static_cast<const KSWeightStatureDataModel&>(record).BMI)};
}

std::vector<kit::Color> KSBodyCompositionReviewViewController::lineColors() { return {KSReviewColors::blue()}; }

// The line values are ignored because they hold only the BMI, and the weight has to come from the
// record itself. The record is dereferenced at once, so it must not be null.
void KSBodyCompositionReviewViewController::fillBoardWithValues(const std::vector<kit::Value>&, const Record& record) {
  const auto& body = static_cast<const KSWeightStatureDataModel&>(*record);
  if (const auto& board = dataContentView()) {
    // A weight of 65.3 with the unit "kg" shows as "65 kg"; without a unit the separating blank
    // remains at the end.
    board->firstValueLabel()->setText(twoDigitText(valueOf(body.weight), " " + body.weightUnit.value_or("")));
    board->secondValueLabel()->setText(body.BMI.value_or(std::string()));
    // Titles take the column from x 0 and values the one from x 90, with weight in the row at y 8
    // and BMI in the row at y 30.
    board->firstTitleLabel()->setFrame({0, 8, 83, 21});
    board->secondTitleLabel()->setFrame({0, 30, 83, 21});
    board->firstValueLabel()->setFrame({90, 8, 102, 21});
    board->secondValueLabel()->setFrame({90, 30, 102, 21});
    for (const auto& label :
         {board->firstTitleLabel(), board->secondTitleLabel(), board->firstValueLabel(), board->secondValueLabel()})
      label->setHidden(false);
  }
  if (const auto& composition = bodyCompositionDataView()) composition->setHidden(false);
  stateButton()->setHidden(false);
}

// Replaces the base test, which looks at the advice's content array: here a record is fetched for
// again until its advice has a non-empty plain text.
bool KSBodyCompositionReviewViewController::recordNeedsAdvice(KSHealthDataModel& record) {
  return !record.adviceModel || record.adviceModel->adviceString().empty();
}

kit::Color KSBodyCompositionReviewViewController::stateColorOfRecord(KSHealthDataModel& record) {
  return KSHealthDataStateColorControlModel::fetchBMIColorWithValue(
      static_cast<const KSWeightStatureDataModel&>(record).BMI);
}

void KSBodyCompositionReviewViewController::setInfomationBoardWithModel(const Record& record) {
  // The base call sets the advice text, state title, border colour and year first, so these are
  // updated even when the composition board is missing. It accepts a null record, which is why the
  // null check can follow it.
  KSChartReviewViewController::setInfomationBoardWithModel(record);
  const auto& composition = bodyCompositionDataView();
  if (!record || !composition) return;
  const auto& body = static_cast<const KSWeightStatureDataModel&>(*record);
  // An absent value gives an empty text instead of a percentage, which also clears what the
  // previous record left in the label.
  auto rate = [](const std::optional<std::string>& value) {
    return value ? twoDigitText(valueOf(value), "%") : std::string();
  };
  // The rate is rounded to a whole number, so 1432.6 reads "1433kcal"; unlike the percentages, an
  // absent value reads "0kcal".
  composition->BMRLabel()->setText(body.BMRValue ? kit::format("%.0lfkcal", valueOf(body.BMRValue)) : "0kcal");
  composition->fatRateLabel()->setText(rate(body.fatRate));
  composition->boneWeightLabel()->setText(rate(body.boneWeight));
  composition->muscleWeightLabel()->setText(rate(body.muscleWeight));
  composition->innerFatLevelLabel()->setText(body.innerFatLevel.value_or(std::string()));
  composition->waterRateLabel()->setText(rate(body.waterRate));
}
