/*
 * Exercises table and collection views in a live window: which rows and items have cells, how
 * cells are reused, how selection follows edits and taps, and where the layouts place things.
 * Small data sources hold the model and log delegate calls. A test changes the model first, then
 * announces the change to the view, which compares the new counts with the announced paths; after
 * that it lays the view out and reads the cells. The expected positions are worked out from the
 * default row and header heights or from the sizes the test sets.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/views/collection_view.h"
#include "kit/views/table_view.h"
#include "kit/views/window.h"
#include "ui/window_test.h"

namespace {

using kit::IndexPath;
using kit::Rect;
using kit::TableView;
using kit::TableViewCell;

class ListTest : public kstest::WindowTest {
 protected:
};

// Rows "s-r" in sections of given sizes, cells of one reuse identifier.
struct RowsSource : kit::TableViewDataSource, kit::TableViewDelegate {
  // The model behind the table. Tests edit it directly and must do so before calling the matching
  // insert, delete or reload method, because the table asks for the counts again.
  std::vector<std::vector<std::string>> rows;
  int cellsAsked = 0;
  std::vector<std::string> log;
  // When set, a tap on any row selects this path instead of the tapped one.
  std::optional<IndexPath> redirect;
  // Makes willSelect return no path, which stops the selection; it is checked before redirect.
  bool refuse = false;

  // Sizes {2, 1} give the texts "0-0" and "0-1" in the first section and "1-0" in the second.
  explicit RowsSource(std::vector<int> sizes) {
    for (size_t s = 0; s < sizes.size(); ++s) {
      rows.emplace_back();
      for (int r = 0; r < sizes[s]; ++r) rows.back().push_back(std::to_string(s) + "-" + std::to_string(r));
    }
  }
  long numberOfSectionsInTableView(TableView&) override { return static_cast<long>(rows.size()); }
  long numberOfRowsInSection(TableView&, long s) override { return static_cast<long>(rows[s].size()); }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    ++cellsAsked;
    // The identifier has to be the one registered in makeTable. The text is set on each call
    // because the cell may come back from another row.
    auto cell = t.dequeueReusableCellWithIdentifier("row", p);
    cell->textLabel()->setText(rows[p.section][p.row]);
    return cell;
  }
  std::optional<std::string> titleForHeaderInSection(TableView&, long s) override {
    return "第" + std::to_string(s) + "组";
  }
  std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& p) override {
    // Logged before the refusal is looked at, so a refused tap still leaves its "willSelect" and
    // nothing after it.
    log.push_back("willSelect " + rows[p.section][p.row]);
    if (refuse) return std::nullopt;
    return redirect ? *redirect : p;
  }
  void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override {
    log.push_back("didSelect " + rows[p.section][p.row]);
  }
  void didDeselectRowAtIndexPath(TableView&, const IndexPath& p) override {
    log.push_back("didDeselect " + rows[p.section][p.row]);
  }
};

// Goes by the visible paths because cellForRowAtIndexPath returns null for a row out of sight, and
// the result is dereferenced here.
std::vector<std::string> shownTexts(TableView& t) {
  std::vector<std::string> out;
  for (auto& p : t.indexPathsForVisibleRows()) out.push_back(t.cellForRowAtIndexPath(p)->textLabel()->text());
  return out;
}

struct TableFixture {
  std::shared_ptr<TableView> table;
  std::shared_ptr<RowsSource> source;
  int made = 0;
};

TableFixture makeTable(kit::Window& window, std::vector<int> sizes) {
  TableFixture f;
  f.table = std::make_shared<TableView>(Rect{0, 0, 320, 440});
  auto made = std::make_shared<int>(0);
  f.table->registerCellMaker("row", [&f](const std::string& id) {
    ++f.made;
    return std::make_shared<TableViewCell>(kit::TableViewCellStyle::Default, id);
  });
  f.source = std::make_shared<RowsSource>(sizes);
  f.table->setDataSource(f.source);
  f.table->setDelegate(f.source);
  window.addSubview(f.table);
  // Laid out before it is returned, so a test starts from a filled table rather than an empty one.
  f.table->layoutIfNeeded();
  return f;
}

TEST_F(ListTest, TableShowsOnlyRowsInSightAndReusesCellsByIdentifier) {
  TableFixture f = makeTable(*window, {15, 15});
  auto& t = *f.table;
  // Header 22, then rows of 44: rows 0..9 of section 0 are in sight.
  EXPECT_EQ(t.rectForHeaderInSection(0), (Rect{0, 0, 320, 22}));
  // The section header takes 22 and the two rows before this one 88, so the top is at 110.
  EXPECT_EQ(t.rectForRowAtIndexPath({0, 2}), (Rect{0, 22 + 88, 320, 44}));
  EXPECT_EQ(t.rectForHeaderInSection(1), (Rect{0, 22 + 15 * 44, 320, 22}));
  EXPECT_DOUBLE_EQ(t.contentSize().height, 2 * (22 + 15 * 44));
  // After the header, 418 of the 440 points are left, which is nine and a half rows; the tenth is
  // partly visible and counts.
  EXPECT_EQ(t.indexPathsForVisibleRows().size(), 10u);
  EXPECT_EQ(shownTexts(t).front(), "0-0");
  EXPECT_EQ(f.made, 10);
  ASSERT_NE(t.headerViewForSection(0), nullptr);

  // Scrolling far: old cells go to the pool and come back for new rows.
  t.setContentOffset({0, 22 + 15 * 44});
  // The new offset is the top of the second header, 682, so again one header and ten rows are in
  // sight and the ten existing cells are enough.
  t.layoutIfNeeded();
  auto texts = shownTexts(t);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "1-0");
  EXPECT_EQ(f.made, 10);  // every cell reused
  EXPECT_EQ(t.cellForRowAtIndexPath({0, 0}), nullptr);
  for (auto& cell : t.visibleCells()) EXPECT_EQ(cell->superview().get(), &t);

  // Dragging with a finger scrolls too (and cancels the row's highlight).
  t.setContentOffset({0, 0});
  t.layoutIfNeeded();
  window->touchDown({160, 300});
  // Twenty moves of 10 points take the finger from 300 to 100.
  for (int y = 290; y >= 100; y -= 10) window->touchMove({160, double(y)});
  window->touchUp({160, 100});
  // The whole 200 points count, including those moved before the drag was recognised, and no row
  // is left selected by the touch.
  EXPECT_NEAR(t.contentOffset().y, 200, 1);
  EXPECT_TRUE(t.indexPathsForSelectedRows().empty());
}

// Follows one selected row through reloads, insertions and deletions. The selection belongs to the
// row and not to its number, so the path moves when rows above it come or go.
TEST_F(ListTest, TableReloadsInsertsAndDeletesKeepSelectionInStep) {
  TableFixture f = makeTable(*window, {5, 3});
  auto& t = *f.table;
  ASSERT_TRUE(t.selectRowAtIndexPath({0, 2}, false, kit::TableViewScrollPosition::None));
  EXPECT_TRUE(t.cellForRowAtIndexPath({0, 2})->isSelected());
  EXPECT_TRUE(f.source->log.empty());  // selection by code tells nobody

  f.source->rows[0][1] = "changed";
  ASSERT_TRUE(t.reloadRowsAtIndexPaths({{0, 1}}));
  t.layoutIfNeeded();
  EXPECT_EQ(t.cellForRowAtIndexPath({0, 1})->textLabel()->text(), "changed");
  // Row 5 is one past the last of five, and section 2 does not exist; either makes the call return
  // false.
  EXPECT_FALSE(t.reloadRowsAtIndexPaths({{0, 5}}));
  EXPECT_FALSE(t.reloadRowsAtIndexPaths({{2, 0}}));

  // Two rows inserted above the selection: it moves down with its row.
  f.source->rows[0].insert(f.source->rows[0].begin(), {"new-a", "new-b"});
  // The model already has 5 + 2 = 7 rows, which agrees with the two paths announced. The selection
  // goes from row 2 to row 4.
  ASSERT_TRUE(t.insertRowsAtIndexPaths({{0, 0}, {0, 1}}));
  t.layoutIfNeeded();
  EXPECT_EQ(t.numberOfRowsInSection(0), 7);
  EXPECT_EQ(t.indexPathForSelectedRow(), (IndexPath{0, 4}));
  EXPECT_EQ(t.cellForRowAtIndexPath({0, 0})->textLabel()->text(), "new-a");
  EXPECT_TRUE(t.cellForRowAtIndexPath({0, 4})->isSelected());

  f.source->rows[0].erase(f.source->rows[0].begin());
  // One row above the selection is gone, so 4 becomes 3.
  ASSERT_TRUE(t.deleteRowsAtIndexPaths({{0, 0}}));
  EXPECT_EQ(t.indexPathForSelectedRow(), (IndexPath{0, 3}));

  // Counts that do not match the change: refused, and the table reloads
  // what the data source says.
  f.source->rows[1].push_back("extra");
  f.source->rows[1].push_back("extra2");
  // Two rows were added but one is announced: 3 + 1 is not 5. The call returns false, yet the
  // table then shows the five rows of the model.
  EXPECT_FALSE(t.insertRowsAtIndexPaths({{1, 3}}));
  EXPECT_EQ(t.numberOfRowsInSection(1), 5);
  EXPECT_FALSE(t.deleteRowsAtIndexPaths({{1, 9}}));
  EXPECT_FALSE(t.insertRowsAtIndexPaths({{4, 0}}));

  f.source->rows[0].clear();
  // The selected row no longer exists after this reload, so the selection goes with it.
  t.reloadData();
  t.layoutIfNeeded();
  EXPECT_EQ(t.numberOfRowsInSection(0), 0);
  EXPECT_FALSE(t.indexPathForSelectedRow().has_value());
}

TEST_F(ListTest, TappingRowsSelectsThroughTheDelegate) {
  TableFixture f = makeTable(*window, {5});
  auto& t = *f.table;
  // A rectangle in the table's coordinates can serve as a window point here because the table sits
  // at the window's origin and is not scrolled.
  auto tapRow = [&](long row) { window->tapAt(t.rectForRowAtIndexPath({0, row}).center()); };
  tapRow(0);
  tapRow(1);
  f.source->refuse = true;
  tapRow(2);
  f.source->refuse = false;
  f.source->redirect = IndexPath{0, 4};
  tapRow(3);
  // For each tap the delegate is asked first, then the old row is deselected, then the new one
  // selected. The refused tap on row 2 leaves row 1 selected, which is why row 1 is deselected
  // only by the next tap; that tap asks about row 3 and selects row 4.
  EXPECT_EQ(f.source->log, (std::vector<std::string>{"willSelect 0-0", "didSelect 0-0", "willSelect 0-1",
                                                     "didDeselect 0-0", "didSelect 0-1", "willSelect 0-2",
                                                     "willSelect 0-3", "didDeselect 0-1", "didSelect 0-4"}));
  EXPECT_EQ(t.indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 4}}));
  EXPECT_FALSE(t.cellForRowAtIndexPath({0, 1})->isSelected());
  t.deselectRowAtIndexPath({0, 4}, true);
  EXPECT_FALSE(t.cellForRowAtIndexPath({0, 4})->isSelected());

  t.setAllowsMultipleSelection(true);
  f.source->redirect.reset();
  f.source->log.clear();
  tapRow(0);
  tapRow(2);
  tapRow(0);
  // With multiple selection a tap toggles: row 0 goes on and off again, row 2 stays.
  EXPECT_EQ(t.indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));
}

TEST_F(ListTest, ScrollToRowPlacesTheRowAndRefusesPathsThatDoNotExist) {
  TableFixture f = makeTable(*window, {30});
  auto& t = *f.table;
  struct Case {
    IndexPath path;
    kit::TableViewScrollPosition position;
    bool ok;
    double offset;
  };
  // The total is 22 + 30 * 44 = 1342, so the largest offset is 1342 - 440 = 902.
  const double header = 22, row = 44, height = 440, total = header + 30 * row;
  // Row 10 spans 462 to 506. Top gives 462, Middle 484 - 220 = 264 and Bottom 506 - 440 = 66. The
  // last row would need 1298 to stand on top and stops at 902; the first cannot be brought to the
  // bottom and stays at 0. Paths with a negative or too large row or section are refused.
  const Case cases[] = {
      {{0, 10}, kit::TableViewScrollPosition::Top, true, header + 10 * row},
      {{0, 10}, kit::TableViewScrollPosition::Middle, true, header + 10 * row + row / 2 - height / 2},
      {{0, 10}, kit::TableViewScrollPosition::Bottom, true, header + 11 * row - height},
      {{0, 29}, kit::TableViewScrollPosition::Top, true, total - height},  // clamped to the end
      {{0, 0}, kit::TableViewScrollPosition::Bottom, true, 0},
      {{0, 30}, kit::TableViewScrollPosition::Top, false, 0},
      {{0, -1}, kit::TableViewScrollPosition::Top, false, 0},
      {{1, 0}, kit::TableViewScrollPosition::Top, false, 0},
      {{-1, 3}, kit::TableViewScrollPosition::Middle, false, 0},
  };
  for (auto& c : cases) {
    // Back to the top each time, so a refused call shows as an offset still at 0 and no case
    // depends on the one before.
    t.setContentOffset({0, 0});
    EXPECT_EQ(t.scrollToRowAtIndexPath(c.path, c.position, false), c.ok) << c.path;
    EXPECT_DOUBLE_EQ(t.contentOffset().y, c.offset) << c.path;
  }
  // Animated: there after the animation, with the delegate told at the end.
  struct Ended : kit::TableViewDelegate {
    int ended = 0;
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override { ++ended; }
  };
  auto ended = std::make_shared<Ended>();
  // Replaces the delegate while the rows still come from the data source, so the heights used in
  // the expected offset stay as they were.
  t.setDelegate(ended);
  t.setContentOffset({0, 0});
  ASSERT_TRUE(t.scrollToRowAtIndexPath({0, 20}, kit::TableViewScrollPosition::Top, true));
  fastForwardBy(1);
  EXPECT_DOUBLE_EQ(t.contentOffset().y, header + 20 * row);
  // Exactly one call: the jumps made without animation before it do not count.
  EXPECT_EQ(ended->ended, 1);
  EXPECT_FALSE(t.selectRowAtIndexPath({3, 3}, true, kit::TableViewScrollPosition::Top));
}

TEST_F(ListTest, StaticTableKeepsEveryCellAndItsHeights) {
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 200}, kit::TableViewStyle::Grouped);
  window->addSubview(table);
  std::vector<kit::StaticTableSection> sections(2);
  for (int s = 0; s < 2; ++s)
    for (int r = 0; r < 6; ++r) {
      auto cell = std::make_shared<TableViewCell>(kit::TableViewCellStyle::Value1);
      cell->textLabel()->setText("static " + std::to_string(s) + "-" + std::to_string(r));
      cell->setTag(100 * s + r);
      sections[s].cells.push_back(cell);
      // A height of -1 leaves the row at the default of 44; the first row of each section asks for
      // 60.
      sections[s].rowHeights.push_back(r == 0 ? 60 : -1);
    }
  sections[0].headerTitle = "基本信息";
  // The copy shares the cell pointers with the table, which lets the loops below compare cells by
  // identity and not by text.
  auto kept = sections;
  table->setStaticSections(sections);
  table->layoutIfNeeded();
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 60);
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 44);

  // Every row shown once, scrolled away and back: always the same cell.
  for (int s = 0; s < 2; ++s)
    for (int r = 0; r < 6; ++r) {
      // The rows alone need 560 points and the table shows 200, so cells do leave the view and
      // return in the course of the loop.
      ASSERT_TRUE(table->scrollToRowAtIndexPath({s, r}, kit::TableViewScrollPosition::Middle, false));
      table->layoutIfNeeded();
      EXPECT_EQ(table->cellForRowAtIndexPath({s, r}), kept[s].cells[r]);
    }
  ASSERT_TRUE(table->scrollToRowAtIndexPath({0, 0}, kit::TableViewScrollPosition::Top, false));
  table->layoutIfNeeded();
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), kept[0].cells[0]);
  // The text is still there after scrolling away and back: a static cell keeps its content, and
  // there is no data source here to fill it again.
  EXPECT_EQ(kept[0].cells[0]->textLabel()->text(), "static 0-0");

  // A controller that overrides only a height still gets the static cells.
  struct Controller : kit::TableViewDataSource, kit::TableViewDelegate {
    double heightForRowAtIndexPath(TableView& t, const IndexPath& p) override {
      // Hides row 1 by giving it no height; for the other rows the base method decides.
      return p.row == 1 ? 0 : kit::TableViewDelegate::heightForRowAtIndexPath(t, p);
    }
  };
  auto controller = std::make_shared<Controller>();
  table->setDataSource(controller);
  table->setDelegate(controller);
  table->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 0);
  // The controller is now the data source but overrides none of its methods, and the cell is still
  // the one handed over at the start.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), kept[0].cells[0]);
}

// --- Collection views -------------------------------------------------------------

struct Tile : kit::CollectionViewCell {
  using kit::CollectionViewCell::CollectionViewCell;
  // Names the item the cell was last filled for, so a test can tell whether a reused cell was
  // refreshed.
  std::string text;
};

struct GridSource : kit::CollectionViewDataSource, kit::CollectionViewDelegateFlowLayout {
  // The number of items in each section. As with the table's rows, it has to be changed before the
  // view is told of an insertion or deletion.
  std::vector<int> sizes;
  std::vector<std::string> log;
  long numberOfSectionsInCollectionView(kit::CollectionView&) override { return static_cast<long>(sizes.size()); }
  long numberOfItemsInSection(kit::CollectionView&, long s) override { return sizes[s]; }
  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& cv,
                                                                  const IndexPath& p) override {
    // The cast is unchecked and holds because makeGrid registers a maker for "tile" that creates
    // Tile objects.
    auto cell = std::static_pointer_cast<Tile>(cv.dequeueReusableCellWithReuseIdentifier("tile", p));
    cell->text = std::to_string(p.section) + "-" + std::to_string(p.item());
    return cell;
  }
  std::shared_ptr<kit::CollectionReusableView> viewForSupplementaryElementOfKind(kit::CollectionView& cv,
                                                                                 const std::string& kind,
                                                                                 const IndexPath& p) override {
    // The "header" identifier has to match the registration in makeGrid.
    return cv.dequeueReusableSupplementaryViewOfKind(kind, "header", p);
  }
  // Item 1 of each section refuses selection, which gives the tests a tap that must leave the
  // selection alone.
  bool shouldSelectItemAtIndexPath(kit::CollectionView&, const IndexPath& p) override { return p.item() != 1; }
  void didSelectItemAtIndexPath(kit::CollectionView&, const IndexPath& p) override {
    log.push_back("select " + std::to_string(p.item()));
  }
  void didDeselectItemAtIndexPath(kit::CollectionView&, const IndexPath& p) override {
    log.push_back("deselect " + std::to_string(p.item()));
  }
};

struct Grid {
  std::shared_ptr<kit::CollectionView> view;
  std::shared_ptr<kit::CollectionViewFlowLayout> layout;
  std::shared_ptr<GridSource> source;
  int made = 0;
};

// Fills a Grid owned by the caller instead of returning one, because the cell maker counts into
// g.made by reference: g must stay in place as long as the view can still make cells.
void makeGrid(Grid& g, kit::Window& window, std::vector<int> sizes,
              std::shared_ptr<kit::CollectionViewFlowLayout> layout) {
  g.layout = layout;
  g.layout->setItemSize({60, 30});
  // The order is top, left, bottom, right: no inset below, so a section ends with its last line of
  // tiles.
  g.layout->setSectionInset({8, 8, 0, 8});
  g.layout->setMinimumLineSpacing(15);
  g.layout->setHeaderReferenceSize({320, 30});
  g.view = std::make_shared<kit::CollectionView>(Rect{0, 0, 320, 200}, g.layout);
  g.view->registerCellMaker("tile", [&g](const std::string&) {
    ++g.made;
    return std::make_shared<Tile>(Rect{});
  });
  g.view->registerSupplementaryClass<kit::CollectionReusableView>(kit::CollectionElementKindSectionHeader, "header");
  g.source = std::make_shared<GridSource>();
  // Set before the source is attached, so the first layout already sees the right counts.
  g.source->sizes = sizes;
  g.view->setDataSource(g.source);
  g.view->setDelegate(g.source);
  window.addSubview(g.view);
  g.view->layoutIfNeeded();
}

TEST_F(ListTest, FlowLayoutPlacesItemsInLinesWithInsetsSpacingAndHeaders) {
  Grid g;
  makeGrid(g, *window, {9, 2}, std::make_shared<kit::CollectionViewFlowLayout>());
  auto frame = [&](IndexPath p) { return g.view->layoutAttributesForItemAtIndexPath(p)->frame; };
  // Width 304 inside the insets fits four tiles of 60 with 10 between; a
  // line's leftover is shared between its tiles and a lone tile is centred.
  EXPECT_EQ(frame({0, 0}), (Rect{8, 30 + 8, 60, 30}));
  // Four tiles take 240 of the 304 points, and the other 64 go into three gaps of 21.33. The
  // fourth tile therefore ends exactly at the right inset.
  EXPECT_EQ(frame({0, 3}), (Rect{320 - 8 - 60, 38, 60, 30}));
  // Lines are 45 apart, 30 for the tile and 15 for the line spacing.
  EXPECT_EQ(frame({0, 4}), (Rect{8, 38 + 45, 60, 30}));
  // The ninth tile is alone in the third line and stands in the middle, at x 130.
  EXPECT_EQ(frame({0, 8}), (Rect{(320 - 60) / 2, 38 + 90, 60, 30}));
  // Section 1 starts after the last line of section 0; its two tiles stand
  // in the first two columns of a full line, not at both edges.
  EXPECT_EQ(frame({1, 0}), (Rect{8, 38 + 90 + 30 + 30 + 8, 60, 30}));
  EXPECT_DOUBLE_EQ(frame({1, 1}).x(), 8 + 60 + (304 - 4 * 60) / 3.0);
  // The first section ends at 158, the header takes it to 188 and the top inset to 196; one line
  // of 30 makes 226.
  EXPECT_DOUBLE_EQ(g.view->contentSize().height, 38 + 90 + 30 + 30 + 8 + 30);
  EXPECT_FALSE(g.view->layoutAttributesForItemAtIndexPath({0, 9}).has_value());
  EXPECT_EQ(g.view->visibleSupplementaryViewsOfKind(kit::CollectionElementKindSectionHeader).size(), 2u);
  // At this offset the first header, 0 to 30, is out of sight, while the second, 158 to 188, still
  // shows its lower part.
  g.view->setContentOffset({0, 170});
  g.view->layoutIfNeeded();
  EXPECT_EQ(g.view->visibleSupplementaryViewsOfKind(kit::CollectionElementKindSectionHeader).size(), 1u);
  g.view->setContentOffset({0, 0});

  // Horizontal: columns of five (200 high, 8 inset on top), scrolling
  // sideways; the 2 points left over spread between the five.
  g.layout->setScrollDirection(kit::CollectionViewScrollDirection::Horizontal);
  g.layout->setHeaderReferenceSize({0, 0});
  g.view->layoutIfNeeded();
  // Five tiles of 30 with four gaps of 10 need 190 of the 192 points. The 2 left over make each
  // gap 10.5, so the second tile starts 40.5 below the first.
  EXPECT_EQ(frame({0, 1}), (Rect{8, 8 + 40.5, 60, 30}));
  EXPECT_EQ(frame({0, 5}), (Rect{8 + 75, 8, 60, 30}));
  // The first section has two columns, at 8 and 83, and ends at 143. Its right inset and the next
  // section's left inset add 16, so this tile starts at 159.
  EXPECT_EQ(frame({1, 0}), (Rect{8 + 75 + 60 + 8 + 8, 8, 60, 30}));
  EXPECT_DOUBLE_EQ(g.view->contentSize().width, 8 + 75 + 60 + 8 + 8 + 60 + 8);
}

TEST_F(ListTest, AShortLastLineKeepsTheColumnsOfTheLinesAbove) {
  // 90-wide tiles: three to a line in the 304 points between the insets. A
  // lone last tile joins the grid only when the layout asks for it.
  const std::pair<size_t, bool> cases[] = {{5u, false}, {6u, false}, {4u, true}, {7u, true}};
  // Five tiles leave two in the last line and six fill it, so these need no option; four and seven
  // leave a lone tile, which would otherwise be centred.
  for (auto [count, loneAtStart] : cases) {
    Grid g;
    makeGrid(g, *window, {static_cast<int>(count)}, std::make_shared<kit::CollectionViewFlowLayout>());
    // Replaces the 60-point tiles set by makeGrid, so another layout pass is needed before the
    // frames are read.
    g.layout->setItemSize({90, 30});
    g.layout->setLoneItemAtLineStart(loneAtStart);
    g.view->layoutIfNeeded();
    auto frame = [&](long item) { return g.view->layoutAttributesForItemAtIndexPath({0, item})->frame; };
    for (long item = 3; item < static_cast<long>(count); ++item) {
      // The tile three places earlier is the one straight above, for example tile 6 against tile
      // 3.
      EXPECT_DOUBLE_EQ(frame(item).x(), frame(item - 3).x()) << count << " tiles, tile " << item;
      EXPECT_GT(frame(item).y(), frame(item - 3).y());
    }
  }
}

TEST_F(ListTest, CollectionReusesCellsReloadsAndSelects) {
  Grid g;
  makeGrid(g, *window, {40}, std::make_shared<kit::CollectionViewFlowLayout>());
  auto& cv = *g.view;
  size_t firstScreen = cv.visibleCells().size();
  // Only the visible tiles have been made; none are prepared ahead.
  EXPECT_EQ(static_cast<size_t>(g.made), firstScreen);
  cv.setContentOffset({0, 250});
  cv.layoutIfNeeded();
  // The first screen shows four lines, 16 tiles. From offset 250 five lines are in sight, those
  // starting at 263 to 443, so at most one more line of four has to be made.
  EXPECT_LE(static_cast<size_t>(g.made), firstScreen + 4);
  auto seen = cv.indexPathsForVisibleItems();
  ASSERT_FALSE(seen.empty());
  // A reused cell must carry the text of its new item and not that of the old one.
  EXPECT_EQ(std::static_pointer_cast<Tile>(cv.cellForItemAtIndexPath(seen.front()))->text,
            "0-" + std::to_string(seen.front().item()));

  cv.setContentOffset({0, 0});
  cv.layoutIfNeeded();
  auto tap = [&](long item) {
    Rect f = cv.layoutAttributesForItemAtIndexPath({0, item})->frame;
    // Item frames are in content coordinates while tapAt takes window points, so the centre is
    // converted; a null target view stands for the window.
    window->tapAt(cv.convertPointToView(f.center(), nullptr));
  };
  tap(0);
  tap(1);  // refused by the delegate
  tap(2);
  // The refused tap on item 1 does not clear item 0, which is deselected only when item 2 takes
  // over, and before it.
  EXPECT_EQ(g.source->log, (std::vector<std::string>{"select 0", "deselect 0", "select 2"}));
  EXPECT_TRUE(cv.cellForItemAtIndexPath({0, 2})->isSelected());

  g.source->sizes[0] = 42;
  ASSERT_TRUE(cv.insertItemsAtIndexPaths({{0, 0}, {0, 1}}));
  // Two items went in ahead of the selected item 2, so it is now item 4.
  EXPECT_EQ(cv.indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 4}}));
  g.source->sizes[0] = 10;
  // Deleting one of 42 should leave 41, but the source says 10. The view takes the source's count,
  // and item 4 stays selected because it still exists.
  EXPECT_FALSE(cv.deleteItemsAtIndexPaths({{0, 0}}));  // the counts disagree: reloaded
  EXPECT_EQ(cv.numberOfItemsInSection(0), 10);
  EXPECT_EQ(cv.indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 4}}));
  EXPECT_FALSE(cv.reloadItemsAtIndexPaths({{0, 10}}));
  EXPECT_TRUE(cv.reloadItemsAtIndexPaths({{0, 9}}));

  EXPECT_FALSE(cv.scrollToItemAtIndexPath({0, 10}, kit::CollectionView::ScrollPositionTop, false));
  EXPECT_FALSE(cv.scrollToItemAtIndexPath({3, 0}, kit::CollectionView::ScrollPositionTop, false));
  EXPECT_DOUBLE_EQ(cv.contentOffset().y, 0);
  EXPECT_TRUE(cv.scrollToItemAtIndexPath({0, 9}, kit::CollectionView::ScrollPositionBottom, false));
  // Ten tiles make three lines ending at 158, less than the 200-point height, so the call succeeds
  // without moving anything.
  EXPECT_DOUBLE_EQ(cv.contentOffset().y, 0);  // all ten fit: nowhere to go
}

// A flow layout that puts a strip behind each line of three tiles.
struct StripLayout : kit::CollectionViewFlowLayout {
  // The layout registers its own decoration class, so neither the view nor the data source has to
  // know about strips.
  void prepareLayout() override {
    CollectionViewFlowLayout::prepareLayout();
    registerDecorationClass<kit::CollectionReusableView>("strip");
  }
  std::optional<kit::CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
      const std::string& kind, const IndexPath& p) const override {
    // Strip i takes its position from the first tile of its line, item 3 * i, which holds only
    // while three tiles fit in a line. Past the last item there is no strip.
    auto item = layoutAttributesForItemAtIndexPath({0, p.item() * 3});
    if (!item) return std::nullopt;
    auto a = kit::CollectionViewLayoutAttributes::forDecorationView(kind, p);
    // Spans the full 320-point width and reaches 5 points above and below the tiles.
    a.frame = {0, item->frame.y() - 5, 320, item->frame.height() + 10};
    a.zIndex = -1;
    return a;
  }
  std::vector<kit::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const override {
    auto all = CollectionViewFlowLayout::layoutAttributesForElementsInRect(r);
    // Rounds up so that a part-filled last line gets a strip too: 6 items give 2 lines, 7 give 3.
    long rows = (collectionView()->numberOfItemsInSection(0) + 2) / 3;
    for (long i = 0; i < rows; ++i)
      if (auto a = layoutAttributesForDecorationViewOfKind("strip", {0, i}); a && a->frame.intersects(r))
        all.push_back(*a);
    return all;
  }
};

TEST_F(ListTest, CustomLayoutDecorationsStackBehindCellsByZIndex) {
  Grid g;
  auto layout = std::make_shared<StripLayout>();
  makeGrid(g, *window, {6}, layout);
  // Three 90-point tiles with gaps of 10 need 290 of the 300 points between the insets, so six
  // tiles make the two lines StripLayout counts on.
  layout->setItemSize({90, 40});
  layout->setSectionInset({10, 10, 10, 10});
  layout->setHeaderReferenceSize({0, 0});
  g.view->layoutIfNeeded();
  auto strips = g.view->visibleDecorationViewsOfKind("strip");
  ASSERT_EQ(strips.size(), 2u);
  auto& subs = g.view->subviews();
  // The position among the subviews is the drawing order, so a smaller index means further back.
  auto index = [&](const kit::ViewPtr& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
  for (auto& strip : strips)
    for (auto& cell : g.view->visibleCells()) EXPECT_LT(index(strip), index(cell));
  // The tiles of the first line start at y 10 and are 40 high, so the strip runs from 5 to 55.
  EXPECT_EQ(strips[0]->frame(), (Rect{0, 5, 320, 50}));
}

TEST_F(ListTest, GroupedTableRendersSectionsRowsAndAccessories) {
  window->setBackgroundColor(kit::Color::whiteColor());
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 568}, kit::TableViewStyle::Grouped);
  window->addSubview(table);
  std::vector<kit::StaticTableSection> sections(2);
  const char* titles[] = {"个人资料", "修改密码", "消息提醒", "清除缓存", "关于我们"};
  for (int i = 0; i < 5; ++i) {
    auto cell = std::make_shared<TableViewCell>(kit::TableViewCellStyle::Value1);
    cell->textLabel()->setText(titles[i]);
    if (i == 3) cell->detailTextLabel()->setText("12.5M");
    cell->setAccessoryType(i == 2 ? kit::TableViewCellAccessoryType::Checkmark
                                  : kit::TableViewCellAccessoryType::DisclosureIndicator);
    // Two rows go into the first section and three into the second, so path {1, 1}, selected
    // below, is the row with the detail text.
    sections[i < 2 ? 0 : 1].cells.push_back(cell);
  }
  sections[0].headerTitle = "账户";
  sections[1].footerTitle = "版本 1.0";
  table->setStaticSections(sections);
  table->selectRowAtIndexPath({1, 1}, false, kit::TableViewScrollPosition::None);
  auto image = window->renderImage();
  ASSERT_NE(image, nullptr);
  // Writes the picture out for a look by eye only if the environment names a directory; the checks
  // below do not depend on it.
  if (const char* dir = std::getenv("KS_PICTURE_DIR")) image->writePNG(std::string(dir) + "/grouped_table.png");
  // White rows on the grouped grey, the selected row darker, text in black.
  Rect row0 = table->rectForRowAtIndexPath({0, 0});
  // Takes points and reads pixels, which relies on renderImage drawing two pixels to a point by
  // default.
  auto px = [&](kit::Point p) { return image->pixelAt(int(p.x * 2), int(p.y * 2)); };
  EXPECT_LT(px({300, 10}).red(), 0.96);
  // At x 200 the row is bare, between the title on the left and the accessory on the right, so
  // this reads the background.
  EXPECT_DOUBLE_EQ(px({200, row0.midY()}).red(), 1);
  EXPECT_LT(px({200, table->rectForRowAtIndexPath({1, 1}).midY()}).red(), 0.9);
}

}  // namespace
