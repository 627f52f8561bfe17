#pragma once
// The effect evaluation of one assess type. One class, two roles: the list
// holds one as its pager (type, pages, rows), and every row is another
// (its report's identifier and name, and the report once fetched).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/generation.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "management/KSReportValues.h"

class KSLivingHabitInfoModel;
class KSPersonalBasicInfoModel;
class KSRiskEvaluationItemModel;

class KSEffectEvaluationItemModel : public kit::Object {
 public:
  static constexpr long kPageSize = 5;
  static constexpr const char* kNoMoreDataAppliedDomain = "kNoMoreDataAppliedDomain";

  std::string effectEvaluationType;       // "hypertension", "diabetes", "baseInfo", "lifeInfo"
  std::optional<std::string> effectName;  // a row's "name"
  std::optional<std::string> effectId;    // a row's "effectId"
  // A row's report once fetched: a disease, lifestyle or personal report.
  std::shared_ptr<kit::Object> effectEvaluationDetailModel;
  std::vector<std::shared_ptr<KSEffectEvaluationItemModel>> cachedDataList;
  long totalPageCount = 0;
  long currentPageCount = 0;

  void setEffectEvaluationType(std::string type) { effectEvaluationType = std::move(type); }
  void setValuesForKeysWithDictionary(const kit::Value& dict);
  // The first page (API 29), replacing the rows.
  void refreshListForFirstTimeWithCompletionHandler(KSReportValues::CompletionHandler completion);
  // The next page, appended; past the last page "没有更多的分页数据" at once.
  // A page whose request fails is given back, so the next call asks for it again.
  void loadMoreListWithCompletionHandler(KSReportValues::CompletionHandler completion);
  // This row's report (API 30), kept in effectEvaluationDetailModel.
  void fetchEffectEvaluationDetailWithCompletionHander(KSReportValues::CompletionHandler completion);

  static std::shared_ptr<KSRiskEvaluationItemModel> initializeDiseaseEvaluationModelWithDict(const kit::Value& dict);
  static std::shared_ptr<KSLivingHabitInfoModel> initializeLivingHabitEvaluationModelWithDict(const kit::Value& dict);
  static std::shared_ptr<KSPersonalBasicInfoModel> initializePersonalBasicInfoEvaluatioModelWithDict(
      const kit::Value& dict);

 private:
  void requestPage(long page, bool replace, KSReportValues::CompletionHandler completion);
  // A first page makes pages still on their way stale.
  kit::Generation listGeneration_;
};
