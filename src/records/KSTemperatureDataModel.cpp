/*
 * Translates a temperature record between the server's keys and the model's fields, and passes
 * posting, paging and latest-value requests to the base class under one data-type code. Replies
 * come in through setValuesForKeysWithDictionary; description() writes the fields out again under
 * their own names.
 */
#include "records/KSTemperatureDataModel.h"

#include "records/KSRecordText.h"

// These keys are not the ones the parser reads: "temperatureValue" and "recordId" here are
// "temperature" and "entityId" there, so this text cannot be fed back in.
std::string KSTemperatureDataModel::description() const {
  return kit::jsonText({{"temperatureUnit", KSRecordValue(temperatureUnit)},
                        {"temperatureValue", KSRecordValue(temperatureValue)},
                        {"recordId", KSRecordValue(recordId)},
                        {"measureTime", KSRecordValue(measureTime)},
                        {"adviceModel", adviceDescription()}});
}

// Overwrites all five fields on each call, so a model filled twice holds only the second record's
// values.
void KSTemperatureDataModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  temperatureUnit = KSRecordText(dictionary, "temperatureUnit");
  temperatureValue = KSRecordText(dictionary, "temperature");
  adviceModel = adviceOfRecord(dictionary);
  recordId = KSRecordText(dictionary, "entityId");
  measureTime = KSRecordText(dictionary, "createTime");
}

void KSTemperatureDataModel::postTemperatureData(const std::string& temperature, const std::string& measureTime,
                                                 KSHealthDataFinishedBlock finishedBlock,
                                                 bool shouldFetchAdviceAfterSubmitted) {
  // The code is passed twice: first as the type of the posted record, then as the type for the
  // advice request.
  postRecordObject(kDataType, {{"createTime", measureTime}, {"temperature", temperature}, {"temperatureUnit", kUnit}},
                   kDataType, std::move(finishedBlock), shouldFetchAdviceAfterSubmitted);
}

void KSTemperatureDataModel::refreshHistoryTemperatureDataWithFinishedBlock(RecordsBlock finishedBlock) {
  refreshHistory(kDataType, std::move(finishedBlock));
}

void KSTemperatureDataModel::loadMoreHistoryTemperatureDataWithCenterDate(kit::Date centerDate,
                                                                          RecordsBlock finishedBlock) {
  loadMoreHistory(kDataType, centerDate, std::move(finishedBlock));
}

void KSTemperatureDataModel::fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) {
  fetchLatestRiskLevel(kDataType, kLatestPageSize, std::move(finishedBlock));
}
