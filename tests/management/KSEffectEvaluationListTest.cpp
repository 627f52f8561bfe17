/*
 * Exercises the paged list of effect evaluations against a fake server, from the model's paging up
 * to the screens its rows open. A test sets the server's replies first, then calls the model
 * directly or hosts a list screen, which fetches its first page by itself, and finally checks both
 * the resulting state and the requests that were recorded. The request counts matter as much as
 * the rows, since several rules are about not asking the server. A last test, outside the fixture,
 * makes the report screens by class name.
 */
#include <gtest/gtest.h>

#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/nib.h"
#include "management/KSEffectEvaluationItemModel.h"
#include "management/KSEffectEvaluationListVC.h"
#include "management/KSLivingHabitInfoViewController.h"
#include "management/KSPersonalBasicInfoViewController.h"
#include "management/KSReportClasses.h"
#include "management/KSRiskEvaluationDiseaseRiskVC.h"
#include "report_screen_test.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace reports = kstest::reports;

// Builds rows with consecutive ids from first, each with its id in its name: rows(6, 2) gives ids
// 6 and 7. Pages made this way don't overlap, so a row shows which page it came from. A count of
// zero gives an empty array.
Value rows(int first, int count) {
  Value out = Value::array();
  for (int i = first; i < first + count; ++i)
    out.push_back(reports::effectRow(i, "2015年第" + std::to_string(i) + "次评估"));
  return out;
}

// Adds list helpers to the report screen fixture, whose server, ui and nav the tests use directly.
class KSEffectEvaluationListTest : public kstest::ReportScreenTest {
 protected:
  // Only sets the type; nothing is fetched until a test asks for a page.
  std::shared_ptr<KSEffectEvaluationItemModel> pager(const std::string& type) {
    auto model = std::make_shared<KSEffectEvaluationItemModel>();
    model->setEffectEvaluationType(type);
    return model;
  }
  // Makes an asynchronous model call synchronous: it starts the call, waits for the handler and
  // returns the error it was given. An empty result means success, hence ASSERT_FALSE(run(...))
  // around calls that should work.
  kit::OptError run(const std::function<void(KSReportValues::CompletionHandler)>& call) {
    kit::OptError result;
    // Kept apart from result, because a successful call leaves result empty and could not be told
    // from one still pending.
    bool done = false;
    call([&](const kit::OptError& error) {
      result = error;
      done = true;
    });
    waitFor([&] { return done; });
    return result;
  }
  // The typed model is set before hosting, because hosting starts the first fetch and a model
  // without a type refuses to send one.
  std::shared_ptr<KSEffectEvaluationListVC> list(const std::string& type) {
    auto screen = std::make_shared<KSEffectEvaluationListVC>(kit::TableViewStyle::Plain);
    screen->setEffectEvaluationModel(pager(type));
    host(screen);
    return screen;
  }
  // Taps the row as a member would.
  bool tapRow(KSEffectEvaluationListVC& screen, long row) {
    // Lays out pending changes first, so that the row's cell is in place when it is looked up.
    ui->window().layoutIfNeeded();
    return ui->tap(screen.tableView()->cellForRowAtIndexPath({0, row}));
  }
  // The list requests recorded since the last clearRequests(), oldest first, so back() is the
  // latest.
  std::vector<kstest::RecordedRequest> pageRequests() { return server->requestsTo(pathOf(Api::EffectList)); }
};

