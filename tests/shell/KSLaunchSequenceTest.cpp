/*
 * Runs the application's start-up against a fake server and a controlled clock, and checks the
 * order in which its steps happen. An in-house build shows a launch image and asks for the newest
 * version; depending on the answer it continues, offers an update or ends the process. Continuing
 * means registering for push and sharing, asking for the position, clearing the badges and, on the
 * first launch of a version, showing the starter pages. Server answers, stored flags, build kind
 * and screen size have to be set before launch(), as start-up reads them. After that, settle(),
 * runUntilIdle() and fastForwardBy() move it on step by step.
 */
#include <gtest/gtest.h>

#include "core/KSAPPUpgradeModel.h"
#include "core/KSDBManager.h"
#include "core/KSErrorReportModel.h"
#include "core/KSUserModel.h"
#include "kit/components/push_client.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_bar.h"
#include "kit/controllers/toolbar.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/user_defaults.h"
#include "kit/views/image_view.h"
#include "kit/views/segmented_control.h"
#include "kit/views/switch.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "launch_test.h"
#include "shell/KSStarterPagesViewController.h"
#include "ui/alert_driver.h"
#include "ui/golden.h"

namespace {

using kstest::FakeReply;

// Start-up sets this flag when it shows the pages and skips them when it finds it set. The version
// is part of the key, so a flag stored under another version does not count.
constexpr const char* kStarterPagesKey = "PresentStarterPagesForVersion1.2.0";

class KSLaunchSequenceTest : public kstest::LaunchTest {
 protected:
  // The launch image on top of the window, if it is there.
  std::shared_ptr<kit::ImageView> launchImage() {
    // Only the last subview, the topmost one, is looked at. Null therefore means either an empty
    // window or something other than an image view on top.
    auto window = delegate->window();
    if (window->subviews().empty()) return nullptr;
    return std::dynamic_pointer_cast<kit::ImageView>(window->subviews().back());
  }
  std::shared_ptr<KSStarterPagesViewController> starterPages() {
    // Null both when nothing is presented and when the presented screen is another one.
    return std::dynamic_pointer_cast<KSStarterPagesViewController>(
        delegate->drawerController()->presentedViewController());
  }
  // Push registration serves as the sign that start-up got past the version check: the types stay
  // 0 until then, and the forced update never leaves that state.
  bool continued() { return kit::PushClient::shared()->registeredTypes() != 0; }
  // A completed start-up makes five registrations, so 0 or 5 tells on which side of the sharing
  // step it stands.
  size_t sharingRegistrations() { return kit::SocialShareClient::shared()->registrations().size(); }
  void markStarterPagesShown() { kit::UserDefaults::standardUserDefaults()->setBool(true, kStarterPagesKey); }
};

TEST_F(KSLaunchSequenceTest, InHouseWithoutANewerVersionFadesTheLaunchImageAndContinuesAsItStarts) {
  // The same version that is running, so there is nothing to offer and no alert comes.
  answerVersion("1.2.0");
  launch();
  auto image = launchImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->image()->name(), "Default-568h@2x.png");
  EXPECT_EQ(image->frame(), (kit::Rect{0, 0, 320, 568}));
  EXPECT_TRUE(image->isUserInteractionEnabled());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/launch_image.png"));
  // launch() returns before the answer is handled, so nothing beyond the image may have happened
  // yet.
  EXPECT_FALSE(continued());

  server->waitForRequests(1);
  settle();
  ASSERT_EQ(server->requestsTo(pathOf(Api::NewestVersion)).size(), 1u);
  EXPECT_EQ(server->requestsTo(pathOf(Api::NewestVersion))[0].field("type"), "iphone");
  // The fade has started and start-up has gone on behind it.
  EXPECT_TRUE(continued());
  EXPECT_TRUE(starterPages());
  EXPECT_EQ(sharingRegistrations(), 5u);
  // The image stays in the window while it fades and is taken out only once the fade ends, within
  // the next second.
  EXPECT_EQ(image->superview(), delegate->window());
  fastForwardBy(1.0);
  EXPECT_FALSE(image->superview());
  EXPECT_FALSE(exitStatus);
}

