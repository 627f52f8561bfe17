#include <gtest/gtest.h>

#include "core/KSAPPUpgradeModel.h"
#include "core/KSDataBaseUpGrade.h"
#include "core/KSDataHelper.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"
#include "instruments/bp_simulator.h"
#include "kit/app/application.h"
#include "kit/controllers/nib.h"
#include "kit/controllers/table_view_controller.h"
#include "kit/foundation/user_defaults.h"
#include "measurement/KSCheckItemHomeViewController.h"
#include "measurement/check_screen_test.h"
#include "shell/KSAppDelegate.h"

namespace {

using Container = KSCheckItemHomeViewController;

class CheckItemContainerTest : public kstest::CheckScreenTest {
 protected:
  void SetUp() override {
    CheckScreenTest::SetUp();
    // The guide marks live in the database.
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
    KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel()->changeValueAs(
        true, KSViewGuidePageControlModel::guideKeyForClass("KSCheckItemHomeViewController"));
    // The application's bar look, for the pictures.
    std::make_shared<KSAppDelegate>()->configGlobalUIAppearance();
    root = std::make_shared<kit::ViewController>();
    root->setTitle("健康服务");
    nav = std::make_shared<kit::NavigationController>(root);
    kit::setRootViewController(ui->windowPtr(), nav);
    settle();
  }

  // Pushed as the home's first shortcut does it.
  std::shared_ptr<Container> open() {
    auto container = Container::initWithDefaultCheckType();
    nav->pushViewController(container, true);
    ui->advance(1);
    return container;
  }
  // Views of the container's view other than the menu's.
  static std::vector<kit::ViewPtr> shownScreenViews(Container& container) {
    std::vector<kit::ViewPtr> views;
    for (const auto& v : container.view()->subviews())
      if (v != container.dropMenuVC()->view()) views.push_back(v);
    return views;
  }
  static kit::Value menuItem(long type) {
    auto container = std::make_shared<Container>();
    for (const auto& item : container->dropMenuItems())
      if (kit::find(item, kMenuItemIndexKey)->get<long>() == type) return item;
    return nullptr;
  }
  // Taps the menu's button of that item.
  bool tapMenuButton(const std::string& text) {
    kit::ViewPtr button;
    for (const auto& view : ui->findAllByText(text))
      if (std::dynamic_pointer_cast<kit::Button>(view)) button = view;
    return button && ui->tap(button);
  }
  static bool menuOpenedByItself() {
    return !kit::UserDefaults::standardUserDefaults()->objectForKey(Container::loadForFirstTimeKey()).is_null();
  }

