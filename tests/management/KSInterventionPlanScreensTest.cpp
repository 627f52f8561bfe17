/*
 * Runs the plan screens inside the home screen, with a fake server behind them and real page
 * rendering. Opening the tab loads the current week's page and a script from the server, which is
 * then run on that page; the title view opens a menu of years and weeks whose choices load further
 * pages. The tests read the result back out of the web view: the first h3 tells which page is
 * shown, and the body's background colour tells whether the script ran. Request counts show what
 * is fetched once and what is asked for again.
 */
#include <gtest/gtest.h>

#include "home_test.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/runtime/run_loop.h"
#include "management/KSInterventionPlanViewController.h"

namespace {

using kit::Value;
using kstest::FakeReply;

class KSInterventionPlanScreensTest : public kstest::HomeTest {
 protected:
  // Returns only after the script has been requested once, so tests start with a script count of
  // at least 1.
  void openPlans() {
    openHome();
    tapTab(1);
    waitForScript(1);
  }
  std::shared_ptr<KSInterventionPlanViewController> planScreen() { return home->interventionPlanVC(); }
  std::shared_ptr<KSInterventionPlanMenuVC> menu() { return planScreen()->menuVC(); }
  // The first settle() lets the list reply arrive, the second of fast-forwarding carries the
  // menu's animation to its end, and the last settle() runs what that end set off.
  void tapTitle() {
    ui->tap(home->navTitleView());
    settle();
    fastForwardBy(1);
    settle();
  }
  // Script reads answered so far; waits (real time, bounded) for `n`.
  void waitForScript(size_t n) {
    // `n` is the total number of script requests the server has logged, not the number of new
    // ones, so a test that opens several pages has to pass a rising count.
    waitFor([&] { return server->requestsTo(kPlanScriptPath).size() >= n; });
    settle();
    waitForPageScripts();
  }
  // The script sets this colour, so "#eef6e8" means it ran on the page and an empty text means it
  // did not.
  std::string weekColour() {
    return planScreen()->weekReviewVC()->weekPlanDisplayWebView()->stringByEvaluatingJavaScriptFromString(
        "document.body.style.backgroundColor");
  }
  std::string weekTitle() {
    return planScreen()->weekReviewVC()->weekPlanDisplayWebView()->stringByEvaluatingJavaScriptFromString(
        "document.getElementsByTagName('h3')[0].textContent");
  }
  // Both parts matter: the menu must be the topmost subview, and its indicator must be showing.
  bool menuOpen() {
    return planScreen()->view()->subviews().back() == menu()->view() && !menu()->indicatorImageView()->isHidden();
  }
};

TEST_F(KSInterventionPlanScreensTest, TheCurrentWeekIsShownWithTheScriptRunOnIt) {
  openPlans();
  auto request = server->requestsTo(pathOf(Api::CurrentWeekPlan)).at(0);
  EXPECT_EQ(request.field("year"), "2015");
  EXPECT_EQ(weekTitle(), "第11周干预计划");
  EXPECT_EQ(weekColour(), "#eef6e8");
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(planScreen()->weekReviewVC()->view()).empty());
}

TEST_F(KSInterventionPlanScreensTest, AFailedCurrentWeekShowsItsMessageAndAnEmptyPageWithTheScript) {
  // Set before the screen opens, because opening it already asks for the current week. The code
  // "noRecord" must come out as the Chinese message checked below.
  server->setReply(pathOf(Api::CurrentWeekPlan), FakeReply::envelope(false, "noRecord"));
  openPlans();
  auto message = kit::TopBarMessage::currentMessageInView(planScreen()->weekReviewVC()->view());
  ASSERT_TRUE(message);
  EXPECT_TRUE(ui->findByText("当前周暂无干预计划"));
  // The page has no heading, yet the script still colours it, so a failed week doesn't stop the
  // script step.
  EXPECT_EQ(weekTitle(), "");
  EXPECT_EQ(weekColour(), "#eef6e8");
}

