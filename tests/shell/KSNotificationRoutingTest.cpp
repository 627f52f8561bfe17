/*
 * Delivers pushes, reminders, opened URLs and background changes to a launched app and checks what
 * the user gets to see. While the app runs, a chart message is posted to the notification center,
 * whereas process and news pushes first ask in an alert and open a screen only on "查看". The same
 * payloads given at launch open their screen without asking, but only for a signed-in member. A
 * test calls start() to launch and settle, signIn() to set the member and receive() to deliver a
 * push; launch tests sign in first, because start() already routes the payload.
 */
#include <gtest/gtest.h>

#include "content/AnswerAskViewController.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "core/KSUserModel.h"
#include "kit/components/push_client.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/devices/sound/system_sound.h"
#include "kit/foundation/calendar.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/user_defaults.h"
#include "launch_test.h"
#include "management/KSHealthManagementHomeViewController.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"

namespace {

kit::Location locationAt(double latitude, double longitude) {
  kit::Location location;
  location.latitude = latitude;
  location.longitude = longitude;
  return location;
}

using kit::Value;

// The app, its delegate, the simulated screen and the fake server come from LaunchTest. This
// fixture adds a location source that tests feed by hand and a record of the posted chart
// messages.
class KSNotificationRoutingTest : public kstest::LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    // The key carries the same version, "1.2.0", that start() answers with, so the two have to
    // change together.
    kit::UserDefaults::standardUserDefaults()->setBool(true, "PresentStarterPagesForVersion1.2.0");
    positions = std::make_shared<kit::SimulatedLocationBackend>();
    kit::LocationManager::setBackend(positions);
    // Registered before any launch, so a chart message posted during the launch would be recorded
    // too. The launch test relies on this to show that none is.
    token = kit::NotificationCenter::defaultCenter()->addObserver(
        this, kReceivedNewChartMessageNotification, nullptr,
        [this](const kit::Notification& n) { chartMessages.push_back(n.userInfo); });
  }
  void TearDown() override {
    // The callback captures this, so it has to be unhooked before the fixture is destroyed.
    kit::NotificationCenter::defaultCenter()->removeObserver(this);
    LaunchTest::TearDown();
  }
  // Launched and settled: the launch image gone, the launch payload routed.
  void start(const Value& payload = nullptr) {
    answerVersion("1.2.0");
    // With a null payload the options stay an empty object, as in a launch with no notification
    // behind it.
    Value options = Value::object();
    if (!payload.is_null()) options[kit::kApplicationLaunchOptionsRemoteNotificationKey] = payload;
    launch(options);
    settle();
    ui->advance(2);
  }
  // Writes to the shared user model directly, with no login request, so it can run before start()
  // as well as after it.
  void signIn() {
    KSUserModel::currentUser()->accountId = Value("1001");
    KSUserModel::currentUser()->accountCode = Value("KS1001");
  }
  std::vector<kit::ViewControllerPtr> stack() { return delegate->navigationController()->viewControllers(); }
  // Gives null when the top screen is of another class, so asserting the result also checks which
  // screen opened.
  template <class T>
  std::shared_ptr<T> top() {
    return std::dynamic_pointer_cast<T>(delegate->navigationController()->topViewController());
  }
  // Anything presented over the tab bar counts as the login; its class isn't checked.
  bool loginShown() { return delegate->tabBarController()->presentedViewController() != nullptr; }
  // No value means no badge at all, which is different from the " " that marks an unread message.
  std::optional<std::string> doctorsBadge() {
    return delegate->tabBarController()->viewControllers()[1]->tabBarItem()->badgeValue();
  }
  // The second that passes lets the alert or the new screen appear before the test looks at it.
  void receive(const Value& payload) {
    app->receiveRemoteNotification(payload);
    ui->advance(1);
  }

  std::shared_ptr<kit::SimulatedLocationBackend> positions;
  kit::ObserverToken token;
  std::vector<Value> chartMessages;
};

const Value kProcess = {
    {"aps", {{"alert", "今天的干预计划已更新"}}}, {"type", "process"}, {"data", "2015-03-12"}, {"processId", "P-88"}};
const Value kSense = {{"aps", {{"alert", "春季养生要点"}}}, {"type", "Sense"}, {"viewUrl", "news.kestova.com/7.html"}};
const Value kChart = {{"aps", {{"alert", "李医生回复了您"}}}, {"type", "chart"}, {"senderId", "D-7"}};

kit::DateComponents dayOf(const kit::Date& date) { return kit::Calendar().components(date); }

