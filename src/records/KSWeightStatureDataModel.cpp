/*
 * Maps weight and body-composition records between the server's keys and the model's fields, and
 * hands posting and history requests to the paged base class. The parser and postDataType use the
 * same server names, so a key changed in one must be changed in the other. Values pass through as
 * text, with no conversion or range check here.
 */
#include "records/KSWeightStatureDataModel.h"

#include "records/KSRecordText.h"

// Uses the field names, not the server's keys, and holds the weight, stature, BMI, advice, id and
// time. The fat, water, bone, muscle, visceral-fat and basal-rate values are left out, so
// description() does not show them either.
kit::Value KSWeightStatureDataModel::convertToDict() const {
  return {{"weight", KSRecordValue(weight)},     {"weightUnit", KSRecordValue(weightUnit)},
          {"stature", KSRecordValue(stature)},   {"statureUnit", KSRecordValue(statureUnit)},
          {"BMI", KSRecordValue(BMI)},           {"adviceModel", adviceDescription()},
          {"recordId", KSRecordValue(recordId)}, {"measureTime", KSRecordValue(measureTime)}};
}

// Several server names differ from the fields: "height" fills stature, "adiposerate" fatRate,
// "moisture" waterRate and "visceralfat" innerFatLevel. Every field is assigned, so none keeps a
// value from an earlier dictionary.
void KSWeightStatureDataModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  stature = KSRecordText(dictionary, "height");
  statureUnit = KSRecordText(dictionary, "heightUnit");
  weightUnit = KSRecordText(dictionary, "weightUnit");
  weight = KSRecordText(dictionary, "weight");
  BMI = KSRecordText(dictionary, "bmi");
  recordId = KSRecordText(dictionary, "entityId");
  adviceModel = adviceOfRecord(dictionary);
  measureTime = KSRecordText(dictionary, "createTime");
  BMRValue = KSRecordText(dictionary, "basalRate");
  fatRate = KSRecordText(dictionary, "adiposerate");
  boneWeight = KSRecordText(dictionary, "bone");
  waterRate = KSRecordText(dictionary, "moisture");
  muscleWeight = KSRecordText(dictionary, "muscle");
  innerFatLevel = KSRecordText(dictionary, "visceralfat");
}

// Posts its arguments and leaves the model's own fields untouched. The first thirteen parameters
// are all strings, so two swapped arguments still compile and end up under the wrong keys; check
// the order at each call. Empty strings are put in the record as they are.
void KSWeightStatureDataModel::postDataType(const std::string& dataType, const std::string& weight,
                                            const std::string& BMR, const std::string& stature, const std::string& BMI,
                                            const std::string& fatRate, const std::string& waterRate,
                                            const std::string& innerFatLevel, const std::string& boneWeight,
                                            const std::string& muscleWeight, const std::string& measureTime,
                                            const std::string& weightUnit, const std::string& statureUnit,
                                            KSHealthDataFinishedBlock finishedBlock,
                                            bool shouldFetchAdviceAfterSubmitted) {
  postRecordObject(dataType,
                   {{"createTime", measureTime},
                    {"height", stature},
                    {"heightUnit", statureUnit},
                    {"weight", weight},
                    {"weightUnit", weightUnit},
                    {"bmi", BMI},
                    {"adiposerate", fatRate},
                    {"moisture", waterRate},
                    {"visceralfat", innerFatLevel},
                    {"bone", boneWeight},
                    {"muscle", muscleWeight},
                    {"basalRate", BMR}},
                   kDataType, std::move(finishedBlock), shouldFetchAdviceAfterSubmitted);
}

void KSWeightStatureDataModel::refreshHistoryBodyCompositionDataWithFinishedBlock(RecordsBlock finishedBlock) {
  // History is asked for under kDataType, whatever code the caller gave postDataType.
  refreshHistory(kDataType, std::move(finishedBlock));
}

void KSWeightStatureDataModel::loadMoreHistoryBodyCompositionDataWithCenterDate(kit::Date centerDate,
                                                                                RecordsBlock finishedBlock) {
  loadMoreHistory(kDataType, centerDate, std::move(finishedBlock));
}

void KSWeightStatureDataModel::fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) {
  fetchLatestRiskLevel(kDataType, kLatestPageSize, std::move(finishedBlock));
}