// Follows one model through two pages, the end of the list and a fresh start: 5 rows, then 5 + 2 =
// 7, then an error without a request, then 1 row.
TEST_F(KSEffectEvaluationListTest, TheFirstPageAsksForFiveRowsOfTheTypeAndReplacesTheRows) {
  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(1, 5), 2));
  auto model = pager("hypertension");
  ASSERT_FALSE(run([&](auto c) { model->refreshListForFirstTimeWithCompletionHandler(c); }));
  auto requests = pageRequests();
  ASSERT_EQ(requests.size(), 1u);
  // Compared as text, so key order and spacing count too.
  EXPECT_EQ(requests[0].field("queryJson"), R"({"pageSize":5,"currentPage":1})");
  EXPECT_EQ(requests[0].field("accountId"), "1024");
  EXPECT_EQ(requests[0].field("assessType"), "hypertension");
  ASSERT_EQ(model->cachedDataList.size(), 5u);
  EXPECT_EQ(model->cachedDataList[0]->effectId, "1");
  EXPECT_EQ(model->cachedDataList[0]->effectName, "2015年第1次评估");
  EXPECT_EQ(model->cachedDataList[0]->effectEvaluationType, "hypertension");
  EXPECT_EQ(model->totalPageCount, 2);
  // Holds the number of the last page loaded, not a count of pages; the next load-more asks for
  // one higher.
  EXPECT_EQ(model->currentPageCount, 1);

  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(6, 2), 2));
  ASSERT_FALSE(run([&](auto c) { model->loadMoreListWithCompletionHandler(c); }));
  EXPECT_EQ(pageRequests().back().field("queryJson"), R"({"pageSize":5,"currentPage":2})");
  EXPECT_EQ(model->cachedDataList.size(), 7u);
  // Past the last page nothing is asked for.
  auto end = run([&](auto c) { model->loadMoreListWithCompletionHandler(c); });
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->is("kNoMoreDataAppliedDomain", -10));
  EXPECT_EQ(end->localizedDescription, "没有更多的分页数据");
  // Still two requests, so the error above was made by the model and not by the server.
  EXPECT_EQ(pageRequests().size(), 2u);

  // A refresh starts again from the first page.
  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(1, 1), 1));
  ASSERT_FALSE(run([&](auto c) { model->refreshListForFirstTimeWithCompletionHandler(c); }));
  // One row and not eight: a refresh replaces the cached rows where a load-more appends to them.
  EXPECT_EQ(model->cachedDataList.size(), 1u);
  EXPECT_EQ(model->currentPageCount, 1);
}

// After a refresh the model stands on page 1, so a total of 1, of 0 or a null one leaves no
// further page to ask for.
TEST_F(KSEffectEvaluationListTest, PageCountsEndTheLoadMoresWithoutARequest) {
  struct Case {
    const char* name;
    Value pageNum;
    int silentLoadMores;  // load-mores that end at once
  };
  const Case cases[] = {{"one page", 1, 2}, {"zero pages", 0, 2}, {"no count", nullptr, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is shared by the cases; without this the count of one request below would include
    // those of earlier cases.
    server->clearRequests();
    server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(1, 3), c.pageNum));
    auto model = pager("diabetes");
    ASSERT_FALSE(run([&](auto done) { model->refreshListForFirstTimeWithCompletionHandler(done); }));
    // Tries twice, to show that a refused load-more doesn't change the state in a way that lets
    // the next one through.
    for (int i = 0; i < c.silentLoadMores; ++i) {
      auto error = run([&](auto done) { model->loadMoreListWithCompletionHandler(done); });
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, -10);
    }
    EXPECT_EQ(pageRequests().size(), 1u);
    EXPECT_EQ(model->cachedDataList.size(), 3u);
  }
}

// The page number may move only when a page has arrived. If it moved on sending, the retry would
// ask for page 3 and rows 6 to 10 would be lost.
TEST_F(KSEffectEvaluationListTest, AFailedLoadMoreAsksForTheSamePageNextTime) {
  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(1, 5), 3));
  auto model = pager("lifeInfo");
  ASSERT_FALSE(run([&](auto c) { model->refreshListForFirstTimeWithCompletionHandler(c); }));
  // The queued drop answers the next request, ahead of the standing reply set above.
  server->enqueue(pathOf(Api::EffectList), FakeReply::dropped());
  ASSERT_TRUE(run([&](auto c) { model->loadMoreListWithCompletionHandler(c); }));
  EXPECT_EQ(model->currentPageCount, 1);
  EXPECT_EQ(model->cachedDataList.size(), 5u);
  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(6, 5), 3));
  ASSERT_FALSE(run([&](auto c) { model->loadMoreListWithCompletionHandler(c); }));
  auto requests = pageRequests();
  // A dropped request is recorded as well: the refresh, the failed load-more and its retry make
  // three.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].field("queryJson"), R"({"pageSize":5,"currentPage":2})");
  EXPECT_EQ(requests[2].field("queryJson"), R"({"pageSize":5,"currentPage":2})");
  EXPECT_EQ(model->cachedDataList.size(), 10u);

  // Without a type nothing is sent.
  auto untyped = std::make_shared<KSEffectEvaluationItemModel>();
  auto error = run([&](auto c) { untyped->refreshListForFirstTimeWithCompletionHandler(c); });
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is("NODATA", 10));
  EXPECT_EQ(error->localizedDescription, "类型不能为空");
  // The count hasn't moved from three, so the missing type was caught before sending.
  EXPECT_EQ(pageRequests().size(), 3u);
}

