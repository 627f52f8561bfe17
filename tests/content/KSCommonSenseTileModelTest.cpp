/*
 * Drives the knowledge models, the tiles and the articles under a tile, against a scripted server.
 * A list operation goes through run(), which lets it finish and hands back its error and the
 * length of the list it delivered. That length is of the whole list so far, so it grows from page
 * to page. The requests recorded on the server then show which page was asked for, or that none
 * was.
 */
#include <gtest/gtest.h>

#include "content/KSCommonSenseTileModel.h"
#include "content_test.h"
#include "server/knowledge_replies.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace kn = kstest::knowledge;

class KSCommonSenseTileModelTest : public kstest::ContentTest {
 protected:
  std::shared_ptr<KSCommonSenseTileModel> holder = std::make_shared<KSCommonSenseTileModel>();

  // Runs one list operation to its end: the error and how many items came back.
  template <class List>
  std::pair<kit::OptError, std::optional<size_t>> run(
      const std::function<void(std::function<void(const kit::OptError&, const std::optional<List>&)>)>& operation) {
    // The second half stays nullopt when the callback brings no list, which tells a failure from
    // an empty list, where it is 0.
    std::pair<kit::OptError, std::optional<size_t>> out;
    int calls = 0;
    operation([&](const kit::OptError& e, const std::optional<List>& list) {
      ++calls;
      out.first = e;
      if (list) out.second = list->size();
    });
    // The callback writes to locals by reference, so it has to run before they go. A count other
    // than one would mean it was dropped or came twice.
    settle();
    EXPECT_EQ(calls, 1);
    return out;
  }
  using Tiles = KSCommonSenseTileModel::TileList;
  using Articles = KSHealthKnowledgeTileListModel::ArticleList;
  auto refresh(bool subscribedOnly = false) {
    return run<Tiles>([&](auto b) { holder->refreshCommonSenseTilesWithOrgCode("ORG7", subscribedOnly, b); });
  }
  auto loadMore(bool subscribedOnly = false) {
    return run<Tiles>([&](auto b) { holder->loadMoreCommonSenseTilesWithOrgCode("ORG7", subscribedOnly, b); });
  }
  static Value dataJsonOf(const kstest::RecordedRequest& r) { return Value::parse(r.field("dataJson")); }
  std::vector<long> pagesAsked(Api api) {
    std::vector<long> pages;
    for (const auto& r : requestsOf(api)) pages.push_back(dataJsonOf(r)["currentPage"].get<long>());
    return pages;
  }
};

TEST(KSKnowledgeItems, ServerValuesBecomeTexts) {
  KSCommonSenseTileModel tile;
  tile.setValuesForKeysWithDictionary(
      {{"senseId", 7}, {"name", "高血压"}, {"image", "http://img/7.png"}, {"subscribe", true}, {"other", 1}});
  EXPECT_EQ(tile.senseTileId, "7");
  EXPECT_EQ(tile.tileName, "高血压");
  ASSERT_TRUE(tile.imageUrl());
  EXPECT_EQ(tile.imageUrl()->absoluteString(), "http://img/7.png");
  EXPECT_TRUE(tile.didSubscribled);

  // A senseId that is null gives an empty text, while one that is absent leaves the identifier
  // nullopt. A null or missing subscribe counts as not subscribed.
  struct Case {
    Value record;
    std::optional<std::string> id;
    bool subscribed;
  } cases[] = {
      {{{"senseId", "A7"}}, "A7", false},
      {{{"senseId", nullptr}, {"subscribe", nullptr}}, "", false},
      {{{"name", "x"}}, std::nullopt, false},
      {{{"senseId", 9}, {"subscribe", false}}, "9", false},
  };
  for (const auto& c : cases) {
    KSCommonSenseTileModel t;
    t.setValuesForKeysWithDictionary(c.record);
    EXPECT_EQ(t.senseTileId, c.id) << c.record.dump();
    EXPECT_EQ(t.didSubscribled, c.subscribed) << c.record.dump();
  }
}

TEST_F(KSCommonSenseTileModelTest, AnArticleReadsItsCountsAndLiesUnderTheHost) {
  const std::string host = KSNetController::sharedInstance()->host();
  struct Case {
    Value record;
    std::string target, praise, popular;
  } cases[] = {
      {kn::article("t", "/path", 3, 12), host + "/path", "3", "12"},
      {kn::article("t", "page.html", 0, 0), host + "page.html", "0", "0"},
      {{{"title", "t"}, {"url", nullptr}, {"goodCount", nullptr}, {"memberCount", "88"}}, host, "", "88"},
  };
  for (const auto& c : cases) {
    KSHealthKnowledgeTileListModel a;
    a.setValuesForKeysWithDictionary(c.record);
    EXPECT_EQ(a.targetUrlText, c.target) << c.record.dump();
    EXPECT_EQ(a.praiseCount, c.praise);
    EXPECT_EQ(a.popularCount, c.popular);
  }
  KSHealthKnowledgeTileListModel a;
  a.setValuesForKeysWithDictionary(kn::article("标题", "/sense/1.html", 3, 12, "<p>a&lt;b</p>", "http://i/1.png"));
  ASSERT_TRUE(a.targetURL());
  EXPECT_EQ(a.targetURL()->absoluteString(), host + "/sense/1.html");
  EXPECT_EQ(
      a.convertToDictionary(),
      (Value{{"listTitle", "标题"}, {"listDescription", "<p>a&lt;b</p>"}, {"targetUrlText", host + "/sense/1.html"}}));
}

