/*
 * Turns knowledge replies into article objects and pages through one tile's list of them. A
 * refresh and a load-more both go through loadPage, which posts the request and, on a current and
 * successful reply, rewrites cacheData and totalPageCount. currentPageCount is moved before the
 * request goes out, and listGeneration_ lets a refresh outdate the replies still due.
 */
#include "content/KSHealthKnowledgeTileListModel.h"

#include "core/KSNetController.h"

namespace {}  // namespace

std::string KSKnowledgeArticleHost() { return KSNetController::sharedInstance()->host(); }

std::string KSKnowledgeText(const kit::Value& dictionary, const char* key) {
  const kit::Value* v = kit::find(dictionary, key);
  return v ? kit::stringValue(*v) : std::string();
}

// Unlike in the search model, a missing key keeps the old value, so a partial dictionary can
// update an article. "url" is the exception: without it targetUrlText becomes the bare host.
void KSHealthKnowledgeTileListModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  if (kit::find(dictionary, "title")) listTitle = KSKnowledgeText(dictionary, "title");
  if (kit::find(dictionary, "desc")) listDescription = KSKnowledgeText(dictionary, "desc");
  if (kit::find(dictionary, "image")) imageUrlText = KSKnowledgeText(dictionary, "image");
  if (kit::find(dictionary, "goodCount")) praiseCount = KSKnowledgeText(dictionary, "goodCount");
  if (kit::find(dictionary, "memberCount")) popularCount = KSKnowledgeText(dictionary, "memberCount");
  // Every article's page lies under the host, whatever "url" holds.
  targetUrlText = KSKnowledgeArticleHost() + KSKnowledgeText(dictionary, "url");
  targetURL_.reset();
}

kit::Value KSHealthKnowledgeTileListModel::convertToDictionary() const {
  return {{"listTitle", listTitle}, {"listDescription", listDescription}, {"targetUrlText", targetUrlText}};
}

void KSHealthKnowledgeTileListModel::refreshCommonSenseTileListWithSenseId(const std::string& senseId,
                                                                           ListBlock finished) {
  currentPageCount = 1;
  loadPage(senseId, 1, false, std::move(finished));
}

void KSHealthKnowledgeTileListModel::loadMoreCommonSenseTileListWithSenseId(const std::string& senseId,
                                                                            ListBlock finished) {
  const int64_t last = currentPageCount;
  currentPageCount = last + 1;
  // With totalPageCount 3, a last page of 2 asks for page 3 and a last page of 3 ends here. The
  // total is 0 until a reply has set it, so a load-more made before the first refresh has answered
  // ends here too.
  if (last >= totalPageCount) {
    if (finished) finished(noMoreDataError(), std::nullopt);
    return;
  }
  loadPage(senseId, last + 1, true, std::move(finished));
}

void KSHealthKnowledgeTileListModel::loadPage(const std::string& senseId, int64_t page, bool append,
                                              ListBlock finished) {
  kit::Value fields{{"dataJson", kit::jsonText(kit::Value{{"pageSize", kPageSize}, {"currentPage", page}})},
                    {"senseId", senseId}};
  // Held strongly, so the holder lives until the reply has been handled.
  auto self = sharedAs<KSHealthKnowledgeTileListModel>();
  // Must precede the ticket taken below. An appended page keeps the current generation, so a later
  // refresh outdates it while another load-more does not.
  if (!append) listGeneration_.advance();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::TileArticles, fields,
      [self, page, append, current = listGeneration_.ticket(), finished = std::move(finished)](
          const kit::Value& reply, const kit::OptError& error) {
        if (!current) {
          // currentPageCount is left alone, as the newer refresh has already reset it.
          if (finished) finished(kit::staleReplyError(), std::nullopt);
          return;
        }
        if (error) {
          // The page was not loaded: give it back, so the next load-more
          // asks for it again instead of skipping its articles.
          if (append && self->currentPageCount == page) self->currentPageCount = page - 1;
          if (finished) finished(error, std::nullopt);
          return;
        }
        const kit::Value data = kit::objectForKey(reply, "dataJson");
        self->totalPageCount = kit::integerValue(kit::objectForKey(data, "pageNum"));
        // A refresh starts from an empty list, so a reply without a "content" array empties
        // cacheData.
        self->cacheData = KSAppendContentItems(data, append ? self->cacheData : ArticleList{});
        if (finished) finished(std::nullopt, self->cacheData);
      });
}