  std::shared_ptr<kit::ViewController> root;
};

TEST_F(CheckItemContainerTest, MenuListsTheSevenItemsInOrder) {
  std::vector<std::pair<long, std::string>> items;
  auto container = std::make_shared<Container>();
  for (const auto& item : container->dropMenuItems())
    items.emplace_back(kit::find(item, kMenuItemIndexKey)->get<long>(),
                       kit::find(item, kMenuItemTextKey)->get<std::string>());
  EXPECT_EQ(items,
            (std::vector<std::pair<long, std::string>>{
                {0, "血压"}, {1, "心电"}, {2, "体温"}, {6, "血糖"}, {7, "血氧"}, {9, "体成分"}, {10, "计步器"}}));
}

TEST_F(CheckItemContainerTest, OpensOnBloodPressureWithTheMenuOpen) {
  auto container = open();
  EXPECT_EQ(container->currentType(), 0);
  EXPECT_EQ(container->currentCheckViewController(), container->bloodPressureCheckVC());
  EXPECT_EQ(shownScreenViews(*container), std::vector<kit::ViewPtr>{container->bloodPressureCheckVC()->view()});
  // The menu lies over the screen, open, under the title "血压".
  EXPECT_EQ(container->view()->subviews().back(), container->dropMenuVC()->view());
  EXPECT_TRUE(container->dropMenuVC()->isCurrentOpenState());
  EXPECT_EQ(container->dropMenuVC()->titleLabel()->text(), "血压");
  EXPECT_EQ(container->navigationItem()->titleView(), container->dropMenuVC()->navigationTitleView());
  EXPECT_TRUE(menuOpenedByItself());
}

TEST_F(CheckItemContainerTest, MakesEightScreensAsChildrenByClassNameInTheirOrder) {
  auto container = open();
  const std::vector<kit::ViewControllerPtr> expected = {
      container->bloodGlucoseCheckVC(), container->bloodOxygenCheckVC(), container->bloodPressureCheckVC(),
      container->ECGCheckVC(),          container->temperatureCheckVC(), container->weightCheckVC(),
      container->exerciseCheckVC(),     container->multiFunCheckVC(),    container->dropMenuVC()};
  EXPECT_EQ(container->childViewControllers(), expected);
  for (const auto& child : expected) EXPECT_TRUE(child->isViewLoaded());

  // A registered screen class makes the screen; until then a bare check
  // screen titled with its item's name stands in.
  const struct {
    long type;
    const char* className;
    const char* title;
  } screens[] = {{0, KSCheckScreenClass::kBloodPressure, "血压"}, {1, KSCheckScreenClass::kECG, "心电"},
                 {2, KSCheckScreenClass::kTemperature, "体温"},   {6, KSCheckScreenClass::kBloodGlucose, "血糖"},
                 {7, KSCheckScreenClass::kBloodOxygen, "血氧"},   {9, KSCheckScreenClass::kWeight, "体成分"},
                 {10, KSCheckScreenClass::kExercise, "计步器"}};
  for (const auto& s : screens) {
    SCOPED_TRACE(s.className);
    auto screen = container->checkViewControllerForType(s.type);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(screen), nullptr);
    if (kit::ClassRegistry::shared().hasClass(s.className)) {
      EXPECT_EQ(screen->className(), s.className);
    } else {
      EXPECT_EQ(screen->className(), "KSCheckItemsBaseViewController");
      EXPECT_EQ(screen->title(), s.title);
    }
  }
  // The placeholder of type 11 and nothing for types without a screen.
  EXPECT_EQ(container->checkViewControllerForType(11)->className(), "KSMultiFunCheckViewController");
  EXPECT_EQ(container->multiFunCheckVC()->title(), "多功能检测");
  for (long type : {3L, 4L, 5L, 8L, 12L}) EXPECT_EQ(container->checkViewControllerForType(type), nullptr);
}

TEST_F(CheckItemContainerTest, PickingSwitchesScreensAndKeepsEachScreenObject) {
  auto container = open();
  auto bloodPressure = container->currentCheckViewController();
  ASSERT_TRUE(ui->tapText("体温"));
  ui->advance(1);
  EXPECT_EQ(container->currentType(), 2);
  EXPECT_EQ(container->currentCheckViewController(), container->temperatureCheckVC());
  EXPECT_EQ(shownScreenViews(*container), std::vector<kit::ViewPtr>{container->temperatureCheckVC()->view()});
  EXPECT_FALSE(container->dropMenuVC()->isCurrentOpenState());
  EXPECT_EQ(container->dropMenuVC()->titleLabel()->text(), "体温");
  // The hidden screen stays a child; only the shown one is on screen.
  EXPECT_EQ(bloodPressure->parentViewController(), container);
  EXPECT_TRUE(container->temperatureCheckVC()->isVisible());
  EXPECT_FALSE(bloodPressure->isVisible());

  container->dropMenuVC()->openDropMenu();
  ui->advance(1);
  ASSERT_TRUE(ui->tapText("血压"));
  ui->advance(1);
  EXPECT_EQ(container->currentCheckViewController(), bloodPressure);
  EXPECT_EQ(shownScreenViews(*container), std::vector<kit::ViewPtr>{bloodPressure->view()});
}

TEST_F(CheckItemContainerTest, PickingTheShownItemChangesNothing) {
  auto container = open();
  auto shown = container->currentCheckViewController();
  const auto views = container->view()->subviews();
  container->switchViewForPickedItem(menuItem(0));
  EXPECT_EQ(container->currentCheckViewController(), shown);
  EXPECT_EQ(container->view()->subviews(), views);
  // Through the menu as well: the title stays and the screen with it.
  ASSERT_TRUE(tapMenuButton("血压"));
  ui->advance(1);
  EXPECT_EQ(container->currentCheckViewController(), shown);
  EXPECT_EQ(container->view()->subviews(), views);
}

