#pragma once
// The knowledge search (API 26): the first page of articles found for a
// text, ten at most; also the type of one found article.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/KSHealthKnowledgeTileListModel.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSHealthKnowledgeSearchModel : public kit::Object {
 public:
  using ArticleList = std::vector<std::shared_ptr<KSHealthKnowledgeSearchModel>>;
  using ListBlock = std::function<void(const kit::OptError& error, const std::optional<ArticleList>& items)>;
  static constexpr long kPageSize = 10;
  // The organisation searched when the member has none.
  static constexpr const char* kDefaultOrgCode = "health";

  // --- Found article ---
  std::string imageUrlText;
  std::string popularCount;  // the reply has none; stays empty
  std::string praiseCount;   // the reply's "memberCount"
  std::string listTitle, listDescription, targetUrlText;
  // Made from `targetUrlText` on first read and kept; nothing when it does not parse.
  const std::optional<kit::URL>& targetURL() { return targetURL_.get(targetUrlText); }
  void setTargetURL(std::optional<kit::URL> url) { targetURL_.set(std::move(url)); }
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }

  // --- Search ---
  ArticleList cacheData;
  std::string currentSearchText;
  int64_t totalPageCount = 0;
  int64_t currentPageCount = 0;
  // The first page for the text. On success the articles replace
  // `cacheData` (also when none were found); a failure keeps them.
  void refreshSearchingCommonSenseTilesWithQueryString(const std::string& query, ListBlock finished);

 private:
  // A newer search makes the replies of earlier ones stale.
  kit::Generation searchGeneration_;
  KSLazyURL targetURL_;
};
