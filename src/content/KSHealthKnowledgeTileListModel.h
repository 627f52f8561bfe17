#pragma once
// One knowledge article, and the holder of one tile's paged article list
// (ten a page). An article's page lies under the service host: the reply's
// "url" is put directly after the host's base address.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/KSPagedList.h"
#include "kit/foundation/error.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/object.h"
#include "kit/foundation/url.h"
#include "kit/foundation/value.h"

// A URL made from a text on first read and kept until replaced or reset.
class KSLazyURL {
 public:
  const std::optional<kit::URL>& get(const std::string& text) {
    if (!made_) {
      url_ = kit::URL::withString(text);
      made_ = true;
    }
    return url_;
  }
  void set(std::optional<kit::URL> url) {
    url_ = std::move(url);
    made_ = true;
  }
  void reset() { made_ = false; }

 private:
  std::optional<kit::URL> url_;
  bool made_ = false;
};

class KSHealthKnowledgeTileListModel : public kit::Object {
 public:
  using ArticleList = std::vector<std::shared_ptr<KSHealthKnowledgeTileListModel>>;
  // The error first; the holder's whole list on success, nothing on failure.
  using ListBlock = std::function<void(const kit::OptError& error, const std::optional<ArticleList>& articles)>;
  static constexpr long kPageSize = 10;

  // --- Article ---
  std::string listTitle, listDescription, imageUrlText, targetUrlText, praiseCount, popularCount;
  // Made from `targetUrlText` on first read and kept; nothing when it does not parse.
  const std::optional<kit::URL>& targetURL() { return targetURL_.get(targetUrlText); }
  void setTargetURL(std::optional<kit::URL> url) { targetURL_.set(std::move(url)); }
  // "title", "desc", "image", "url", "goodCount", "memberCount"; null reads
  // as empty text, other keys are ignored.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary);
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }

  // --- Holder ---
  ArticleList cacheData;
  int64_t totalPageCount = 0;
  int64_t currentPageCount = 0;
  // API 15: page 1, replacing the list.
  void refreshCommonSenseTileListWithSenseId(const std::string& senseId, ListBlock finished);
  // The next page appended; past the last page the no-more-data error at
  // once, nothing sent. A failed page is asked for again next time.
  void loadMoreCommonSenseTileListWithSenseId(const std::string& senseId, ListBlock finished);

 private:
  void loadPage(const std::string& senseId, int64_t page, bool append, ListBlock finished);
  KSLazyURL targetURL_;
  // A refresh makes pages still on their way stale.
  kit::Generation listGeneration_;
};

// The service host's base address that article paths follow.
std::string KSKnowledgeArticleHost();
// The items of a page reply's "content" array made and filled, one per
// dictionary kept, appended to `list`.
template <class Item>
std::vector<std::shared_ptr<Item>> KSAppendContentItems(const kit::Value& dataJson,
                                                        std::vector<std::shared_ptr<Item>> list,
                                                        bool (*keep)(const kit::Value&) = nullptr) {
  const kit::Value* content = kit::find(dataJson, "content");
  if (content && content->is_array())
    for (const kit::Value& entry : *content) {
      if (keep && !keep(entry)) continue;
      auto item = std::make_shared<Item>();
      item->setValuesForKeysWithDictionary(entry);
      list.push_back(std::move(item));
    }
  return list;
}
// A count or identifier as text: texts as they are, numbers by their
// decimal text, null as the empty text.
std::string KSKnowledgeText(const kit::Value& dictionary, const char* key);
