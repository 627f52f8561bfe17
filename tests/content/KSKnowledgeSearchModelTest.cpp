/*
 * Tests the model that searches articles on the server and the one that keeps the searched texts
 * in the local database. The fixture turns their callbacks into return values: a search is run
 * until its reply has arrived, while the history is read back at once. The clock is moved on
 * before each stored text, so that the newest-first order is certain.
 */
#include <gtest/gtest.h>

#include "content/KSHealthKnowledgeSearchModel.h"
#include "content/KSSearchDataCacheModel.h"
#include "content_test.h"
#include "core/KSDBManager.h"
#include "server/knowledge_replies.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace kn = kstest::knowledge;

class KSKnowledgeSearchModelTest : public kstest::ContentTest {
 protected:
  std::shared_ptr<KSHealthKnowledgeSearchModel> search = std::make_shared<KSHealthKnowledgeSearchModel>();
  std::shared_ptr<KSSearchDataCacheModel> history = std::make_shared<KSSearchDataCacheModel>(0);

  // Returns the error and the number of articles; the number is absent when no list was handed
  // over, which differs from an empty list. The callback writes to local variables, so the wait
  // must come before the return, and it must fire exactly once.
  std::pair<kit::OptError, std::optional<size_t>> searchFor(const std::string& text) {
    std::pair<kit::OptError, std::optional<size_t>> out;
    int calls = 0;
    search->refreshSearchingCommonSenseTilesWithQueryString(
        text, [&](const kit::OptError& e, const std::optional<KSHealthKnowledgeSearchModel::ArticleList>& items) {
          ++calls;
          out.first = e;
          if (items) out.second = items->size();
        });
    settle();
    EXPECT_EQ(calls, 1);
    return out;
  }
  // Stores a searched text as the search screen does, one second after the last.
  void store(const std::string& text) {
    // The stored date has whole seconds, so without this step two texts could carry the same date
    // and their order would be open.
    fastForwardBy(1);
    history->cacheText = text;
    history->cacheDate = KSSearchDataCacheModel::dateText(kit::Date::now());
    EXPECT_TRUE(history->insertSearchCacheModelIntoDatabase());
  }
  // There is no wait here, so the history has to call back before the fetch returns.
  std::pair<kit::OptError, std::vector<std::string>> texts() {
    std::pair<kit::OptError, std::vector<std::string>> out;
    int calls = 0;
    history->fetchAllHistorySearchCacheModelsWithFinishedBlock(
        [&](const kit::OptError& e, const KSSearchDataCacheModel::RowList& rows) {
          ++calls;
          out.first = e;
          for (const auto& r : rows) out.second.push_back(r->cacheText);
        });
    EXPECT_EQ(calls, 1);
    return out;
  }
  // Counts the rows of every history type, not just those of type 0 used by the fixture.
  int64_t rowCount() { return KSDBManager::sharedInstance()->getRecordCountForTable("T_SearchCacheTable"); }
};

TEST_F(KSKnowledgeSearchModelTest, ASearchSendsTheFirstPageAndReadsTheArticles) {
  server->setReply(pathOf(Api::KnowledgeSearch),
                   kn::page({kn::article("降压", "/a/1.html", 3, 12, "<b>d</b>", "http://i/1.png")}, 4));
  auto [error, count] = searchFor("高血压 饮食");
  EXPECT_FALSE(error);
  EXPECT_EQ(count, 1u);
  auto sent = requestsOf(Api::KnowledgeSearch);
  ASSERT_EQ(sent.size(), 1u);
  // A new search asks for page one with ten articles; the 4 pages reported by the reply are kept
  // for later paging.
  EXPECT_EQ(Value::parse(sent[0].field("dataJson")), (Value{{"pageSize", 10}, {"currentPage", 1}}));
  EXPECT_EQ(sent[0].field("query"), "高血压 饮食");
  EXPECT_EQ(sent[0].field("orgCode"), "ORG7");
  EXPECT_EQ(sent[0].field("accountId"), kAccountId);
  EXPECT_EQ(search->currentSearchText, "高血压 饮食");
  EXPECT_EQ(search->totalPageCount, 4);
  EXPECT_EQ(search->currentPageCount, 1);
  const auto& a = *search->cacheData.at(0);
  EXPECT_EQ(a.listTitle, "降压");
  EXPECT_EQ(a.praiseCount, "12");  // the reply's memberCount
  EXPECT_EQ(a.popularCount, "");
  EXPECT_EQ(a.imageUrlText, "http://i/1.png");
  EXPECT_EQ(a.listDescription, "<b>d</b>");
  // The article's path gets the host in front, while the image address, already complete, is left
  // as it is.
  EXPECT_EQ(a.targetUrlText, KSNetController::sharedInstance()->host() + "/a/1.html");
}

