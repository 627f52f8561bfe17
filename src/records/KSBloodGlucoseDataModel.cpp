/*
 * Reads, posts and queries blood-glucose records, one class serving both as a single record and as
 * the keeper of the history. Posting first turns the period number into its text. Both history
 * calls go through queryPeriod, whose reply handler makes records of the list, stores them under
 * the period that was asked for and hands them on. The three caches sit in the object that made
 * the query, so later reads have to go to that same object.
 */
#include "records/KSBloodGlucoseDataModel.h"

#include "kit/runtime/run_loop.h"
#include "records/KSRecordText.h"

namespace {
constexpr int64_t kWindowPageSize = 5000;
constexpr int64_t kRefreshPageSize = 20;
constexpr int64_t kLatestPageSize = 5000;
}  // namespace

std::string KSBloodGlucoseDataModel::description() const {
  return kit::jsonText({{"glucoseUnit", KSRecordValue(glucoseUnit)},
                        {"adviceModel", adviceDescription()},
                        {"glucoseValue", KSRecordValue(glucoseValue)},
                        {"measureType", KSRecordValue(measureType)},
                        {"measureTime", KSRecordValue(measureTime)},
                        {"recordId", KSRecordValue(recordId)}});
}

std::shared_ptr<KSBloodGlucoseDataModel> KSBloodGlucoseDataModel::allocWithNetDict(const kit::Value& dictionary) {
  auto record = std::make_shared<KSBloodGlucoseDataModel>();
  record->setValuesForKeysWithDictionary(dictionary);
  return record;
}

// Each field is assigned whether or not its key is present, so filling a record again leaves
// nothing of its earlier contents. The caches and page counts are not touched: they belong to the
// history, not to the single reading.
void KSBloodGlucoseDataModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  glucoseUnit = KSRecordText(dictionary, "sugarUnit");
  glucoseValue = KSRecordText(dictionary, "sugar");
  measureType = KSRecordText(dictionary, "sugarType");
  recordId = KSRecordText(dictionary, "entityId");
  adviceModel = adviceOfRecord(dictionary);
  measureTime = KSRecordText(dictionary, "createTime");
}

std::optional<std::string> KSBloodGlucoseDataModel::periodTextForNumber(int64_t measureType) {
  switch (measureType) {
    case 0: return kRandom;
    case 1: return kHour2;
    case 2: return kFasting;
    default: return std::nullopt;
  }
}

void KSBloodGlucoseDataModel::postBloodGlucoseData(const std::string& value, const std::string& measureTime,
                                                   int64_t measureType, const std::string& measureUnit,
                                                   KSHealthDataFinishedBlock finishedBlock, bool shouldFetchAdvice) {
  const std::optional<std::string> period = periodTextForNumber(measureType);
  if (!period) {
    // The server would store a reading without its period: refuse it.
    kit::dispatchMain([finishedBlock, measureType] {
      if (finishedBlock)
        finishedBlock(kit::Error::make(kErrorDomain, kUnknownPeriodErrorCode, "血糖测量时段不正确",
                                       "no measuring period " + std::to_string(measureType)),
                      nullptr);
    });
    return;
  }
  // The early return above guarantees that the period holds a text here; number 1, for example, is
  // sent as sugarType "hour2".
  postRecordObject(kDataType,
                   {{"sugar", value}, {"sugarUnit", measureUnit}, {"sugarType", *period}, {"createTime", measureTime}},
                   kDataType, std::move(finishedBlock), shouldFetchAdvice);
}

