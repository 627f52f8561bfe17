// Escape in the assembled application: the window's root is the shell's
// drawer over its tabs, as the application delegate builds it, and the keys
// come through the desktop window as a member presses them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/KSProgram.h"
#include "core/KSDataHelper.h"
#include "core/KSEdgePanAbleViewController.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "core/KSUserModel.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"
#include "day_to_day_test.h"
#include "kit/app/application.h"
#include "kit/app/sdl_host.h"
#include "kit/components/drawer_controller.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/alert_view.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/user_defaults.h"
#include "kit/views/image_view.h"
#include "kit/views/overlay.h"
#include "kit/views/table_view_cell.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "kit/views/window.h"
#include "measurement/KSCheckItemHomeViewController.h"
#include "measurement/KSTemperatureCheckViewController.h"
#include "shell/KSAppDelegate.h"
#include "shell/KSAppPopViewController.h"
#include "shell/KSLeftSideViewController.h"
#include "ui/KSDropMenuViewController.h"
#include "ui/alert_driver.h"
#include "ui/image_bytes.h"
#include "ui/scripted_picture_source.h"
#include "ui/ui_driver.h"

namespace {

class KSEscapeTest : public kstest::DayToDayTest {
 protected:
  void SetUp() override {
    DayToDayTest::SetUp();
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    KSRegisterApplicationClasses();
    ASSERT_NO_FATAL_FAILURE(launchDayToDay());
    host = std::make_unique<kit::SDLHost>(kit::SDLHost::Options{"test", true, kit::Rect{0, 0, 1920, 1200}});
    std::string error;
    ASSERT_TRUE(host->open(&error)) << error;
    ui = std::make_unique<kstest::UIDriver>(delegate->window());
    finish();
  }
  void TearDown() override {
    settle();
    ui.reset();
    host.reset();
    DayToDayTest::TearDown();
  }
  void finish() {
    for (int i = 0; i < 3; ++i) {
      settle();
      fastForwardBy(1);
    }
    settle();
    if (ui) ui->window().layoutIfNeeded();
  }
  // A key as the desktop window hears it, then what it set going.
  void key(SDL_Keycode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = code;
    ASSERT_TRUE(host->handleEvent(e));
    finish();
  }
  void text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    ASSERT_TRUE(host->handleEvent(e));
    finish();
  }
  std::shared_ptr<kit::NavigationController> tabNav(long index) {
    return std::dynamic_pointer_cast<kit::NavigationController>(
        delegate->tabBarController()->viewControllers().at(static_cast<size_t>(index)));
  }
  void selectTab(long index) {
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(ui->tap(tabs->tabBar()->buttonForItem(tabs->tabBar()->items()[static_cast<size_t>(index)])));
    finish();
    ASSERT_EQ(tabs->selectedIndex(), index);
  }
  // A screen pushed as the tabs' screens push theirs.
  std::shared_ptr<kit::ViewController> pushScreen(long tab, std::shared_ptr<kit::ViewController> screen = nullptr) {
    if (!screen) screen = std::make_shared<KSEdgePanAbleViewController>();
    screen->setHidesBottomBarWhenPushed(true);
    EXPECT_TRUE(tabNav(tab)->pushViewController(screen, true));
    finish();
    EXPECT_EQ(tabNav(tab)->topViewController(), screen);
    return screen;
  }

  std::unique_ptr<kit::SDLHost> host;
  std::unique_ptr<kstest::UIDriver> ui;
};

TEST_F(KSEscapeTest, EscapeOnAPushedScreenOfEveryTabGoesBack) {
  for (long tab = 0; tab < 4; ++tab) {
    SCOPED_TRACE(tab);
    selectTab(tab);
    auto root = tabNav(tab)->topViewController();
    pushScreen(tab);
    key(SDLK_ESCAPE);
    EXPECT_EQ(tabNav(tab)->topViewController(), root);
    key(SDLK_ESCAPE);  // the tab's own screen: nothing to go back to
    EXPECT_EQ(tabNav(tab)->topViewController(), root);
    EXPECT_EQ(delegate->tabBarController()->selectedIndex(), tab);
  }
}

