/*
 * Turns the dictionaries of a health report into model objects and asks for the newest report. The
 * top-level model builds its four lists through one template, which makes an entry per array
 * element and lets that entry read its own keys. A fetched report goes through the same reading
 * method as a dictionary handed in directly.
 */
#include "management/KSPersonalBasicInfoModel.h"

#include "kit/runtime/thread_check.h"

using KSReportValues::textFor;

namespace {

// Works for each entry type that has a default constructor and setValuesForKeysWithDictionary. The
// order of the array is kept, and the entries are new objects on each call, which the cells rely
// on when they compare model pointers.
template <class T>
std::vector<std::shared_ptr<T>> entriesOf(const kit::Value& dict, const char* key) {
  std::vector<std::shared_ptr<T>> list;
  for (const kit::Value& element : KSReportValues::arrayFor(dict, key)) {
    auto entry = std::make_shared<T>();
    entry->setValuesForKeysWithDictionary(element);
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

void KSPersonalBasicDiseaseHistoricalModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  diseaseName = textFor(dict, "name");
  const kit::Value* sick = kit::find(dict, "sick");
  // Both conditions must hold: the key is there and its value reads as true.
  isSick = sick && kit::boolValue(*sick);
  sickTime = textFor(dict, "time");
}

void KSPersonalBasicRiskFactorModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  riskName = textFor(dict, "name");
  referenceValue = textFor(dict, "refValue");
  currentRiskValue = textFor(dict, "value");
  previousRiskValue = textFor(dict, "prevValue");
}

void KSPersonalBasicFoodReferenceModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  foodName = textFor(dict, "name");
  foodValue = textFor(dict, "value");
  referenceValue = textFor(dict, "refValue");
}

// Assigns each field it reads outright, so nothing of an earlier report is left beside the new
// one. isEarlierReport is not touched.
void KSPersonalBasicInfoModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  myDiseaseRecords = entriesOf<KSPersonalBasicDiseaseHistoricalModel>(dict, "myDiseases");
  familyDiseaseRecords = entriesOf<KSPersonalBasicDiseaseHistoricalModel>(dict, "familyDiseases");
  riskFactors = entriesOf<KSPersonalBasicRiskFactorModel>(dict, "checkPoints");
  auto food = entriesOf<KSPersonalBasicFoodReferenceModel>(dict, "foodIntakes");
  age = textFor(dict, "age");
  smokingInfoTexts = KSReportValues::linesFor(dict, "smokeInfos");
  physicalExerciseTexts = KSReportValues::linesFor(dict, "physical");
  foodReferenceFactors = std::move(food);
  doctorComment = textFor(dict, "comment");
}

void KSPersonalBasicInfoModel::fetchPersonalBasicInfoWithCompletionHandler(
    KSReportValues::CompletionHandler completion) {
  // Held weakly, so a pending request does not keep the model alive; if the model is gone, the
  // report is dropped.
  std::weak_ptr<KSPersonalBasicInfoModel> weak = sharedAs<KSPersonalBasicInfoModel>();
  KSReportValues::fetchNewestReport(
      "baseInfo",
      [weak](const kit::Value& report) {
        KS_ASSERT_MAIN_QUEUE();
        if (auto self = weak.lock()) self->setValuesForKeysWithDictionary(report);
      },
      std::move(completion));
}
