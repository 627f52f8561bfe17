/*
 * Fetches the evaluations of one type page by page, and the report behind a single row, from the
 * server. The pager counts pages and collects rows; each row carries the pager's type, because its
 * own later report request sends that type and picks the report class by it. Replies are checked
 * against the user session before anything is stored, and list replies also against the pager's
 * generation. A first page has to be loaded before further ones, since its reply brings the page
 * total.
 */
#include "management/KSEffectEvaluationItemModel.h"

#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "management/KSLivingHabitInfoModel.h"
#include "management/KSPersonalBasicInfoModel.h"
#include "management/KSRiskEvaluationItemModel.h"

namespace {

// Handed out before any request is sent or the page count is touched, so a call without a type
// leaves the pager as it was.
kit::Error noType() { return kit::Error::make("NODATA", 10, "类型不能为空"); }

}  // namespace

// Both texts are optional; their readers fall back to an empty string with value_or.
void KSEffectEvaluationItemModel::setValuesForKeysWithDictionary(const kit::Value& dict) {
  effectId = KSReportValues::textFor(dict, "effectId");
  effectName = KSReportValues::textFor(dict, "name");
}

void KSEffectEvaluationItemModel::requestPage(long page, bool replace, KSReportValues::CompletionHandler completion) {
  const kit::Value query{{"pageSize", kPageSize}, {"currentPage", page}};
  std::weak_ptr<KSEffectEvaluationItemModel> weak = sharedAs<KSEffectEvaluationItemModel>();
  // This must come before the ticket is taken below: the new request then carries the new
  // generation, while pages asked for earlier hold an old ticket and are dropped when they arrive.
  if (replace) listGeneration_.advance();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::EffectList,
      kit::Value{{"queryJson", kit::jsonText(query)},
                 {"accountId", KSUserModel::text(KSUserModel::currentUser()->accountId)},
                 {"assessType", effectEvaluationType}},
      [weak, replace, page, completion, current = KSUserModel::currentSession() & listGeneration_.ticket()](
          const kit::Value& reply, const kit::OptError& error) {
        auto self = weak.lock();
        // A reply for a former session or a replaced list changes neither rows nor counts, but the
        // caller still hears of it and can end its waiting state.
        if (!current) {
          if (completion) completion(kit::staleReplyError());
          return;
        }
        // With page 3 under way the count is 3; a failure sets it back to 2, so the next call asks
        // for 3 again. A failed first page keeps the old rows and page total.
        if (error) {
          // A page that did not come is asked for again by the next load-more.
          if (self && !replace && self->currentPageCount == page) self->currentPageCount = page - 1;
          if (completion) completion(error);
          return;
        }
        if (self) {
          const kit::Value data = KSReportValues::dataJsonOf(reply);
          const kit::Value* pages = kit::find(data, "pageNum");
          // "pageNum" is read as the number of pages. Without it the total is 0, and the next
          // load-more ends at once.
          self->totalPageCount = pages ? static_cast<long>(kit::integerValue(*pages)) : 0;
          std::vector<std::shared_ptr<KSEffectEvaluationItemModel>> rows;
          for (const kit::Value& element : KSReportValues::arrayFor(data, "content")) {
            auto row = std::make_shared<KSEffectEvaluationItemModel>();
            row->effectEvaluationType = self->effectEvaluationType;
            row->setValuesForKeysWithDictionary(element);
            rows.push_back(std::move(row));
          }
          if (replace) self->cachedDataList = std::move(rows);
          else self->cachedDataList.insert(self->cachedDataList.end(), rows.begin(), rows.end());
        }
        if (completion) completion(std::nullopt);
      });
}

// The page total is not reset here; it holds its old value until the first page's reply arrives.
void KSEffectEvaluationItemModel::refreshListForFirstTimeWithCompletionHandler(
    KSReportValues::CompletionHandler completion) {
  if (effectEvaluationType.empty()) {
    if (completion) completion(noType());
    return;
  }
  currentPageCount = 1;
  requestPage(1, true, std::move(completion));
}

void KSEffectEvaluationItemModel::loadMoreListWithCompletionHandler(KSReportValues::CompletionHandler completion) {
  if (effectEvaluationType.empty()) {
    if (completion) completion(noType());
    return;
  }
  const long p = currentPageCount;
  currentPageCount = p + 1;
  // p is the last page asked for. With 3 pages in total, p = 2 requests page 3, and p = 3 ends
  // here without a request. Before a first page has arrived the total is 0, so this ends here too.
  if (p >= totalPageCount) {
    if (completion) completion(kit::Error::make(kNoMoreDataAppliedDomain, -10, "没有更多的分页数据"));
    return;
  }
  requestPage(p + 1, false, std::move(completion));
}

void KSEffectEvaluationItemModel::fetchEffectEvaluationDetailWithCompletionHander(
    KSReportValues::CompletionHandler completion) {
  std::weak_ptr<KSEffectEvaluationItemModel> weak = sharedAs<KSEffectEvaluationItemModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::EffectDetail, kit::Value{{"effectId", effectId.value_or("")}, {"assessType", effectEvaluationType}},
      [weak, completion, session = KSUserModel::currentSession()](const kit::Value& reply, const kit::OptError& error) {
        // A network error is passed on as it is, even if the session has changed as well.
        if (error || !session) {
          if (completion) completion(error ? error : kit::staleReplyError());
          return;
        }
        if (auto self = weak.lock()) {
          const kit::Value data = KSReportValues::dataJsonOf(reply);
          const std::string& type = self->effectEvaluationType;
          // The type decides the class of the stored report, and the list screen casts it back by
          // the same type, so both chains must change together. Another type stores nothing, yet
          // still completes without an error.
          if (type == "hypertension" || type == "diabetes") {
            auto report = initializeDiseaseEvaluationModelWithDict(data);
            report->setDiseaseType(type);
            self->effectEvaluationDetailModel = report;
          } else if (type == "baseInfo") {
            self->effectEvaluationDetailModel = initializePersonalBasicInfoEvaluatioModelWithDict(data);
          } else if (type == "lifeInfo") {
            self->effectEvaluationDetailModel = initializeLivingHabitEvaluationModelWithDict(data);
          }
        }
        if (completion) completion(std::nullopt);
      });
}

std::shared_ptr<KSRiskEvaluationItemModel> KSEffectEvaluationItemModel::initializeDiseaseEvaluationModelWithDict(
    const kit::Value& dict) {
  auto model = std::make_shared<KSRiskEvaluationItemModel>();
  model->setValuesForKeysWithDictionary(dict);
  model->isEarlierReport = true;
  return model;
}

std::shared_ptr<KSLivingHabitInfoModel> KSEffectEvaluationItemModel::initializeLivingHabitEvaluationModelWithDict(
    const kit::Value& dict) {
  auto model = std::make_shared<KSLivingHabitInfoModel>();
  model->setValuesForKeysWithDictionary(dict);
  model->isEarlierReport = true;
  return model;
}

std::shared_ptr<KSPersonalBasicInfoModel>
KSEffectEvaluationItemModel::initializePersonalBasicInfoEvaluatioModelWithDict(const kit::Value& dict) {
  auto model = std::make_shared<KSPersonalBasicInfoModel>();
  model->setValuesForKeysWithDictionary(dict);
  model->isEarlierReport = true;
  return model;
}
