#pragma once
// One knowledge tile (a topic of the member's organisation) with its own
// article list, and the holder of a paged list of tiles (twelve a page).
// The server sends every tile with the member's subscribed mark; the
// subscribed-only filter runs here.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/KSHealthKnowledgeTileListModel.h"

inline constexpr long kTileListRefusedCode = -2;

// The current member's organisation code as text; nothing when there is none.
std::optional<std::string> KSCurrentOrgCode();

class KSCommonSenseTileModel : public kit::Object {
 public:
  using TileList = std::vector<std::shared_ptr<KSCommonSenseTileModel>>;
  using ListBlock = std::function<void(const kit::OptError& error, const std::optional<TileList>& tiles)>;
  using ArticleList = KSHealthKnowledgeTileListModel::ArticleList;
  using ArticleListBlock = KSHealthKnowledgeTileListModel::ListBlock;
  using ErrorBlock = std::function<void(const kit::OptError& error)>;
  static constexpr long kPageSize = 12;
  static constexpr long kAllTilesPageSize = 1000;

  // --- Tile ---
  // Nothing until a reply names it; null reads as empty text.
  std::optional<std::string> senseTileId;
  std::string tileName, imageUrlText;
  bool didSubscribled = false;
  // The holder of this tile's articles, made by the first refresh and kept.
  std::shared_ptr<KSHealthKnowledgeTileListModel> tempListModel;
  KSHealthKnowledgeTileListModel::ArticleList tileContents;
  // Made from `imageUrlText` on first read and kept.
  const std::optional<kit::URL>& imageUrl() { return imageUrl_.get(imageUrlText); }
  void setImageUrl(std::optional<kit::URL> url) { imageUrl_.set(std::move(url)); }
  // "senseId", "name", "image", "subscribe".
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }

  // Page 1 of this tile's articles into `tileContents`; a tile without
  // identifier is refused at once (-2).
  void refreshCommonSenseTileListsWithFinishedBlock(ArticleListBlock finished);
  // The next page; refused at once (-2) before any refresh.
  void loadMoreCommonSenseTileListsWithFinishedBlock(ArticleListBlock finished);

  // --- Holder ---
  TileList cacheData;
  int64_t totalPageCount = 0;
  int64_t currentPageCount = 0;
  // API 14. Page 1 of twelve, replacing the list.
  void refreshCommonSenseTilesWithOrgCode(const std::optional<std::string>& orgCode, bool isFetchSubscribled,
                                          ListBlock finished);
  // The next page of twelve appended; past the last page the no-more-data
  // error at once, nothing sent. A failed page is asked for again next time.
  void loadMoreCommonSenseTilesWithOrgCode(const std::optional<std::string>& orgCode, bool isFetchSubscribled,
                                           ListBlock finished);
  // One page of 1000, unfiltered, replacing the list; the page counter stays.
  void loadAllCommonSenseTilesWithOrgCode(const std::optional<std::string>& orgCode, ListBlock finished);
  // The one request behind refresh and load-all; replaces the list.
  void loadCommonSenseTilesWithOrgCode(const std::optional<std::string>& orgCode, long pageSize, int64_t pageCount,
                                       bool isFetchSubscribled, ListBlock finished);
  // API 31: the member's whole subscription list, the identifiers joined by ",".
  void saveUserSubscriblesInServerWithIDs(const std::string& senseIds, ErrorBlock finished);

 private:
  // The article holder's result kept as `tileContents` and passed on.
  ArticleListBlock keepingArticles(ArticleListBlock finished);
  void loadPage(const std::optional<std::string>& orgCode, long pageSize, int64_t page, bool subscribedOnly,
                bool append, ListBlock finished);
  KSLazyURL imageUrl_;
  // A refresh or a load of all tiles makes pages still on their way stale.
  kit::Generation listGeneration_;
};
