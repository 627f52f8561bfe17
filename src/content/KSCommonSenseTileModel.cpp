/*
 * Turns server replies into tiles and keeps the loaded list with its page counters. The tile-list
 * loads all end in loadPage, which posts the request, turns away replies overtaken by a newer list
 * or session, and replaces or extends cacheData before calling back. Article loads go to a
 * separate holder, whose result is stored in tileContents on its way to the caller.
 */
#include "content/KSCommonSenseTileModel.h"

#include "core/KSNetController.h"
#include "core/KSUserModel.h"

namespace {

// Works on the raw reply, before a tile is made from it; a missing key counts as not subscribed.
bool isSubscribed(const kit::Value& tile) {
  const kit::Value* subscribe = kit::find(tile, "subscribe");
  return subscribe && kit::boolValue(*subscribe);
}
}  // namespace

std::optional<std::string> KSCurrentOrgCode() {
  const auto& org = KSUserModel::currentUser()->orgCode;
  // A missing code stays absent, and loadPage then leaves the field out instead of sending empty
  // text.
  return org ? std::optional(KSUserModel::text(org)) : std::nullopt;
}

// Writes only the fields whose keys are present, so a partial dictionary leaves the others as they
// were.
void KSCommonSenseTileModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  if (kit::find(dictionary, "senseId")) senseTileId = KSKnowledgeText(dictionary, "senseId");
  if (kit::find(dictionary, "name")) tileName = KSKnowledgeText(dictionary, "name");
  if (kit::find(dictionary, "image")) {
    imageUrlText = KSKnowledgeText(dictionary, "image");
    // Drops the URL made from the old text; otherwise imageUrl() would go on returning it.
    imageUrl_.reset();
  }
  if (const kit::Value* subscribe = kit::find(dictionary, "subscribe")) didSubscribled = kit::boolValue(*subscribe);
}

kit::Value KSCommonSenseTileModel::convertToDictionary() const {
  // These keys differ from the ones setValuesForKeysWithDictionary reads, and the mark is left
  // out, so the result cannot be read back in.
  return {{"senseTileId", senseTileId.value_or("")}, {"tileName", tileName}, {"imageUrlText", imageUrlText}};
}

KSCommonSenseTileModel::ArticleListBlock KSCommonSenseTileModel::keepingArticles(ArticleListBlock finished) {
  // The block owns the tile, which therefore lives until the article reply has been stored.
  auto self = sharedAs<KSCommonSenseTileModel>();
  return
      [self, finished = std::move(finished)](const kit::OptError& error, const std::optional<ArticleList>& articles) {
        // On failure tileContents keeps the articles of the last successful load.
        if (error) {
          if (finished) finished(error, std::nullopt);
          return;
        }
        self->tileContents = articles.value_or(ArticleList{});
        if (finished) finished(std::nullopt, self->tileContents);
      };
}

void KSCommonSenseTileModel::refreshCommonSenseTileListsWithFinishedBlock(ArticleListBlock finished) {
  if (!senseTileId) {
    if (finished)
      finished(kit::Error::make(kNoMoreDataAppliedDomain, kTileListRefusedCode, "sensenId为空，不能继续该操作"),
               std::nullopt);
    return;
  }
  // Reused by later refreshes and by load-more, which takes its existence as the sign that a
  // refresh was asked for.
  if (!tempListModel) tempListModel = std::make_shared<KSHealthKnowledgeTileListModel>();
  tempListModel->refreshCommonSenseTileListWithSenseId(*senseTileId, keepingArticles(std::move(finished)));
}

void KSCommonSenseTileModel::loadMoreCommonSenseTileListsWithFinishedBlock(ArticleListBlock finished) {
  if (!tempListModel) {
    if (finished)
      finished(
          kit::Error::make(kNoMoreDataAppliedDomain, kTileListRefusedCode, "没有刷新之前，请不要\u201c加载更多\u201d"),
          std::nullopt);
    return;
  }
  tempListModel->loadMoreCommonSenseTileListWithSenseId(senseTileId.value_or(""), keepingArticles(std::move(finished)));
}

