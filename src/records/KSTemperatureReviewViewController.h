#pragma once
// The temperature page of the health history: one line on a scale of 30 to
// 45, the shown record's temperature and unit on the one-item board with its
// state badge and advice.
#include <memory>

#include "records/KSChartReviewViewController.h"
#include "records/KSHistoryReviewItemBaseView.h"
#include "records/KSTemperatureDataModel.h"

class KSTemperatureReviewViewController : public KSChartReviewViewController {
 public:
  const std::shared_ptr<KSTemperatureDataModel>& temperatureDataModel();
  const std::shared_ptr<KSHistoryReviewOneItemDataView>& dataContentView();
  const kit::ViewPtr& unitIndicatorView();
  const std::vector<kit::Value>& temperatureValueArray() const { return lineValueArray(0); }

  void loadView() override;

 protected:
  Records currentRecords() override { return recordsOf(temperatureDataModel()->cacheData); }
  void refreshRecords(RecordsBlock block) override;
  void loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) override;
  std::vector<kit::Value> lineValuesOfRecord(const KSHealthDataModel& record) override;
  std::vector<kit::Color> lineColors() override;
  void fillBoardWithValues(const std::vector<kit::Value>& values, const Record& record) override;
  std::string adviceDataType() override { return KSTemperatureDataModel::kDataType; }
  kit::Color stateColorOfRecord(KSHealthDataModel& record) override;

 private:
  std::shared_ptr<KSTemperatureDataModel> temperatureDataModel_;
  std::shared_ptr<KSHistoryReviewOneItemDataView> dataContentView_;
  kit::ViewPtr unitIndicatorView_;
};
