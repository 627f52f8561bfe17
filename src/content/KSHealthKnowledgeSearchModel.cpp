/*
 * Searches for articles matching a text and turns the reply into objects of the same class that
 * did the asking, so one type is both the holder of a search and a single result. A search
 * advances the generation and posts the request; the reply then passes three checks (stale, error,
 * holder gone) before the list, the total and the text are written together.
 */
#include "content/KSHealthKnowledgeSearchModel.h"

#include "content/KSHealthKnowledgeTileListModel.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"

namespace {}  // namespace

// A missing key empties its field instead of keeping the old text, and "memberCount" goes to
// praiseCount here, not to popularCount as in the tile list model. The kept URL is dropped last
// because it was made from the old targetUrlText.
void KSHealthKnowledgeSearchModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  listTitle = KSKnowledgeText(dictionary, "title");
  praiseCount = KSKnowledgeText(dictionary, "memberCount");
  imageUrlText = KSKnowledgeText(dictionary, "image");
  listDescription = KSKnowledgeText(dictionary, "desc");
  targetUrlText = KSKnowledgeArticleHost() + KSKnowledgeText(dictionary, "url");
  targetURL_.reset();
}

kit::Value KSHealthKnowledgeSearchModel::convertToDictionary() const {
  return {{"listTitle", listTitle}, {"listDescription", listDescription}, {"targetUrlText", targetUrlText}};
}

void KSHealthKnowledgeSearchModel::refreshSearchingCommonSenseTilesWithQueryString(const std::string& query,
                                                                                   ListBlock finished) {
  currentPageCount = 1;
  const std::string orgCode = KSUserModel::text(KSUserModel::currentUser()->orgCode);
  kit::Value fields{{"dataJson", kit::jsonText(kit::Value{{"pageSize", kPageSize}, {"currentPage", 1}})},
                    {"query", query},
                    {"orgCode", orgCode.empty() ? std::string(kDefaultOrgCode) : orgCode}};
  std::weak_ptr<KSHealthKnowledgeSearchModel> weak = weakAs<KSHealthKnowledgeSearchModel>();
  // Advanced before the capture takes its ticket; the other way round this search's own reply
  // would count as stale.
  searchGeneration_.advance();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::KnowledgeSearch, fields,
      [weak, query, current = searchGeneration_.ticket(), finished = std::move(finished)](const kit::Value& reply,
                                                                                          const kit::OptError& error) {
        if (!current) {
          if (finished) finished(kit::staleReplyError(), std::nullopt);
          return;
        }
        if (error) {
          if (finished) finished(error, std::nullopt);
          return;
        }
        auto self = weak.lock();
        if (!self) {
          // Neither an error nor articles: a callback must test the list itself, not just the
          // error.
          if (finished) finished(std::nullopt, std::nullopt);
          return;
        }
        const kit::Value data = kit::objectForKey(reply, "dataJson");
        self->totalPageCount = kit::integerValue(kit::objectForKey(data, "pageNum"));
        self->cacheData = KSAppendContentItems(data, ArticleList{});
        self->currentSearchText = query;
        if (finished) finished(std::nullopt, self->cacheData);
      });
}