TEST_F(KSEscapeTest, EscapeOnAnArticleWithItsBarHiddenGoesBack) {
  selectTab(2);
  auto root = tabNav(2)->topViewController();
  pushScreen(2, KSInnerWebViewBrowserVC::initWithURL(std::nullopt));
  // The member swipes up over the article: its bar goes.
  const double scale = host->displayScale();
  auto mouse = [&](Uint32 type, double x, double y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.state = SDL_BUTTON_LMASK;
      e.motion.x = static_cast<int>(x * scale);
      e.motion.y = static_cast<int>(y * scale);
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = static_cast<int>(x * scale);
      e.button.y = static_cast<int>(y * scale);
    }
    ASSERT_TRUE(host->handleEvent(e));
    runUntilIdle();
  };
  mouse(SDL_MOUSEBUTTONDOWN, 160, 400);
  for (int i = 1; i <= 10; ++i) {
    clock().advance(0.02);
    mouse(SDL_MOUSEMOTION, 160, 400 - 20 * i);
  }
  mouse(SDL_MOUSEBUTTONUP, 160, 200);
  finish();
  ASSERT_TRUE(tabNav(2)->isNavigationBarHidden());
  key(SDLK_ESCAPE);
  EXPECT_EQ(tabNav(2)->topViewController(), root);
}

TEST_F(KSEscapeTest, EscapeOnTheCheckItemContainerGoesBackToTheHome) {
  auto home = tabNav(0)->topViewController();
  ASSERT_TRUE(ui->tapText("健康体检   "));
  finish();
  ASSERT_EQ(tabNav(0)->topViewController()->className(), "KSCheckItemHomeViewController");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));  // no Bluetooth here
  finish();
  key(SDLK_ESCAPE);  // the item menu, open by itself the first time, rolls up
  ASSERT_NE(tabNav(0)->topViewController(), home);
  key(SDLK_ESCAPE);
  EXPECT_EQ(tabNav(0)->topViewController(), home);
}