TEST_F(KSLaunchSequenceTest, AFailedCheckContinuesSilentlyAndItsReportIsKept) {
  // Fails in two ways at once: the status is 502 and the body is HTML instead of a reply envelope.
  server->enqueue(pathOf(Api::NewestVersion), FakeReply::text("<html>bad gateway</html>", "text/html", 502));
  launch();
  settle();
  EXPECT_TRUE(continued());
  EXPECT_EQ(kstest::openAlertCount(), 0u);
  // The schema was in place before the first request: the failure is on file.
  EXPECT_EQ(KSDBManager::sharedInstance()->getRecordCountForTable(KSErrorReportModel::tableName()), 1);
}

// A service that takes the request and never answers: after the configured
// few seconds the start-up goes on as without a newer version, and the
// answer that comes later (here a forced update) changes nothing.
TEST_F(KSLaunchSequenceTest, AnUnansweredCheckIsGivenUpAfterAFewSecondsAndItsLateAnswerIsNotHeard) {
  const double limit = KSAppConfiguration::launchVersionCheckSeconds();
  // Bounds the configured value, so that a setting of zero or an overlong wait fails here rather
  // than in the timing steps below.
  ASSERT_GT(limit, 0);
  ASSERT_LE(limit, 10);
  server->enqueue(
      pathOf(Api::NewestVersion),
      FakeReply::envelope(true, 0, {{"version", "2.0.0"}, {"summary", "必须更新"}, {"force", 1}}).after(2.0));
  launch();
  server->waitForRequests(1);
  // Stops a tenth of a second short of the limit, where start-up must still be waiting; the next
  // step lands on the limit itself.
  fastForwardBy(limit - 0.1);
  EXPECT_FALSE(continued());
  fastForwardBy(0.1);
  EXPECT_TRUE(continued());
  EXPECT_TRUE(starterPages());
  settle();  // the late answer
  EXPECT_EQ(kstest::openAlertCount(), 0u);
  EXPECT_TRUE(opener->opened.empty());
  fastForwardBy(2);
  EXPECT_FALSE(exitStatus);
  // Passes if the image is gone or is still there but fully faded.
  EXPECT_FALSE(launchImage() && launchImage()->alpha() > 0);
}

TEST_F(KSLaunchSequenceTest, OptionalUpdateLaterFadesAndContinuesWithoutOpeningAnything) {
  answerVersion("1.3.0", false, "新增心电图回顾");
  launch();
  settle();
  EXPECT_EQ(kstest::alertTitle(), "检测到新版本");
  EXPECT_EQ(kstest::alertMessage(), "新增心电图回顾");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"暂不更新", "去更新"}));
  // While the alert is open start-up stands still; the tapped button is what lets it go on.
  EXPECT_FALSE(continued());
  ASSERT_TRUE(kstest::tapAlertButton("暂不更新"));
  runUntilIdle();
  EXPECT_TRUE(continued());
  EXPECT_TRUE(opener->opened.empty());
  fastForwardBy(1.0);
  EXPECT_FALSE(launchImage() && launchImage()->alpha() > 0);
}

TEST_F(KSLaunchSequenceTest, OptionalUpdateNowOpensTheDownloadAddressAndContinuesBehindIt) {
  answerVersion("1.3.0");
  launch();
  settle();
  ASSERT_TRUE(kstest::tapAlertButton("去更新"));
  runUntilIdle();
  ASSERT_EQ(opener->opened.size(), 1u);
  // The address carries the running version, 1.2.0, not the offered 1.3.0.
  EXPECT_EQ(opener->opened[0], server->baseURL() + "/ios/download/new?version=1.2.0&type=iphone");
  EXPECT_TRUE(continued());
  EXPECT_FALSE(exitStatus);
}