void KSCommonSenseTileModel::refreshCommonSenseTilesWithOrgCode(const std::optional<std::string>& orgCode,
                                                                bool isFetchSubscribled, ListBlock finished) {
  currentPageCount = 1;
  loadCommonSenseTilesWithOrgCode(orgCode, kPageSize, 1, isFetchSubscribled, std::move(finished));
}

void KSCommonSenseTileModel::loadMoreCommonSenseTilesWithOrgCode(const std::optional<std::string>& orgCode,
                                                                 bool isFetchSubscribled, ListBlock finished) {
  const int64_t last = currentPageCount;
  // Moved on before the reply, so a second call made meanwhile asks for the page after. With page
  // 2 of 3 loaded the counter becomes 3 and page 3 is requested; with 3 of 3 the call is refused.
  currentPageCount = last + 1;
  if (last >= totalPageCount) {
    if (finished) finished(noMoreDataError(), std::nullopt);
    return;
  }
  loadPage(orgCode, kPageSize, last + 1, isFetchSubscribled, true, std::move(finished));
}

void KSCommonSenseTileModel::loadAllCommonSenseTilesWithOrgCode(const std::optional<std::string>& orgCode,
                                                                ListBlock finished) {
  loadCommonSenseTilesWithOrgCode(orgCode, kAllTilesPageSize, 1, false, std::move(finished));
}

void KSCommonSenseTileModel::loadCommonSenseTilesWithOrgCode(const std::optional<std::string>& orgCode, long pageSize,
                                                             int64_t pageCount, bool isFetchSubscribled,
                                                             ListBlock finished) {
  loadPage(orgCode, pageSize, pageCount, isFetchSubscribled, false, std::move(finished));
}

void KSCommonSenseTileModel::loadPage(const std::optional<std::string>& orgCode, long pageSize, int64_t page,
                                      bool subscribedOnly, bool append, ListBlock finished) {
  kit::Value fields{{"dataJson", kit::jsonText(kit::Value{{"pageSize", pageSize}, {"currentPage", page}})}};
  if (orgCode) fields["orgCode"] = *orgCode;
  auto self = sharedAs<KSCommonSenseTileModel>();
  // Must come before the ticket is taken below: older requests become stale while this one belongs
  // to the new generation. An appended page takes the current ticket without advancing, so it
  // stays valid only as long as the list it extends.
  if (!append) listGeneration_.advance();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::KnowledgeTiles, fields,
      [self, page, append, subscribedOnly, current = KSUserModel::currentSession() & listGeneration_.ticket(),
       finished = std::move(finished)](const kit::Value& reply, const kit::OptError& error) {
        // Both session and list generation must still hold. A stale reply touches neither the list
        // nor the counters.
        if (!current) {
          if (finished) finished(kit::staleReplyError(), std::nullopt);
          return;
        }
        // If page 3 fails with the counter at 3, it returns to 2; if another call has already
        // moved it to 4, it is left alone.
        if (error) {
          // The page was not loaded: give it back, so the next load-more
          // asks for it again instead of skipping its tiles.
          if (append && self->currentPageCount == page) self->currentPageCount = page - 1;
          if (finished) finished(error, std::nullopt);
          return;
        }
        const kit::Value data = kit::objectForKey(reply, "dataJson");
        self->totalPageCount = kit::integerValue(kit::objectForKey(data, "pageNum"));
        // Filtering happens after paging, so a page may add fewer than twelve tiles or none, while
        // the counters still follow the server's pages.
        self->cacheData =
            KSAppendContentItems(data, append ? self->cacheData : TileList{}, subscribedOnly ? &isSubscribed : nullptr);
        if (finished) finished(std::nullopt, self->cacheData);
      });
}

// Passes on only the error. Marks and list are not changed here, so after a failure the caller can
// send the same set again.
void KSCommonSenseTileModel::saveUserSubscriblesInServerWithIDs(const std::string& senseIds, ErrorBlock finished) {
  kit::Value fields{{"accountId", KSUserModel::text(KSUserModel::currentUser()->accountId)}, {"senseIds", senseIds}};
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::SaveSubscriptions, fields, [finished = std::move(finished)](const kit::Value&, const kit::OptError& error) {
        if (finished) finished(error);
      });
}