TEST_F(CheckItemContainerTest, MenuOpensAgainAfterAPushedScreenButNotAfterTheCheckScreensLogin) {
  auto container = open();
  container->dropMenuVC()->closeMenu();
  ui->advance(1);

  // Another screen over the container, then back: the menu opens again.
  nav->pushViewController(std::make_shared<kit::ViewController>(), true);
  ui->advance(1);
  EXPECT_FALSE(menuOpenedByItself());
  nav->popViewControllerAnimated(true);
  ui->advance(1);
  EXPECT_TRUE(container->dropMenuVC()->isCurrentOpenState());
  container->dropMenuVC()->closeMenu();
  ui->advance(1);

  // The shown check screen sent the member to sign in: back from it, the menu stays shut.
  auto shown = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(container->currentCheckViewController());
  ASSERT_NE(shown, nullptr);
  shown->setDidPresentedLoginViewController(true);
  auto login = std::make_shared<kit::ViewController>();
  nav->presentViewController(login, true);
  ui->advance(1);
  EXPECT_TRUE(menuOpenedByItself());
  nav->dismissViewControllerAnimated(true);
  ui->advance(1);
  EXPECT_FALSE(container->dropMenuVC()->isCurrentOpenState());

  // Leaving removes the mark, so the next visit opens the menu again.
  shown->setDidPresentedLoginViewController(false);
  nav->popViewControllerAnimated(true);
  ui->advance(1);
  EXPECT_FALSE(menuOpenedByItself());
}

// The search limit counts from when the member sees the screen: not while
// the guide or the item menu that open with the container lie over it.
TEST_F(CheckItemContainerTest, TheSearchLimitCountsFromWhenTheScreenIsSeen) {
  auto guides = KSDataHelper::sharedInstance()->guideControlModel();
  for (bool guide : {false, true}) {
    SCOPED_TRACE(guide ? "guide and menu" : "menu");
    guides->guidePageDataModel()->changeValueAs(
        !guide, KSViewGuidePageControlModel::guideKeyForClass("KSCheckItemHomeViewController"));
    const size_t windowViews = ui->windowPtr()->subviews().size();
    auto container = open();
    auto screen = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(container->currentCheckViewController());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(container->dropMenuVC()->isCurrentOpenState());
    advance(30);
    EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnecting);
    if (guide) {
      ASSERT_EQ(ui->windowPtr()->subviews().size(), windowViews + 1);
      ASSERT_TRUE(ui->tap(ui->windowPtr()->subviews().back()));
      advance(30);
      ASSERT_EQ(ui->windowPtr()->subviews().size(), windowViews);
      EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnecting);
    }
    ASSERT_TRUE(tapMenuButton("血压"));
    advance(9.5);
    EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnecting);
    advance(1);
    EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateFailed);
    nav->popViewControllerAnimated(false);
    settle();
  }
}

// The first search is not used up behind the guide (held 20 s or longer)
// and the menu: the monitor connects whether the radio came on behind them
// or the member switches the monitor on once they are gone.
TEST_F(CheckItemContainerTest, TheFirstSearchOutlastsTheGuideAndTheMenu) {
  struct Case {
    const char* name;
    bool radioLate;    // the radio reports "on" 5 s into the guide
    bool monitorLate;  // the monitor is switched on once the menu is closed
    double guideSeconds;
  };
  const Case cases[] = {{"the radio comes on behind the guide", true, false, 20},
                        {"the monitor is switched on after the guide", false, true, 20},
                        {"both", true, true, 20},
                        {"a guide read for 30 s", false, false, 30},
                        {"a guide read for 30 s, the radio late", true, false, 30},
                        {"a guide read for 3 minutes, the monitor late", false, true, 180}};
  auto guides = KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guides->changeValueAs(false, KSViewGuidePageControlModel::guideKeyForClass("KSCheckItemHomeViewController"));
    std::unique_ptr<kstest::BloodPressureMonitorSimulator> monitor;
    auto switchOn = [&] {
      monitor = std::make_unique<kstest::BloodPressureMonitorSimulator>(
          backend(), kstest::BloodPressureMonitorSimulator::Family::spple);
    };
    if (!c.monitorLate) switchOn();
    if (c.radioLate) {
      backend().setState(kit::BLEManagerState::unknown);
      settle();
    }
    const size_t windowViews = ui->windowPtr()->subviews().size();
    auto container = open();
    auto screen = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(container->currentCheckViewController());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(ui->windowPtr()->subviews().size(), windowViews + 1);
    advance(5);
    if (c.radioLate) backend().setState(kit::BLEManagerState::poweredOn);
    advance(c.guideSeconds - 5);
    ASSERT_TRUE(ui->tap(ui->windowPtr()->subviews().back()));
    advance(1);
    ASSERT_TRUE(tapMenuButton("血压"));
    advance(1);
    if (c.monitorLate) switchOn();
    advance(5);
    EXPECT_TRUE(monitor->peripheral()->isConnected());
    EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnected);
    nav->popViewControllerAnimated(false);
    settle();
    // Switched off: out of range for the next case.
    backend().removePeripheral(monitor->peripheral()->identifier());
    monitor.reset();
    settle();
  }
}