// Each first-use guide, laid over the window, takes Escape as its 我知道了:
// it goes, and only it; the screen it explains stays. Then nothing is laid
// over, and Escape goes back (or closes the drawer); the next tap reaches
// the tabs.
TEST_F(KSEscapeTest, EscapeOverEachGuideClosesOnlyTheGuide) {
  auto guides = KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel();
  auto drawer = delegate->drawerController();
  auto home = tabNav(0)->topViewController();
  struct Case {
    const char* guideOf;
    std::function<void()> open;
    std::function<void()> expectBeneath;  // the screen the guide explains, as it was
  };
  const Case cases[] = {
      {"KSReviewHomeCheckResultVC",
       [&] {
         kit::ViewPtr row = ui->findByText("血压");
         while (row && !std::dynamic_pointer_cast<kit::TableViewCell>(row)) row = row->superview();
         ASSERT_TRUE(ui->tap(row));
       },
       [&] { EXPECT_EQ(tabNav(0)->topViewController()->className(), "KSReviewHomeCheckResultVC"); }},
      {"KSCheckItemHomeViewController",
       [&] {
         ASSERT_TRUE(ui->tapText("健康体检   "));
         finish();
         ASSERT_TRUE(kstest::tapAlertButton("确定"));  // no Bluetooth here
       },
       [&] { EXPECT_EQ(tabNav(0)->topViewController()->className(), "KSCheckItemHomeViewController"); }},
      {"KSLeftSideViewController", [&] { drawer->openDrawerSide(kit::DrawerSide::Left, false, nullptr); },
       [&] {
         EXPECT_EQ(drawer->openSide(), kit::DrawerSide::Left);
         EXPECT_EQ(tabNav(0)->topViewController(), home);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guideOf);
    guides->changeValueAs(false, KSViewGuidePageControlModel::guideKeyForClass(c.guideOf));
    c.open();
    finish();
    // The guide lies on top of everything in the window.
    auto guide = std::dynamic_pointer_cast<kit::ImageView>(ui->window().subviews().back());
    ASSERT_TRUE(guide);
    EXPECT_EQ(kit::frontOverlay(ui->window()), guide);
    key(SDLK_ESCAPE);
    EXPECT_FALSE(guide->superview());
    c.expectBeneath();
    // Nothing laid over now: Escape leaves the screen, or closes the drawer,
    // as it does without a guide (the container's item menu first).
    for (int i = 0; i < 3 && (tabNav(0)->topViewController() != home || drawer->openSide() != kit::DrawerSide::None);
         ++i)
      key(SDLK_ESCAPE);
    EXPECT_EQ(tabNav(0)->topViewController(), home);
    EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  }
  selectTab(1);
}

// With the item menu open over a check screen, Escape rolls up the menu
// only: the screen stays with the value typed on it and not yet submitted.
TEST_F(KSEscapeTest, EscapeWithTheItemMenuOpenClosesOnlyTheMenu) {
  auto defaults = kit::UserDefaults::standardUserDefaults();
  defaults->setObject(kit::Value::array({{{"Type_2", false}}}), kUserDataInputConfigurationKey);  // hand entry
  ASSERT_TRUE(ui->tapText("健康体检   "));
  finish();
  kstest::tapAlertButton("确定");  // no Bluetooth here
  finish();
  auto container = std::dynamic_pointer_cast<KSCheckItemHomeViewController>(tabNav(0)->topViewController());
  ASSERT_TRUE(container);
  const auto& menu = container->dropMenuVC();
  ASSERT_TRUE(menu->isCurrentOpenState());  // open by itself the first time
  kit::ViewPtr temperatureItem;
  for (const auto& item : menu->menuView()->subviews())
    if (ui->textOf(*item) == "体温") temperatureItem = item;
  ASSERT_TRUE(ui->tap(temperatureItem));
  finish();
  auto screen = std::dynamic_pointer_cast<KSTemperatureCheckViewController>(container->currentCheckViewController());
  ASSERT_TRUE(screen);
  ASSERT_TRUE(ui->typeText(screen->temperatureTextField(), "36.8\n"));
  finish();
  ASSERT_TRUE(ui->tap(menu->navigationTitleView()));
  finish();
  ASSERT_TRUE(menu->isCurrentOpenState());
  key(SDLK_ESCAPE);
  EXPECT_FALSE(menu->isCurrentOpenState());
  EXPECT_TRUE(menu->view()->isHidden());
  EXPECT_EQ(tabNav(0)->topViewController(), container);
  EXPECT_EQ(container->currentCheckViewController(), screen);
  EXPECT_EQ(screen->temperatureTextField()->text(), "36.8");
}

// With the drawer open, Escape closes it, as a tap beside it does; the tab
// behind stays where it was.
TEST_F(KSEscapeTest, EscapeWithTheDrawerOpenClosesIt) {
  selectTab(0);
  auto drawer = delegate->drawerController();
  drawer->openDrawerSide(kit::DrawerSide::Left, true);
  finish();
  ASSERT_EQ(drawer->openSide(), kit::DrawerSide::Left);
  key(SDLK_ESCAPE);
  EXPECT_EQ(drawer->openSide(), kit::DrawerSide::None);
  EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 0);
  EXPECT_FALSE(delegate->tabBarController()->presentedViewController());
}

// The form presented from the drawer shows only 取消: Escape is that.
TEST_F(KSEscapeTest, EscapeOnTheCompleteProfileFormIsItsCancelItem) {
  auto drawer = delegate->drawerController();
  drawer->openDrawerSide(kit::DrawerSide::Left, false, nullptr);
  auto menuView = delegate->leftSideVC()->view();
  for (int i = 0; i < 10 && !kit::ProgressHUD::allHUDsForView(menuView).empty(); ++i) finish();
  ASSERT_TRUE(ui->tapText("完善资料"));
  finish();
  ASSERT_TRUE(delegate->tabBarController()->presentedViewController());
  key(SDLK_ESCAPE);
  EXPECT_FALSE(delegate->tabBarController()->presentedViewController());
}

