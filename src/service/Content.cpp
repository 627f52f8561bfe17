// Health knowledge: tiles of an organisation with the member's subscription
// marks (API 14), a tile's articles (15), the search (26) and saving the
// subscriptions (31). Visitors get the tiles and articles too.
#include <algorithm>
#include <string_view>
#include <vector>

#include "service/Call.h"
#include "service/Members.h"

namespace service {

namespace {

kit::Value articleObject(const kit::Value& row, const std::string& baseURL) {
  return {{"articleId", row["id"]},
          {"title", row["title"]},
          {"desc", row["description"]},
          {"image", absoluteURL(baseURL, kit::stringValue(row["image"]))},
          {"url", row["page"]},  // a path: the client puts its host in front
          {"goodCount", row["good_count"]},
          {"memberCount", row["member_count"]}};
}

// What a reply writes for a tile or an article, as the service was given
// them; more is taken for one past this.
constexpr size_t kTileBytes = 1024, kArticleBytes = 4096;

// A page of articles, written into room taken for it before it is read.
std::string articlePage(Call& call, Sql& sql, const std::string& rows, const kit::SQLArguments& args, int64_t pages) {
  ReplyList content(call, ReplyList::rowsOf(sql, "SELECT 1 " + rows, args) * kArticleBytes);
  for (const kit::Value& row : sql.rows("SELECT a.* " + rows, args))
    if (!content.add(articleObject(row, call.baseURL()))) break;
  return std::move(content).page(pages);
}

kit::Value tiles(Call& call) {
  const int64_t member = call.optionalMember();
  const values::Page page = values::page(call.jsonObject("dataJson"), 1000);
  const std::string org = call.orgCode(member);
  std::string reply;
  call.store().read([&](Sql& sql) {
    const int64_t total = sql.integer("SELECT COUNT(*) FROM tiles WHERE org_code = ?", {org});
    const int64_t shown = std::clamp<int64_t>(total - page.offset(), 0, page.size);
    ReplyList content(call, static_cast<size_t>(shown) * kTileBytes);
    for (const kit::Value& row :
         sql.rows("SELECT t.id, t.name, t.image, EXISTS (SELECT 1 FROM subscriptions s WHERE s.tile_id = t.id AND "
                  "s.account_id = ?) "
                  "AS subscribed FROM tiles t WHERE t.org_code = ? ORDER BY t.position, t.id LIMIT ? OFFSET ?",
                  {member, org, page.size, page.offset()}))
      if (!content.add({{"senseId", row["id"]},
                        {"name", row["name"]},
                        {"image", absoluteURL(call.baseURL(), kit::stringValue(row["image"]))},
                        {"subscribe", kit::integerValue(row["subscribed"]) != 0}}))
        break;
    reply = std::move(content).page(page.count(total));
  });
  call.setReplyText(std::move(reply));
  return nullptr;
}

kit::Value articles(Call& call) {
  const int64_t tile = call.integer("senseId");
  const values::Page page = values::page(call.jsonObject("dataJson"), 1000);
  std::string reply;
  call.store().read([&](Sql& sql) {
    if (!sql.integer("SELECT COUNT(*) FROM tiles WHERE id = ?", {tile})) refuse("no such tile");
    const int64_t total = sql.integer("SELECT COUNT(*) FROM articles WHERE tile_id = ?", {tile});
    reply = articlePage(call, sql, "FROM articles a WHERE a.tile_id = ? ORDER BY a.position, a.id LIMIT ? OFFSET ?",
                        {tile, page.size, page.offset()}, page.count(total));
  });
  call.setReplyText(std::move(reply));
  return nullptr;
}

// The query as a LIKE pattern that matches it literally.
std::string likePattern(const std::string& query) {
  std::string p = "%";
  for (char c : query) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

kit::Value search(Call& call) {
  const int64_t member = call.optionalMember();
  const values::Page page = values::page(call.jsonObject("dataJson"), 1000);
  const std::string query = call.text("query");
  if (query.size() > 200) refuse("query too long");
  const std::string org = call.orgCode(member);
  const std::string pattern = likePattern(query);
  std::string reply;
  call.store().read([&](Sql& sql) {
    const std::string where =
        "a.tile_id IN (SELECT id FROM tiles WHERE org_code = ?) AND (a.title LIKE ? ESCAPE '\\' OR a.description LIKE "
        "? ESCAPE '\\')";
    const int64_t total = sql.integer("SELECT COUNT(*) FROM articles a WHERE " + where, {org, pattern, pattern});
    reply = articlePage(call, sql,
                        "FROM articles a WHERE " + where + " ORDER BY a.member_count DESC, a.id LIMIT ? OFFSET ?",
                        {org, pattern, pattern, page.size, page.offset()}, page.count(total));
  });
  call.setReplyText(std::move(reply));
  return nullptr;
}

// The screen sends the marked tiles of one page of at most 1000, each once:
// a longer list is refused as it is read, and repeats are folded, so the
// writer runs three statements whatever the list.
kit::Value saveSubscriptions(Call& call) {
  const int64_t member = call.member();
  const std::string text = call.optionalText("senseIds");
  std::vector<int64_t> ids;
  for (std::string_view item : values::items(text, call.settings().maxSubscribedTiles)) {
    int64_t id = 0;
    if (!values::parseInteger(item, id)) refuse("senseIds holds a non-number");
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  kit::Value idList = kit::Value::array();
  for (int64_t id : ids) idList.push_back(id);
  const std::string list = kit::jsonText(idList);
  call.store().write([&](Sql& sql) {
    sql.exec("DELETE FROM subscriptions WHERE account_id = ?", {member});
    sql.exec(
        "INSERT INTO subscriptions (account_id, tile_id) SELECT ?, id FROM tiles WHERE id IN (SELECT value FROM "
        "json_each(?))",
        {member, list});
    if (static_cast<size_t>(sql.changes()) != ids.size()) refuse("no such tile");
  });
  return nullptr;
}

}  // namespace

void addContentOperations(Operations& ops) {
  ops[Api::KnowledgeTiles] = tiles;
  ops[Api::TileArticles] = articles;
  ops[Api::KnowledgeSearch] = search;
  ops[Api::SaveSubscriptions] = saveSubscriptions;
}

}  // namespace service