// The menu opens by itself on every entry; closing it must not cost the
// instrument the blood-pressure screen has just connected.
TEST_F(CheckItemContainerTest, ClosingTheMenuKeepsTheConnectedInstrument) {
  kstest::BloodPressureMonitorSimulator monitor(backend(), kstest::BloodPressureMonitorSimulator::Family::spple);
  auto container = open();
  ASSERT_TRUE(container->dropMenuVC()->isCurrentOpenState());
  advance(3);
  auto screen = std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(container->currentCheckViewController());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(monitor.peripheral()->isConnected());
  ASSERT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnected);
  // Closed by picking the item shown.
  ASSERT_TRUE(tapMenuButton("血压"));
  ui->advance(1);
  advance(15);
  EXPECT_TRUE(monitor.peripheral()->isConnected());
  EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnected);
  EXPECT_EQ(screen->progressView()->connectSucceedTipLabel()->text(), "设备“SZLSD SPPLE Module”已连接");
}

TEST_F(CheckItemContainerTest, KeepsTheDeviceAwakeWhileItLives) {
  auto app = kit::Application::sharedApplication();
  ASSERT_NE(app, nullptr);
  app->setIdleTimerDisabled(false);
  std::weak_ptr<Container> weak;
  {
    auto container = open();
    weak = container;
    EXPECT_TRUE(app->isIdleTimerDisabled());
    ASSERT_TRUE(ui->tapText("体温"));
    ui->advance(1);
    EXPECT_TRUE(app->isIdleTimerDisabled());
    nav->popViewControllerAnimated(true);
    ui->advance(1);
  }
  settle();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(app->isIdleTimerDisabled());
}

TEST_F(CheckItemContainerTest, RegistryMakesTheContainerAndTheSettingsScreen) {
  auto& registry = kit::ClassRegistry::shared();
  auto container = std::dynamic_pointer_cast<Container>(registry.make("KSCheckItemHomeViewController"));
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->currentType(), 0);
  EXPECT_NE(registry.make("KSDataInputConfigTableViewController"), nullptr);
  EXPECT_NE(registry.make("KSHealthCheckHomeViewController"), nullptr);
  // The settings screen gets the table style its opener names.
  const std::pair<const char*, kit::TableViewStyle> styles[] = {{"plain", kit::TableViewStyle::Plain},
                                                                {"grouped", kit::TableViewStyle::Grouped}};
  for (const auto& [name, style] : styles) {
    auto settings = std::dynamic_pointer_cast<kit::TableViewController>(
        registry.make("KSDataInputConfigTableViewController", kit::Value{{"style", name}}));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tableView()->style(), style) << name;
  }
}

// Each screen reached through the menu shows "connecting" while it searches
// and, with no instrument in range, the failed tip once 10 s have passed
// since the menu let it be seen.
TEST_F(CheckItemContainerTest, EachPickedScreenConnectsThenFailsAfterTenSeconds) {
  auto container = open();
  const std::pair<const char*, long> items[] = {{"心电", 1}, {"体温", 2}, {"血糖", 6}, {"血氧", 7}, {"体成分", 9}};
  auto expectConnectingThenFailed = [&](long type) {
    auto screen =
        std::dynamic_pointer_cast<KSCheckItemsBaseViewController>(container->checkViewControllerForType(type));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnecting);
    advance(8.5);
    EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateConnecting);
    advance(1);
    EXPECT_EQ(panelState(*screen), KSBLEConnectionProgressView::kStateFailed);
  };
  {
    SCOPED_TRACE("血压");
    // Under the menu that opened by itself until it is closed.
    ASSERT_TRUE(tapMenuButton("血压"));
    ui->advance(1);
    expectConnectingThenFailed(0);
  }
  for (const auto& [text, type] : items) {
    SCOPED_TRACE(text);
    if (!container->dropMenuVC()->isCurrentOpenState()) container->dropMenuVC()->openDropMenu();
    ui->advance(1);
    ASSERT_TRUE(ui->tapText(text));
    ui->advance(1);
    ASSERT_EQ(container->currentType(), type);
    expectConnectingThenFailed(type);
  }
}

}  // namespace
