#pragma once
// One exercise counted by the step counter ("jbq"). It has no advice of its
// own and no latest query (the base's, which never completes).
#include "records/KSHealthDataModel.h"

class KSStepCounterDataModel : public KSPagedHealthDataModel<KSStepCounterDataModel> {
 public:
  static constexpr const char* kDataType = "jbq";

  KSHealthCheckType currentType() const override { return kKSHealthCheckTypeStepCounter; }
  std::string typeName() const override { return "计步器"; }
  std::string description() const override;

  std::optional<std::string> stepCount, calories, distance, distanceUnit;

  // Reads the counts as texts; makes no advice and does not keep `duration`.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary) override;

  // `duration` (the exercise's elapsed time) is posted as a JSON number.
  void postStepCounterDataStepCount(const std::string& stepCount, const std::string& calories,
                                    const std::string& createTime, const std::string& distance,
                                    const std::string& distanceUnit, double duration,
                                    KSHealthDataFinishedBlock completionHandler, bool shouldFetchAdviceAfterSubmitted);
  void refreshHistoryStepCounterDataWithFinishedBlock(RecordsBlock finishedBlock);
  void loadMoreHistoryStepCounterDataWithCenterDate(kit::Date centerDate, RecordsBlock finishedBlock);
};
