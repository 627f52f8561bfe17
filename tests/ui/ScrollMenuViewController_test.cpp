/*
 * Tests a menu controller that shows the same items as a sideways strip with an arrow and as a
 * drop-down board, and tells an observer of its selected type. The strip is a table turned on its
 * side, so a row's height is its length along the strip and the y offset is how far it has
 * scrolled. The fixture's Home hands over items and a first type, embeds the menu and only then
 * observes. Tests then tap, set types or send actions, and compare the selection, the frames and
 * the recorded pairs of new and old type.
 */
#include "ui/ScrollMenuViewController.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "kit/graphics/canvas.h"
#include "kit_test.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using kit::Value;

// Types have gaps, so type and row differ: type 6 stands in row 3, and 3 is the type of no item. A
// mix-up of the two would show.
Value historyItems() {
  const std::pair<int, const char*> items[] = {{0, "血压"}, {1, "心电"}, {2, "体温"},   {6, "血糖"},
                                               {7, "血氧"}, {9, "体质"}, {10, "计步器"}};
  Value list = Value::array();
  for (auto& [index, text] : items) list.push_back(Value{{kMenuItemIndexKey, index}, {kMenuItemTextKey, text}});
  return list;
}

// The health-history home: items, the first type, the child controller over
// its whole bounds, then observing.
class Home : public kit::ViewController {
 public:
  // The order matters: asking for the menu's view loads it, so items and type are set before that,
  // and observing comes last so that the first type is not recorded as a change.
  void show(long firstType) {
    menu = ScrollMenuViewController::init();
    menu->setMenuItemSources(historyItems());
    menu->setCurrentSeletedType(firstType);
    addChildViewController(menu);
    view()->addSubview(menu->view());
    menu->view()->setFrame(view()->bounds());
    menu->didMoveToParentViewController(this);
    token = menu->observeCurrentSeletedType([this](long now, long old) { changes.emplace_back(now, old); });
  }
  std::shared_ptr<ScrollMenuViewController> menu;
  std::vector<std::pair<long, long>> changes;
  kit::ObserverToken token;
};

class ScrollMenuViewControllerTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    home = std::make_shared<Home>();
    kit::setRootViewController(ui.windowPtr(), home);
    // Home's view settles in the window first, because show copies its bounds into the menu's
    // frame.
    ui.runUntilIdle();
    home->show(6);
    menu = home->menu;
    ui.runUntilIdle();
  }
  // The row must be 0 to 6. It is not checked, and a negative one would become a huge index.
  kit::ButtonPtr item(long row) { return menu->menuItems()[static_cast<size_t>(row)]; }
  // The titles take no touches themselves: a tap lands on their cell.
  void tapItem(long row) {
    ui.window().layoutIfNeeded();  // the strip makes its cells when laid out
    auto b = item(row);
    // As in UIKit, a null target means window coordinates. Converting the whole rectangle and then
    // taking its centre gives the right point although the cell is turned.
    ui.tapAt(b->convertRectToView(b->bounds(), nullptr).center());
  }
  kstest::UIDriver ui;
  std::shared_ptr<Home> home;
  std::shared_ptr<ScrollMenuViewController> menu;
};

TEST_F(ScrollMenuViewControllerTest, FirstShowSelectsTheTypeWithoutNotifying) {
  EXPECT_TRUE(home->changes.empty());
  EXPECT_EQ(menu->currentSeletedType(), 6);
  for (long row = 0; row < 7; ++row) EXPECT_EQ(item(row)->isSelected(), row == 3) << row;
  EXPECT_EQ(item(3)->currentTitleColor(), ScrollMenuViewController::selectedTitleColor());
  EXPECT_EQ(item(0)->currentTitleColor(), kit::Color::whiteColor());
  auto table = menu->menuWrapTableView();
  ASSERT_TRUE(table->indexPathForSelectedRow());
  EXPECT_EQ(table->indexPathForSelectedRow()->row, 3);
  // The strip: 44 high across the top, the screen's width less the arrow.
  kit::Rect strip = table->frame();
  EXPECT_NEAR(strip.x(), 0, 1e-9);
  EXPECT_NEAR(strip.y(), 0, 1e-9);
  EXPECT_NEAR(strip.width(), 300, 1e-9);
  EXPECT_NEAR(strip.height(), 44, 1e-9);
  // The arrow takes the last 20 of the screen's 320, next to the strip's 300.
  EXPECT_EQ(menu->loadMoreTitleButton()->frame(), kit::Rect(300, 0, 20, 44));
  // A row is the title's fitted width + 20 long.
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 3}).height(), item(3)->bounds().width() + 20);
  // The selected row stands in the middle of the strip (or as near as the ends allow).
  kit::Rect row = table->rectForRowAtIndexPath({0, 3});
  double middle = table->contentOffset().y + table->bounds().height() / 2;
  double maxOffset = table->contentSize().height - table->bounds().height();
  // A row near either end cannot be centred, so the middle is checked only when the strip rests
  // strictly between its two limits.
  if (table->contentOffset().y > 0 && table->contentOffset().y < maxOffset) {
    EXPECT_NEAR(row.midY(), middle, 0.5);
  }
}

