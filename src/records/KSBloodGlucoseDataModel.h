#pragma once
// The blood-glucose record ("xt"). A reading belongs to a measuring period,
// and the history is queried and kept per period: its query sends the
// data-type code "xtType" with the period in the form field `type`.
#include "records/KSHealthDataModel.h"

class KSBloodGlucoseDataModel : public KSHealthDataModel {
 public:
  using Records = std::vector<std::shared_ptr<KSBloodGlucoseDataModel>>;
  using RecordsBlock = KSHealthDataRecordsBlock<KSBloodGlucoseDataModel>;

  static constexpr const char* kDataType = "xt";
  static constexpr const char* kHistoryDataType = "xtType";
  // The periods by their post number: 0 at any time, 1 two hours after a
  // meal, 2 fasting.
  static constexpr const char* kRandom = "random";
  static constexpr const char* kHour2 = "hour2";
  static constexpr const char* kFasting = "fasting";
  static constexpr const char* kErrorDomain = "ERROR";
  static constexpr long kUnknownPeriodErrorCode = 11;

  KSHealthCheckType currentType() const override { return kKSHealthCheckTypeBloodGlucose; }
  std::string typeName() const override { return "血糖"; }
  std::string description() const override;

  std::optional<std::string> glucoseValue;
  std::optional<std::string> glucoseUnit;
  std::optional<std::string> measureType;  // the period of a record read from the server
  int64_t totalPageCount = 0;
  int64_t currentPageCount = 0;
  Records randomCacheData;
  Records hour2CacheData;
  Records fastingCacheData;

  static std::shared_ptr<KSBloodGlucoseDataModel> allocWithNetDict(const kit::Value& dictionary);
  void setValuesForKeysWithDictionary(const kit::Value& dictionary) override;

  // The period text of a post number; nothing for another number.
  static std::optional<std::string> periodTextForNumber(int64_t measureType);

  // API 7 with {sugar, sugarUnit, sugarType, createTime}. A period number
  // other than 0 to 2 posts nothing: the block gets an error on a later turn.
  void postBloodGlucoseData(const std::string& value, const std::string& measureTime, int64_t measureType,
                            const std::string& measureUnit, KSHealthDataFinishedBlock finishedBlock,
                            bool shouldFetchAdvice);
  // API 9 of one period; without a start date the page size is 20, else 5000.
  void fetchXtTypeHistoryDataWithType(const std::string& type, std::optional<kit::Date> startDate,
                                      std::optional<kit::Date> endDate, KSHealthDataFinishedBlock completionHandler);
  // The newest page of a period, and the records of a period near a date;
  // either replaces that period's cache (another text fills none).
  void refreshHistoryBloodGlucoseDataWithType(const std::string& type, RecordsBlock completionHandler);
  void loadMoreHistoryBloodGlucoseDataWithType(const std::string& type, kit::Date centerDate,
                                               RecordsBlock completionHandler);
  // The cache of a period; nothing for another text.
  std::optional<Records> cachedDataForType(std::string_view type) const;
  void fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) override;

 private:
  Records* cacheForType(std::string_view type);
  void queryPeriod(const std::string& type, std::optional<kit::Date> startDate, std::optional<kit::Date> endDate,
                   RecordsBlock completionHandler);
};
