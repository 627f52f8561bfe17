/*
 * Checks the settings screen for data entry methods from its rows down to the stored value. The
 * fixture puts a navigation controller in a window, and its helpers push the screen, flip switches
 * by touch, pop the screen and read the setting back. A flipped switch reaches the store only when
 * the screen is left, so tests call open, flip and leave in that order before comparing. Other
 * tests ask the controller for titles and states by row, or drive a single cell without a screen.
 */
#include <gtest/gtest.h>

#include "core/KSDataHelper.h"
#include "kit/foundation/user_defaults.h"
#include "measurement/KSDataInputConfigTableViewController.h"
#include "measurement/KSDataInputConfigurationCell.h"
#include "measurement/check_screen_test.h"
#include "shell/KSAppDelegate.h"
#include "ui/golden.h"

namespace {

using Settings = KSDataInputConfigTableViewController;
using ConfigCell = KSDataInputConfigurationCell;

class DataInputSettingsTest : public kstest::CheckScreenTest {
 protected:
  void SetUp() override {
    // The base setup has to come first, since the window used below is reached through the
    // inherited ui.
    CheckScreenTest::SetUp();
    // The application's bar look, for the pictures.
    std::make_shared<KSAppDelegate>()->configGlobalUIAppearance();
    // A plain screen at the bottom of the stack gives leave() something to pop back to.
    root = std::make_shared<kit::ViewController>();
    root->setTitle("设置");
    nav = std::make_shared<kit::NavigationController>(root);
    kit::setRootViewController(ui->windowPtr(), nav);
    settle();
  }
  std::shared_ptr<Settings> open() {
    auto settings = Settings::initWithStyle(kit::TableViewStyle::Plain);
    nav->pushViewController(settings, true);
    // The push is animated, so time is moved on before a test looks at the rows.
    ui->advance(1);
    return settings;
  }
  void leave() {
    nav->popViewControllerAnimated(true);
    ui->advance(1);
  }
  static kit::Value stored() {
    return kit::UserDefaults::standardUserDefaults()->objectForKey(kUserDataInputConfigurationKey);
  }
  // The visible rows from the top: title and switch state.
  std::vector<std::pair<std::string, bool>> rows() {
    auto cells = ui->findAllByClass<ConfigCell>();
    // Sorting by vertical position makes the result independent of the order in which the search
    // finds cells. Converting to the null view puts the cells' positions in one shared coordinate
    // space, so they can be compared.
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
      return a->convertRectToView(a->bounds(), nullptr).origin.y < b->convertRectToView(b->bounds(), nullptr).origin.y;
    });
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& cell : cells) out.emplace_back(cell->textLabel()->text(), cell->isCurrentOn());
    return out;
  }
  std::shared_ptr<ConfigCell> cellTitled(const std::string& title) {
    for (const auto& cell : ui->findAllByClass<ConfigCell>())
      if (cell->textLabel()->text() == title) return cell;
    // Null means that no cell found has this title; flip() turns that into a failure naming the
    // title.
    return nullptr;
  }
  // Flips a row's switch with a finger.
  void flip(const std::string& title) {
    auto cell = cellTitled(title);
    // A fatal assertion returns from this helper only, so the calling test still runs on to its
    // own checks.
    ASSERT_NE(cell, nullptr) << title;
    ASSERT_TRUE(ui->tap(cell->switcher()));
    ui->advance(0.5);
  }

  std::shared_ptr<kit::ViewController> root;
};

TEST_F(DataInputSettingsTest, FirstUseShowsFourItemsAllOn) {
  auto settings = open();
  EXPECT_EQ(settings->title(), "数据录入方式");
  EXPECT_EQ(rows(), (std::vector<std::pair<std::string, bool>>{
                        {"血压", true}, {"体温", true}, {"血糖", true}, {"体成分", true}}));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/measurement/golden/data_input_settings.png"));
}