TEST_F(KSLaunchSequenceTest, ForcedUpdateOpensTheAddressAndEndsWithStatusOneASecondLater) {
  answerVersion("2.0.0", true, "必须更新");
  launch();
  settle();
  EXPECT_EQ(kstest::alertTitle(), "检测到新版本");
  // A single button: unlike the optional update, a forced one cannot be put off.
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"去更新"});
  ASSERT_TRUE(kstest::tapAlertButton("去更新"));
  ASSERT_EQ(opener->opened.size(), 1u);
  // Goes past the expected moment of exit. The fixture records the status and time instead of
  // ending the process, so the exact delay can be taken from the difference of the two times.
  fastForwardBy(2);
  EXPECT_EQ(exitStatus, 1);
  EXPECT_DOUBLE_EQ(exitedAt - opener->openedAt[0], 1.0);
  // Nothing after the check ran: no push, no pages, no sharing; the image stays.
  EXPECT_FALSE(continued());
  EXPECT_FALSE(starterPages());
  EXPECT_EQ(sharingRegistrations(), 0u);
  ASSERT_TRUE(launchImage());
  EXPECT_EQ(launchImage()->alpha(), 1);
}

TEST_F(KSLaunchSequenceTest, AStoreBuildSkipsTheImageAndTheCheckAndContinuesOnTheNextTurn) {
  useStoreBuild();

  launch();
  EXPECT_FALSE(launchImage());
  // Even with no check to wait for, start-up does not continue inside launch() itself but one run
  // loop turn later.
  EXPECT_FALSE(continued());
  runUntilIdle();
  EXPECT_TRUE(continued());
  settle();
  EXPECT_TRUE(server->requestsTo(pathOf(Api::NewestVersion)).empty());
}

TEST_F(KSLaunchSequenceTest, AFourPointEightInchWindowGetsTheShorterLaunchImage) {
  // The image is chosen by screen height while launching, so the bounds must change first: 568
  // gives the 568h picture, 480 the plain one.
  kit::Screen::mainScreen()->setBounds({0, 0, 320, 480});
  launch();
  ASSERT_TRUE(launchImage());
  EXPECT_EQ(launchImage()->image()->name(), "Default@2x.png");
  EXPECT_EQ(launchImage()->frame(), (kit::Rect{0, 0, 320, 480}));
}

TEST_F(KSLaunchSequenceTest, TheFirstLaunchOfAVersionShowsThePagesAndTheRestWaitsForTheStartButton) {
  launch({{kit::kApplicationLaunchOptionsRemoteNotificationKey, {{"type", "sense"}}}});
  // Set after launch() has returned, so the zero at the end can only come from the steps that
  // follow the start button.
  kit::Application::sharedApplication()->setApplicationIconBadgeNumber(4);
  settle();
  auto pages = starterPages();
  ASSERT_TRUE(pages);
  // Written as the pages are shown.
  EXPECT_TRUE(kit::UserDefaults::standardUserDefaults()->boolForKey(kStarterPagesKey));
  // Sharing registration does not wait for the pages; the position request does.
  EXPECT_EQ(sharingRegistrations(), 5u);
  EXPECT_TRUE(location->sharingRegistrationsAtRequest.empty());
  // Gives the launch image time to fade, so that it does not cover the page in the picture.
  fastForwardBy(1.0);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/starter_page.png"));

  // Offset 4 * 320 = 1280 is the fifth and last page, the only one with the start button.
  pages->mainScrollView()->setContentOffset({4 * 320, 0});
  runUntilIdle();
  ASSERT_TRUE(ui->tapText("立即体验"));
  runUntilIdle();
  EXPECT_FALSE(starterPages());
  // Holds one entry per position request: how many sharing registrations existed at that moment.
  // {5} means a single request, made after all five.
  EXPECT_EQ(location->sharingRegistrationsAtRequest, std::vector<size_t>{5});
  EXPECT_EQ(kit::Application::sharedApplication()->applicationIconBadgeNumber(), 0);
}

TEST_F(KSLaunchSequenceTest, PagesAlreadyShownAskForThePositionBeforeSharingAndClearTheBadgesATurnLater) {
  markStarterPagesShown();
  auto push = kit::PushClient::shared();
  launch();
  settle();
  EXPECT_FALSE(starterPages());
  // The reverse of the first launch: one request, made when no sharing registration existed yet.
  EXPECT_EQ(location->sharingRegistrationsAtRequest, std::vector<size_t>{0});
  EXPECT_EQ(sharingRegistrations(), 5u);
  EXPECT_EQ(push->badge(), 0);
  EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
}