TEST_F(KSInterventionPlanScreensTest, AScriptThatFailsIsLateOrIsNotTextRunsNothingAndSaysNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  // The redirect points at a second server whose script would paint the page red. Both the colour
  // and that server's request count must show that the redirect was not followed.
  FakeReply redirected = FakeReply::text("", "text/plain", 302);
  kstest::FakeServer elsewhere;
  elsewhere.setReply(kPlanScriptPath, FakeReply::text("document.body.style.backgroundColor = 'red';"));
  redirected.headers.push_back({"Location", elsewhere.baseURL() + kPlanScriptPath});
  for (const Case& c : {Case{"failing", FakeReply::text("gone", "text/html", 500)},
                        Case{"slow", FakeReply::text("document.body.style.backgroundColor = 'red';").after(3)},
                        Case{"not UTF-8", FakeReply::text("document.body.style.backgroundColor = '\xff\xfe';")},
                        Case{"redirected elsewhere", redirected}}) {
    server->setReply(kPlanScriptPath, c.reply);
    openPlans();
    // The client must have nothing in flight before the page is checked; otherwise the slow case
    // could pass simply because its script had not come yet.
    waitFor([&] { return kit::HttpClient::shared()->activeCount() == 0; });
    settle();
    EXPECT_EQ(weekTitle(), "第11周干预计划") << c.name;
    EXPECT_EQ(weekColour(), "") << c.name;
    EXPECT_FALSE(kit::TopBarMessage::currentMessageInView(planScreen()->weekReviewVC()->view())) << c.name;
    EXPECT_EQ(elsewhere.requestCount(), 0u) << c.name;
    // Each case needs a fresh home screen and server. The loop ends on SetUp() because the test
    // framework calls TearDown() once more after the body. `elsewhere` lives outside the loop, so
    // its zero count covers all the cases.
    TearDown();
    SetUp();
  }
}

TEST_F(KSInterventionPlanScreensTest, TheMenuFetchesOnceOpensWithItsSpringAndClosesOnATapBelow) {
  openPlans();
  tapTitle();
  EXPECT_EQ(server->requestsTo(pathOf(Api::PlanList)).size(), 1u);
  EXPECT_TRUE(menuOpen());
  EXPECT_EQ(menu()->collectionView()->frame(), menu()->collectionViewShownRect());
  EXPECT_TRUE(ui->findByText("2015年度计划"));
  EXPECT_TRUE(ui->findByText("2014年度计划"));
  EXPECT_TRUE(ui->findByText("第11周"));
  // The panel hides the page under it: no text of the page runs through the weeks.
  EXPECT_EQ(menu()->collectionView()->backgroundColor().alpha(), 1);
  ASSERT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/plan_menu_open.png"));

  // A tap on the panel outside any button keeps it open.
  auto panel = menu()->collectionView();
  // Points are given in the panel's own coordinates: y 280 is still inside it, while y 360 further
  // down lies under its lower edge.
  ui->tapAt(panel->convertPointToWindow({300, 280}));
  fastForwardBy(1);
  EXPECT_TRUE(menuOpen());
  // A tap below it closes it and turns the title back.
  ui->tapAt(panel->convertPointToWindow({160, 360}));
  settle();
  fastForwardBy(1);
  settle();
  EXPECT_FALSE(home->navTitleView()->isOpening());
  EXPECT_EQ(menu()->collectionView()->frame(), menu()->collectionViewHiddenRect());
  // Closing also takes the menu off the top of the screen's subviews, so that the page is in front
  // again.
  EXPECT_NE(planScreen()->view()->subviews().back(), menu()->view());

  // Opening again only animates.
  tapTitle();
  EXPECT_TRUE(menuOpen());
  EXPECT_EQ(server->requestsTo(pathOf(Api::PlanList)).size(), 1u);
  // With the menu open, a second tap on the title closes it.
  tapTitle();
  EXPECT_FALSE(menuOpen());
}

TEST_F(KSInterventionPlanScreensTest, AFailedListResetsTheTitleAndIsAskedAgainNextTime) {
  server->setReply(pathOf(Api::PlanList), FakeReply::envelope(false, "9999"));
  openPlans();
  tapTitle();
  EXPECT_TRUE(kit::TopBarMessage::currentMessageInView(menu()->view()));
  EXPECT_FALSE(home->navTitleView()->isOpening());
  EXPECT_EQ(menu()->collectionView()->frame(), menu()->collectionViewHiddenRect());
  // The list is good from here on, so the second tap succeeds only if the failure was not kept as
  // a result.
  server->setReply(pathOf(Api::PlanList), data(kstest::HomeTest::plans()));
  fastForwardBy(1);
  tapTitle();
  // One request failed and one succeeded; a list that has loaded is not requested again, as the
  // test above shows.
  EXPECT_EQ(server->requestsTo(pathOf(Api::PlanList)).size(), 2u);
  EXPECT_TRUE(menuOpen());
}

