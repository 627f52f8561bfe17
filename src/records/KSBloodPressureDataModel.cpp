/*
 * Carries blood-pressure readings as optional texts between reply dictionaries and the screens,
 * and posts new readings. The history and latest-value methods add only this type's data code, and
 * for the latest value a page size, before handing the request and the caller's block to inherited
 * methods. The block is moved along, so it must not be used after the call.
 */
#include "records/KSBloodPressureDataModel.h"

#include "records/KSRecordText.h"

std::string KSBloodPressureDataModel::description() const {
  return kit::jsonText({{"diastolicPressure", KSRecordValue(diastolicPressureDataString)},
                        {"systolicPressure", KSRecordValue(systolicPressureDataString)},
                        {"pulse", KSRecordValue(pulseDataString)},
                        {"measureTime", KSRecordValue(measureTime)},
                        {"recordId", KSRecordValue(recordId)},
                        {"advice", adviceDescription()}});
}

// The short keys dbp and sbp fill the diastolic and systolic fields; swapping them would exchange
// the two values on the chart, the board and in the state colour.
void KSBloodPressureDataModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  diastolicPressureDataString = KSRecordText(dictionary, "dbp");
  systolicPressureDataString = KSRecordText(dictionary, "sbp");
  pulseDataString = KSRecordText(dictionary, "pulse");
  adviceModel = adviceOfRecord(dictionary);
  recordId = KSRecordText(dictionary, "entityId");
  measureTime = KSRecordText(dictionary, "createTime");
}

// The texts are posted as given, with no parsing or range check here, so the caller must pass
// values in their final form.
void KSBloodPressureDataModel::postSystolicPressureData(const std::string& systolic, const std::string& diastolic,
                                                        const std::string& pulse, const std::string& measureTime,
                                                        KSHealthDataFinishedBlock finishedBlock,
                                                        bool shouldFetchAdviceAfterSubmitted) {
  postRecordObject(kDataType, {{"sbp", systolic}, {"dbp", diastolic}, {"pulse", pulse}, {"createTime", measureTime}},
                   kDataType, std::move(finishedBlock), shouldFetchAdviceAfterSubmitted);
}

void KSBloodPressureDataModel::refreshHistoryBloodPressureDataWithFinishedBlock(RecordsBlock finishedBlock) {
  refreshHistory(kDataType, std::move(finishedBlock));
}

// The centre date goes on unchanged; this class computes no window of its own.
void KSBloodPressureDataModel::loadMoreHistoryBloodPressureDataWithCenterDate(kit::Date centerDate,
                                                                              RecordsBlock finishedBlock) {
  loadMoreHistory(kDataType, centerDate, std::move(finishedBlock));
}

void KSBloodPressureDataModel::fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) {
  fetchLatestRiskLevel(kDataType, kLatestPageSize, std::move(finishedBlock));
}
