#pragma once
// The glucose page of the health history. Glucose records belong to one of
// three measuring periods and the record keeps a list per period, so the
// screen shows one period at a time, chosen in a three-way segment under the
// green area: a period is fetched the first time it is shown and redrawn
// from memory afterwards; the line takes the period's colour.
#include <memory>

#include "records/KSBloodGlucoseDataModel.h"
#include "records/KSBloodGlucoseReviewSegmentView.h"
#include "records/KSChartReviewViewController.h"
#include "records/KSHistoryReviewItemBaseView.h"

class KSBloodGlucoseReviewViewController : public KSChartReviewViewController {
 public:
  const std::shared_ptr<KSBloodGlucoseDataModel>& bloodGlucoseDataModel();
  const std::shared_ptr<KSHistoryReviewTwoItemDataView>& dataContentView();
  // The period segment, where the other screens have their legend.
  const std::shared_ptr<KSBloodGlucoseReviewSegmentView>& unitIndicatorView();
  const std::vector<kit::Value>& glucoseArray() const { return lineValueArray(0); }

  // The line colour and board text of a period ("random", "fasting", "hour2").
  static kit::Color lineColorForPeriod(const std::string& type);
  static std::string periodNameOfMeasureType(const std::optional<std::string>& measureType);

  void loadView() override;
  // Shows a period: from memory when it was fetched, else its first page.
  void segmentDidTappedWithType(const std::string& type);

 protected:
  Records currentRecords() override;
  void refreshRecords(RecordsBlock block) override;
  void loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) override;
  std::vector<kit::Value> lineValuesOfRecord(const KSHealthDataModel& record) override;
  std::vector<kit::Color> lineColors() override;
  void fillBoardWithValues(const std::vector<kit::Value>& values, const Record& record) override;
  std::string adviceDataType() override { return KSBloodGlucoseDataModel::kDataType; }
  kit::Color stateColorOfRecord(KSHealthDataModel& record) override;
  // A period never fetched shows no other period's line.
  void refreshDidFailWithError(const kit::Error& error) override;

 private:
  std::shared_ptr<KSBloodGlucoseDataModel> bloodGlucoseDataModel_;
  std::shared_ptr<KSHistoryReviewTwoItemDataView> dataContentView_;
  std::shared_ptr<KSBloodGlucoseReviewSegmentView> unitIndicatorView_;
};
