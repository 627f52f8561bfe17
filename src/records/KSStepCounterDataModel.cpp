/*
 * Holds one step-counter record: it fills the fields from a reply, writes them out for logs, and
 * passes posting and history loading to the base under this record's data type. Counts stay texts
 * throughout; only the posted duration is a number.
 */
#include "records/KSStepCounterDataModel.h"

#include <cmath>

#include "records/KSRecordText.h"

// Every key is written even when its field is empty, in which case it shows as null.
std::string KSStepCounterDataModel::description() const {
  return kit::jsonText({{"stepCount", KSRecordValue(stepCount)},
                        {"calories", KSRecordValue(calories)},
                        {"distance", KSRecordValue(distance)},
                        {"distanceUnit", KSRecordValue(distanceUnit)},
                        {"recordId", KSRecordValue(recordId)},
                        {"measureTime", KSRecordValue(measureTime)},
                        {"adviceModel", adviceDescription()}});
}

// Each field is overwritten, so a key missing from the dictionary clears the earlier value. The
// reply's "entityId" and "createTime" land in recordId and measureTime, the names the log text
// uses.
void KSStepCounterDataModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  stepCount = KSRecordText(dictionary, "stepCount");
  calories = KSRecordText(dictionary, "calories");
  distance = KSRecordText(dictionary, "distance");
  distanceUnit = KSRecordText(dictionary, "distanceUnit");
  recordId = KSRecordText(dictionary, "entityId");
  measureTime = KSRecordText(dictionary, "createTime");
}

void KSStepCounterDataModel::postStepCounterDataStepCount(const std::string& stepCount, const std::string& calories,
                                                          const std::string& createTime, const std::string& distance,
                                                          const std::string& distanceUnit, double duration,
                                                          KSHealthDataFinishedBlock completionHandler,
                                                          bool shouldFetchAdviceAfterSubmitted) {
  // A whole number of seconds is written without a fraction, as JSON writers
  // of numbers do ("600", not "600.0").
  const bool whole = std::isfinite(duration) && duration == std::floor(duration) && std::fabs(duration) < 9e15;
  // 600.0 is posted as 600, while 90.5 stays a double. The 9e15 bound lies just under 2^53, up to
  // which a double holds every integer exactly, and keeps the cast within int64_t. Infinity and
  // NaN fail the finite test and are not cast.
  const kit::Value durationValue = whole ? kit::Value(static_cast<int64_t>(duration)) : kit::Value(duration);
  postRecordObject(kDataType,
                   {{"stepCount", stepCount},
                    {"calories", calories},
                    {"createTime", createTime},
                    {"distance", distance},
                    {"distanceUnit", distanceUnit},
                    {"duration", durationValue}},
                   kDataType, std::move(completionHandler), shouldFetchAdviceAfterSubmitted);
}

// Like the centre-date load below, this only adds the data type; the block is moved on and must
// not be used here afterwards.
void KSStepCounterDataModel::refreshHistoryStepCounterDataWithFinishedBlock(RecordsBlock finishedBlock) {
  refreshHistory(kDataType, std::move(finishedBlock));
}

void KSStepCounterDataModel::loadMoreHistoryStepCounterDataWithCenterDate(kit::Date centerDate,
                                                                          RecordsBlock finishedBlock) {
  loadMoreHistory(kDataType, centerDate, std::move(finishedBlock));
}