TEST_F(KSLaunchSequenceTest, EveryLaunchSetsTheBadgesToZero) {
  markStarterPagesShown();
  // Both badges start from a value other than zero, because a fresh zero would pass without any
  // clearing.
  app->setApplicationIconBadgeNumber(9);
  kit::PushClient::shared()->setBadge(9);
  launch();
  settle();
  EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
  EXPECT_EQ(kit::PushClient::shared()->badge(), 0);
}

TEST_F(KSLaunchSequenceTest, PushAndSharingGetWhatStartUpHandsThem) {
  markStarterPagesShown();
  const kit::Value options = {{"UIApplicationLaunchOptionsURLKey", "wx://x"}};
  launch(options);
  settle();
  auto push = kit::PushClient::shared();
  EXPECT_EQ(push->registeredTypes(),
            kit::kPushNotificationTypeBadge | kit::kPushNotificationTypeSound | kit::kPushNotificationTypeAlert);
  // The launch options have to arrive unchanged, not just the part about notifications.
  EXPECT_EQ(push->launchOptions(), options);
  // The system's token reached the delegate and the push client.
  EXPECT_EQ(push->deviceToken(), app->remoteNotificationDeviceToken());
  // The delegate keeps the token as hex text, while the push client gets the raw bytes.
  EXPECT_EQ(delegate->deviceToken(), kit::hexText(app->remoteNotificationDeviceToken()));
  auto share = kit::SocialShareClient::shared();
  EXPECT_FALSE(share->isLogEnabled());
  std::vector<std::string> order;
  for (const auto& r : share->registrations()) order.push_back(r.what);
  // Compared as a sequence, so registering the application key after a platform fails just as a
  // missing entry does.
  EXPECT_EQ(order, (std::vector<std::string>{"appKey", "wechat", "sinaSSO", "qq", "qqWebView"}));
  // The keys come from the configuration.
  EXPECT_EQ(share->appKey(), KSAppConfiguration::setting("KSShareAppKey"));
  // Without a fixed length, a missing setting could make both sides of the comparison above empty
  // and equal.
  EXPECT_EQ(share->appKey().size(), 24u);
  EXPECT_FALSE(share->isPlatformAvailable(kit::SharePlatform::WeChat));
}

TEST_F(KSLaunchSequenceTest, DeviceTokensAreWrittenAsHexOverWhatTheyHold) {
  markStarterPagesShown();
  launch();
  settle();
  // Longer than the text form covers: of the 40 bytes only the first 32, 00 to 1f, appear, as 64
  // digits. The push client still gets all 40. A three-byte token gives just its six digits.
  kit::Bytes longToken(40);
  for (size_t i = 0; i < longToken.size(); ++i) longToken[i] = static_cast<uint8_t>(i);
  const struct {
    kit::Bytes token;
    std::string text;
  } cases[] = {
      {longToken, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"},
      {{0xde, 0xad, 0xbe}, "deadbe"},
  };
  for (const auto& c : cases) {
    delegate->applicationDidRegisterForRemoteNotificationsWithDeviceToken(*app, c.token);
    EXPECT_EQ(delegate->deviceToken(), c.text);
    EXPECT_EQ(kit::PushClient::shared()->deviceToken(), c.token);
  }
  // An empty token is ignored: both holders keep the previous one.
  delegate->applicationDidRegisterForRemoteNotificationsWithDeviceToken(*app, {});
  EXPECT_EQ(delegate->deviceToken(), "deadbe");
  EXPECT_EQ(kit::PushClient::shared()->deviceToken(), (kit::Bytes{0xde, 0xad, 0xbe}));
}

}  // namespace

