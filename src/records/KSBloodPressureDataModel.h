#pragma once
// The blood-pressure record ("xy"): posted by the blood-pressure check
// screen, listed by its review screen, asked for its latest risk level by the
// latest-data fetcher. The values stay the texts the screen or server gives.
#include "records/KSHealthDataModel.h"

class KSBloodPressureDataModel : public KSPagedHealthDataModel<KSBloodPressureDataModel> {
 public:
  static constexpr const char* kDataType = "xy";

  KSHealthCheckType currentType() const override { return kKSHealthCheckTypeBloodPressure; }
  std::string typeName() const override { return "血压"; }
  std::string description() const override;

  std::optional<std::string> diastolicPressureDataString;
  std::optional<std::string> pulseDataString;
  std::optional<std::string> systolicPressureDataString;

  // Reads `dbp`, `sbp`, `pulse`, a new advice from `result` and `riskLevel`,
  // `entityId` and `createTime`.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary) override;

  // API 7 with {sbp, dbp, pulse, createTime}; with advice wanted the block
  // receives the advice fetch's outcome and the advice is in `adviceModel`.
  void postSystolicPressureData(const std::string& systolic, const std::string& diastolic, const std::string& pulse,
                                const std::string& measureTime, KSHealthDataFinishedBlock finishedBlock,
                                bool shouldFetchAdviceAfterSubmitted);
  void refreshHistoryBloodPressureDataWithFinishedBlock(RecordsBlock finishedBlock);
  void loadMoreHistoryBloodPressureDataWithCenterDate(kit::Date centerDate, RecordsBlock finishedBlock);
  void fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) override;
};
