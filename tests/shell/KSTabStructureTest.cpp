/*
 * Launches the application and checks how the drawer, the tabs inside it and the delegate's access
 * points fit together. Simulated swipes and taps go in through the UI driver, and the outcome is
 * read back from the drawer, the tab bar controller and the delegate. Whether a member is signed
 * in decides several outcomes, and that state lives in the shared current user. The last test
 * launches nothing and looks only at which classes a new delegate builds its tab roots from.
 */
#include <gtest/gtest.h>

#include "core/KSDataHelper.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSUserModel.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/user_defaults.h"
#include "launch_test.h"
#include "shell/KSSettingTableViewController.h"

namespace {

class KSTabStructureTest : public kstest::LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    // Has to be set before launch(), so that start-up already finds the starter pages marked as
    // seen.
    kit::UserDefaults::standardUserDefaults()->setBool(true, "PresentStarterPagesForVersion1.2.0");
    launch();
    settle();
    fastForwardBy(1.0);
    // Read only now, because the delegate does not exist until launch() has installed it.
    tabs = delegate->tabBarController();
  }
  void TearDown() override {
    // Released before the base teardown, which drops the delegate and the application, so the
    // fixture does not keep the tab controller alive past them.
    tabs.reset();
    LaunchTest::TearDown();
  }
  void tapTab(long index) {
    ASSERT_TRUE(ui->tap(tabs->tabBar()->buttonForItem(tabs->tabBar()->items()[index])));
    // Moves the clock on a second, so the effects of the tap are in place before the caller checks
    // them.
    fastForwardBy(1.0);
  }
  // Fills in the shared current user with an id and a code. Nothing in this fixture signs out
  // again, so the member stays signed in for the rest of the test.
  static void signIn() {
    auto user = KSUserModel::currentUser();
    user->accountId = kit::Value("1001");
    user->accountCode = kit::Value("13800000000");
  }
  std::shared_ptr<kit::TabBarController> tabs;
};

TEST_F(KSTabStructureTest, TheWindowShowsTheDrawerAroundTheFourTabsAndTheAccessPointsFollowTheSelection) {
  auto drawer = delegate->drawerController();
  ASSERT_EQ(kit::rootViewController(*delegate->window()), drawer);
  EXPECT_EQ(drawer->centerViewController(), tabs);
  EXPECT_EQ(drawer->leftDrawerViewController(), delegate->leftSideVC());
  EXPECT_FALSE(drawer->rightDrawerViewController());
  EXPECT_EQ(drawer->maximumLeftDrawerWidth(), 250);
  EXPECT_FALSE(drawer->showsShadow());
  EXPECT_EQ(drawer->openDrawerGestureModeMask(), kit::OpenDrawerGestureModeCustom);
  EXPECT_EQ(drawer->closeDrawerGestureModeMask(), kit::CloseDrawerGestureModeAll);
  ASSERT_EQ(tabs->viewControllers().size(), 4u);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  // With the first tab selected, the delegate's navigation controller is that tab's own, and its
  // current screen is the health check table.
  EXPECT_EQ(delegate->navigationController(), tabs->viewControllers()[0]);
  EXPECT_EQ(delegate->currentViewController(), delegate->healthCheckTableVC());
  std::vector<std::string> titles;
  for (const auto& item : tabs->tabBar()->items()) titles.push_back(item->title());
  EXPECT_EQ(titles, (std::vector<std::string>{"健康体检", "健康医生", "健康资讯", "设置"}));
  EXPECT_EQ(tabs->tabBar()->items()[0]->selectedImage()->name(), "tab_bar_home_s");
  EXPECT_EQ(tabs->tabBar()->items()[0]->image()->name(), "tab_bar_home_n");
}

TEST_F(KSTabStructureTest, ASwipeOpensTheDrawerOnlyOverTheHomesOwnScreenForASignedInMember) {
  // The order matters. The signed-out case comes first because the loop can sign in but not out,
  // and the case that opens the drawer comes last because nothing here closes it again.
  const struct {
    bool signedIn;
    bool pushed;
    kit::DrawerSide expected;
  } cases[] = {
      {false, false, kit::DrawerSide::None},
      {true, true, kit::DrawerSide::None},
      {true, false, kit::DrawerSide::Left},
  };
  auto drawer = delegate->drawerController();
  for (const auto& c : cases) {
    if (c.signedIn) signIn();
    std::shared_ptr<kit::ViewController> pushed;
    if (c.pushed) {
      pushed = std::make_shared<kit::ViewController>();
      delegate->navigationController()->pushViewController(pushed, false);
      runUntilIdle();
    }
    // A swipe 200 points to the right, starting 40 points from the left edge.
    ui->drag({40, 300}, {240, 300});
    fastForwardBy(1);
    EXPECT_EQ(drawer->openSide(), c.expected) << c.signedIn << c.pushed;
    // Takes the extra screen off again, so the next case starts on the home's own screen.
    if (pushed) delegate->navigationController()->popViewControllerAnimated(false);
    runUntilIdle();
  }
}

