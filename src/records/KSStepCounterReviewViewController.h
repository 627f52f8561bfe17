#pragma once
// The exercise page of the health history: the distance of each counted
// exercise in kilometres as one line, the shown exercise's distance and
// calories on the two-item board. The green area stays on its first page:
// no page dots, no badge, no advice in sight.
#include <memory>

#include "records/KSChartReviewViewController.h"
#include "records/KSHistoryReviewItemBaseView.h"
#include "records/KSStepCounterDataModel.h"

class KSStepCounterReviewViewController : public KSChartReviewViewController {
 public:
  const std::shared_ptr<KSStepCounterDataModel>& stepCounterDataModel();
  const std::shared_ptr<KSHistoryReviewTwoItemDataView>& dataContentView();
  const kit::ViewPtr& unitIndicatorView();
  const std::vector<kit::Value>& stepCountArray() const { return lineValueArray(0); }

  void loadView() override;
  // The advice page and the badge's title only; both stay out of sight.
  void setInfomationBoardWithModel(const Record& record) override;

 protected:
  Records currentRecords() override { return recordsOf(stepCounterDataModel()->cacheData); }
  void refreshRecords(RecordsBlock block) override;
  void loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) override;
  std::vector<kit::Value> lineValuesOfRecord(const KSHealthDataModel& record) override;
  std::vector<kit::Color> lineColors() override;
  void fillBoardWithValues(const std::vector<kit::Value>& values, const Record& record) override;
  std::string adviceDataType() override { return KSStepCounterDataModel::kDataType; }
  kit::Color stateColorOfRecord(KSHealthDataModel& record) override;
  // While the advice has no risk description; only a fetched advice is shown.
  bool recordNeedsAdvice(KSHealthDataModel& record) override;
  bool showsBoardAfterFailedAdvice() override { return false; }

 private:
  std::shared_ptr<KSStepCounterDataModel> stepCounterDataModel_;
  std::shared_ptr<KSHistoryReviewTwoItemDataView> dataContentView_;
  kit::ViewPtr unitIndicatorView_;
};
