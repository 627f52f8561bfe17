#pragma once
// The blood-pressure page of the health history: diastolic, systolic and
// pulse as three lines on a scale of 0 to 300, the shown record's three
// values on the three-item board with its state badge and advice.
#include <memory>

#include "records/KSBloodPressureDataModel.h"
#include "records/KSChartReviewViewController.h"
#include "records/KSHistoryReviewItemBaseView.h"

class KSBloodPressureReviewViewController : public KSChartReviewViewController {
 public:
  const std::shared_ptr<KSBloodPressureDataModel>& bloodPressureDataModel();
  const std::shared_ptr<KSHistoryReviewThreeItemDataView>& dataContentView();
  const kit::ViewPtr& unitIndicatorView();
  const std::vector<kit::Value>& disDataArray() const { return lineValueArray(0); }
  const std::vector<kit::Value>& sysDataArray() const { return lineValueArray(1); }
  const std::vector<kit::Value>& pulseDataArray() const { return lineValueArray(2); }

  void loadView() override;

 protected:
  Records currentRecords() override { return recordsOf(bloodPressureDataModel()->cacheData); }
  void refreshRecords(RecordsBlock block) override;
  void loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) override;
  std::vector<kit::Value> lineValuesOfRecord(const KSHealthDataModel& record) override;
  std::vector<kit::Color> lineColors() override;
  void fillBoardWithValues(const std::vector<kit::Value>& values, const Record& record) override;
  std::string adviceDataType() override { return KSBloodPressureDataModel::kDataType; }
  kit::Color stateColorOfRecord(KSHealthDataModel& record) override;

 private:
  std::shared_ptr<KSBloodPressureDataModel> bloodPressureDataModel_;
  std::shared_ptr<KSHistoryReviewThreeItemDataView> dataContentView_;
  kit::ViewPtr unitIndicatorView_;
};