TEST_F(KSKnowledgeSearchModelTest, AMemberWithoutOrganisationSearchesHealth) {
  server->setReply(pathOf(Api::KnowledgeSearch), kn::page({}, 0));
  // An empty, a null and an absent organisation all fall back to the same code. The requests are
  // cleared on each pass, so the first one found belongs to that pass.
  for (std::optional<Value> org : {std::optional<Value>(""), std::optional<Value>(nullptr), std::optional<Value>()}) {
    server->clearRequests();
    KSUserModel::currentUser()->orgCode = org;
    searchFor("x");
    EXPECT_EQ(requestsOf(Api::KnowledgeSearch).at(0).field("orgCode"), "health");
  }
}

TEST_F(KSKnowledgeSearchModelTest, NothingFoundEmptiesAndAFailureKeepsThePreviousArticles) {
  // The queued replies are used up in order: "a" finds three articles, "b" fails and leaves both
  // the articles and the text "a", and "c" succeeds without content, which counts as zero found.
  server->enqueue(pathOf(Api::KnowledgeSearch), kn::page(kn::articles(1, 3), 1));
  server->enqueue(pathOf(Api::KnowledgeSearch), FakeReply::envelope(false, "9999"));
  server->enqueue(pathOf(Api::KnowledgeSearch), FakeReply::envelope(true, "0000", {{"pageNum", 0}}));  // no content
  searchFor("a");
  auto failed = searchFor("b");
  ASSERT_TRUE(failed.first);
  EXPECT_FALSE(failed.second);
  EXPECT_EQ(search->cacheData.size(), 3u);
  EXPECT_EQ(search->currentSearchText, "a");
  auto empty = searchFor("c");
  EXPECT_FALSE(empty.first);
  EXPECT_EQ(empty.second, 0u);
  EXPECT_TRUE(search->cacheData.empty());
  EXPECT_EQ(search->currentSearchText, "c");
}

TEST_F(KSKnowledgeSearchModelTest, TheDateTextIsUTCWithItsOffset) {
  // The number is 29,730 seconds past midnight UTC on that day: 8 hours, 15 minutes and 30
  // seconds.
  EXPECT_EQ(KSSearchDataCacheModel::dateText(kit::Date(1425284130)), "2015-03-02 08:15:30 +0000");
}

TEST_F(KSKnowledgeSearchModelTest, TheSameTextTwiceIsOneRowAndComesFirst) {
  store("血压");
  store("血糖");
  // Storing the text again renews its date instead of adding a row, which moves it ahead of the
  // text stored in between.
  store("血压");
  EXPECT_EQ(rowCount(), 2);
  auto [error, rows] = texts();
  EXPECT_FALSE(error);
  EXPECT_EQ(rows, (std::vector<std::string>{"血压", "血糖"}));
}

TEST_F(KSKnowledgeSearchModelTest, QuotesAndSQLInTheTextAreStoredAsText) {
  // The third text repeats the first, so the quote must survive both the insert and the search for
  // an existing row.
  for (const char* text : {"it's", "x' or '1'='1", "it's"}) store(text);
  EXPECT_EQ(rowCount(), 2);
  EXPECT_EQ(texts().second, (std::vector<std::string>{"it's", "x' or '1'='1"}));
}

TEST_F(KSKnowledgeSearchModelTest, ClearingGivesNoData) {
  store("a");
  // A second history type shares the table, to show that clearing is limited to the type of the
  // model it is called on.
  KSSearchDataCacheModel other(1);
  other.cacheText = "b";
  other.cacheDate = KSSearchDataCacheModel::dateText(kit::Date::now());
  other.insertSearchCacheModelIntoDatabase();
  EXPECT_TRUE(history->clearUpAllHistorySeachCache());
  auto [error, rows] = texts();
  // An empty history is reported as an error with its own domain and code, so a caller must not
  // take this error for a failing database.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "NOData");
  EXPECT_EQ(error->code, -10);
  EXPECT_EQ(error->localizedDescription, "没有搜索历史数据");
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rowCount(), 1);  // the other type's row stays
}

TEST_F(KSKnowledgeSearchModelTest, TheFiftyFirstTextDropsTheOldest) {
  // The history holds 50 texts, so storing t51 pushes out t1 and leaves t51 down to t2.
  for (int i = 1; i <= 51; ++i) store("t" + std::to_string(i));
  auto rows = texts().second;
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front(), "t51");
  EXPECT_EQ(rows.back(), "t2");
}

}  // namespace
