/*
 * Turns a fetched report dictionary into the model's fields and rows, and back into dictionaries
 * for description. A fetch goes through KSReportValues, whose report handler fills the model by
 * setValuesForKeysWithDictionary, which in turn fills one row object per check point. The static
 * lookups turn a numeric level or a disease type into display text and need no model.
 */
#include "management/KSRiskEvaluationItemModel.h"

#include "kit/runtime/thread_check.h"

namespace {

kit::Value textValue(const std::optional<std::string>& text) { return text ? kit::Value(*text) : kit::Value(); }

}  // namespace

// Uses the same keys that the row reader takes, and keeps a key even when its text is absent.
kit::Value KSRiskEvaluationItemReferenceModel::convertToDictionary() const {
  return {{"name", textValue(referenceName)},
          {"refValue", textValue(referenceValue)},
          {"value", textValue(referenceCurrentValue)},
          {"prevValue", textValue(referencePreviousValue)},
          {"change", textValue(referenceChanged)}};
}

void KSRiskEvaluationItemReferenceModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  using KSReportValues::textFor;
  referenceName = textFor(dict, "name");
  referenceValue = textFor(dict, "refValue");
  referenceCurrentValue = textFor(dict, "value");
  referencePreviousValue = textFor(dict, "prevValue");
  referenceChanged = textFor(dict, "change");
}

// Overwrites the report's fields but leaves the disease type and the earlier-report flag as they
// were. Note that "level" fills riskLevel, while the report's "riskLevel" fills riskText.
void KSRiskEvaluationItemModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  using KSReportValues::textFor;
  doctorComment = textFor(dict, "comment");
  riskLevel = textFor(dict, "level");
  currentRiskText = textFor(dict, "current");
  riskTitle = textFor(dict, "title");
  idealRiskText = textFor(dict, "ideal");
  riskText = textFor(dict, "riskLevel");
  age = textFor(dict, "age");
  levelIndicatorTitle = textFor(dict, "title");
  // Rows are built aside as new objects and then swapped in whole, so a row pointer held from
  // before still shows the old report's values.
  std::vector<std::shared_ptr<KSRiskEvaluationItemReferenceModel>> rows;
  for (const kit::Value& element : KSReportValues::arrayFor(dict, "checkPoints")) {
    auto row = std::make_shared<KSRiskEvaluationItemReferenceModel>();
    row->setValuesForKeysWithDictionary(element);
    rows.push_back(std::move(row));
  }
  referencePoints = std::move(rows);
}

// Keys here are field names, not the report's, so the result cannot be read back by the setter:
// "riskLevel" holds the level here but the grade in a report. The rows and age are left out.
kit::Value KSRiskEvaluationItemModel::convertToDictionary() const {
  return {{"doctorComment", textValue(doctorComment)},     {"riskLevel", textValue(riskLevel)},
          {"currentRiskText", textValue(currentRiskText)}, {"riskTitle", textValue(riskTitle)},
          {"idealRiskText", textValue(idealRiskText)},     {"riskText", textValue(riskText)}};
}

void KSRiskEvaluationItemModel::fetchRiskEvaluationItemWithCompletionHandler(
    KSReportValues::CompletionHandler completion) {
  if (diseaseType_.empty()) {
    if (completion) completion(kit::Error::make("NODATA", 10, "项目类型不能为空"));
    return;
  }
  // A weak reference lets the model go away while the request is pending; its report is then
  // dropped.
  std::weak_ptr<KSRiskEvaluationItemModel> weak = sharedAs<KSRiskEvaluationItemModel>();
  KSReportValues::fetchNewestReport(
      diseaseType_,
      [weak](const kit::Value& report) {
        KS_ASSERT_MAIN_QUEUE();
        if (auto self = weak.lock()) self->setValuesForKeysWithDictionary(report);
      },
      std::move(completion));
}

std::string KSRiskEvaluationItemModel::levelWord(long level) {
  static const char* const kWords[] = {"极低风险", "低风险", "中等风险", "高风险", "极高风险"};
  // Level 1 maps to index 0, so words run from lowest to highest risk, the reverse of the gauge's
  // rows.
  return level >= 1 && level <= 5 ? kWords[level - 1] : "";
}

std::string KSRiskEvaluationItemModel::levelColour(long level) {
  // These are the gauge's five colours in hex, lowest risk first, such as #3ddd00 for 61, 221, 0;
  // change both together.
  static const char* const kColours[] = {"#3ddd00", "#89c6fc", "#fede33", "#f9922b", "#f72e36"};
  return level >= 1 && level <= 5 ? kColours[level - 1] : "";
}

std::string KSRiskEvaluationItemModel::diseaseName(const std::string& type) {
  if (type == "hypertension") return "高血压";
  if (type == "diabetes") return "糖尿病";
  return "";
}