// Follows the screen through its first page, a pull for the second and a pull past the end.
TEST_F(KSEffectEvaluationListTest, TheListShowsItsRowsAndPullsUpForMore) {
  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(1, 5), 2));
  auto screen = list("diabetes");
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 5);
  EXPECT_TRUE(ui->findByText("2015年第3次评估"));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
  // Compares the rendered screen with a stored image, so an intended change of the rows' look
  // needs a new image.
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/effect_list.png"));
  // A list with rows is not asked again when it comes to the front.
  select(screen);
  EXPECT_EQ(pageRequests().size(), 1u);

  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(6, 3), 2));
  ASSERT_TRUE(ui->pullUp(screen->tableView(), 300));
  finish();
  EXPECT_EQ(pageRequests().size(), 2u);
  // The second page is added below the first: 5 + 3 = 8.
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 8);
  // The end of the list is told to nobody.
  ASSERT_TRUE(ui->pullUp(screen->tableView(), 300));
  finish();
  EXPECT_EQ(pageRequests().size(), 2u);
  // The model reports the end of the list as an error, but the screen must not pass it on as it
  // does a failed refresh.
  EXPECT_EQ(homeMessage(), "");
}

// A failed first fetch leaves a message on the home and no progress display on the list.
TEST_F(KSEffectEvaluationListTest, AFailedRefreshIsToldOnTheHome) {
  server->setReply(pathOf(Api::EffectList), FakeReply::dropped());
  auto screen = list("diabetes");
  EXPECT_FALSE(homeMessage().empty());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(1, 2), 1));
  // The list is still empty, so coming to the front makes it ask again; a list with rows would
  // not.
  select(screen);
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
}