TEST_F(DataInputSettingsTest, SwitchingGlucoseOffIsStoredInPlaceOnLeavingAndGlucoseScreensTurnManual) {
  auto glucoseBefore = std::make_shared<kstest::TestCheckScreen>(KSCheckScreenClass::kBloodGlucose);
  // This query also makes the screen read the setting while glucose is still on, which the last
  // check of the test depends on.
  EXPECT_TRUE(glucoseBefore->isCurrentViewControllerBlueToothMode());
  auto settings = open();
  flip("血糖");
  // Not stored before the screen goes.
  EXPECT_EQ(stored(),
            kit::Value::array({{{"Type_0", true}}, {{"Type_2", true}}, {{"Type_6", true}}, {{"Type_9", true}}}));
  leave();
  EXPECT_EQ(stored(),
            kit::Value::array({{{"Type_0", true}}, {{"Type_2", true}}, {{"Type_6", false}}, {{"Type_9", true}}}));
  EXPECT_FALSE(std::make_shared<kstest::TestCheckScreen>(KSCheckScreenClass::kBloodGlucose)
                   ->isCurrentViewControllerBlueToothMode());
  EXPECT_TRUE(std::make_shared<kstest::TestCheckScreen>(KSCheckScreenClass::kBloodPressure)
                  ->isCurrentViewControllerBlueToothMode());
  // A screen that had read the setting keeps it.
  EXPECT_TRUE(glucoseBefore->isCurrentViewControllerBlueToothMode());
}

TEST_F(DataInputSettingsTest, TheLastSwitchPositionIsStoredAndLeavingUntouchedRewritesTheSame) {
  open();
  flip("体温");
  // Two flips bring this row back to on, while the single flip below leaves blood pressure off, so
  // only Type_0 ends up false.
  flip("体温");
  flip("血压");
  leave();
  const kit::Value expected =
      kit::Value::array({{{"Type_0", false}}, {{"Type_2", true}}, {{"Type_6", true}}, {{"Type_9", true}}});
  EXPECT_EQ(stored(), expected);
  // Untouched: the rows show it, and leaving writes the array read back
  // over whatever was stored meanwhile.
  open();
  EXPECT_EQ(rows(), (std::vector<std::pair<std::string, bool>>{
                        {"血压", false}, {"体温", true}, {"血糖", true}, {"体成分", true}}));
  // This array differs from the expected one in length and in Type_0, so the final comparison can
  // pass only if leaving wrote again.
  storeDataInputSetting(kit::Value::array({{{"Type_0", true}}}));
  leave();
  EXPECT_EQ(stored(), expected);
}

// Rows follow the order of the stored array, not the type numbers: row 1 is Type_3 and row 6 is
// Type_10. Type_10 has no title, yet its state is still read as true. The array must be stored
// before the screen opens.
TEST_F(DataInputSettingsTest, TitlesByItemTypeAndNoneForTypeTen) {
  storeDataInputSetting(kit::Value::array({{{"Type_1", true}},
                                           {{"Type_3", false}},
                                           {{"Type_4", true}},
                                           {{"Type_5", true}},
                                           {{"Type_7", true}},
                                           {{"Type_8", true}},
                                           {{"Type_10", true}},
                                           {{"Type_11", false}}}));
  auto settings = open();
  std::vector<std::optional<std::string>> titles;
  for (long row = 0; row < 8; ++row) titles.push_back(settings->cellTitleForIndexPath({0, row}));
  EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"心电", "血脂", "听力", "视力", "血氧", "三围",
                                                             std::nullopt, "多功能"}));
  EXPECT_FALSE(settings->cellStateForIndexPath({0, 1}));
  EXPECT_TRUE(settings->cellStateForIndexPath({0, 6}));
}

TEST_F(DataInputSettingsTest, CellReportsTheMembersChangesOnlyAndNothingWithoutABlock) {
  auto cell = std::make_shared<ConfigCell>(kit::TableViewCellStyle::Default, Settings::kCellIdentifier);
  EXPECT_EQ(cell->switcher()->frame().origin.x, 250);
  EXPECT_DOUBLE_EQ(cell->switcher()->center().y, cell->frame().height() / 2);
  // No block: a change is ignored.
  cell->switcher()->setOn(false);
  // The event is sent by hand to stand in for a member's touch.
  cell->switcher()->sendActionsForControlEvents(kit::ControlEventValueChanged);

  std::vector<bool> reported;
  cell->setDidSwitcherChanged([&reported](bool on) { reported.push_back(on); });
  // The switch was left off above, so this is a real change of state, and the empty list shows
  // that setting it from code is not reported.
  cell->setIsCurrentOn(true);
  EXPECT_TRUE(cell->isCurrentOn());
  EXPECT_TRUE(reported.empty());
  cell->switcher()->setOn(false);
  cell->switcher()->sendActionsForControlEvents(kit::ControlEventValueChanged);
  // The braces make a list holding one false, so exactly one report is expected.
  EXPECT_EQ(reported, std::vector<bool>{false});
}

}  // namespace
