#pragma once
// Replies of the health-knowledge exchanges as the service's server shapes
// them: API 14 (tile pages with the member's marks), API 15 (article pages
// of a tile), API 26 (search results) and API 31 (subscriptions saved).
// Pages are "dataJson": {"content": [...], "pageNum": n}.
#include <string>
#include <vector>

#include "kit/foundation/value.h"
#include "server/fake_server.h"

namespace kstest::knowledge {

// A tile: "senseId" as a number when it reads as one.
kit::Value tile(const std::string& senseId, const std::string& name, bool subscribed, const std::string& image = "");
// An article of a tile or of a search: counts as numbers.
kit::Value article(const std::string& title, const std::string& url, long goodCount = 3, long memberCount = 12,
                   const std::string& desc = "", const std::string& image = "", long articleId = 1);
// `count` tiles numbered from `first`, each subscribed or not.
std::vector<kit::Value> tiles(int first, int count, bool subscribed);
// `count` articles numbered from `first` ("文章 n", "/sense/article/n.html").
std::vector<kit::Value> articles(int first, int count);
// API 14, 15 and 26: one page.
FakeReply page(const std::vector<kit::Value>& content, long pageNum);
// API 31: saved.
FakeReply saved();

}  // namespace kstest::knowledge