TEST_F(KSNotificationRoutingTest, AChartMessageWhileRunningIsPostedAndMarksTheDoctorsTab) {
  start();
  // The type is matched without regard to case.
  for (const char* type : {"chart", "CHART", "Chart"}) {
    SCOPED_TRACE(type);
    // Everything the checks read is reset or set to a non-zero value in each round, so a result
    // from the round before can't satisfy them.
    chartMessages.clear();
    delegate->tabBarController()->viewControllers()[1]->tabBarItem()->setBadgeValue(std::nullopt);
    app->setApplicationIconBadgeNumber(7);
    kit::PushClient::shared()->setBadge(3);
    Value payload = kChart;
    payload["type"] = type;
    receive(payload);
    ASSERT_EQ(chartMessages.size(), 1u);
    EXPECT_EQ(chartMessages[0], payload);  // the whole payload
    EXPECT_EQ(doctorsBadge(), " ");
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    EXPECT_EQ(kit::PushClient::shared()->badge(), 0);
    EXPECT_EQ(stack().size(), 1u);  // no screen opens
  }
  // One per round: chart messages are handed to the push client as well as posted.
  EXPECT_EQ(kit::PushClient::shared()->handledNotifications().size(), 3u);
  EXPECT_TRUE(kit::SystemSound::shared()->playedSounds().empty());
}

TEST_F(KSNotificationRoutingTest, AChartMessageWithTheDoctorsTabShownSetsNoBadge) {
  start();
  signIn();
  delegate->tabBarController()->setSelectedIndex(1);
  // The message is still posted; only the badge is left out, since the tab it would mark is
  // already on screen.
  receive(kChart);
  EXPECT_EQ(chartMessages.size(), 1u);
  EXPECT_FALSE(doctorsBadge());
}

TEST_F(KSNotificationRoutingTest, AnInterventionItemAsksFirstAndOpensTheDayOnView) {
  start();
  signIn();
  receive(kProcess);
  EXPECT_EQ(kstest::alertTitle(), "干预计划");
  EXPECT_EQ(kstest::alertMessage(), "今天的干预计划已更新");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"取消", "查看"}));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/push_process_alert.png", {16, 80}));
  // Cancelling leaves just the root on the stack, so the second delivery below starts from the
  // same place.
  ASSERT_TRUE(kstest::tapAlertButton("取消"));
  ui->advance(1);
  EXPECT_EQ(stack().size(), 1u);

  receive(kProcess);
  ASSERT_TRUE(kstest::tapAlertButton("查看"));
  ui->advance(1);
  auto home = top<KSHealthManagementHomeViewController>();
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->hidesBottomBarWhenPushed());
  EXPECT_EQ(home->currentChildIndex(), 2);
  ASSERT_TRUE(home->apnsDate());
  auto day = dayOf(*home->apnsDate());
  EXPECT_EQ(day.year, 2015);
  EXPECT_EQ(day.month, 3);
  EXPECT_EQ(day.day, 12);
  EXPECT_EQ(home->apnsProcessId(), "P-88");

  // With the management home on top, "查看" does nothing at all.
  Value other = kProcess;
  // A different month makes a change visible: had the open home taken the new payload, the month
  // would read 4 instead of 3.
  other["data"] = "2015-04-01";
  receive(other);
  ASSERT_TRUE(kstest::tapAlertButton("查看"));
  ui->advance(1);
  EXPECT_EQ(stack().size(), 2u);
  EXPECT_EQ(dayOf(*home->apnsDate()).month, 3);
}

TEST_F(KSNotificationRoutingTest, AnInterventionItemWhileSignedOutPassesTheLoginGateFirst) {
  start();
  receive(kProcess);
  // The question comes before the login: the alert is shown to a signed-out user too, and "查看"
  // then leads to the login instead of the home.
  ASSERT_TRUE(kstest::tapAlertButton("查看"));
  ui->advance(1);
  EXPECT_TRUE(loginShown());
  EXPECT_EQ(stack().size(), 1u);
}

TEST_F(KSNotificationRoutingTest, BadDaysAndIdsAreNotHandedOn) {
  start();
  signIn();
  // The day and the id are judged separately, so a bad one doesn't spoil the other. "2015-02-30"
  // matches the pattern but is no calendar day, and "12/03/2015" has the wrong form. An id is
  // dropped when it is empty, 65 characters long, a number or holds a line break.
  struct Case {
    Value data, processId;
    bool hasDay;
    std::optional<std::string> id;
  } cases[] = {
      {"2015-02-30", "P-1", false, "P-1"},
      {"12/03/2015", "", false, std::nullopt},
      {nullptr, std::string(65, '9'), false, std::nullopt},
      {"2015-03-12", 42, true, std::nullopt},
      {"2015-03-12", "P\n1", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.dump() + " " + c.processId.dump());
    // The home from the last round has to go first, because "查看" does nothing while a home is on
    // top.
    delegate->navigationController()->popToRootViewControllerAnimated(false);
    Value payload = {{"type", "process"}, {"data", c.data}, {"processId", c.processId}};
    receive(payload);
    ASSERT_TRUE(kstest::tapAlertButton("查看"));
    ui->advance(1);
    auto home = top<KSHealthManagementHomeViewController>();
    ASSERT_TRUE(home);
    // The home opens on the same child even when neither the day nor the id could be used.
    EXPECT_EQ(home->currentChildIndex(), 2);
    EXPECT_EQ(home->apnsDate().has_value(), c.hasDay);
    EXPECT_EQ(home->apnsProcessId(), c.id);
  }
  // A payload without aps still asks, with an empty message.
  receive({{"type", "process"}});
  // Accepts a message that is absent as well as one that is empty.
  EXPECT_EQ(kstest::alertMessage().value_or(""), "");
}

