/*
 * Declares a record that keeps its reading as text and gets its history paging from a base class
 * templated on the record type itself.
 */
#pragma once
// The body-temperature record ("tw"), in degrees Celsius.
#include "records/KSHealthDataModel.h"

class KSTemperatureDataModel : public KSPagedHealthDataModel<KSTemperatureDataModel> {
 public:
  // The same code serves posting, history, the latest value and the advice request, so changing it
  // moves all of them together.
  static constexpr const char* kDataType = "tw";
  static constexpr const char* kUnit = "℃";

  KSHealthCheckType currentType() const override { return kKSHealthCheckTypeTemperature; }
  std::string typeName() const override { return "体温"; }
  std::string description() const override;

  // Optional text, so a missing reading stays distinct from an empty one; code that needs a number
  // must convert it.
  std::optional<std::string> temperatureValue;
  std::optional<std::string> temperatureUnit;

  void setValuesForKeysWithDictionary(const kit::Value& dictionary) override;

  // The unit posted is always "℃": the check screen gives only the value.
  void postTemperatureData(const std::string& temperature, const std::string& measureTime,
                           KSHealthDataFinishedBlock finishedBlock, bool shouldFetchAdviceAfterSubmitted);
  void refreshHistoryTemperatureDataWithFinishedBlock(RecordsBlock finishedBlock);
  void loadMoreHistoryTemperatureDataWithCenterDate(kit::Date centerDate, RecordsBlock finishedBlock);
  void fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) override;
};
