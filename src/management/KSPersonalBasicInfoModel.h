#pragma once
// The personal health report ("baseInfo"): own and family disease history,
// risk factors, food intake, smoking and activity lines, the doctor's
// comment and the age, and the request for the member's newest one.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "management/KSReportValues.h"

class KSPersonalBasicDiseaseHistoricalModel : public kit::Object {
 public:
  std::optional<std::string> diseaseName;  // "name"
  bool isSick = false;                     // "sick", NO when absent
  std::optional<std::string> sickTime;     // "time"
  void setValuesForKeysWithDictionary(const kit::Value& dict);
};

class KSPersonalBasicRiskFactorModel : public kit::Object {
 public:
  std::optional<std::string> riskName;           // "name"
  std::optional<std::string> referenceValue;     // "refValue"
  std::optional<std::string> currentRiskValue;   // "value"
  std::optional<std::string> previousRiskValue;  // "prevValue"
  void setValuesForKeysWithDictionary(const kit::Value& dict);
};

class KSPersonalBasicFoodReferenceModel : public kit::Object {
 public:
  std::optional<std::string> foodName;        // "name"
  std::optional<std::string> foodValue;       // "value", the amount a day
  std::optional<std::string> referenceValue;  // "refValue"
  void setValuesForKeysWithDictionary(const kit::Value& dict);
};

class KSPersonalBasicInfoModel : public kit::Object {
 public:
  std::vector<std::shared_ptr<KSPersonalBasicDiseaseHistoricalModel>> myDiseaseRecords;
  std::vector<std::shared_ptr<KSPersonalBasicDiseaseHistoricalModel>> familyDiseaseRecords;
  std::vector<std::shared_ptr<KSPersonalBasicRiskFactorModel>> riskFactors;
  std::vector<std::shared_ptr<KSPersonalBasicFoodReferenceModel>> foodReferenceFactors;
  std::optional<std::vector<std::string>> smokingInfoTexts;
  std::optional<std::vector<std::string>> physicalExerciseTexts;
  std::optional<std::string> doctorComment;
  std::optional<std::string> age;
  // An earlier evaluation handed over by the effect list: shown as it is,
  // never replaced by the newest report.
  bool isEarlierReport = false;

  // Reads a report object; the four lists are always replaced.
  void setValuesForKeysWithDictionary(const kit::Value& dict);
  // The member's newest report (API 17, "baseInfo"); the completion runs on
  // the main queue.
  void fetchPersonalBasicInfoWithCompletionHandler(KSReportValues::CompletionHandler completion);
};