TEST_F(KSNotificationRoutingTest, ANewsItemAsksAndOpensTheBrowserOnView) {
  start();
  // Gives the browser a page to load once it opens.
  server->setDefaultReply(kstest::FakeReply::text("<p>资讯</p>"));
  receive(kSense);
  EXPECT_EQ(kstest::alertTitle(), "健康资讯");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"忽略", "查看"}));
  ASSERT_TRUE(kstest::tapAlertButton("忽略"));
  ui->advance(1);
  EXPECT_EQ(stack().size(), 1u);

  receive(kSense);
  ASSERT_TRUE(kstest::tapAlertButton("查看"));
  ui->advance(1);
  auto browser = top<KSInnerWebViewBrowserVC>();
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->innerUrl()->absoluteString(), "http://news.kestova.com/7.html");
  EXPECT_TRUE(browser->shouldShowNavActionButton());
  EXPECT_TRUE(browser->hidesBottomBarWhenPushed());
  EXPECT_FALSE(loginShown());  // news need no sign-in while running

  // No address: nothing opens.
  delegate->navigationController()->popToRootViewControllerAnimated(false);
  receive({{"type", "sense"}, {"aps", {{"alert", "x"}}}});
  ASSERT_TRUE(kstest::tapAlertButton("查看"));
  ui->advance(1);
  EXPECT_EQ(stack().size(), 1u);
}

TEST_F(KSNotificationRoutingTest, UnknownTypesOnlyClearTheBadges) {
  start();
  // An unknown type, no type, a bare string in place of an object and a type that is a number. The
  // string "chart" must not be taken for a chart message just because it spells a known type.
  for (const Value& payload :
       {Value{{"type", "weather"}}, Value{{"aps", {{"alert", "hi"}}}}, Value("chart"), Value{{"type", 3}}}) {
    app->setApplicationIconBadgeNumber(4);
    receive(payload);
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    EXPECT_FALSE(kstest::visibleAlert());
    EXPECT_TRUE(chartMessages.empty());
    EXPECT_EQ(stack().size(), 1u);
  }
}

// The name becomes the last part of the gtest name, so it must be unique and made of letters,
// digits or underscores.
struct LaunchCase {
  const char* name;
  Value payload;
};

// Takes the parameter through WithParamInterface because the base is a plain fixture whose helpers
// are needed here.
class KSLaunchNotificationTest : public KSNotificationRoutingTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(KSLaunchNotificationTest, ALaunchNotificationOpensItsScreenForASignedInMemberOnly) {
  // Has to come before start(), which launches with the payload and routes it.
  signIn();
  start(GetParam().payload);
  EXPECT_FALSE(kstest::visibleAlert());  // at launch nothing asks
  auto pushed = stack();
  // The root and exactly one new screen; asserted so that back() below is the pushed one.
  ASSERT_EQ(pushed.size(), 2u);
  auto screen = pushed.back();
  EXPECT_TRUE(screen->hidesBottomBarWhenPushed());
  // The type is read as it was sent. kSense says "Sense", which matches neither comparison and so
  // reaches the browser branch at the end.
  std::string type = GetParam().payload["type"];
  if (type == "chart") {
    auto conversation = std::dynamic_pointer_cast<AnswerAskViewController>(screen);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->talkedWithDoctor()->doctorId, "D-7");
    EXPECT_TRUE(chartMessages.empty());  // not posted at launch
  } else if (type == "process") {
    auto home = std::dynamic_pointer_cast<KSHealthManagementHomeViewController>(screen);
    ASSERT_TRUE(home);
    EXPECT_EQ(home->apnsProcessId(), "P-88");
  } else {
    auto browser = std::dynamic_pointer_cast<KSInnerWebViewBrowserVC>(screen);
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->innerUrl()->absoluteString(), "http://news.kestova.com/7.html");
  }
}