TEST_F(KSCommonSenseTileModelTest, TilePagesAreSentWithTheOrganisationAndPageSizeTwelve) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 12, true), 3));
  auto [error, count] = refresh();
  EXPECT_FALSE(error);
  EXPECT_EQ(count, 12u);
  auto sent = requestsOf(Api::KnowledgeTiles);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(dataJsonOf(sent[0]), (Value{{"pageSize", 12}, {"currentPage", 1}}));
  EXPECT_EQ(sent[0].field("orgCode"), "ORG7");
  EXPECT_EQ(sent[0].field("accountId"), kAccountId);

  // No organisation: the field is left out.
  server->clearRequests();
  run<Tiles>([&](auto b) { holder->refreshCommonSenseTilesWithOrgCode(std::nullopt, false, b); });
  ASSERT_EQ(requestsOf(Api::KnowledgeTiles).size(), 1u);
  EXPECT_FALSE(requestsOf(Api::KnowledgeTiles)[0].has("orgCode"));
}

TEST_F(KSCommonSenseTileModelTest, PagesRunOutAfterPageNumAndARefreshStartsAgain) {
  // One standing reply answers every page with the same twelve tiles, and the list still grows 12,
  // 24, 36: repeated identifiers are not merged.
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 12, false), 3));
  EXPECT_EQ(refresh().second, 12u);
  EXPECT_EQ(loadMore().second, 24u);
  EXPECT_EQ(loadMore().second, 36u);
  auto [error, count] = loadMore();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "kNoMoreDataAppliedDomain");
  EXPECT_EQ(error->code, -10);
  EXPECT_EQ(error->localizedDescription, "没有更多的分页数据");
  EXPECT_FALSE(count);
  // The counter holds the page to ask for next. After pages 1 to 3 it is 4, past the total of 3,
  // so the last loadMore is refused in the model and the server's record still ends at 3.
  EXPECT_EQ(holder->currentPageCount, 4);
  EXPECT_EQ(holder->cacheData.size(), 36u);
  EXPECT_EQ(pagesAsked(Api::KnowledgeTiles), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(refresh().second, 12u);
  EXPECT_EQ(pagesAsked(Api::KnowledgeTiles), (std::vector<long>{1, 2, 3, 1}));
}

TEST_F(KSCommonSenseTileModelTest, AnEmptyPageSucceedsEmptyAndEndsTheList) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page({}, 0));
  auto [error, count] = refresh();
  EXPECT_FALSE(error);
  EXPECT_EQ(count, 0u);
  auto more = loadMore();
  ASSERT_TRUE(more.first);
  EXPECT_EQ(more.first->code, -10);
  EXPECT_EQ(requestsOf(Api::KnowledgeTiles).size(), 1u);
}

// The model filters after a page has arrived. Page 1 holds tiles 1 to 4, of which only 2 is
// marked, the null on 4 counting as unmarked, so the list has 1. Page 2 adds none, yet is no error
// and still moves the paging on; page 3 adds tiles 30 and 31, making 3.
TEST_F(KSCommonSenseTileModelTest, SubscribedOnlyKeepsMarkedTilesAndCountsPagesOverAll) {
  std::vector<Value> first = kn::tiles(1, 4, false);
  first[1]["subscribe"] = true;
  first[3]["subscribe"] = nullptr;
  server->enqueue(pathOf(Api::KnowledgeTiles), kn::page(first, 3));
  server->enqueue(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(20, 5, false), 3));  // no marked tile
  server->enqueue(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(30, 2, true), 3));
  EXPECT_EQ(refresh(true).second, 1u);
  EXPECT_EQ(holder->cacheData[0]->senseTileId, "2");
  auto [error, count] = loadMore(true);
  EXPECT_FALSE(error);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(loadMore(true).second, 3u);
  EXPECT_EQ(pagesAsked(Api::KnowledgeTiles), (std::vector<long>{1, 2, 3}));
}

TEST_F(KSCommonSenseTileModelTest, LoadAllAsksOnePageOfAThousandUnfiltered) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 5, false), 1));
  // Set to a value away from the page asked for, so that it can be seen to survive: the load asks
  // for page 1 but leaves the counter at 6, while it does set the total.
  holder->currentPageCount = 6;
  auto [error, count] = run<Tiles>([&](auto b) { holder->loadAllCommonSenseTilesWithOrgCode("ORG7", b); });
  EXPECT_FALSE(error);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(dataJsonOf(requestsOf(Api::KnowledgeTiles).at(0)), (Value{{"pageSize", 1000}, {"currentPage", 1}}));
  EXPECT_EQ(holder->currentPageCount, 6);
  EXPECT_EQ(holder->totalPageCount, 1);
}