// The page of a week is kept after its first fetch, but the script is requested for each showing.
// Opening the tab makes script request 1, the two choices of week 2 make requests 2 and 3, and the
// year page makes request 4, while the week's page is requested once.
TEST_F(KSInterventionPlanScreensTest, AWeekChosenTwiceIsFetchedOnceAndGetsTheScriptEachTime) {
  server->setReply(pathOf(Api::WeekPlan), data({{"weekPlan", "<h3>第2周</h3>"}}));
  server->setReply(pathOf(Api::YearPlan),
                   data({{"content", page("<h3>2015年度计划</h3><p>全年目标：血压稳定在130/85以下。</p>")}}));
  openPlans();
  for (int i = 0; i < 2; ++i) {
    tapTitle();
    ASSERT_TRUE(ui->tapText("第2周"));
    settle();
    fastForwardBy(1);
    waitForScript(static_cast<size_t>(2 + i));
    EXPECT_EQ(weekTitle(), "第2周");
    EXPECT_EQ(weekColour(), "#eef6e8");
    EXPECT_FALSE(home->navTitleView()->isOpening());
    // The chosen page must be the front subview, with the menu behind it.
    EXPECT_EQ(planScreen()->view()->subviews().back(), planScreen()->weekReviewVC()->view());
  }
  EXPECT_EQ(server->requestsTo(pathOf(Api::WeekPlan)).size(), 1u);
  EXPECT_EQ(server->requestsTo(pathOf(Api::WeekPlan)).at(0).field("weekPlanId"), "102");

  tapTitle();
  ASSERT_TRUE(ui->tapText("2015年度计划"));
  settle();
  fastForwardBy(1);
  waitForScript(4);
  EXPECT_EQ(server->requestsTo(pathOf(Api::YearPlan)).at(0).field("yearPlanId"), "11");
  // Years have a screen of their own, so the front view changes from weekReviewVC to yearReviewVC.
  EXPECT_EQ(planScreen()->view()->subviews().back(), planScreen()->yearReviewVC()->view());
  EXPECT_EQ(planScreen()->yearReviewVC()->weekPlanDisplayWebView()->stringByEvaluatingJavaScriptFromString(
                "document.getElementsByTagName('h3')[0].textContent"),
            "2015年度计划");
  ASSERT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/plan_year_page.png"));
}

TEST_F(KSInterventionPlanScreensTest, APageThePlanNavigatesToGetsNoScript) {
  server->setReply(pathOf(Api::CurrentWeekPlan),
                   data({{"weekPlan", "<h3>本周</h3><a href='" + server->baseURL() + "/plan/more.html'>更多</a>"}}));
  server->setReply("/plan/more.html", FakeReply::text("<h3>更多内容</h3>"));
  openPlans();
  // The page leaves for another address inside the web view.
  planScreen()->weekReviewVC()->weekPlanDisplayWebView()->loadRequest(
      *kit::URL::withString(server->baseURL() + "/plan/more.html"));
  waitFor([&] { return !planScreen()->weekReviewVC()->weekPlanDisplayWebView()->isLoading(); });
  settle();
  fastForwardBy(1);
  EXPECT_EQ(weekTitle(), "更多内容");
  EXPECT_EQ(weekColour(), "");
  // The count is still the 1 from opening the tab: a page loaded by navigation doesn't cause
  // another script request.
  EXPECT_EQ(server->requestsTo(kPlanScriptPath).size(), 1u);
}

// A week's page comes from a server's reply: one built to cost the page
// renderer minutes is prepared away from the main thread, which goes on
// drawing frames, and the screen still answers afterwards.
TEST_F(KSInterventionPlanScreensTest, AHostileWeekPlanIsPreparedWhileFramesGoOn) {
  // Builds large pages from a short piece: 100000 times "<div/>" is 600,000 characters. HTML
  // ignores the slash on a div, so each one nests inside the one before, and the last character
  // sits at the bottom of that depth.
  auto repeated = [](const std::string& part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
  };
  struct Case {
    const char* name;
    std::string html;
  } cases[] = {
      {"self-closed divs", repeated("<div/>", 100000) + "医"},
      {"adjacent-sibling chains over many siblings",
       "<style>b+b+b+b+b+b{color:#ff0000} b:last-child{color:#00ff00}</style>" + repeated("<b>x</b>", 60000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Late enough that the tap is over before the page arrives.
    server->setReply(pathOf(Api::WeekPlan), data({{"weekPlan", c.html}}).after(0.5));
    openPlans();
    tapTitle();
    ASSERT_TRUE(ui->tapText("第2周"));
    kit::RunLoop::main().fastForwardBy(1);
    auto web = planScreen()->weekReviewVC()->weekPlanDisplayWebView();
    size_t frames = 0;
    bool loading = false;
    ASSERT_TRUE(waitFor(
        [&] {
          (void)ui->render();
          ++frames;
          // isLoading() is also false before the load begins, so `loading` remembers that it has
          // been seen true. Without it the wait would end on the first frame.
          loading = loading || web->isLoading();
          return loading && !web->isLoading();
        },
        60));
    // The wait needs one frame that sees the load and a later one that sees it finished, so two is
    // the smallest count.
    EXPECT_GE(frames, 2u);
    settle();
    tapTitle();
    EXPECT_TRUE(menuOpen());
  }
}

}  // namespace