TEST_F(ScrollMenuViewControllerTest, TapOnAnotherItemNotifiesOnce) {
  tapItem(2);
  ui.advance(1);
  EXPECT_EQ(home->changes, (std::vector<std::pair<long, long>>{{2, 6}}));
  EXPECT_EQ(menu->currentSeletedType(), 2);
  EXPECT_TRUE(item(2)->isSelected());
  EXPECT_FALSE(item(3)->isSelected());

  // The tap has to be filtered before it reaches the setter, which notifies even when the type
  // stays the same.
  tapItem(2);  // the selected one: nothing
  ui.advance(1);
  EXPECT_EQ(home->changes.size(), 1u);
}

// The setter does not compare: 6 over 6 is reported twice, and 42 is reported though no item has
// it. An observer that wants real changes must compare the pair itself.
TEST_F(ScrollMenuViewControllerTest, EverySetNotifies) {
  menu->setCurrentSeletedType(6);
  menu->setCurrentSeletedType(6);
  menu->setCurrentSeletedType(42);
  EXPECT_EQ(home->changes, (std::vector<std::pair<long, long>>{{6, 6}, {6, 6}, {42, 6}}));
}

// Both lookups answer -1 for what they cannot find: type 3 falls in a gap, row 7 is one past the
// end, and a controller without items finds nothing at all.
TEST_F(ScrollMenuViewControllerTest, TypeAndRowLookups) {
  struct Case {
    long type, row;
  };
  for (auto c : {Case{0, 0}, Case{6, 3}, Case{10, 6}, Case{3, -1}, Case{-1, -1}})
    EXPECT_EQ(menu->getRowIndexWithType(c.type), c.row) << c.type;
  for (auto c : {Case{0, 0}, Case{6, 3}, Case{10, 6}, Case{-1, -1}, Case{-1, 7}})
    EXPECT_EQ(menu->getHealthTypeWithRowIndex(c.row), c.type) << c.row;
  auto empty = ScrollMenuViewController::init();
  EXPECT_EQ(empty->getRowIndexWithType(0), -1);
  EXPECT_EQ(empty->getHealthTypeWithRowIndex(0), -1);
}

TEST_F(ScrollMenuViewControllerTest, RowsKeepTheTitleWidthPlusTwentyAfterAReload) {
  auto table = menu->menuWrapTableView();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first load" : "after a reload");
    ui.window().layoutIfNeeded();  // the cells turn their titles
    for (long row = 0; row < 7; ++row) {
      // The fitted size does not depend on the turn, whereas the frame of a button turned on its
      // side has width and height swapped.
      const double titleWidth = item(row)->sizeThatFits({}).width;
      EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath(kit::IndexPath::indexPathForRow(row, 0)).height(), titleWidth + 20)
          << row;
    }
    table->reloadData();
  }
}

TEST_F(ScrollMenuViewControllerTest, UnknownTypeMarksNothing) {
  auto other = std::make_shared<Home>();
  other->loadViewIfNeeded();
  other->show(3);
  // This Home is in no window, so the appearance calls stand in for being shown.
  other->menu->beginAppearanceTransition(true, false);
  other->menu->endAppearanceTransition();
  for (auto& b : other->menu->menuItems()) EXPECT_FALSE(b->isSelected());
  EXPECT_FALSE(other->menu->menuWrapTableView()->indexPathForSelectedRow());
  EXPECT_TRUE(other->changes.empty());
}

