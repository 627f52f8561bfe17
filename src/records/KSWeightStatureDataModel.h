#pragma once
// The weight and body-composition record ("tcf"), also holding the stature.
// Every value stays the text the scale screen or the server gives.
#include "records/KSHealthDataModel.h"

class KSWeightStatureDataModel : public KSPagedHealthDataModel<KSWeightStatureDataModel> {
 public:
  static constexpr const char* kDataType = "tcf";

  KSHealthCheckType currentType() const override { return kKSHealthCheckTypeWeightStature; }
  std::string typeName() const override { return "体质"; }
  std::string description() const override { return kit::jsonText(convertToDict()); }
  kit::Value convertToDict() const;

  std::optional<std::string> stature, statureUnit, weight, weightUnit, BMI;
  std::optional<std::string> fatRate;  // body-fat rate
  std::optional<std::string> boneWeight;
  std::optional<std::string> waterRate;  // body-water rate
  std::optional<std::string> muscleWeight;
  std::optional<std::string> innerFatLevel;  // visceral-fat level
  std::optional<std::string> BMRValue;       // basal metabolic rate

  void setValuesForKeysWithDictionary(const kit::Value& dictionary) override;

  // Posts with the caller's data-type code (the scale screen gives "tcf");
  // the advice is always asked for as "tcf".
  void postDataType(const std::string& dataType, const std::string& weight, const std::string& BMR,
                    const std::string& stature, const std::string& BMI, const std::string& fatRate,
                    const std::string& waterRate, const std::string& innerFatLevel, const std::string& boneWeight,
                    const std::string& muscleWeight, const std::string& measureTime, const std::string& weightUnit,
                    const std::string& statureUnit, KSHealthDataFinishedBlock finishedBlock,
                    bool shouldFetchAdviceAfterSubmitted);
  void refreshHistoryBodyCompositionDataWithFinishedBlock(RecordsBlock finishedBlock);
  void loadMoreHistoryBodyCompositionDataWithCenterDate(kit::Date centerDate, RecordsBlock finishedBlock);
  void fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock) override;
};
