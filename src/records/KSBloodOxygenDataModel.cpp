/*
 * Maps oxygen records between reply dictionaries and model fields, posts new sample series, and
 * asks for history and the latest risk level. Both history entry points end in
 * fetchBloodOxygenHistoryDataWithStartDate: a refresh passes no dates, a window load passes a
 * start and an end. The store step there replaces cachedData with the reply's list, so a new
 * query's records do not add to the old ones.
 */
#include "records/KSBloodOxygenDataModel.h"

#include "core/KSDataHelper.h"
#include "records/KSRecordText.h"

namespace {
// The history query always asks for page 1, so the page size is also the cap on the records one
// query can bring.
constexpr int64_t kOxygenWindowPageSize = 5000;
constexpr int64_t kOxygenRefreshPageSize = 20;
constexpr int64_t kOxygenLatestPageSize = 51;
constexpr int64_t kSeconds = 10000;
}  // namespace

std::string KSBloodOxygenDataModel::description() const {
  return kit::jsonText({{"averageOxygenValue", KSRecordValue(averageOxygenValue)},
                        {"averagePulseValue", KSRecordValue(averagePulseValue)},
                        {"measureTime", KSRecordValue(measureTime)},
                        {"recordId", KSRecordValue(recordId)},
                        {"orignalOxygenValue", KSRecordValue(orignalOxygenValue)},
                        {"orignalPulseValue", KSRecordValue(orignalPulseValue)},
                        {"advice", adviceDescription()}});
}

// Several keys differ from the field names: measureTime comes from createTime and recordId from
// entityId. The key texts must match the dictionary letter for letter, so renaming a field must
// not touch them.
void KSBloodOxygenDataModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  averageOxygenValue = KSRecordText(dictionary, "averageOxygen");
  averagePulseValue = KSRecordText(dictionary, "averagePluse");
  measureTime = KSRecordText(dictionary, "createTime");
  recordId = KSRecordText(dictionary, "entityId");
  adviceModel = adviceOfRecord(dictionary);
  orignalOxygenValue = KSRecordText(dictionary, "oxygenValue");
  orignalPulseValue = KSRecordText(dictionary, "pulseValue");
}

// The three byte series become text before they are sent; by the header's format the bytes 0x62
// 0x61 travel as "6261". The pulse series goes out as prValue, while
// setValuesForKeysWithDictionary reads it from pulseValue.
void KSBloodOxygenDataModel::postBloodOxygenData(const kit::Bytes& oxygen, const kit::Bytes& pulse,
                                                 const kit::Bytes& piValue, const std::string& measureTime,
                                                 KSHealthDataFinishedBlock finishedBlock,
                                                 bool shouldFetchAdviceAfterSubmitted) {
  postRecordObject(kDataType,
                   {{"oxygenValue", KSDataHelper::getFormattedStringFromData(oxygen)},
                    {"prValue", KSDataHelper::getFormattedStringFromData(pulse)},
                    {"piValue", KSDataHelper::getFormattedStringFromData(piValue)},
                    {"createTime", measureTime}},
                   kDataType, std::move(finishedBlock), shouldFetchAdviceAfterSubmitted);
}

void KSBloodOxygenDataModel::fetchBloodOxygenHistoryDataWithStartDate(std::optional<kit::Date> startDate,
                                                                      std::optional<kit::Date> endDate,
                                                                      RecordsBlock completionHandler) {
  // An absent date becomes an empty text, and the empty start text then picks the page size. An
  // end date without a start therefore still gets the small page.
  const std::string startTime = formattedTimeString(startDate);
  kit::Value query{{"currentPage", 1},
                   {"pageSize", startTime.empty() ? kOxygenRefreshPageSize : kOxygenWindowPageSize},
                   {"startTime", startTime},
                   {"endTime", formattedTimeString(endDate)}};
  // The model comes in as a parameter instead of a captured this, so the stored function holds no
  // pointer to it; the reply handler gets a weak one.
  std::function<Records(KSBloodOxygenDataModel&, const kit::Value&)> store = [](KSBloodOxygenDataModel& self,
                                                                                const kit::Value& dataJson) {
    self.cachedData = recordsOfList<KSBloodOxygenDataModel>(dataJson);
    return self.cachedData;
  };
  // The query is nested as JSON text inside the outer value, so its page and date fields belong in
  // query and not beside accountId.
  postRecordQuery(kit::Value{{"accountId", currentAccountId()},
                             {"dataType", kDataType},
                             {"recordType", kFetchTypeHistory},
                             {"seconds", kSeconds},
                             {"queryJson", kit::jsonText(query)}},
                  historyReplyHandler<KSBloodOxygenDataModel, KSBloodOxygenDataModel>(
                      weakAs<KSBloodOxygenDataModel>(), std::move(store), std::move(completionHandler)));
}

void KSBloodOxygenDataModel::refreshBloodOxygenWaveWithCompletionHandler(RecordsBlock completionHandler) {
  fetchBloodOxygenHistoryDataWithStartDate(std::nullopt, std::nullopt, std::move(completionHandler));
}

void KSBloodOxygenDataModel::loadHistoryBloodOxygenWaveWithCenterDate(kit::Date centerDate,
                                                                      RecordsBlock finishedBlock) {
  // The window supplies a start date, which makes the fetch use the large page.
  auto [start, end] = historyWindowAroundDate(centerDate);
  fetchBloodOxygenHistoryDataWithStartDate(start, end, std::move(finishedBlock));
}

void KSBloodOxygenDataModel::fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) {
  fetchLatestRiskLevel(kDataType, kOxygenLatestPageSize, std::move(finishedBlock));
}
