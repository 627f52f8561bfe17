#pragma once
// The oxygen-saturation record ("xo"), with the oximeter's sample series as
// lowercase hexadecimal text. Its history is one plain array per query
// (form field `seconds`), kept without page counters.
#include "kit/foundation/bytes.h"
#include "records/KSHealthDataModel.h"

class KSBloodOxygenDataModel : public KSHealthDataModel {
 public:
  using Records = std::vector<std::shared_ptr<KSBloodOxygenDataModel>>;
  using RecordsBlock = KSHealthDataRecordsBlock<KSBloodOxygenDataModel>;

  static constexpr const char* kDataType = "xo";

  KSHealthCheckType currentType() const override { return kKSHealthCheckTypeBloodOxygen; }
  std::string typeName() const override { return "血氧"; }
  std::string description() const override;

  std::optional<std::string> averageOxygenValue;
  std::optional<std::string> averagePulseValue;
  std::optional<std::string> orignalOxygenValue;  // two hexadecimal digits per sample byte
  std::optional<std::string> orignalPulseValue;
  // The records of the last successful query.
  Records cachedData;

  void setValuesForKeysWithDictionary(const kit::Value& dictionary) override;

  // API 7 with {oxygenValue, prValue, piValue, createTime}, the series as
  // lowercase hexadecimal text.
  void postBloodOxygenData(const kit::Bytes& oxygen, const kit::Bytes& pulse, const kit::Bytes& piValue,
                           const std::string& measureTime, KSHealthDataFinishedBlock finishedBlock,
                           bool shouldFetchAdviceAfterSubmitted);
  // API 9 with `seconds` 10000; the dates are always sent, empty when absent,
  // and without a start the page size is 20, else 5000.
  void fetchBloodOxygenHistoryDataWithStartDate(std::optional<kit::Date> startDate, std::optional<kit::Date> endDate,
                                                RecordsBlock completionHandler);
  void refreshBloodOxygenWaveWithCompletionHandler(RecordsBlock completionHandler);
  void loadHistoryBloodOxygenWaveWithCenterDate(kit::Date centerDate, RecordsBlock finishedBlock);
  static std::string formattedTimeString(std::optional<kit::Date> date) {
    return date ? queryDateText(*date) : std::string();
  }
  // Asks for a page of 51, unlike the other types.
  void fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) override;
};
