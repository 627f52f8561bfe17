// Replies that arrive after the list or the member has moved on: a refresh or
// a filter change overtaking a load-more, and a logout followed by another
// member's sign-in while a fetch is on its way. Replies are held back by the
// fake server and released after the move.
#include <gtest/gtest.h>

#include <cstdio>

#include "content/KSCommonSenseTileModel.h"
#include "content/KSHealthKnowledgeSearchModel.h"
#include "content/KSMedicalDoctorListModel.h"
#include "content/KSMessageDetailModel.h"
#include "content/KSSearchDataCacheModel.h"
#include "content_test.h"
#include "kit/foundation/generation.h"
#include "server/knowledge_replies.h"

namespace {

using kit::Value;
using kstest::contentPage;
using kstest::FakeReply;
namespace kn = kstest::knowledge;

class KSStaleRepliesTest : public kstest::ContentTest {
 protected:
  // The member who signed out is gone; another one signs in.
  void logoutAndSignInAnother() {
    KSUserModel::currentUser()->logout();
    auto user = KSUserModel::currentUser();
    user->accountId = Value("2048");
    user->accountCode = Value("KS0002");
    user->orgCode = Value("ORG7");
  }
  // Releases the held replies and runs their completions.
  void release(const std::string& name) {
    server->release(name);
    settle();
  }
};

// --- A refresh or a filter change overtaking a load-more ---

// One paged list: its API, a page of `count` items numbered from `first`,
// and the model's refresh and load-more with the list's size after each.
struct PagedList {
  const char* name;
  Api api;
  std::function<FakeReply(int first, int count, long pages)> page;
  std::function<void(std::function<void(const kit::OptError&)>)> refresh, loadMore;
  std::function<size_t()> size;
  std::function<std::string()> firstItem;
  std::function<long(const kstest::RecordedRequest&)> pageAsked;
};

long currentPageOf(const kstest::RecordedRequest& r) {
  return Value::parse(r.field("dataJson"))["currentPage"].get<long>();
}

TEST_F(KSStaleRepliesTest, ARefreshOvertakingALoadMoreKeepsOnlyTheRefreshedList) {
  auto doctors = std::make_shared<KSMedicalDoctorListModel>();
  auto tiles = std::make_shared<KSCommonSenseTileModel>();
  auto articles = std::make_shared<KSHealthKnowledgeTileListModel>();
  auto messages = std::make_shared<KSMessageDetailModel>();
  messages->talkedToDoctor = std::make_shared<KSMedicalDoctorModel>();
  messages->talkedToDoctor->doctorId = "77";
  // The refresh after the first one picks the filter "儿科" (the doctors tab's specialty pick).
  auto doctorFilter = std::make_shared<bool>(false);

  auto doctorPage = [](int first, int count, long pages) {
    std::vector<Value> out;
    for (int i = first; i < first + count; ++i)
      out.push_back(kstest::doctorRecord(std::to_string(i), "D" + std::to_string(i)));
    return contentPage(out, pages);
  };
  auto tilePage = [](int first, int count, long pages) { return kn::page(kn::tiles(first, count, false), pages); };
  auto articlePage = [](int first, int count, long pages) { return kn::page(kn::articles(first, count), pages); };
  auto messagePage = [](int first, int count, long pages) {
    std::vector<Value> out;
    // The higher the number, the older the message (i minutes before noon).
    for (int i = first; i < first + count; ++i) {
      char time[32];
      std::snprintf(time, sizeof time, "2015-03-0%d %02d:%02d:00", 8 - i / 720, 11 - (i % 720) / 60, 59 - i % 60);
      out.push_back(kstest::messageRecord("1024", "mem", "77", "doc", time, "问" + std::to_string(i)));
    }
    return contentPage(out, pages);
  };
  auto asError = [](auto block) { return [block](const kit::OptError& error, const auto&) { block(error); }; };

  const PagedList lists[] = {
      {"doctors", Api::DoctorList, doctorPage,
       [=](auto block) {
         std::optional<std::vector<std::string>> specialties;
         if (*doctorFilter) specialties = std::vector<std::string>{"儿科"};
         *doctorFilter = true;
         doctors->refreshMedicalDoctorsListForSpecialties(specialties, asError(block));
       },
       [=](auto block) { doctors->loadMoreAllMedicalDoctorsListWithFinishedBlock(asError(block)); },
       [=] { return doctors->cachedDoctorListData.size(); },
       [=] { return doctors->cachedDoctorListData.front()->doctorId.value_or(""); }, currentPageOf},
      {"tiles", Api::KnowledgeTiles, tilePage,
       [=](auto block) { tiles->refreshCommonSenseTilesWithOrgCode("ORG7", false, asError(block)); },
       [=](auto block) { tiles->loadMoreCommonSenseTilesWithOrgCode("ORG7", false, asError(block)); },
       [=] { return tiles->cacheData.size(); }, [=] { return tiles->cacheData.front()->tileName; }, currentPageOf},
      {"articles", Api::TileArticles, articlePage,
       [=](auto block) { articles->refreshCommonSenseTileListWithSenseId("7", asError(block)); },
       [=](auto block) { articles->loadMoreCommonSenseTileListWithSenseId("7", asError(block)); },
       [=] { return articles->cacheData.size(); }, [=] { return articles->cacheData.front()->listTitle; },
       currentPageOf},
      {"messages", Api::Conversation, messagePage,
       [=](auto block) { messages->fetchMessageListForFirstTimeWithFinishedBlock(block); },
       [=](auto block) { messages->loadMoreHistoryMessageListWithFinishedBlock(block); },
       [=] { return messages->cachedMessageList.size(); },
       [=] { return messages->cachedMessageList.back()->messageContent.value_or(""); }, currentPageOf},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    const std::string path = pathOf(list.api);
    std::vector<std::string> errors;
    auto note = [&](const kit::OptError& error) { errors.push_back(error ? error->domain : ""); };

    // Page 1 of three pages.
    server->enqueue(path, list.page(1, 10, 3));
    list.refresh(note);
    settle();
    const std::string firstOfPageOne = list.firstItem();
    // Page 2 is held back while a refresh (the filter, for the doctors) comes back first.
    server->enqueue(path, list.page(11, 10, 3).heldAs(list.name));
    const size_t before = server->requestCount();
    list.loadMore(note);
    // The held page goes to the load-more, so the refresh is sent once it has arrived.
    ASSERT_TRUE(server->waitForRequests(before + 1));
    server->enqueue(path, list.page(101, 1, 2));
    list.refresh(note);
    waitFor([&] { return errors.size() == 2; });
    EXPECT_EQ(list.size(), 1u);
    release(list.name);

    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2], kit::kStaleReplyErrorDomain) << "the overtaken page is reported stale";
    EXPECT_EQ(list.size(), 1u) << "the overtaken page is not appended";
    EXPECT_NE(list.firstItem(), firstOfPageOne);
    // The next load-more asks for page 2 of the refreshed list.
    server->enqueue(path, list.page(102, 1, 2));
    list.loadMore(note);
    settle();
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.pageAsked(server->requestsTo(path).back()), 2);
  }
}

