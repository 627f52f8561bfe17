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
  std::string className() const override { return "KSHealthCheckHomeViewController"; }
  bool fetcherDropped = false;
  long tabWhenDropped = -1;
};

class KSSettingTableViewControllerTest : public kstest::CentreTest {
 protected:
  void SetUp() override {
    CentreTest::SetUp();
    static std::once_flag once;
    std::call_once(once, [] {
      kit::ClassRegistry::shared().registerProperties(
          [](kit::Object& object, const std::string& key, const kit::Value& value, kit::NibContext&) {
            auto* home = dynamic_cast<HealthCheckHome*>(&object);
            if (!home || key != "lasetestDataFetcher" || !value.is_null()) return false;
            home->fetcherDropped = true;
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
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<KSClearCacheTableCell>(
        table->cellForRowAtIndexPath(kit::IndexPath::indexPathForRow(4, 1)));
    return cell ? cell->cacheSizeLabel()->text() : "<none>";
  }
  // Pictures in the image cache's folder, `bytes` in all.
  void fillImageCache(size_t files, size_t bytesEach) {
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
  tapRow("关于我们");
  backToSettings();  // each visit reads the size again
  EXPECT_EQ(cacheRowText(), "2 MB");
}

TEST_F(KSSettingTableViewControllerTest, ClearingShowsProgressThenTheMarkAndEmptiesTheCache) {
  fillImageCache(2, 600000);
  openSettings();
  EXPECT_EQ(cacheRowText(), "1 MB");
  auto table = settings()->tableView();
  ASSERT_TRUE(ui->tap(table->cellForRowAtIndexPath(kit::IndexPath::indexPathForRow(4, 1))));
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
  fastForwardBy(0.9);
  EXPECT_FALSE(hud->isHiding());
  fastForwardBy(0.2 + kit::ProgressHUD::kAnimationDuration);
  EXPECT_FALSE(hud->superview());

  // An empty cache: the row does nothing.
  ASSERT_TRUE(ui->tap(table->cellForRowAtIndexPath(kit::IndexPath::indexPathForRow(4, 1))));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(settingsNavigation()->view()).empty());
}

TEST_F(KSSettingTableViewControllerTest, SignedOutTheFreeRowsOpenAtOnceAndTheGatedOnesAskForASignIn) {
  openSettings();
  EXPECT_FALSE(ui->findByText("退出登录"));
  EXPECT_EQ(settings()->tableView()->footerViewForSection(1), nullptr);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/settings_signed_out.png"));

  const struct {
    const char* row;
    const char* title;  // of the screen pushed
  } free[] = {
      {"数据录入方式", "数据录入方式"}, {"关于我们", "关于我们"}, {"定位服务", "定位服务"}, {"向他人推荐", "分享"}};
  for (const auto& f : free) {
    tapRow(f.row);
    auto top = topOfSettings();
    EXPECT_NE(top, settings()) << f.row;
    EXPECT_EQ(top->title(), f.title) << f.row;
    EXPECT_TRUE(top->hidesBottomBarWhenPushed()) << f.row;
    backToSettings();
  }
  tapRow("关于我们");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSAboutUsViewController>(topOfSettings()));
  backToSettings();

  auto tabs = delegate->tabBarController();
  for (const char* row : {"自我计划", "资讯订阅", "修改密码"}) {
    tapRow(row);
    EXPECT_TRUE(std::dynamic_pointer_cast<KSLoginNavigationController>(tabs->presentedViewController())) << row;
    tabs->dismissViewControllerAnimated(false);
    settleScreen();
    EXPECT_EQ(topOfSettings(), settings()) << row;
  }
}

TEST_F(KSSettingTableViewControllerTest, ASignedInMemberOpensTheGatedRowsAndSeesTheLogoutButton) {
  signIn();
  openSettings();
  EXPECT_TRUE(ui->findByText("退出登录"));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/settings_signed_in.png"));
  tapRow("资讯订阅");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSCommonSenseSubscribleController>(topOfSettings()));
  backToSettings();
  tapRow("修改密码");
  EXPECT_TRUE(std::dynamic_pointer_cast<KSChangePwdViewController>(topOfSettings()));
  backToSettings();
  tapRow("自我计划");
  EXPECT_EQ(topOfSettings()->title(), "自我计划");
  EXPECT_TRUE(topOfSettings()->hidesBottomBarWhenPushed());
}

TEST_F(KSSettingTableViewControllerTest, LoggingOutClearsTheMemberDropsTheHomesFetcherAndShowsTheHome) {
  // The home with a screen pushed over it.
  auto home = std::make_shared<HealthCheckHome>();
  auto homeNavigation =
      std::dynamic_pointer_cast<kit::NavigationController>(delegate->tabBarController()->viewControllers()[0]);
  homeNavigation->setViewControllers({home, std::make_shared<kit::ViewController>()});
  signIn();
  kit::PushClient::shared()->setTagsAlias(std::nullopt, "KS0001", nullptr);
  openSettings();

  std::vector<std::string> events;
  auto center = kit::NotificationCenter::defaultCenter();
  for (const char* name :
       {kReloadDoctorListWhenUserLogoutNotification, kUpdatePersonalCenterCompletionAnswerNotification})
    center->addObserver(this, name, nullptr, [&events, name, home](const kit::Notification&) {
      events.push_back(std::string(name) + (home->fetcherDropped ? " after drop" : ""));
    });

  ASSERT_TRUE(ui->tapText("退出登录"));
  runUntilIdle();
  EXPECT_EQ(kstest::alertTitle(), "是否确认退出登录？");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"退出登录", "不退出"}));
  ASSERT_TRUE(kstest::tapAlertButton("退出登录"));
  settleScreen();
  center->removeObserver(this);

  EXPECT_FALSE(KSUserModel::isCurrentUserValid());
  EXPECT_EQ(events, (std::vector<std::string>{kReloadDoctorListWhenUserLogoutNotification,
                                              kUpdatePersonalCenterCompletionAnswerNotification}));
  EXPECT_TRUE(home->fetcherDropped);
  EXPECT_EQ(home->tabWhenDropped, 3);  // tab 0 comes on a later turn
  const auto& requests = kit::PushClient::shared()->requests();
  ASSERT_FALSE(requests.empty());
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
  EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 3);
  EXPECT_TRUE(ui->findByText("退出登录"));
}

}  // namespace