void KSBloodGlucoseDataModel::fetchXtTypeHistoryDataWithType(const std::string& type,
                                                             std::optional<kit::Date> startDate,
                                                             std::optional<kit::Date> endDate,
                                                             KSHealthDataFinishedBlock completionHandler) {
  // Starts from the large page meant for a date window; the size is lowered below when no start
  // date limits the query.
  kit::Value query{{"pageSize", kWindowPageSize}, {"currentPage", 1}};
  if (startDate) query["startTime"] = queryDateText(*startDate);
  if (endDate) query["endTime"] = queryDateText(*endDate);
  // Only the start date decides: a query with just an end date also asks for 20 records, not 5000.
  if (!startDate) query["pageSize"] = kRefreshPageSize;
  // The page and the dates travel as one JSON text inside queryJson, while the period stays a form
  // field of its own.
  postRecordQuery(kit::Value{{"recordType", kFetchTypeHistory},
                             {"dataType", kHistoryDataType},
                             {"accountId", currentAccountId()},
                             {"queryJson", kit::jsonText(query)},
                             {"type", type}},
                  std::move(completionHandler));
}

// The pointer leads into this object, so it must not outlive it, and it is null for a text that
// names no period; callers check for that before using it.
KSBloodGlucoseDataModel::Records* KSBloodGlucoseDataModel::cacheForType(std::string_view type) {
  if (type == kRandom) return &randomCacheData;
  if (type == kHour2) return &hour2CacheData;
  if (type == kFasting) return &fastingCacheData;
  return nullptr;
}

std::optional<KSBloodGlucoseDataModel::Records> KSBloodGlucoseDataModel::cachedDataForType(
    std::string_view type) const {
  // The cast only lets this const method share the period lookup: nothing is written through the
  // pointer. The caller gets a copy of the list, though its entries are the same record objects as
  // in the cache.
  auto* cache = const_cast<KSBloodGlucoseDataModel*>(this)->cacheForType(type);
  if (!cache) return std::nullopt;
  return *cache;
}

void KSBloodGlucoseDataModel::queryPeriod(const std::string& type, std::optional<kit::Date> startDate,
                                          std::optional<kit::Date> endDate, RecordsBlock completionHandler) {
  // The period is captured by value because the reply comes after this call has returned. It lands
  // in the cache of the period that was asked for, even if another one has been chosen meanwhile.
  std::function<Records(KSBloodGlucoseDataModel&, const kit::Value&)> store = [type](KSBloodGlucoseDataModel& self,
                                                                                     const kit::Value& dataJson) {
    // One count serves all three periods, so it describes the last reply handled, whichever period
    // that was for.
    self.totalPageCount = kit::integerValue(kit::objectForKey(dataJson, "pageNum"));
    const kit::Value* content = kit::find(dataJson, "content");
    Records records = recordsOfList<KSBloodGlucoseDataModel>(content ? *content : kit::Value());
    // The cache and the caller get separate lists over the same record objects: a change to a
    // record shows in both, a change to one list does not.
    if (Records* cache = self.cacheForType(type)) *cache = records;
    return records;
  };
  fetchXtTypeHistoryDataWithType(
      type, startDate, endDate,
      historyReplyHandler<KSBloodGlucoseDataModel, KSBloodGlucoseDataModel>(
          weakAs<KSBloodGlucoseDataModel>(), std::move(store), std::move(completionHandler)));
}

void KSBloodGlucoseDataModel::refreshHistoryBloodGlucoseDataWithType(const std::string& type,
                                                                     RecordsBlock completionHandler) {
  // Without dates the query has no time limits and asks for page 1 with 20 records.
  queryPeriod(type, std::nullopt, std::nullopt, std::move(completionHandler));
}

void KSBloodGlucoseDataModel::loadMoreHistoryBloodGlucoseDataWithType(const std::string& type, kit::Date centerDate,
                                                                      RecordsBlock completionHandler) {
  // Both ends are set, so the page size stays at 5000 and the window is asked for in a single
  // page.
  auto [start, end] = historyWindowAroundDate(centerDate);
  queryPeriod(type, start, end, std::move(completionHandler));
}

void KSBloodGlucoseDataModel::fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) {
  // Sends the record's own code "xt" and no period, unlike the history queries, which pair
  // "xtType" with one.
  fetchLatestRiskLevel(kDataType, kLatestPageSize, std::move(finishedBlock));
}
