/*
 * Builds tiles and articles singly or as numbered runs, and wraps a list of either in a successful
 * envelope for one page.
 */
#include "server/knowledge_replies.h"

#include <algorithm>
#include <cctype>

namespace kstest::knowledge {

kit::Value tile(const std::string& senseId, const std::string& name, bool subscribed, const std::string& image) {
  kit::Value id = senseId;
  // "12" becomes the number 12, while "a1" stays text. The empty text needs its own test, since
  // all_of accepts it and stoll would throw; stoll also throws on digits beyond the range of long
  // long.
  if (!senseId.empty() && std::all_of(senseId.begin(), senseId.end(), [](char c) { return std::isdigit(c); }))
    id = std::stoll(senseId);
  return {{"senseId", id}, {"name", name}, {"image", image}, {"subscribe", subscribed}};
}

kit::Value article(const std::string& title, const std::string& url, long goodCount, long memberCount,
                   const std::string& desc, const std::string& image, long articleId) {
  return {{"articleId", articleId},
          {"title", title},
          {"desc", desc},
          {"image", image},
          {"url", url},
          {"goodCount", goodCount},
          {"memberCount", memberCount}};
}

// tiles(3, 2, true) makes tiles 3 and 4; a count of 0 or less makes none.
std::vector<kit::Value> tiles(int first, int count, bool subscribed) {
  std::vector<kit::Value> out;
  for (int i = first; i < first + count; ++i)
    out.push_back(tile(std::to_string(i), "话题" + std::to_string(i), subscribed));
  return out;
}

// The number also becomes `articleId`, which keeps the ids in a run distinct.
std::vector<kit::Value> articles(int first, int count) {
  std::vector<kit::Value> out;
  for (int i = first; i < first + count; ++i)
    out.push_back(
        article("文章 " + std::to_string(i), "/sense/article/" + std::to_string(i) + ".html", 3, 12, "", "", i));
  return out;
}

FakeReply page(const std::vector<kit::Value>& content, long pageNum) {
  kit::Value list = kit::Value::array();
  for (const auto& c : content) list.push_back(c);
  return FakeReply::envelope(true, "0000", {{"content", list}, {"pageNum", pageNum}});
}

FakeReply saved() { return FakeReply::envelope(true, "0000"); }

}  // namespace kstest::knowledge
