#pragma once
// The weight and body-composition page of the health history: the BMI of
// each record as one line; page one carries the weight and BMI board and a
// board of six further values of the shown record.
#include <memory>

#include "records/KSChartReviewViewController.h"
#include "records/KSHistoryReviewItemBaseView.h"
#include "records/KSReviewBodyCompositionView.h"
#include "records/KSWeightStatureDataModel.h"

class KSBodyCompositionReviewViewController : public KSChartReviewViewController {
 public:
  const std::shared_ptr<KSWeightStatureDataModel>& bodyCompositionDataModel();
  const std::shared_ptr<KSHistoryReviewTwoItemDataView>& dataContentView();
  const std::shared_ptr<KSReviewBodyCompositionView>& bodyCompositionDataView();
  const kit::ViewPtr& unitIndicatorView();
  const std::vector<kit::Value>& bmiArray() const { return lineValueArray(0); }

  // "%.2g" of a value with its tail, or the whole number where "%.2g" would
  // write an exponent (from 99.5 on).
  static std::string twoDigitText(double value, const std::string& tail);

  void loadView() override;
  void setInfomationBoardWithModel(const Record& record) override;

 protected:
  Records currentRecords() override { return recordsOf(bodyCompositionDataModel()->cacheData); }
  void refreshRecords(RecordsBlock block) override;
  void loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) override;
  std::vector<kit::Value> lineValuesOfRecord(const KSHealthDataModel& record) override;
  std::vector<kit::Color> lineColors() override;
  void fillBoardWithValues(const std::vector<kit::Value>& values, const Record& record) override;
  std::string adviceDataType() override { return KSWeightStatureDataModel::kDataType; }
  kit::Color stateColorOfRecord(KSHealthDataModel& record) override;
  // While the advice has no plain text.
  bool recordNeedsAdvice(KSHealthDataModel& record) override;

 private:
  std::shared_ptr<KSWeightStatureDataModel> bodyCompositionDataModel_;
  std::shared_ptr<KSHistoryReviewTwoItemDataView> dataContentView_;
  std::shared_ptr<KSReviewBodyCompositionView> bodyCompositionDataView_;
  kit::ViewPtr unitIndicatorView_;
};