TEST_F(ScrollMenuViewControllerTest, ArrowScrollsToTheLastItem) {
  auto table = menu->menuWrapTableView();
  // The first selection may already have scrolled the strip, so the arrow starts from a known
  // place.
  table->setContentOffset({0, 0});
  ASSERT_TRUE(ui.tap(menu->loadMoreTitleButton()));
  ui.advance(1);
  double end = table->contentSize().height - table->bounds().height();
  // If all titles fit, content less bounds is negative and the strip stays at 0.
  EXPECT_NEAR(table->contentOffset().y, std::max(0.0, end), 0.5);

  auto empty = ScrollMenuViewController::init();
  empty->loadViewIfNeeded();
  empty->loadMoreButtonDidAction();  // nothing to scroll to, no failure
}

TEST_F(ScrollMenuViewControllerTest, BoardFlowsTheTitlesInJustifiedRows) {
  auto board = menu->dropMenuView();
  auto buttons = menu->dropMenuButtons();
  ASSERT_EQ(buttons.size(), 7u);
  // Every row spans the screen less 10 on each side (a single button sits at 10).
  std::map<double, std::vector<kit::ButtonPtr>> rows;
  // Grouping by exact y works because the buttons of one row share the same value. They come in
  // item order, so front is the leftmost of a row and back the rightmost.
  for (auto& b : buttons) rows[b->frame().y()].push_back(b);
  EXPECT_EQ(rows.begin()->first, 10);
  for (auto& [y, row] : rows) {
    EXPECT_DOUBLE_EQ(row.front()->frame().x(), 10);
    // A lone button is not stretched, so only rows of two or more must end at 320 - 10 = 310.
    if (row.size() > 1) {
      EXPECT_NEAR(row.back()->frame().maxX(), 310, 1e-9);
    }
  }
  EXPECT_DOUBLE_EQ(board->frame().height(), buttons.back()->frame().maxY() + 10);
  // Hidden, the board sits its own height above its open place at 44: one 100 high would wait at
  // 44 - 100 = -56.
  EXPECT_NEAR(menu->dropMenuHiddenRect().y(), menu->dropMenuShowRect().y() - board->frame().height(), 1e-9);
  EXPECT_NEAR(menu->dropMenuShowRect().y(), 44, 1e-9);
  EXPECT_EQ(board->frame(), menu->dropMenuHiddenRect());
  EXPECT_TRUE(buttons[3]->isSelected());

  // Long titles wrap to a new row.
  auto wide = ScrollMenuViewController::init();
  Value items = Value::array();
  for (int i = 0; i < 3; ++i) items.push_back(Value{{kMenuItemIndexKey, i}, {kMenuItemTextKey, "血压心电体温血糖"}});
  wide->setMenuItemSources(items);
  wide->loadViewIfNeeded();
  auto& wb = wide->dropMenuButtons();
  // Two fit on the first row (25, then 15 further); the third starts a row.
  EXPECT_EQ(wb[1]->frame().y(), wb[0]->frame().y());
  EXPECT_GT(wb[2]->frame().y(), wb[0]->frame().y());
  EXPECT_DOUBLE_EQ(wb[2]->frame().x(), 10);
}

TEST_F(ScrollMenuViewControllerTest, BoardOpensAndClosesThroughItsTrigger) {
  // The comma makes sure the footer has been asked for before the trigger button inside it is
  // read.
  auto trigger = (menu->tableViewFooterView(), menu->menuTrigerButton());
  ASSERT_TRUE(trigger);
  trigger->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
  // Leaves the opening time to finish, since the frame is then compared exactly.
  ui.advance(3);
  EXPECT_TRUE(menu->isDropMenuCurrentShow());
  EXPECT_EQ(menu->dropMenuView()->frame(), menu->dropMenuShowRect());
  // A board button picks its item and closes the board.
  ASSERT_TRUE(ui.tap(menu->dropMenuButtons()[0]));
  ui.advance(1);
  EXPECT_FALSE(menu->isDropMenuCurrentShow());
  EXPECT_EQ(menu->currentSeletedType(), 0);
  EXPECT_EQ(menu->dropMenuView()->frame(), menu->dropMenuHiddenRect());
}

TEST_F(ScrollMenuViewControllerTest, LooksLikeAStripWithTheSelectedTitleInGreen) {
  auto picture = ui.render();
  // The whole 320 by 568 picture is drawn from the top left into an image 44 high, so everything
  // below the strip falls outside and cannot affect the comparison.
  auto strip = kit::Image::imageWithSize({320, 44}, true, 2, [&](kit::Canvas& c) {
    c.drawImage(*picture, {0, 0, 320, 568});
  });
  EXPECT_TRUE(kstest::matchesGolden(*strip, "tests/ui/golden/scroll_menu.png", {16, 60}));
}

}  // namespace
