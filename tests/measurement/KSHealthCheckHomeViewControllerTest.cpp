/*
 * Runs the health check home inside the application's window against a fake server, and checks
 * which requests it sends and what its rows then show. A test sets the answers in a table, shows
 * the window, lets transfers and animations finish, then reads the row levels and the record kinds
 * asked for. Signing in or out, dropping the home's fetcher, making the home appear again and
 * posting a submission are the events that decide what is fetched. Replies can be held under a
 * name, so a test can change the member or the fetcher while they are still under way.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "content/KSDoctorDetailViewController.h"
#include "core/KSAppConfiguration.h"
#include "core/KSDataHelper.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "core/KSUserModel.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"
#include "core/core_test.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/notification_center.h"
#include "measurement/KSCheckItemHomeViewController.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "measurement/KSHealthCheckHomeViewController.h"
#include "records/KSReviewHomeCheckResultVC.h"
#include "server/content_replies.h"
#include "server/health_replies.h"
#include "shell/KSAppDelegate.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using Home = KSHealthCheckHomeViewController;
using kit::Value;
using kstest::FakeReply;
namespace health = kstest::health;

// The record kinds the fetcher asks for, by the home's row types.
const std::map<KSHealthCheckType, std::string> kDataTypes = {{0, "xy"}, {7, "xo"}, {6, "xt"}, {2, "tw"}, {9, "tcf"}};

// The home as the first tab of the application's window, the fake server
// answering each kind's latest level from a table.
class HealthCheckHomeTest : public kstest::CoreTest {
 protected:
  // The member, the guide values and the responder are all in place before the application
  // delegate is installed, so the home finds them ready when it first appears.
  void SetUp() override {
    CoreTest::SetUp();
    signIn();
    // Guides are for a person, not for these tests.
    auto guides = KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel();
    for (const char* name :
         {"KSHealthCheckHomeViewController", "KSCheckItemHomeViewController", "KSReviewHomeCheckResultVC"})
      guides->changeValueAs(true, KSViewGuidePageControlModel::guideKeyForClass(name));
    // Each reply is made from the table and the hold name as they stand when its request is
    // handled. Changing either later leaves replies already made as they were, which the tests
    // with held replies rely on.
    server->setResponder(pathOf(Api::RecordList), [this](const kstest::RecordedRequest& request) {
      std::lock_guard lock(mutex_);
      auto level = levels_.find(request.field("dataType"));
      if (level == levels_.end()) return FakeReply::envelope(false, "1000");
      return health::latestLevel(level->second).heldAs(hold_);
    });
    delegate = KSAppDelegate::install();
    delegate->configGlobalUIAppearance();
    ui = std::make_unique<kstest::UIDriver>();
  }
  void TearDown() override {
    settle();
    // The controllers leave the window while the delegate and the driver that supplies the window
    // still exist; only then are the two let go.
    kit::setRootViewController(ui->windowPtr(), nullptr);
    delegate.reset();
    ui.reset();
    CoreTest::TearDown();
  }

  static void signIn() {
    KSUserModel::currentUser()->accountId = Value("1024");
    KSUserModel::currentUser()->accountCode = Value("KS0001");
  }
  // Only the account id is cleared; the account code stays, and that is enough for the home to
  // count as signed out.
  static void signOut() { KSUserModel::currentUser()->accountId = nullptr; }

  // Each kind's level word; a missing kind answers an error.
  void answerLevels(std::map<std::string, Value> levels) {
    std::lock_guard lock(mutex_);
    levels_ = std::move(levels);
  }
  // Replies from now on are held back until `release(name)`; "" sends them at once.
  void holdLevels(std::string name) {
    std::lock_guard lock(mutex_);
    hold_ = std::move(name);
  }
  // The kinds asked for since the last call.
  std::multiset<std::string> askedKinds() {
    // A multiset, so a kind asked for twice shows up twice. The call also moves the mark seen_
    // forward, so calling it is how a test forgets earlier requests.
    std::multiset<std::string> kinds;
    auto requests = server->requestsTo(pathOf(Api::RecordList));
    for (size_t i = seen_; i < requests.size(); ++i) kinds.insert(requests[i].field("dataType"));
    seen_ = requests.size();
    return kinds;
  }
  static std::multiset<std::string> allKinds() { return {"xy", "xo", "xt", "tw", "tcf"}; }

  std::shared_ptr<Home> home() { return std::dynamic_pointer_cast<Home>(delegate->healthCheckTableVC()); }
  std::shared_ptr<kit::NavigationController> homeNav() { return delegate->navigationController(); }
  // Shows the window with the home and lets the fetch finish.
  void start(bool guide = true) {
    // The flag is set before the window gets its controllers, so the home's first appearance
    // already sees it.
    home()->setShouldStartCheckGuide(guide);
    kit::setRootViewController(ui->windowPtr(), delegate->drawerController());
    finish();
  }
  // Lets transfers, their completions and the bars' springs after them finish.
  void finish() {
    ui->runUntilIdle();
    settle();
    ui->advance(1);
    settle();
    ui->window().layoutIfNeeded();
    ui->advance(3);
  }
  // Another screen over the home and back, so the home appears again.
  void appearAgain() {
    // Both moves are without animation, and the first is finished before the second starts, so the
    // home has really gone before it appears again.
    homeNav()->pushViewController(std::make_shared<kit::ViewController>(), false);
    finish();
    homeNav()->popViewControllerAnimated(false);
    finish();
  }
  // The rows' level values, in row order.
  std::vector<long> levels() {
    std::vector<long> out;
    for (const auto& row : home()->tableViewDataSources())
      out.push_back(kit::find(*row, kMainCellProgressValueKey)->get<long>());
    return out;
  }
  void postSubmission(long type) {
    kit::NotificationCenter::defaultCenter()->postNotificationName(kLasetestHealthCheckDataUpdateNotification, nullptr,
                                                                   Value::object({{"type", type}}));
    finish();
  }
  kit::ViewControllerPtr presented() { return delegate->tabBarController()->presentedViewController(); }
  static std::optional<std::string> topBarMessage(const kit::ViewPtr& view) {
    auto message = kit::TopBarMessage::currentMessageInView(view);
    // A message on its way out counts as none, so one left from an earlier tap is not taken for
    // the new one.
    if (!message || message->isDismissing()) return std::nullopt;
    return message->title();
  }
  bool tapRow(long row) { return ui->tap(home()->mainTableView()->cellForRowAtIndexPath({0, row})); }
  // Lets the reply arrive, short of the message's own time.
  void reply() {
    settle();
    // Half a second is enough for the message to be up; finish() would move the clock on by four
    // seconds.
    ui->advance(0.5);
  }
  bool tapBarItem(const std::shared_ptr<kit::BarButtonItem>& item) {
    if (!item) return false;
    item->performAction();
    finish();
    return true;
  }

  std::shared_ptr<KSAppDelegate> delegate;
  std::unique_ptr<kstest::UIDriver> ui;

 private:
  std::mutex mutex_;
  std::map<std::string, Value> levels_;
  std::string hold_;
  size_t seen_ = 0;
};

TEST_F(HealthCheckHomeTest, LevelValueOfEachRiskNumber) {
  // Numbers 0 to 4 are the known risks, each with a fixed level; those just outside on both sides,
  // -1 and 5, give -1.
  const std::map<int64_t, long> expected = {{0, 9}, {1, 15}, {2, 50}, {3, 85}, {4, 100}, {-1, -1}, {5, -1}};
  for (const auto& [risk, level] : expected) EXPECT_EQ(Home::targetNumberFromLevelDescription(risk), level) << risk;
}

TEST_F(HealthCheckHomeTest, RowsShowTheLevelOfEachItemsLatestRecord) {
  answerLevels({{"xy", "low"}, {"xo", "Medium"}, {"xt", "High"}, {"tw", "superHigh"}, {"tcf", "unknown"}});
  start();
  EXPECT_EQ(askedKinds(), allKinds());
  // The order is that of the rows: blood pressure 15, oxygen 50, glucose 85, temperature 100 and
  // constitution 9, since the word "unknown" shares its level with the stub.
  EXPECT_EQ(levels(), (std::vector<long>{15, 50, 85, 100, 9}));
  std::vector<std::string> titles;
  for (const auto& row : home()->tableViewDataSources())
    titles.push_back(kit::find(*row, kMainCellButtonTitleKey)->get<std::string>());
  EXPECT_EQ(titles, (std::vector<std::string>{"血压", "血氧", "血糖", "体温", "体质"}));
  EXPECT_EQ(home()->title(), "健康服务");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/health_check_home_signed_in.png"));

  // Unknown words, empty and absent words, and failures.
  answerLevels({{"xy", "bogus"}, {"xo", ""}, {"xt", nullptr}, {"tcf", "low"}});
  // Without this the home would ask again only for kinds that failed, and the new answers for the
  // others would not be seen.
  home()->setLasetestDataFetcher(nullptr);
  appearAgain();
  // A word that is not known gives -1, while an empty word, a null word and a failed request
  // (temperature has no answer here) all fall back to 9.
  EXPECT_EQ(levels(), (std::vector<long>{-1, 9, 9, 9, 15}));
}

// The three shortcuts' titles stand on one line, though the buttons are
// lowered by different amounts.
TEST_F(HealthCheckHomeTest, TheShortcutTitlesShareOneBaseline) {
  start();
  std::vector<double> titles;
  for (const char* title : {"健康体检   ", "健康管理", "私人医生"}) {
    auto button = std::dynamic_pointer_cast<kit::Button>(ui->findByText(title));
    ASSERT_TRUE(button) << title;
    // One line, drawn in the middle of its label.
    const auto& label = button->titleLabel();
    // A label's frame is relative to its own button, and the buttons stand at different heights,
    // so the middles are compared in one shared coordinate space.
    titles.push_back(label->convertRectToView(label->bounds(), nullptr).midY());
  }
  EXPECT_NEAR(titles[1], titles[0], 0.5);
  EXPECT_NEAR(titles[2], titles[0], 0.5);
}

TEST_F(HealthCheckHomeTest, FailedKindsAreAskedAgainAtTheNextAppearance) {
  answerLevels({{"xy", "low"}, {"xo", ""}, {"xt", "High"}, {"tcf", "Medium"}});
  start();
  EXPECT_EQ(askedKinds(), allKinds());
  EXPECT_EQ(levels(), (std::vector<long>{15, 9, 85, 9, 50}));
  // An empty word and an error count as failed; the others stay.
  answerLevels({{"xy", "High"}, {"xo", "Medium"}, {"xt", "High"}, {"tw", "low"}, {"tcf", "Medium"}});
  appearAgain();
  EXPECT_EQ(askedKinds(), (std::multiset<std::string>{"xo", "tw"}));
  // Blood pressure stays at 15 although the server would now say High, because it was not asked
  // for again.
  EXPECT_EQ(levels(), (std::vector<long>{15, 50, 85, 15, 50}));
  // All assessed: nothing is asked.
  appearAgain();
  EXPECT_TRUE(askedKinds().empty());
}

TEST_F(HealthCheckHomeTest, NothingIsFetchedSignedOutAndTheBarsShowTheStub) {
  signOut();
  answerLevels({{"xy", "High"}, {"xo", "High"}, {"xt", "High"}, {"tw", "High"}, {"tcf", "High"}});
  start();
  EXPECT_TRUE(askedKinds().empty());
  EXPECT_EQ(levels(), (std::vector<long>{9, 9, 9, 9, 9}));
  // The fetcher is not even created while nobody is signed in.
  EXPECT_EQ(home()->existingLasetestDataFetcher(), nullptr);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/health_check_home_signed_out.png"));
}

TEST_F(HealthCheckHomeTest, LogoutDropsTheFetcherByNameAndTheRowsGoBackToTheStub) {
  answerLevels({{"xy", "High"}, {"xo", "High"}, {"xt", "High"}, {"tw", "High"}, {"tcf", "High"}});
  start();
  EXPECT_EQ(levels(), (std::vector<long>{85, 85, 85, 85, 85}));
  kit::NibContext context;
  // The property is reached by its name as text, so renaming it in the home or dropping its
  // registration breaks this path without a compile error.
  EXPECT_TRUE(kit::ClassRegistry::shared().setProperty(*home(), "lasetestDataFetcher", nullptr, context));
  signOut();
  appearAgain();
  EXPECT_EQ(levels(), (std::vector<long>{9, 9, 9, 9, 9}));
  // No count was taken after start(), so this covers both appearances. Exactly one request for
  // each kind means that the signed-out appearance added none.
  EXPECT_TRUE(askedKinds() == allKinds());
  // Signed in again: the next appearance fetches all five.
  signIn();
  appearAgain();
  EXPECT_EQ(askedKinds(), allKinds());
  EXPECT_EQ(levels(), (std::vector<long>{85, 85, 85, 85, 85}));
}

TEST_F(HealthCheckHomeTest, ASignedOutMembersLevelsNeverReachTheRowsOfTheNextMember) {
  answerLevels({{"xy", "High"}, {"xo", "High"}, {"xt", "High"}, {"tw", "High"}, {"tcf", "High"}});
  holdLevels("first member");
  home()->setShouldStartCheckGuide(true);
  kit::setRootViewController(ui->windowPtr(), delegate->drawerController());
  ui->runUntilIdle();
  // The window is shown by hand because the test must stop here, with five requests out and none
  // answered; start() would go on to finish().
  ASSERT_TRUE(server->waitForRequests(5));
  // The settings' logout (the member, then the home's fetcher by name) while the five
  // replies are on their way; the home appears again.
  KSUserModel::currentUser()->logout();
  kit::NibContext context;
  ASSERT_TRUE(kit::ClassRegistry::shared().setProperty(*home(), "lasetestDataFetcher", nullptr, context));
  homeNav()->pushViewController(std::make_shared<kit::ViewController>(), false);
  ui->runUntilIdle();
  homeNav()->popViewControllerAnimated(false);
  ui->runUntilIdle();
  EXPECT_EQ(levels(), (std::vector<long>{9, 9, 9, 9, 9}));
  // Another member signs in before the old replies arrive.
  KSUserModel::currentUser()->accountId = Value("2048");
  KSUserModel::currentUser()->accountCode = Value("KS0002");
  holdLevels("");
  // The hold is lifted first so that new requests are answered at once; the five old replies keep
  // their name and go out only now, carrying High for the first member.
  server->release("first member");
  finish();
  // Neither the old member's 85 nor a level of the new one: signing in alone sets off no fetch.
  EXPECT_EQ(levels(), (std::vector<long>{9, 9, 9, 9, 9}));
  // The next appearance asks for the new member's levels.
  answerLevels({{"xy", "low"}, {"xo", "low"}, {"xt", "low"}, {"tw", "low"}, {"tcf", "low"}});
  // Discards the first member's five requests, so that the next count holds only the new ones.
  askedKinds();
  appearAgain();
  EXPECT_EQ(askedKinds(), allKinds());
  EXPECT_EQ(levels(), (std::vector<long>{15, 15, 15, 15, 15}));
}

// The same member stays signed in: only the fetcher changes. Levels its
// dropped fetcher brings back are not the home's any more.
TEST_F(HealthCheckHomeTest, LevelsOfADroppedFetcherNeverReachTheRows) {
  answerLevels({{"xy", "High"}, {"xo", "High"}, {"xt", "High"}, {"tw", "High"}, {"tcf", "High"}});
  holdLevels("dropped fetcher");
  home()->setShouldStartCheckGuide(true);
  kit::setRootViewController(ui->windowPtr(), delegate->drawerController());
  ui->runUntilIdle();
  ASSERT_TRUE(server->waitForRequests(5));
  // The requests already out are tied to High and to the hold, so the low answers to the next
  // fetcher, sent at once, can arrive before them.
  home()->setLasetestDataFetcher(nullptr);
  answerLevels({{"xy", "low"}, {"xo", "low"}, {"xt", "low"}, {"tw", "low"}, {"tcf", "low"}});
  holdLevels("");
  homeNav()->pushViewController(std::make_shared<kit::ViewController>(), false);
  ui->runUntilIdle();
  homeNav()->popViewControllerAnimated(false);
  const std::vector<long> low{15, 15, 15, 15, 15};
  // Waits for the new levels before the old replies are let go, so these land last and would
  // overwrite 15 with 85 if the home still took them.
  ASSERT_TRUE(waitFor([&] { return levels() == low; }));
  server->release("dropped fetcher");
  finish();
  EXPECT_EQ(levels(), low);
}

TEST_F(HealthCheckHomeTest, TheApplicationTurnsTheGuideOnByName) {
  EXPECT_FALSE(home()->shouldStartCheckGuide());
  kit::NibContext context;
  EXPECT_TRUE(kit::ClassRegistry::shared().setProperty(*home(), "shouldStartCheckGuide", true, context));
  EXPECT_TRUE(home()->shouldStartCheckGuide());
}

TEST_F(HealthCheckHomeTest, ASubmissionRefreshesAllKindsUntilFiveRecordsThenOnlyItsOwn) {
  // Showing the home signed out leaves it with no records, so the submission after signing in is
  // the first thing that fetches.
  signOut();
  start();
  signIn();
  answerLevels({{"xy", "low"}, {"xo", "low"}, {"xt", "low"}, {"tw", "low"}, {"tcf", "low"}});
  postSubmission(6);
  EXPECT_EQ(askedKinds(), allKinds());
  EXPECT_EQ(levels(), (std::vector<long>{15, 15, 15, 15, 15}));

  answerLevels({{"xy", "High"}, {"xo", "High"}, {"xt", "High"}, {"tw", "High"}, {"tcf", "High"}});
  postSubmission(6);
  // All five records are held by now, so type 6 brings a request for its own kind alone, and only
  // the third row goes to 85.
  EXPECT_EQ(askedKinds(), (std::multiset<std::string>{"xt"}));
  EXPECT_EQ(levels(), (std::vector<long>{15, 15, 85, 15, 15}));
  // ECG and steps have no row.
  postSubmission(1);
  postSubmission(10);
  EXPECT_TRUE(askedKinds().empty());
  // The check screens' own announcement lands on a later turn.
  std::make_shared<KSCheckItemsBaseViewController>()->postLasetestHealthCheckDataUpdateNotificationWithHealthType(0);
  // Five requests from the first submission and one from the second: the announcement has not yet
  // led to one at this point, and the seventh comes only with finish().
  EXPECT_TRUE(server->requestsTo(pathOf(Api::RecordList)).size() == 6u);
  finish();
  EXPECT_EQ(askedKinds(), (std::multiset<std::string>{"xy"}));
  EXPECT_EQ(levels(), (std::vector<long>{85, 15, 85, 15, 15}));
}

TEST_F(HealthCheckHomeTest, SignedOutOnlyTheHealthCheckShortcutAndTheShopWorkWithoutLogin) {
  signOut();
  start();
  const auto nav = homeNav();
  // These ask for a login and do nothing else while it is refused.
  const std::vector<std::function<void()>> gated = {
      [&] { ui->tapText("健康管理"); },
      [&] { ui->tapText("私人医生"); },
      [&] { tapRow(2); },
      [&] { tapBarItem(home()->navigationItem()->leftBarButtonItem()); },
  };
  // Each round starts from the state the last one leaves, so the login screen is dismissed and
  // checked to be gone before the next.
  for (size_t i = 0; i < gated.size(); ++i) {
    SCOPED_TRACE(i);
    gated[i]();
    finish();
    ASSERT_NE(presented(), nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    presented()->dismissViewControllerAnimated(false);
    finish();
    EXPECT_EQ(presented(), nullptr);
    EXPECT_EQ(delegate->drawerController()->openSide(), kit::DrawerSide::None);
  }
  // The private doctor shortcut asks for the login before it sends its request, not after.
  EXPECT_TRUE(server->requestsTo(pathOf(Api::PersonalDoctor)).empty());

  ASSERT_TRUE(ui->tapText("健康体检   "));
  finish();
  EXPECT_EQ(presented(), nullptr);
  auto container = std::dynamic_pointer_cast<KSCheckItemHomeViewController>(nav->topViewController());
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->currentType(), 0);
  EXPECT_TRUE(container->hidesBottomBarWhenPushed());
  nav->popViewControllerAnimated(false);
  finish();

  // The shop is a page of the service the program is given.
  KSAppConfiguration::setServiceHost(server->baseURL());
  tapBarItem(home()->navigationItem()->rightBarButtonItem());
  auto shop = std::dynamic_pointer_cast<KSInnerWebViewBrowserVC>(nav->topViewController());
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(presented(), nullptr);
  EXPECT_EQ(shop->title(), "Kestova商城");
  EXPECT_TRUE(shop->hidesBottomBarWhenPushed());
  ASSERT_TRUE(shop->innerUrl().has_value());
  EXPECT_EQ(shop->innerUrl()->absoluteString(), server->baseURL() + "/static/shop/index.html");
}

TEST_F(HealthCheckHomeTest, SignedInRowsAndShortcutsOpenTheirScreens) {
  answerLevels({{"xy", "low"}, {"xo", "low"}, {"xt", "low"}, {"tw", "low"}, {"tcf", "low"}});
  start();
  const auto nav = homeNav();
  ASSERT_TRUE(tapRow(3));
  finish();
  auto history = std::dynamic_pointer_cast<KSReviewHomeCheckResultVC>(nav->topViewController());
  ASSERT_NE(history, nullptr);
  // Row 3 is temperature, whose type is 2 in kDataTypes: the screen gets the row's type and not
  // its index.
  EXPECT_EQ(history->currentType(), 2);
  EXPECT_TRUE(history->hidesBottomBarWhenPushed());
  nav->popViewControllerAnimated(false);
  finish();

  ASSERT_TRUE(ui->tapText("健康管理"));
  finish();
  EXPECT_EQ(presented(), nullptr);
  auto plans = nav->topViewController();
  ASSERT_NE(plans, home());
  EXPECT_TRUE(plans->hidesBottomBarWhenPushed());
  // The title is compared only where the screen's class is not registered; the page that opens
  // then carries the shortcut's name.
  if (!kit::ClassRegistry::shared().hasClass("KSHealthManagementHomeViewController")) {
    EXPECT_EQ(plans->title(), "健康管理");
  }
  nav->popViewControllerAnimated(false);
  finish();

  tapBarItem(home()->navigationItem()->leftBarButtonItem());
  EXPECT_EQ(delegate->drawerController()->openSide(), kit::DrawerSide::Left);
}

TEST_F(HealthCheckHomeTest, PersonalDoctorOpensOrTellsWhyNot) {
  start();
  const auto nav = homeNav();
  server->setReply(pathOf(Api::PersonalDoctor), kstest::noRecord());
  ASSERT_TRUE(ui->tapText("私人医生"));
  reply();
  EXPECT_EQ(topBarMessage(home()->view()), "您还没有私人医生，请申请");
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  server->setReply(pathOf(Api::PersonalDoctor), FakeReply::envelope(false, "9999"));
  // Five seconds let the first message go, so the next one read belongs to the second tap.
  ui->advance(5);
  ASSERT_TRUE(ui->tapText("私人医生"));
  reply();
  auto shown = topBarMessage(home()->view());
  ASSERT_TRUE(shown.has_value());
  // A failed request must not be told as having no doctor, so any text will do but that one and an
  // empty one.
  EXPECT_NE(*shown, "您还没有私人医生，请申请");
  EXPECT_FALSE(shown->empty());
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  server->setReply(pathOf(Api::PersonalDoctor),
                   FakeReply::envelope(true, "0000", kstest::doctorRecord("501", "P501", "全科", "2")));
  ui->advance(5);
  ASSERT_TRUE(ui->tapText("私人医生"));
  finish();
  auto detail = std::dynamic_pointer_cast<KSDoctorDetailViewController>(nav->topViewController());
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
}

}  // namespace