// The paging moves on only after a success: the failed page 2 is asked for again, giving 1, 2, 2,
// and the twelve tiles and the total of 3 stay as they were.
TEST_F(KSCommonSenseTileModelTest, AFailedPageIsAskedForAgainAndTheListKept) {
  server->setReply(pathOf(Api::KnowledgeTiles), kn::page(kn::tiles(1, 12, false), 3));
  refresh();
  // A queued reply is used once, ahead of the standing one, so the loadMore after the failed one
  // succeeds.
  server->enqueue(pathOf(Api::KnowledgeTiles), FakeReply::envelope(false, "9999"));
  auto [error, count] = loadMore();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kKSErrorCodeBusinessErrorDomain);
  EXPECT_FALSE(count);
  EXPECT_EQ(holder->cacheData.size(), 12u);
  EXPECT_EQ(holder->totalPageCount, 3);
  EXPECT_EQ(loadMore().second, 24u);
  EXPECT_EQ(pagesAsked(Api::KnowledgeTiles), (std::vector<long>{1, 2, 2}));
}

// Articles are kept and paged by the tile itself, apart from the holder's list. Two pages of ten
// make 20, and a third call ends with code -10 and leaves tileContents alone.
TEST_F(KSCommonSenseTileModelTest, ATilesArticlesComeTenAPageWithTheTileBesideTheData) {
  auto tile = std::make_shared<KSCommonSenseTileModel>();
  tile->setValuesForKeysWithDictionary(kn::tile("7", "高血压", true));
  server->setReply(pathOf(Api::TileArticles), kn::page(kn::articles(1, 10), 2));
  auto [error, count] = run<Articles>([&](auto b) { tile->refreshCommonSenseTileListsWithFinishedBlock(b); });
  EXPECT_FALSE(error);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(tile->tileContents.size(), 10u);
  auto sent = requestsOf(Api::TileArticles);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("senseId"), "7");
  EXPECT_EQ(dataJsonOf(sent[0]), (Value{{"pageSize", 10}, {"currentPage", 1}}));
  EXPECT_EQ(run<Articles>([&](auto b) { tile->loadMoreCommonSenseTileListsWithFinishedBlock(b); }).second, 20u);
  EXPECT_EQ(tile->tileContents.size(), 20u);
  auto end = run<Articles>([&](auto b) { tile->loadMoreCommonSenseTileListsWithFinishedBlock(b); });
  ASSERT_TRUE(end.first);
  EXPECT_EQ(end.first->code, -10);
  EXPECT_EQ(tile->tileContents.size(), 20u);
}

// Two preconditions, both with code -2 where running out of pages gives -10: the tile needs an
// identifier, and a refresh has to come before loadMore. Neither refusal reaches the server, as
// the count at the end shows for both calls.
TEST_F(KSCommonSenseTileModelTest, ATileArticleListRefusesWithoutIdentifierOrRefresh) {
  auto noId = std::make_shared<KSCommonSenseTileModel>();
  auto refused = run<Articles>([&](auto b) { noId->refreshCommonSenseTileListsWithFinishedBlock(b); });
  ASSERT_TRUE(refused.first);
  EXPECT_EQ(refused.first->domain, "kNoMoreDataAppliedDomain");
  EXPECT_EQ(refused.first->code, -2);
  EXPECT_EQ(refused.first->localizedDescription, "sensenId为空，不能继续该操作");

  auto tile = std::make_shared<KSCommonSenseTileModel>();
  tile->senseTileId = "7";
  auto early = run<Articles>([&](auto b) { tile->loadMoreCommonSenseTileListsWithFinishedBlock(b); });
  ASSERT_TRUE(early.first);
  EXPECT_EQ(early.first->code, -2);
  EXPECT_EQ(early.first->localizedDescription, "没有刷新之前，请不要\u201c加载更多\u201d");
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(KSCommonSenseTileModelTest, SavingSendsTheMemberAndTheJoinedIdentifiers) {
  server->setReply(pathOf(Api::SaveSubscriptions), kn::saved());
  // An empty selection is saved as well: senseIds is sent with no text in it, unlike a missing
  // organisation, whose field is left out.
  for (const char* ids : {"1,4,9", ""}) {
    server->clearRequests();
    // Starts as an error so that an empty result proves the callback ran; starting empty, the
    // check would pass without it.
    kit::OptError result = kit::Error::make("unset", 0);
    holder->saveUserSubscriblesInServerWithIDs(ids, [&](const kit::OptError& e) { result = e; });
    settle();
    EXPECT_FALSE(result);
    auto sent = requestsOf(Api::SaveSubscriptions);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("accountId"), kAccountId);
    EXPECT_TRUE(sent[0].has("senseIds"));
    EXPECT_EQ(sent[0].field("senseIds"), ids);
  }
  server->setReply(pathOf(Api::SaveSubscriptions), FakeReply::envelope(false, "9999"));
  // Here an error is expected, so starting empty does the same job.
  kit::OptError result;
  holder->saveUserSubscriblesInServerWithIDs("1", [&](const kit::OptError& e) { result = e; });
  settle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->domain, kKSErrorCodeBusinessErrorDomain);
}

}  // namespace