namespace {

TEST_F(KSLaunchSequenceTest, TheGlobalLookIsSetForBarsAndControls) {
  // The look is in place when launch() returns, so no settling is needed before reading it.
  launch();
  const kit::Color white = kit::Color::whiteColor();
  const kit::Color green = kit::Color::rgba(110 / 255.0, 206 / 255.0, 82 / 255.0, 1);
  const auto& bar = kit::NavigationBar::appearance();
  ASSERT_TRUE(bar.backgroundImage);
  EXPECT_EQ(bar.backgroundImage->capInsets(), (kit::EdgeInsets{21, 0, 21, 0}));
  EXPECT_EQ(bar.titleColor, white);
  EXPECT_EQ(bar.titleShadowColor, kit::Color::grayColor());
  EXPECT_EQ(bar.titleFont, kit::Font::boldSystemFontOfSize(20));
  EXPECT_EQ(bar.tintColor, white);
  EXPECT_EQ(kit::BarButtonItem::appearance().tintColor, white);
  EXPECT_EQ(kit::Toolbar::appearance().barTintColor, white);
  // The controls are created after the launch, since they take their tint from the look set there.
  EXPECT_EQ(std::make_shared<kit::Switch>()->onTintColor(), green);
  EXPECT_EQ(std::make_shared<kit::TextField>()->tintColor(), green);
  EXPECT_EQ(std::make_shared<kit::TextView>()->tintColor(), green);
  EXPECT_EQ(kit::TabBarItem::appearance().titleFont, kit::Font::boldSystemFontOfSize(13));
  EXPECT_EQ(kit::TabBarItem::appearance().titlePositionAdjustment, (kit::Size{0, -2}));
  EXPECT_EQ(kit::TabBar::appearance().backgroundImage->name(), "tab_tab_bk");
  EXPECT_EQ(kit::TabBar::appearance().selectionIndicatorImage->name(), "tab_bar_btn_s");
  const auto& segments = kit::SegmentedControl::appearance();
  ASSERT_TRUE(segments.normalBackgroundImage && segments.selectedBackgroundImage);
  EXPECT_EQ(segments.normalBackgroundImage->capInsets(), (kit::EdgeInsets{6, 6, 6, 6}));
  EXPECT_EQ(segments.selectedBackgroundImage->capInsets(), (kit::EdgeInsets{6, 6, 6, 6}));
  // The tab bar's own tint.
  EXPECT_EQ(delegate->tabBarController()->tabBar()->tintColor(),
            kit::Color::rgba(110 / 255.0, 214 / 255.0, 82 / 255.0, 1));
}

}  // namespace

namespace {

TEST_F(KSLaunchSequenceTest, StarterPagesPageWithoutBouncingAndCarryTheButtonOnTheLastOnly) {
  // One case for each screen height. The button's centre lies 58 points above the bottom edge: 568
  // - 58 = 510 and 480 - 58 = 422.
  const struct {
    double height;
    const char* firstPicture;
    double buttonY;
  } cases[] = {{568, "starter_page-568h_0", 510}, {480, "starter_page_0", 422}};
  for (const auto& c : cases) {
    // The bounds come before the controller, which sizes its pages and picks its pictures from
    // them. No launch is needed, as the controller is made directly.
    kit::Screen::mainScreen()->setBounds({0, 0, 320, c.height});
    auto pages = std::make_shared<KSStarterPagesViewController>();
    auto scroll = pages->mainScrollView();
    EXPECT_EQ(scroll->frame(), (kit::Rect{0, 0, 320, c.height}));
    // Five pages of 320 points make the content 1600 wide and exactly one screen high, so it
    // scrolls sideways only.
    EXPECT_EQ(scroll->contentSize(), (kit::Size{5 * 320, c.height}));
    EXPECT_TRUE(scroll->isPagingEnabled());
    EXPECT_FALSE(scroll->bounces());
    ASSERT_EQ(scroll->subviews().size(), 5u);
    auto first = std::dynamic_pointer_cast<kit::ImageView>(scroll->subviews()[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->image()->name(), c.firstPicture);
    // A button on an earlier page would let the member leave before seeing the rest, so the first
    // four must have no children.
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(scroll->subviews()[i]->subviews().empty());
    const auto& last = scroll->subviews()[4];
    EXPECT_EQ(last->frame().origin.x, 4 * 320);
    ASSERT_EQ(last->subviews().size(), 1u);
    EXPECT_EQ(last->subviews()[0]->center(), (kit::Point{160, c.buttonY}));
  }
}

}  // namespace