// An alert asking for text over a pushed screen, its field focused: a
// letter goes to the field, other keys reach nothing behind it, and Escape
// is the alert's cancel button; the screen behind stays as it was.
TEST_F(KSEscapeTest, KeysOverAnAlertWithAFocusedFieldLeaveTheScreenBehindAsItWas) {
  auto screen = pushScreen(0);
  auto alert = std::make_shared<kit::AlertView>("体重", std::nullopt, std::weak_ptr<kit::AlertViewDelegate>(), "取消",
                                                std::vector<std::string>{"确定"});
  alert->setAlertViewStyle(kit::AlertViewStyle::PlainTextInput);
  ASSERT_TRUE(alert->show());
  finish();
  ASSERT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
  text("a");
  for (SDL_Keycode code : {SDLK_a, SDLK_SPACE, SDLK_DOWN, SDLK_PAGEDOWN, SDLK_END, SDLK_TAB}) key(code);
  EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "a");
  EXPECT_EQ(tabNav(0)->topViewController(), screen);
  EXPECT_TRUE(alert->isVisible());
  key(SDLK_ESCAPE);
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(tabNav(0)->topViewController(), screen);
  EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 0);
}

// The photo picker (相册 under the avatar's 更新头像) and the share panel
// (向他人推荐) are presented over the tabs: Escape presses the 取消 each
// shows, and only that; the screen under it stays. The picker's grid covers
// the tab bar; once Escape has closed it, a tap there reaches the tabs, and
// no photo is chosen or uploaded.
TEST_F(KSEscapeTest, EscapeIsTheCancelOfThePhotoPickerAndTheSharePanel) {
  auto source = kstest::ScriptedPictureSource::install();
  for (int i = 0; i < 40; ++i) source->library.push_back(kstest::pngBytes({40, 40}, kit::Color::rgba(0.2, 0.5, 0.9)));
  const std::string avatarBefore = KSUserModel::text(KSUserModel::currentUser()->avatarPath);
  auto tabs = delegate->tabBarController();
  const kit::Point tabOne = tabs->tabBar()->buttonForItem(tabs->tabBar()->items()[1])->convertPointToWindow({10, 10});
  std::shared_ptr<KSAppPopViewController> recommend;
  struct Case {
    const char* shown;
    std::function<void()> show;
    std::function<kit::ViewControllerPtr()> presented;
    std::function<void()> expectBeneath;  // the screen under it, as it was
  };
  const Case cases[] = {
      {"photo picker",
       [&] {
         auto left = std::dynamic_pointer_cast<KSLeftSideViewController>(delegate->leftSideVC());
         ASSERT_TRUE(left);
         left->userAvatarTapAction();
         finish();
         ASSERT_TRUE(kstest::tapAlertButton("相册"));
         finish();
       },
       [&] { return rootViewController(ui->window())->presentedViewController(); },
       [&] {
         // The tap on the tab bar reaches the tabs.
         ui->window().tapAt(tabOne);
         finish();
         EXPECT_EQ(tabs->selectedIndex(), 1);
         selectTab(0);
       }},
      {"share panel",
       [&] {
         recommend = std::make_shared<KSAppPopViewController>();
         pushScreen(0, recommend);
         recommend->innerTextView()->setText("推荐给大家");
         recommend->shareBtnAction();
         finish();
       },
       [&] { return tabs->presentedViewController(); },
       [&] {
         EXPECT_EQ(tabNav(0)->topViewController(), recommend);
         EXPECT_EQ(recommend->innerTextView()->text(), "推荐给大家");
         key(SDLK_ESCAPE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    c.show();
    auto shown = c.presented();
    ASSERT_TRUE(shown);
    key(SDLK_ESCAPE);
    EXPECT_FALSE(c.presented());
    EXPECT_FALSE(shown->viewIfLoaded()->window());
    c.expectBeneath();
    EXPECT_EQ(KSUserModel::text(KSUserModel::currentUser()->avatarPath), avatarBefore);
    EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(delegate->leftSideVC()->view()).empty());
    EXPECT_EQ(tabNav(0)->viewControllers().size(), 1u);
  }
  kstest::ScriptedPictureSource::uninstall();
}

}  // namespace