// --- A logout and another member's sign-in while a fetch is on its way ---

TEST_F(KSStaleRepliesTest, AnotherMembersSignInDropsTheSignedOutMembersReplies) {
  auto user = KSUserModel::currentUser();
  auto doctors = std::make_shared<KSMedicalDoctorListModel>();
  auto tiles = std::make_shared<KSCommonSenseTileModel>();
  auto messages = std::make_shared<KSMessageDetailModel>();
  messages->talkedToDoctor = std::make_shared<KSMedicalDoctorModel>();
  messages->talkedToDoctor->doctorId = "77";
  auto doctorReply = FakeReply::envelope(true, "0000", kstest::doctorRecord("9", "D9"));

  struct Case {
    const char* name;
    Api api;
    FakeReply reply;
    std::function<void(std::function<void(const kit::OptError&)>)> fetch;
    std::function<bool()> holdsNothing;
  } cases[] = {
      {"personal doctor", Api::PersonalDoctor, doctorReply,
       [&](auto block) { user->fetchPersonalDoctorWithFinishedBlock(block); }, [&] { return !user->personalDoctor; }},
      {"applying doctor", Api::ApplyingDoctor, doctorReply,
       [&](auto block) { user->fetchApplyingDoctorWithCompletionHandler(block); },
       [&] { return !user->applyingPersonalDoctor; }},
      {"doctor list", Api::DoctorList, contentPage({kstest::doctorRecord("9", "D9")}, 1),
       [&](auto block) {
         doctors->refreshMedicalDoctorsListForSpecialties(std::nullopt, [block](auto error, auto) { block(error); });
       },
       [&] { return doctors->cachedDoctorListData.empty(); }},
      {"specialties", Api::DoctorSpecialties, FakeReply::envelope(true, "0000", Value::array({"儿科"})),
       [&](auto block) { doctors->fetchDoctorSpecialtiesWithFinishedBlock(block); },
       [&] { return doctors->cachedDoctorSpecialtiesData.empty(); }},
      {"subscribed tiles", Api::KnowledgeTiles, kn::page(kn::tiles(1, 3, true), 1),
       [&](auto block) {
         tiles->refreshCommonSenseTilesWithOrgCode("ORG7", true, [block](auto error, auto) { block(error); });
       },
       [&] { return tiles->cacheData.empty(); }},
      {"messages", Api::Conversation,
       contentPage({kstest::messageRecord("1024", "mem", "77", "doc", "2015-03-08 09:00:00", "问")}, 1),
       [&](auto block) { messages->fetchMessageListForFirstTimeWithFinishedBlock(block); },
       [&] { return messages->cachedMessageList.empty(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn();
    server->enqueue(pathOf(c.api), c.reply.heldAs(c.name));
    std::vector<kit::OptError> answers;
    c.fetch([&](const kit::OptError& error) { answers.push_back(error); });
    logoutAndSignInAnother();
    release(c.name);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(kit::isStaleReply(answers[0]));
    EXPECT_TRUE(c.holdsNothing());
  }
}

// --- The search history ---

TEST_F(KSStaleRepliesTest, ATextSearchedAgainWithinTheSameSecondMovesToTheTop) {
  struct Case {
    std::vector<std::string> searches;
    std::vector<std::string> listed;
  } cases[] = {
      {{"高血压", "糖尿病", "高血压"}, {"高血压", "糖尿病"}},
      {{"高血压", "糖尿病", "失眠", "糖尿病"}, {"糖尿病", "失眠", "高血压"}},
      {{"高血压", "糖尿病", "高血压", "糖尿病", "高血压"}, {"高血压", "糖尿病"}},
  };
  for (const auto& c : cases) {
    KSSearchDataCacheModel(KSSearchDataCacheModel::kKnowledgeSearchType).clearUpAllHistorySeachCache();
    // Every search within one second of the clock.
    for (const auto& text : c.searches) {
      KSSearchDataCacheModel row(KSSearchDataCacheModel::kKnowledgeSearchType);
      row.cacheText = text;
      row.cacheDate = KSSearchDataCacheModel::dateText(kit::Date::now());
      ASSERT_TRUE(row.insertSearchCacheModelIntoDatabase());
    }
    std::vector<std::string> listed;
    KSSearchDataCacheModel(KSSearchDataCacheModel::kKnowledgeSearchType)
        .fetchAllHistorySearchCacheModelsWithFinishedBlock([&](const kit::OptError&, const auto& rows) {
          for (const auto& row : rows) listed.push_back(row->cacheText);
        });
    EXPECT_EQ(listed, c.listed) << c.searches.size() << " searches";
  }
}

// A newer search overtaking an older one: the older reply changes nothing.
TEST_F(KSStaleRepliesTest, AnOvertakenSearchLeavesTheNewerResults) {
  auto search = std::make_shared<KSHealthKnowledgeSearchModel>();
  const std::string path = pathOf(Api::KnowledgeSearch);
  server->enqueue(path, kn::page(kn::articles(1, 3), 1).heldAs("older"));
  std::vector<kit::OptError> answers;
  search->refreshSearchingCommonSenseTilesWithQueryString("高血压",
                                                          [&](auto error, auto) { answers.push_back(error); });
  ASSERT_TRUE(server->waitForRequests(1));
  server->enqueue(path, kn::page(kn::articles(10, 1), 1));
  search->refreshSearchingCommonSenseTilesWithQueryString("失眠", [&](auto error, auto) { answers.push_back(error); });
  waitFor([&] { return answers.size() == 1; });
  release("older");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(kit::isStaleReply(answers[1]));
  EXPECT_EQ(search->currentSearchText, "失眠");
  EXPECT_EQ(search->cacheData.size(), 1u);
}

}  // namespace
