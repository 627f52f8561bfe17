/*
 * Works the settings screen by tapping its rows and buttons, both signed out and signed in. The
 * expected rows stand in one table that gives their order, section, sign-in gate and screen title,
 * and the tests walk through it instead of naming each row. The other tests cover the cache row,
 * from its size text to the progress box shown while clearing, and the logout with its order of
 * effects. After a tap that pushed a screen, a test must return to the root, since the next row is
 * tapped on the settings table.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "centre_test.h"
#include "content/KSCommonSenseSubscribleController.h"
#include "core/KSChangePwdViewController.h"
#include "core/KSLoginNavigationController.h"
#include "kit/components/progress_hud.h"
#include "kit/components/push_client.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/notification_center.h"
#include "shell/KSAboutUsViewController.h"
#include "shell/KSAppPopViewController.h"
#include "shell/KSSettingTableViewController.h"

namespace {

// Stands where the health-check home stands and hears its fetcher dropped
// by key, as the home does.
class HealthCheckHome : public kit::ViewController {
 public:
  // Answers with the home's class name, so code that looks for the home by name finds this class.
  std::string className() const override { return "KSHealthCheckHomeViewController"; }
  bool fetcherDropped = false;
  // Stays -1 until the fetcher is dropped; a real tab index starts at 0.
  long tabWhenDropped = -1;
};

// Every row of the table, in the order shown: a new row needs a line here.
const struct {
  const char* row;
  const char* header;  // of its section
  // While signed out, a gated row brings up the login instead of its screen.
  bool gated;
  // Must not be null for a gated row, because the signed-in test dereferences it.
  const char* title;  // of the screen pushed ("" not read here); none for the cache row
} kSettingRows[] = {
    {"数据录入方式", "软件设置", false, "数据录入方式"},
    {"关于我们", "软件设置", false, "关于我们"},
    {"自我计划", "会员设置", true, "自我计划"},
    {"资讯订阅", "会员设置", true, ""},
    {"定位服务", "会员设置", false, "定位服务"},
    {"修改密码", "会员设置", true, ""},
    {"清理缓存", "会员设置", false, nullptr},
    {"向他人推荐", "会员设置", false, "分享"},
};

class KSSettingTableViewControllerTest : public kstest::CentreTest {
 protected:
  void SetUp() override {
    CentreTest::SetUp();
    static std::once_flag once;
    // SetUp runs before each test but the registry is shared by the process, so the setter is
    // registered a single time. It therefore captures nothing from the fixture, which is gone
    // after its test, and looks up the delegate when it is called.
    std::call_once(once, [] {
      kit::ClassRegistry::shared().registerProperties(
          [](kit::Object& object, const std::string& key, const kit::Value& value, kit::NibContext&) {
            auto* home = dynamic_cast<HealthCheckHome*>(&object);
            // Takes just one case, a null for this key on a HealthCheckHome; for anything else it
            // reports that it did nothing.
            if (!home || key != "lasetestDataFetcher" || !value.is_null()) return false;
            home->fetcherDropped = true;
            // Reads the selected tab at the moment of the drop, so the logout test can tell
            // whether the tab had changed by then.
            if (auto delegate = KSAppDelegateInterface::sharedDelegate())
              home->tabWhenDropped = delegate->tabBarController()->selectedIndex();
            return true;
          });
    });
  }
  std::shared_ptr<KSSettingTableViewController> settings() {
    return std::dynamic_pointer_cast<KSSettingTableViewController>(delegate->settingTableVC());
  }
  std::shared_ptr<kit::ViewController> topOfSettings() { return settingsNavigation()->topViewController(); }
  std::string cacheRowText() {
    auto table = settings()->tableView();
    // The table is laid out before the cell is asked for, so that the row has a cell to return.
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<KSClearCacheTableCell>(
        table->cellForRowAtIndexPath(KSSettingTableViewController::indexPathOfRow(KSSettingRowId::ClearCache)));
    return cell ? cell->cacheSizeLabel()->text() : "<none>";
  }
  // Pictures in the image cache's folder, `bytes` in all.
  void fillImageCache(size_t files, size_t bytesEach) {
    // The total is files * bytesEach: 3 files of 800000 bytes make 2400000, shown as "2 MB". File
    // names start from picture0 on each call, so a second call overwrites the first files.
    auto folder = kit::RemoteImageLoader::shared()->diskCacheFolder();
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < files; ++i) {
      std::ofstream out(folder / ("picture" + std::to_string(i)), std::ios::binary);
      out << std::string(bytesEach, 'x');
    }
  }
  // Taps the row with the title, as a finger on the cell would.
  void tapRow(const std::string& title) { tapRowTitled(settings()->tableView(), title); }
  void backToSettings() {
    settingsNavigation()->popToRootViewControllerAnimated(false);
    settleScreen();
  }
};

TEST_F(KSSettingTableViewControllerTest, CacheSizesReadAsWholeMegabytes) {
  // A megabyte is 1000000 bytes here. One byte less still reads as less than 1 MB, and zero has a
  // text of its own.
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 MB"},       {1, "少于1 MB"},     {999999, "少于1 MB"}, {1000000, "1 MB"},
               {2400000, "2 MB"}, {12000000, "12 MB"}, {250000000, "250 MB"}};
  for (const auto& c : cases) EXPECT_EQ(KSSettingTableViewController::cachedImageSizeDescription(c.bytes), c.text);

  openSettings();
  EXPECT_EQ(cacheRowText(), "0 MB");
  fillImageCache(3, 800000);
  backToSettings();
  // The cache was filled while the settings were already showing, so the test leaves for another
  // screen and comes back to make the row read the size again.
  tapRow("关于我们");
  backToSettings();  // each visit reads the size again
  EXPECT_EQ(cacheRowText(), "2 MB");
}

TEST_F(KSSettingTableViewControllerTest, ClearingShowsProgressThenTheMarkAndEmptiesTheCache) {
  // Two files of 600000 bytes make 1200000, which reads as "1 MB".
  fillImageCache(2, 600000);
  openSettings();
  EXPECT_EQ(cacheRowText(), "1 MB");
  auto table = settings()->tableView();
  ASSERT_TRUE(
      ui->tap(table->cellForRowAtIndexPath(KSSettingTableViewController::indexPathOfRow(KSSettingRowId::ClearCache))));
  // The progress box sits on the navigation controller's view, not on the table.
  auto huds = kit::ProgressHUD::allHUDsForView(settingsNavigation()->view());
  ASSERT_EQ(huds.size(), 1u);
  auto hud = huds.front();
  EXPECT_EQ(hud->labelText(), "正在清理");
  EXPECT_EQ(hud->mode(), kit::ProgressHUD::Mode::Indeterminate);
  EXPECT_GE(hud->boxFrame().size.width, 135);
  EXPECT_GE(hud->boxFrame().size.height, 135);
  auto folder = kit::RemoteImageLoader::shared()->diskCacheFolder();
  // The disk is emptied on a worker; the mark comes a second after it is done.
  const double tapped = clock().now();
  // The worker runs in real time but the mark waits on the simulated clock, so each poll also
  // moves that clock by 0.05 seconds.
  ASSERT_TRUE(waitFor([&] {
    fastForwardBy(0.05);
    return hud->labelText() == "清理完成";
  }));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_GE(clock().now() - tapped, 1.0);
  EXPECT_EQ(hud->mode(), kit::ProgressHUD::Mode::CustomView);
  ASSERT_TRUE(hud->customView());
  EXPECT_EQ(cacheRowText(), "0 MB");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/settings_cache_cleared.png"));
  // The mark stays for about a second. After 0.9 it is still there, and 0.2 more plus the fade
  // takes it off. The poll above can notice the mark up to one 0.05 step late, which still fits
  // within the second.
  fastForwardBy(0.9);
  EXPECT_FALSE(hud->isHiding());
  fastForwardBy(0.2 + kit::ProgressHUD::kAnimationDuration);
  EXPECT_FALSE(hud->superview());

  // An empty cache: the row does nothing.
  ASSERT_TRUE(
      ui->tap(table->cellForRowAtIndexPath(KSSettingTableViewController::indexPathOfRow(KSSettingRowId::ClearCache))));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(settingsNavigation()->view()).empty());
}

TEST_F(KSSettingTableViewControllerTest, SignedOutTheFreeRowsOpenAtOnceAndTheGatedOnesAskForASignIn) {
  openSettings();
  EXPECT_FALSE(ui->findByText("退出登录"));
  // The logout button is in the footer of section 1, so signed out there is no footer at all.
  EXPECT_EQ(settings()->tableView()->footerViewForSection(1), nullptr);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/settings_signed_out.png"));

  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& section : KSSettingTableViewController::sections())
    for (const auto& row : section.rows) shown.emplace_back(section.header, row.title);
  // Asserted, because the loop below uses the same index for both lists.
  ASSERT_EQ(shown.size(), std::size(kSettingRows));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].first, kSettingRows[i].header) << i;
    EXPECT_EQ(shown[i].second, kSettingRows[i].row) << i;
  }

  auto tabs = delegate->tabBarController();
  for (const auto& r : kSettingRows) {
    tapRow(r.row);
    if (r.gated) {
      EXPECT_TRUE(std::dynamic_pointer_cast<KSLoginNavigationController>(tabs->presentedViewController())) << r.row;
      // The login has to be closed before the next row, or it would still be presented when a free
      // row expects nothing there.
      tabs->dismissViewControllerAnimated(false);
      settleScreen();
      EXPECT_EQ(topOfSettings(), settings()) << r.row;
      continue;
    }
    EXPECT_FALSE(tabs->presentedViewController()) << r.row;
    auto top = topOfSettings();
    // A null title marks the cache row, which pushes no screen.
    if (!r.title) {
      EXPECT_EQ(top, settings()) << r.row;  // an empty cache: nothing to clear
      continue;
    }
    EXPECT_NE(top, settings()) << r.row;
    EXPECT_EQ(top->title(), r.title) << r.row;
    EXPECT_TRUE(top->hidesBottomBarWhenPushed()) << r.row;
    backToSettings();
  }
  tapRow("关于我们");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSAboutUsViewController>(topOfSettings()));
  backToSettings();
}

TEST_F(KSSettingTableViewControllerTest, ASignedInMemberOpensTheGatedRowsAndSeesTheLogoutButton) {
  signIn();
  openSettings();
  EXPECT_TRUE(ui->findByText("退出登录"));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/settings_signed_in.png"));
  // The table leaves the titles of this row and of "修改密码" unread, so their screens are checked by
  // class.
  tapRow("资讯订阅");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSCommonSenseSubscribleController>(topOfSettings()));
  backToSettings();
  tapRow("修改密码");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSChangePwdViewController>(topOfSettings()));
  backToSettings();
  tapRow("自我计划");
  EXPECT_EQ(topOfSettings()->title(), "自我计划");
  EXPECT_TRUE(topOfSettings()->hidesBottomBarWhenPushed());
  backToSettings();
  for (const auto& r : kSettingRows) {
    if (!r.gated) continue;
    tapRow(r.row);
    EXPECT_FALSE(delegate->tabBarController()->presentedViewController()) << r.row;
    EXPECT_NE(topOfSettings(), settings()) << r.row;
    // Tests for an empty title, not for a null one.
    if (*r.title) {
      EXPECT_EQ(topOfSettings()->title(), r.title) << r.row;
    }
    EXPECT_TRUE(topOfSettings()->hidesBottomBarWhenPushed()) << r.row;
    backToSettings();
  }
}

TEST_F(KSSettingTableViewControllerTest, LoggingOutClearsTheMemberDropsTheHomesFetcherAndShowsTheHome) {
  // The home with a screen pushed over it.
  auto home = std::make_shared<HealthCheckHome>();
  auto homeNavigation =
      std::dynamic_pointer_cast<kit::NavigationController>(delegate->tabBarController()->viewControllers()[0]);
  // With another screen on top, the home has to be found further down its stack, not just as the
  // top controller.
  homeNavigation->setViewControllers({home, std::make_shared<kit::ViewController>()});
  signIn();
  // Gives the push client an alias, so that clearing it at logout is a real change.
  kit::PushClient::shared()->setTagsAlias(std::nullopt, "KS0001", nullptr);
  openSettings();

  std::vector<std::string> events;
  auto center = kit::NotificationCenter::defaultCenter();
  for (const char* name :
       {kReloadDoctorListWhenUserLogoutNotification, kUpdatePersonalCenterCompletionAnswerNotification})
    center->addObserver(this, name, nullptr, [&events, name, home](const kit::Notification&) {
      // The name gets a suffix if the fetcher is already gone when the notification arrives. The
      // list expected below has no suffix, so both notifications must come before the drop, in
      // that order.
      events.push_back(std::string(name) + (home->fetcherDropped ? " after drop" : ""));
    });

  ASSERT_TRUE(ui->tapText("退出登录"));
  runUntilIdle();
  EXPECT_EQ(kstest::alertTitle(), "是否确认退出登录？");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"退出登录", "不退出"}));
  ASSERT_TRUE(kstest::tapAlertButton("退出登录"));
  settleScreen();
  // The callbacks hold a reference to the local events list, so they are removed before the test
  // ends.
  center->removeObserver(this);

  EXPECT_FALSE(KSUserModel::isCurrentUserValid());
  EXPECT_EQ(events, (std::vector<std::string>{kReloadDoctorListWhenUserLogoutNotification,
                                              kUpdatePersonalCenterCompletionAnswerNotification}));
  EXPECT_TRUE(home->fetcherDropped);
  EXPECT_EQ(home->tabWhenDropped, 3);  // tab 0 comes on a later turn
  const auto& requests = kit::PushClient::shared()->requests();
  ASSERT_FALSE(requests.empty());
  // The alias is sent as an empty string while the tags are not given at all; the optionals keep
  // the two apart.
  EXPECT_EQ(requests.back().alias, std::optional<std::string>(""));
  EXPECT_FALSE(requests.back().tags.has_value());
  EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 0);
  EXPECT_EQ(settings()->tableView()->footerViewForSection(1), nullptr);
}

TEST_F(KSSettingTableViewControllerTest, NotLoggingOutChangesNothing) {
  signIn();
  openSettings();
  ASSERT_TRUE(ui->tapText("退出登录"));
  runUntilIdle();
  ASSERT_TRUE(kstest::tapAlertButton("不退出"));
  settleScreen();
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  // Tab 3 is the settings tab, so declining leaves the user where they were.
  EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 3);
  EXPECT_TRUE(ui->findByText("退出登录"));
}

}  // namespace