TEST_P(KSLaunchNotificationTest, ALaunchNotificationWhileSignedOutShowsTheLoginAndOpensNothing) {
  // The login gate holds for news as well at launch, although news opens without a sign-in while
  // the app is running.
  start(GetParam().payload);
  EXPECT_TRUE(loginShown());
  EXPECT_EQ(stack().size(), 1u);
  // The icon badge is cleared even though no screen opens.
  EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, KSLaunchNotificationTest,
                         ::testing::Values(LaunchCase{"chart", kChart}, LaunchCase{"process", kProcess},
                                           LaunchCase{"sense", kSense}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KSNotificationRoutingTest, ALaunchChartWithoutAUsableSenderOpensNothing) {
  signIn();
  // The member is signed in and "CHART" is a known type, so the empty sender is what keeps the
  // conversation from opening.
  start({{"type", "CHART"}, {"senderId", ""}});
  EXPECT_EQ(stack().size(), 1u);
}

TEST_F(KSNotificationRoutingTest, AReminderDueWhileRunningSoundsAndShowsItsTitleAndText) {
  start();
  kit::LocalNotification reminder;
  // Due in 30 seconds, so the advance of 31 below carries the clock just past it.
  reminder.fireDate = kit::Date::now().addingTimeInterval(30);
  reminder.alertBody = "量血压";
  reminder.userInfo = {{"remindTitle", "量血压"}, {"remindContent", "早饭前测量一次"}};
  ASSERT_TRUE(kit::LocalNotificationScheduler::shared()->scheduleLocalNotification(reminder));
  ui->advance(31);
  EXPECT_EQ(kit::SystemSound::shared()->playedSounds(), (std::vector<kit::SystemSoundID>{1002}));
  EXPECT_EQ(kstest::alertTitle(), "自我计划");
  // The text is put together from the two userInfo entries, each behind its own label.
  EXPECT_EQ(kstest::alertMessage(), "标题：量血压\n内容：早饭前测量一次");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/reminder_alert.png", {16, 80}));
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  ui->advance(1);
  EXPECT_EQ(stack().size(), 1u);

  // Delivered straight to the app, without the scheduler. A missing title leaves its label in
  // place with nothing after it.
  kit::LocalNotification bare;
  bare.userInfo = {{"remindContent", "散步"}};
  app->receiveLocalNotification(bare);
  ui->advance(1);
  EXPECT_EQ(kstest::alertMessage(), "标题：\n内容：散步");
  // The list of sounds grows over the whole test, so two means one for each reminder.
  EXPECT_EQ(kit::SystemSound::shared()->playedSounds().size(), 2u);
}

TEST_F(KSNotificationRoutingTest, OpenedURLsGoToTheSharingClientAndBecomingActiveIsToldToIt) {
  start();
  auto share = kit::SocialShareClient::shared();
  // The sharing client is shared, so its count may not start at zero; the test compares with the
  // value before.
  int activations = share->activationCount();
  EXPECT_FALSE(app->openURLFromOutside("wx4a7e1c9b3d5f2e80://oauth?code=1", "com.tencent.xin"));
  EXPECT_FALSE(delegate->applicationHandleOpenURL(*app, "tencent110284365://qzapp"));
  // The app must leave the active state first, so that becoming active is a real change.
  app->resignActive();
  app->becomeActive();
  EXPECT_EQ(share->activationCount(), activations + 1);
}

TEST_F(KSNotificationRoutingTest, EnteringTheBackgroundSendsASignedInMembersPosition) {
  positions->setAuthorizationStatus(kit::AuthorizationStatus::AuthorizedWhenInUse);
  start();
  // Drops the requests made during the launch, so the counts below start from zero.
  server->clearRequests();
  // Asks the server anew on each call, so the count is always the current one.
  auto sent = [&] { return server->requestsTo(pathOf(Api::UploadPosition)); };

  app->enterBackground();  // nobody signed in
  positions->sendLocation(locationAt(31.230416, 121.473701));
  settle();
  EXPECT_TRUE(sent().empty());

  // The upload hangs on entering the background, so each round has to return to the foreground
  // first.
  app->enterForeground();
  signIn();
  app->enterBackground();
  positions->sendLocation(locationAt(31.230416, 121.473701));
  ASSERT_TRUE(waitFor([&] { return sent().size() == 1; }));
  settle();
  EXPECT_EQ(sent()[0].field("accountId"), "1001");
  // The longitude comes first in the uploaded text, the reverse of the argument order of
  // locationAt().
  EXPECT_EQ(sent()[0].field("position"), "121.473701,31.230416");

  // A failed fix sends nothing.
  app->enterForeground();
  app->enterBackground();
  positions->sendError(kit::Error::make(kit::kLocationErrorDomain, 0, "定位失败"));
  settle();
  EXPECT_EQ(sent().size(), 1u);

  app->enterForeground();
  app->enterBackground();
  // The failed fix must not block later ones: the next round brings the count from 1 to 2.
  positions->sendLocation(locationAt(22.543096, 114.057865));
  EXPECT_TRUE(waitFor([&] { return sent().size() == 2; }));
}

}  // namespace
