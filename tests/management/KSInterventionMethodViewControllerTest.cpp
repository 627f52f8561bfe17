/*
 * Runs the intervention process screen in a window against a scripted server and checks its
 * calendar, its rows and the screens it opens. When the tab is shown it fetches the reminders,
 * then the days, and dots the calendar; choosing a server day loads that day's groups into the
 * table. Tapping a row opens a reminder's display, or posts the method as done and opens what its
 * type asks for. scriptServer has to run before openScreen, because opening already sends the
 * first requests. Later tests fail one request at a time and check what stays on the screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/components/progress_hud.h"
#include "kit/components/remote_image.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/calendar.h"
#include "kit/foundation/paths.h"
#include "management/KSInterventionMethodTableViewCell.h"
#include "management/KSInterventionMethodViewController.h"
#include "management_test.h"
#include "reminders/KSLocalRemindDisplayViewController.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace remind = kstest::remind;

// Now is Sunday 2015-03-08 10:00 (Asia/Shanghai).
class KSInterventionMethodViewControllerTest : public kstest::ManagementTest {
 protected:
  void SetUp() override {
    ManagementTest::SetUp();
    ui = std::make_unique<kstest::UIDriver>();
    // The maker belongs to the class, not to one screen, so it outlives a test unless TearDown
    // clears it. Reminder rows get their display screen through it.
    KSInterventionMethodViewController::setRemindDisplayMaker([](const KSInterventionMethodDetailModelPtr& item) {
      auto display = std::make_shared<KSLocalRemindDisplayViewController>();
      display->detailModel = item;
      return display;
    });
  }
  void TearDown() override {
    // Open work finishes while the screen and the window still exist. The window then lets go of
    // the root controller before the pointers are dropped, and the base class goes last, as the
    // reverse of SetUp.
    settle();
    KSInterventionMethodViewController::setRemindDisplayMaker(nullptr);
    kit::setRootViewController(ui->windowPtr(), nullptr);
    nav.reset();
    stage.reset();
    screen.reset();
    ui.reset();
    ManagementTest::TearDown();
  }

  // The reminders, the days and the groups of 5 March as the server has them.
  void scriptServer(FakeReply reminders = remind::list({remind::row(1, "2015-03-08", "10:00", "早饭", "吃鸡蛋", "饮食"),
                                                        remind::row(2, "2015-03-10", "08:00", "吃药", "降压药",
                                                                    "用药")})) {
    server->setReply(pathOf(Api::Reminders), std::move(reminders));
    // Together with the reminders this gives an open and a done server day, 5 and 6 March, and a
    // past and a coming reminder day, 8 and 10 March.
    server->setReply(pathOf(Api::MethodDays), data(Value::array({day("2015-03-05", false), day("2015-03-06", true)})));
    // The first methods show pictures of the service's seed; the others keep
    // an address that loads nothing, so they show the placeholder.
    Value saltless = method(31, "少盐饮食", "view", "/articles/1.html");
    Value glucose = method(32, "测量血糖", "data", "XT", true);
    Value weight = method(33, "称体重", "data", "tcf");
    saltless["image"] = seedPicture(7);
    glucose["image"] = seedPicture(2);
    weight["image"] = seedPicture(3);
    // The same groups answer whichever date is asked for, so tests check the date in the request
    // instead.
    server->setReply(pathOf(Api::MethodGroups),
                     data(Value::array({group("健康饮食", Value::array({saltless, glucose})),
                                        group("运动", Value::array({weight, method(34, "未知记录", "data", "zz"),
                                                                    method(35, "打卡", "other", "x")}))})));
    server->setReply(pathOf(Api::MarkMethodDone), data(nullptr));
  }

  // A method picture of the service's seed content, served by the server.
  std::string seedPicture(int number) {
    const std::string path = "/static/methods/" + std::to_string(number) + ".png";
    // The leading slash is cut off because joining an absolute path would replace the bundle's
    // folder instead of extending it.
    auto bytes = kit::paths::readWholeFile(kit::Bundle::mainBundle()->resourcePath() / "service" / path.substr(1),
                                           kit::paths::kMaximumDataFileBytes);
    EXPECT_TRUE(bytes) << path;
    server->setReply(path, FakeReply::image(bytes.value_or("")));
    return server->baseURL() + path;
  }

  // The screen as the home holds it: a child of a pushed screen, told it became the current tab.
  void openScreen() {
    stage = std::make_shared<KSEdgePanAbleViewController>();
    stage->setTitle("干预过程");
    screen = std::make_shared<KSInterventionMethodViewController>();
    stage->addChildViewController(screen);
    stage->view()->addSubview(screen->view());
    // Leaves 49 points free at the bottom, below the screen's view.
    screen->view()->setFrame({0, 0, 320, stage->view()->bounds().height() - 49});
    nav = std::make_shared<kit::NavigationController>(stage);
    kit::setRootViewController(ui->windowPtr(), nav);
    // Sent by hand, once the stage is in the window. The screen both appears and hears this, and
    // must still load just once.
    screen->didMoveToParentViewController(stage.get());
    settle();
    fastForwardBy(1);
  }

  // A cell knows its position in the grid and not its date, so the date is turned into days since
  // the first visible one. If the grid starts on 1 March, 5 March has index 4. Rounding absorbs a
  // fraction of a day. A date outside the grid gives null.
  std::shared_ptr<KSCalendarCell> cellOf(int y, int m, int d) {
    auto calendar = screen->calendarView();
    const kit::Date date = calendar->calendar().date(y, m, d);
    const kit::Date first = calendar->firstVisibleDate();
    const long index = std::lround((date.timeIntervalSince1970() - first.timeIntervalSince1970()) / 86400.0);
    for (auto& c : calendar->usedCells())
      if (static_cast<long>(c->index()) == index) return c;
    return nullptr;
  }
  void tapDay(int y, int m, int d) {
    // A failed ASSERT leaves this helper but not the test that called it, so the later checks
    // still run.
    auto cell = cellOf(y, m, d);
    ASSERT_TRUE(cell) << d;
    ui->tapAt(cell->convertPointToWindow({cell->bounds().width() / 2, cell->bounds().height() / 2}));
    settle();
    fastForwardBy(1);
  }
  std::string headerText() {
    auto label = std::dynamic_pointer_cast<kit::Label>(
        screen->sectionHeaderView()->viewWithTag(KSInterventionMethodViewController::kHeaderLabelTag));
    return label ? label->text() : "?";
  }
  std::vector<std::string> rowTitles() {
    std::vector<std::string> out;
    auto table = screen->mainTableView();
    for (long s = 0; s < table->numberOfSections(); ++s)
      for (long r = 0; r < table->numberOfRowsInSection(s); ++r) {
        // Asks the screen for the cells instead of the table, so rows scrolled out of sight are
        // listed too. An entry reads group/title, with ✓ when the state picture is highlighted,
        // for example "健康饮食/测量血糖✓". A section without rows adds nothing.
        auto cell = std::dynamic_pointer_cast<KSInterventionMethodTableViewCell>(
            screen->cellForRowAtIndexPath(*table, kit::IndexPath::indexPathForRow(r, s)));
        out.push_back(cell ? cell->typeLabel()->text() + "/" + cell->mainTitleLabel()->text() +
                                 (cell->stateImageView()->isHighlighted() ? "✓" : "")
                           : "?");
      }
    return out;
  }
  // Takes the row first and then the section. The table has a cell just for rows in view, so it
  // scrolls there and lays out before asking for one.
  void tapRow(long row, long section) {
    auto table = screen->mainTableView();
    table->scrollToRowAtIndexPath(kit::IndexPath::indexPathForRow(row, section), kit::TableViewScrollPosition::Middle,
                                  false);
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath(kit::IndexPath::indexPathForRow(row, section));
    ASSERT_TRUE(cell);
    ui->tap(cell);
    settle();
    fastForwardBy(1);
  }
  kit::ViewControllerPtr top() { return nav->topViewController(); }

  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<KSEdgePanAbleViewController> stage;
  std::shared_ptr<KSInterventionMethodViewController> screen;
  std::shared_ptr<kit::NavigationController> nav;
};

TEST_F(KSInterventionMethodViewControllerTest, TheTabLoadsTheRemindersAndDaysAndDotsThem) {
  scriptServer();
  openScreen();
  // One request each, although opening both shows the screen and tells it that it has become the
  // current tab.
  EXPECT_EQ(server->requestsTo(pathOf(Api::Reminders)).size(), 1u);
  EXPECT_EQ(server->requestsTo(pathOf(Api::MethodDays)).size(), 1u);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
  struct Dot {
    int day;
    bool shown;
    std::optional<kit::Color> color;
  };
  // Green marks a done day and red an open one. The reminder of 8 March is due at 10:00, exactly
  // now, so that day is already green, while 10 March lies ahead and is red.
  for (const Dot& d :
       {Dot{5, true, kit::Color::redColor()}, Dot{6, true, kit::Color::greenColor()},
        Dot{8, true, kit::Color::greenColor()}, Dot{10, true, kit::Color::redColor()}, Dot{7, false, std::nullopt}}) {
    auto cell = cellOf(2015, 3, d.day);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->showDot(), d.shown) << d.day;
    // A day without a dot may have any colour, so it is not compared.
    if (d.color) {
      EXPECT_EQ(cell->dotColor(), d.color) << d.day;
    }
  }
  // Today has only the member's reminder: its group and no server call.
  EXPECT_EQ(headerText(), "今日目标");
  EXPECT_EQ(rowTitles(), std::vector<std::string>{"自我计划/早饭✓"});
  // A reminder-only day has nothing to load from the server.
  EXPECT_TRUE(server->requestsTo(pathOf(Api::MethodGroups)).empty());
  // The table lies under the calendar.
  EXPECT_EQ(screen->mainTableView()->frame().minY(), screen->calendarView()->frame().maxY());
}

TEST_F(KSInterventionMethodViewControllerTest, ChoosingAServerDayLoadsItsGroupsOnce) {
  scriptServer();
  openScreen();
  tapDay(2015, 3, 5);
  // Single-digit months and days are padded with a space.
  EXPECT_EQ(headerText(), " 3月 5日目标");
  EXPECT_EQ(server->requestsTo(pathOf(Api::MethodGroups)).size(), 1u);
  EXPECT_EQ(server->requestsTo(pathOf(Api::MethodGroups)).at(0).field("executeDate"), "2015-03-05");
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"健康饮食/少盐饮食", "健康饮食/测量血糖✓", "运动/称体重",
                                                   "运动/未知记录", "运动/打卡"}));
  // The pictures must have arrived before the screen is compared, or placeholders would be drawn
  // in their place.
  waitWhileWorking([] { return kit::RemoteImageLoader::shared()->pendingCount() == 0; }, 30);
  settle();
  EXPECT_EQ(server->requestsTo("/static/methods/7.png").size(), 1u);
  ASSERT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/process_month_day.png"));

  tapDay(2015, 3, 7);  // no day: only the header
  EXPECT_EQ(headerText(), " 3月 7日目标");
  EXPECT_TRUE(rowTitles().empty());
  // Section 0 carries the header and has no rows. The groups follow from section 1, which is why
  // tests subtract one to find a group in the model.
  EXPECT_EQ(screen->mainTableView()->numberOfSections(), 1);
  tapDay(2015, 3, 5);
  // The groups already held by the day are shown again. A second fetch would append them once more
  // and give ten rows.
  EXPECT_EQ(server->requestsTo(pathOf(Api::MethodGroups)).size(), 1u);
  EXPECT_EQ(rowTitles().size(), 5u);
}

TEST_F(KSInterventionMethodViewControllerTest, AReminderRowOpensTheDisplayAndSendsNothing) {
  scriptServer();
  openScreen();
  // Drops the requests made while opening, so that the check below sees what the tap caused.
  server->clearRequests();
  tapRow(0, 1);
  auto display = std::dynamic_pointer_cast<KSLocalRemindDisplayViewController>(top());
  ASSERT_TRUE(display);
  EXPECT_EQ(display->detailModel->mainTitle, "早饭");
  EXPECT_EQ(display->detailModel->contentUrlText, "饮食");
  EXPECT_TRUE(server->requestsTo(pathOf(Api::MarkMethodDone)).empty());
  EXPECT_TRUE(screen->isProtected());
}

TEST_F(KSInterventionMethodViewControllerTest, AMethodIsMarkedDoneAndOpensWhatItsTypeAsks) {
  struct Case {
    const char* name;
    long section, row;
    const char* detailId;
    const char* opened;  // class name of the screen on top, "" for none
  };
  // Type "view" opens the article in the web screen, and "data" picks a check screen by its code,
  // with XT in capitals accepted. An unknown code or another type opens nothing, yet the method is
  // still posted as done.
  for (const Case& c : {Case{"article", 1, 0, "31", "KSInnerWebViewBrowserVC"},
                        Case{"glucose in capitals", 1, 1, "32", "KSBloodGlucoseCheckViewController"},
                        Case{"weight", 2, 0, "33", "KSWeightCheckViewController"}, Case{"unknown code", 2, 1, "34", ""},
                        Case{"other type", 2, 2, "35", ""}}) {
    scriptServer();
    openScreen();
    tapDay(2015, 3, 5);
    server->clearRequests();
    tapRow(c.row, c.section);
    auto requests = server->requestsTo(pathOf(Api::MarkMethodDone));
    // Method 32 is done from the start and is posted all the same.
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].field("detailId"), c.detailId) << c.name;
    EXPECT_EQ(top()->className(), std::string(c.opened).empty() ? "KSEdgePanAbleViewController" : c.opened) << c.name;
    // The screen sets this flag after a successful post, because the model leaves it to its
    // caller.
    EXPECT_TRUE(screen->modelSelectedInCalendar()
                    ->methodDetailModels->at(static_cast<size_t>(c.section - 1))
                    ->allDetailMethods->at(static_cast<size_t>(c.row))
                    ->isDone)
        << c.name;
    // Gives the next case a fresh window, screen and server. After the last case, SetUp also
    // leaves a complete fixture for the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(KSInterventionMethodViewControllerTest, AFailedMarkOpensNothingAndShowsTheError) {
  scriptServer();
  openScreen();
  tapDay(2015, 3, 5);
  // Set after the day has loaded, so the post is the one request that fails.
  server->setReply(pathOf(Api::MarkMethodDone), FakeReply::dropped());
  tapRow(0, 2);
  EXPECT_EQ(top(), stage);
  EXPECT_TRUE(kit::TopBarMessage::currentMessageInView(screen->view()));
  // Table section 2 is group 1 in the model. The flag must stay false, since the server never
  // confirmed the post.
  EXPECT_FALSE(screen->modelSelectedInCalendar()->methodDetailModels->at(1)->allDetailMethods->at(0)->isDone);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
}

TEST_F(KSInterventionMethodViewControllerTest, TheModeSwitchIgnoresASecondTapWhileItTurns) {
  scriptServer();
  openScreen();
  auto button = std::dynamic_pointer_cast<kit::Button>(screen->calendarModeSwitchView()->subviews().front());
  ASSERT_TRUE(button);
  const double monthHeight = screen->calendarView()->frame().height();
  ui->tap(button);
  EXPECT_TRUE(screen->isCalendarSwitcherAnimating());
  // The mode changes at once, while the height follows over the animation.
  EXPECT_EQ(screen->calendarView()->displayMode(), KSCalendarViewModeWeek);
  fastForwardBy(0.2);
  ui->tap(button);
  // Had the second tap counted, the calendar would be back in month mode here.
  EXPECT_EQ(screen->calendarView()->displayMode(), KSCalendarViewModeWeek);
  fastForwardBy(1);
  EXPECT_FALSE(screen->isCalendarSwitcherAnimating());
  EXPECT_LT(screen->calendarView()->frame().height(), monthHeight);
  // The table must have moved up with the shorter calendar, leaving no gap.
  EXPECT_EQ(screen->mainTableView()->frame().minY(), screen->calendarView()->frame().maxY());
  ASSERT_TRUE(kstest::matchesGolden(*ui->render(), "tests/management/golden/process_week.png"));
  ui->tap(button);
  fastForwardBy(1);
  EXPECT_EQ(screen->calendarView()->displayMode(), KSCalendarViewModeMonth);
}

TEST_F(KSInterventionMethodViewControllerTest, ANotifiedDateMovesTheCalendarOnceWhileTheListStays) {
  scriptServer();
  const kit::Date notified = kit::Calendar().date(2015, 3, 20);
  openScreen();
  screen->apnsIntercentionMenthodOnDate(notified, "p9");
  // Called by hand because the screen is already showing; the notified date is applied when it
  // appears.
  screen->viewDidAppear(false);
  EXPECT_EQ(screen->calendarView()->date(), notified);
  // Using the date clears it, so it cannot move the calendar again. The process identifier is
  // kept.
  EXPECT_FALSE(screen->apnsDate());
  EXPECT_EQ(screen->apnsProcessId(), "p9");
  // The rows stay those of the date the member chose.
  EXPECT_EQ(rowTitles(), std::vector<std::string>{"自我计划/早饭✓"});
  // Moves the calendar away first, so that a second jump to 20 March would be noticed.
  screen->calendarView()->setDate(kit::Calendar().date(2015, 3, 8));
  screen->viewDidAppear(false);  // once only
  EXPECT_NE(screen->calendarView()->date(), notified);
}

TEST_F(KSInterventionMethodViewControllerTest, NoRemindersStillLoadTheDays) {
  // The server's answer that there are no records counts as an empty reminder list and not as an
  // error, so the days load and no message appears. Without its reminder, 8 March loses its dot.
  scriptServer(remind::noRecord());
  openScreen();
  EXPECT_EQ(server->requestsTo(pathOf(Api::MethodDays)).size(), 1u);
  EXPECT_TRUE(cellOf(2015, 3, 5)->showDot());
  EXPECT_FALSE(cellOf(2015, 3, 8)->showDot());
  EXPECT_FALSE(kit::TopBarMessage::currentMessageInView(screen->view()));
}

TEST_F(KSInterventionMethodViewControllerTest, AFailedReminderFetchStopsBeforeTheDays) {
  scriptServer(FakeReply::dropped());
  openScreen();
  // The day list is merged with the reminders, so it is not asked for when they could not be
  // loaded.
  EXPECT_TRUE(server->requestsTo(pathOf(Api::MethodDays)).empty());
  EXPECT_TRUE(kit::TopBarMessage::currentMessageInView(screen->view()));
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(screen->view()).empty());
}

TEST_F(KSInterventionMethodViewControllerTest, ReturningReloadsEverythingAndAFailedReloadKeepsTheDaysRows) {
  scriptServer();
  openScreen();
  tapDay(2015, 3, 5);
  tapRow(0, 1);  // the article
  ASSERT_NE(top(), stage);
  server->clearRequests();
  // The reminders still load on return and the day list alone fails, so the rows below come from
  // the earlier load.
  server->setReply(pathOf(Api::MethodDays), FakeReply::dropped());
  nav->popViewControllerAnimated(false);
  settle();
  fastForwardBy(1);
  EXPECT_EQ(server->requestsTo(pathOf(Api::Reminders)).size(), 1u);
  EXPECT_EQ(server->requestsTo(pathOf(Api::MethodDays)).size(), 1u);
  EXPECT_EQ(headerText(), " 3月 5日目标");
  EXPECT_EQ(rowTitles().size(), 5u);

  // A successful reload replaces the days and shows the chosen one afresh.
  scriptServer();
  server->clearRequests();
  screen->viewWillAppear(false);
  settle();
  fastForwardBy(1);
  // The new day objects come without groups, so the chosen day loads them again, once. Five rows,
  // not ten, show that the old groups are gone.
  EXPECT_EQ(server->requestsTo(pathOf(Api::MethodGroups)).size(), 1u);
  EXPECT_EQ(rowTitles().size(), 5u);
  // Opening the article had set its done flag on the old day object. The server's data still has
  // it open, so the missing ✓ shows that the row comes from the new load.
  EXPECT_FALSE(rowTitles()[0].ends_with("✓"));
}

}  // namespace