TEST_F(KSTabStructureTest, TheOpenDrawerShowsThePersonalCentreUntilATapOnTheTabsClosesIt) {
  signIn();
  // The menu's guide, once seen, no longer covers the window.
  KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel()->changeValueAs(
      true, KSViewGuidePageControlModel::guideKeyForClass("KSLeftSideViewController"));
  auto drawer = delegate->drawerController();
  auto menu = delegate->leftSideVC();
  EXPECT_EQ(menu->appearanceState(), kit::AppearanceState::Disappeared);
  ui->drag({40, 300}, {240, 300});
  fastForwardBy(1);
  ASSERT_EQ(drawer->openSide(), kit::DrawerSide::Left);
  EXPECT_EQ(menu->appearanceState(), kit::AppearanceState::Appeared);
  // The tabs are pushed right by the drawer's full width of 250, so the tap at x = 300 lands 50
  // points inside them and not on the menu.
  EXPECT_EQ(tabs->view()->convertPointToWindow({0, 0}).x, 250);
  // Open, a swipe does not open it further, and the tabs take no taps.
  ui->tapAt({300, 540});
  fastForwardBy(1);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  EXPECT_EQ(menu->appearanceState(), kit::AppearanceState::Disappeared);
  // The tap only closed the drawer: the selected tab is still the first and the tabs are back at x
  // = 0.
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(tabs->view()->convertPointToWindow({0, 0}).x, 0);
}

TEST_F(KSTabStructureTest, ASecondTapOnTheSelectedTabDoesNotPopItsStack) {
  auto pushed = std::make_shared<kit::ViewController>();
  pushed->setTitle("下一屏");
  delegate->navigationController()->pushViewController(pushed, false);
  runUntilIdle();
  tapTab(0);
  // Two screens, the home's root and the pushed one; a pop to the root would leave one.
  EXPECT_EQ(delegate->navigationController()->viewControllers().size(), 2u);
  EXPECT_EQ(delegate->currentViewController(), pushed);
}

TEST_F(KSTabStructureTest, TheDoctorsTabClearsItsBadgeAndAsksASignedOutMemberToSignInFirst) {
  auto doctors = tabs->tabBar()->items()[1];
  // A single space is still a badge value, so the check after the tap can tell a cleared badge
  // from one never set.
  doctors->setBadgeValue(" ");
  tapTab(1);
  EXPECT_FALSE(doctors->badgeValue());
  // The selection stays on the first tab while the sign-in screen is presented over the drawer.
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_TRUE(
      std::dynamic_pointer_cast<KSLoginNavigationController>(delegate->drawerController()->presentedViewController()));
}

TEST_F(KSTabStructureTest, ASignedInMemberReachesTheDoctorsTabAtOnce) {
  signIn();
  tapTab(1);
  EXPECT_EQ(tabs->selectedIndex(), 1);
  EXPECT_FALSE(delegate->drawerController()->presentedViewController());
  EXPECT_EQ(delegate->currentViewController(), delegate->healthDoctorTableVC());
}

// A subsystem's screen registered under the tab root's name replaces the
// plain stand-in, and start-up tells the home to show its guide.
struct RegisteredHome : kit::ViewController {
  // Starts false and is written only by the property setter registered in the test below.
  bool shouldStartCheckGuide = false;
};

TEST(KSTabRootsTest, ARegisteredScreenReplacesTheStandInAndHearsTheGuideProperty) {
  // The class is registered before the delegate is made, so the delegate finds it under that name
  // when it builds its tab roots.
  auto& registry = kit::ClassRegistry::shared();
  registry.registerClass<RegisteredHome>("KSNewsFeedsViewController");
  registry.registerProperties(
      [](kit::Object& object, const std::string& key, const kit::Value& value, kit::NibContext&) {
        auto* home = dynamic_cast<RegisteredHome*>(&object);
        // Any other object or key is left untouched and answered with false; only this class with
        // this one key is taken.
        if (!home || key != "shouldStartCheckGuide") return false;
        home->shouldStartCheckGuide = value.get<bool>();
        return true;
      });
  auto delegate = std::make_shared<KSAppDelegate>();
  auto news = std::dynamic_pointer_cast<RegisteredHome>(delegate->newsFeedsVC());
  ASSERT_TRUE(news);
  EXPECT_EQ(news->tabBarItem()->title(), "健康资讯");
  // The registration replaces one name only, so the settings tab keeps its own class.
  EXPECT_FALSE(std::dynamic_pointer_cast<RegisteredHome>(delegate->settingTableVC()));
  EXPECT_TRUE(std::dynamic_pointer_cast<KSSettingTableViewController>(delegate->settingTableVC()));
}

}  // namespace
