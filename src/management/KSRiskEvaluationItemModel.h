#pragma once
// One disease-risk report (hypertension or diabetes) and its risk-factor
// rows, and the request for the member's newest report of that disease.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "management/KSReportValues.h"

class KSRiskEvaluationItemReferenceModel : public kit::Object {
 public:
  std::optional<std::string> referenceName;           // "name"
  std::optional<std::string> referenceValue;          // "refValue"
  std::optional<std::string> referenceCurrentValue;   // "value"
  std::optional<std::string> referencePreviousValue;  // "prevValue"
  std::optional<std::string> referenceChanged;        // "change"

  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }
  void setValuesForKeysWithDictionary(const kit::Value& dict);
};

class KSRiskEvaluationItemModel : public kit::Object {
 public:
  std::optional<std::string> doctorComment;                                          // "comment"
  std::optional<std::string> riskLevel;                                              // "level", 1 to 5
  std::optional<std::string> currentRiskText;                                        // "current"
  std::optional<std::string> riskTitle;                                              // "title"
  std::optional<std::string> idealRiskText;                                          // "ideal"
  std::optional<std::string> riskText;                                               // "riskLevel", the risk grade
  std::vector<std::shared_ptr<KSRiskEvaluationItemReferenceModel>> referencePoints;  // "checkPoints"
  std::optional<std::string> age;                                                    // "age"
  std::optional<std::string> levelIndicatorTitle;                                    // "title"
  // An earlier evaluation handed over by the effect list: shown as it is,
  // never replaced by the newest report.
  bool isEarlierReport = false;

  // The assess type, "hypertension" or "diabetes"; set by the creator only.
  const std::string& diseaseType() const { return diseaseType_; }
  void setDiseaseType(std::string type) { diseaseType_ = std::move(type); }

  // Reads a report object; the rows are always replaced.
  void setValuesForKeysWithDictionary(const kit::Value& dict);
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }
  // The member's newest report of the disease (API 17); the completion runs
  // on the main queue, at once with "NODATA" 10 when the type is empty.
  void fetchRiskEvaluationItemWithCompletionHandler(KSReportValues::CompletionHandler completion);

  // The level word ("极低风险" ... "极高风险") and its colour text for a level
  // of 1 to 5; empty for any other level.
  static std::string levelWord(long level);
  static std::string levelColour(long level);
  // "高血压", "糖尿病", or "" for any other type.
  static std::string diseaseName(const std::string& type);

 private:
  std::string diseaseType_;
};