// Each type is paired with a check of the screen its row must open. The kept report is tested by
// tapping the same row twice and counting the detail requests.
TEST_F(KSEffectEvaluationListTest, ARowOpensItsReportByTypeFetchingItOnce) {
  struct Case {
    std::string type;
    Value report;
    std::function<bool(const std::shared_ptr<kit::ViewController>&)> isItsScreen;
  };
  const std::vector<Case> cases = {
      {"diabetes", reports::diseaseReport("diabetes"),
       [](const auto& vc) {
         // The cast gives null for a screen of another class, and && then stops before the model
         // is touched. Both disease types open this class, so the type is checked as well.
         auto s = std::dynamic_pointer_cast<KSRiskEvaluationDiseaseRiskVC>(vc);
         return s && s->diseaseItemModel()->diseaseType() == "diabetes" &&
                s->diseaseItemModel()->referencePoints.size() == 3;
       }},
      {"hypertension", reports::diseaseReport("hypertension"),
       [](const auto& vc) {
         auto s = std::dynamic_pointer_cast<KSRiskEvaluationDiseaseRiskVC>(vc);
         return s && s->diseaseItemModel()->diseaseType() == "hypertension";
       }},
      {"baseInfo", reports::personalReport(),
       [](const auto& vc) {
         auto s = std::dynamic_pointer_cast<KSPersonalBasicInfoViewController>(vc);
         return s && s->personalBasicModel()->riskFactors.size() == 3;
       }},
      {"lifeInfo", reports::lifestyleReport(),
       [](const auto& vc) {
         auto s = std::dynamic_pointer_cast<KSLivingHabitInfoViewController>(vc);
         return s && s->habitModel()->factorItemModels.size() == 4;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    server->clearRequests();
    server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(1, 2), 1));
    server->setReply(pathOf(Api::EffectDetail), reports::report(c.report));
    auto screen = list(c.type);
    ASSERT_TRUE(tapRow(*screen, 1));
    finish();
    auto details = server->requestsTo(pathOf(Api::EffectDetail));
    ASSERT_EQ(details.size(), 1u);
    // Row indexes start at 0 and ids at 1, so tapping row 1 opens the evaluation with id 2.
    EXPECT_EQ(details[0].field("effectId"), "2");
    EXPECT_EQ(details[0].field("assessType"), c.type);
    auto top = nav->topViewController();
    EXPECT_TRUE(c.isItsScreen(top));
    EXPECT_EQ(top->title(), "2015年第2次评估");
    // The screen opened from the list must show the evaluation that was tapped, not fetch the
    // newest report.
    EXPECT_EQ(requestCount(Api::NewestReport), 0u);

    // Back on the list, the same row opens at once from its kept report.
    nav->popViewControllerAnimated(false);
    finish();
    ASSERT_TRUE(tapRow(*screen, 1));
    finish();
    // Still the one request from the first tap, so the second opening used the report already
    // held.
    EXPECT_EQ(server->requestsTo(pathOf(Api::EffectDetail)).size(), 1u);
    EXPECT_TRUE(c.isItsScreen(nav->topViewController()));
    nav->popViewControllerAnimated(false);
    finish();
    // Takes this case's list out of its parent and off the window before the next case hosts its
    // own.
    screen->removeFromParentViewController();
    screen->view()->removeFromSuperview();
  }
}

// A past report may lack its checkPoints. The screen must still open with its risk header and must
// not fetch the newest report to fill the gap.
TEST_F(KSEffectEvaluationListTest, AnEarlierDiseaseReportWithoutRowsIsShownAsItWas) {
  Value report = reports::diseaseReport("diabetes");
  report.erase("checkPoints");
  server->setReply(pathOf(Api::EffectList), reports::effectPage(rows(1, 1), 1));
  server->setReply(pathOf(Api::EffectDetail), reports::report(report));
  auto screen = list("diabetes");
  ASSERT_TRUE(tapRow(*screen, 0));
  finish();
  auto top = std::dynamic_pointer_cast<KSRiskEvaluationDiseaseRiskVC>(nav->topViewController());
  ASSERT_TRUE(top);
  EXPECT_EQ(requestCount(Api::NewestReport), 0u);
  EXPECT_EQ(top->contentTableHeaderView()->headerLabel()->plainText(), "糖尿病风险：高风险");
}

}  // namespace

namespace {

// Needs no server or window, since the screens are only made and never shown.
TEST(KSReportClassesTest, ScreensAreMadeByTheirNamesAndAListTakesItsType) {
  // Has to run before the lookups below, which find the classes by the names registered here.
  KSRegisterReportClasses();
  auto& registry = kit::ClassRegistry::shared();
  for (const char* name : {"KSRiskEvaluationDiseaseRiskVC", "KSPersonalBasicInfoViewController",
                           "KSLivingHabitInfoViewController", "KSEffectEvaluationListVC"}) {
    // Comes back as a general object, so the cast below checks that the name really stands for a
    // view controller.
    auto made = registry.make(name);
    ASSERT_TRUE(made) << name;
    EXPECT_TRUE(std::dynamic_pointer_cast<kit::ViewController>(made)) << name;
  }
  // The property given to make() must reach the list's own model, since the type decides what is
  // requested and which report screen a row opens.
  auto list = std::dynamic_pointer_cast<KSEffectEvaluationListVC>(
      registry.make("KSEffectEvaluationListVC", {{"effectEvaluationType", "baseInfo"}}));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->effectEvaluationModel()->effectEvaluationType, "baseInfo");
}

}  // namespace
