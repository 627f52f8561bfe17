/*
 * Swipes, taps and drags on a table of four rows, checking when the delete button opens, what
 * closes it and which calls reach the table's data source and delegate. EditableRows plays both
 * roles and records commits and selections, which the tests compare after the gestures. A swipe
 * opens the button only on a row whose editing style is Delete, and a tap on the button leads to
 * commitEditingStyle. Further tests cover indentation, separator pixels and a text field's return
 * key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/views/table_view.h"
#include "kit/views/text_field.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using kit::IndexPath;
using kit::TableView;
using kit::TableViewCell;
using kit::TableViewCellEditingStyle;

// Rows that may be deleted by a swipe, except the first ("新建").
struct EditableRows : kit::TableViewDataSource, kit::TableViewDelegate {
  std::vector<std::string> rows{"新建", "用药", "运动", "饮食"};
  std::vector<IndexPath> committed, selected;
  long numberOfRowsInSection(TableView&, long) override { return static_cast<long>(rows.size()); }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row", p);
    cell->textLabel()->setText(rows[p.row]);
    cell->setIndentationLevel(2);
    return cell;
  }
  // Every row counts as editable, so the first row's refusal to open comes from its None style
  // alone.
  bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return true; }
  TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath& p) override {
    return p.row == 0 ? TableViewCellEditingStyle::None : TableViewCellEditingStyle::Delete;
  }
  // Only records the call. The rows vector keeps its four entries, so the row count still agrees
  // with the table and the same row can be reloaded afterwards.
  void commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& p) override {
    EXPECT_EQ(style, TableViewCellEditingStyle::Delete);
    committed.push_back(p);
  }
  void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override { selected.push_back(p); }
};

class TableEditingTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    table = std::make_shared<TableView>(kit::Rect{0, 0, 320, 568});
    table->registerClass<TableViewCell>("row");
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->layoutIfNeeded();
  }
  void TearDown() override {
    // Without this the fixture's own pointer would keep the table alive past the base class's
    // teardown.
    table.reset();
    WindowTest::TearDown();
  }
  kit::ViewPtr row(long r) { return table->cellForRowAtIndexPath({0, r}); }

  std::shared_ptr<EditableRows> rows = std::make_shared<EditableRows>();
  std::shared_ptr<TableView> table;
};

TEST_F(TableEditingTest, ASwipeShowsTheDeleteButtonWhoseTapCommits) {
  kstest::UIDriver ui(window);
  ASSERT_TRUE(ui.swipeLeft(row(2)));
  EXPECT_EQ(table->deleteConfirmationRow(), (IndexPath{0, 2}));
  auto cell = table->cellForRowAtIndexPath({0, 2});
  ASSERT_TRUE(cell->isShowingDeleteConfirmation());
  // The content steps aside for the button at the right end.
  auto button = cell->deleteConfirmationButton();
  EXPECT_DOUBLE_EQ(button->frame().maxX(), 320);
  EXPECT_DOUBLE_EQ(cell->contentView()->frame().x(), -button->frame().width());
  EXPECT_TRUE(rows->selected.empty());

  ASSERT_TRUE(ui.tapText("删除"));
  EXPECT_EQ(rows->committed, (std::vector<IndexPath>{IndexPath{0, 2}}));
  // The button stays until the row is reloaded (or deleted).
  EXPECT_TRUE(cell->isShowingDeleteConfirmation());
  ASSERT_TRUE(table->reloadRowsAtIndexPaths({{0, 2}}, kit::TableViewRowAnimation::Automatic));
  window->layoutIfNeeded();
  EXPECT_FALSE(table->deleteConfirmationRow());
  // The cell is looked up again because a reload may put another cell object in the row.
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isShowingDeleteConfirmation());
  EXPECT_EQ(ui.findByText("删除"), nullptr);
}

TEST_F(TableEditingTest, RowsWithoutTheDeleteStyleDoNotSwipeAndATapElsewhereCloses) {
  kstest::UIDriver ui(window);
  // The result of swipeLeft says only that the gesture was made; it is true here although no
  // button opens.
  ASSERT_TRUE(ui.swipeLeft(row(0)));
  EXPECT_FALSE(table->deleteConfirmationRow());
  EXPECT_FALSE(table->showDeleteConfirmationForRowAtIndexPath({0, 0}));

  ASSERT_TRUE(ui.swipeLeft(row(1)));
  ASSERT_EQ(table->deleteConfirmationRow(), (IndexPath{0, 1}));
  // A tap on another row only closes the button.
  ASSERT_TRUE(ui.tap(row(3)));
  EXPECT_FALSE(table->deleteConfirmationRow());
  EXPECT_TRUE(rows->selected.empty());
  ASSERT_TRUE(ui.tap(row(3)));
  // Exactly one entry: the first tap on this row was used up by closing the button, and only the
  // second one selected.
  EXPECT_EQ(rows->selected, (std::vector<IndexPath>{IndexPath{0, 3}}));
  EXPECT_TRUE(rows->committed.empty());

  // A vertical drag still scrolls and opens nothing.
  ui.drag({160, 200}, {170, 120});
  EXPECT_FALSE(table->deleteConfirmationRow());
}

TEST_F(TableEditingTest, IndentationAndSeparatorInsets) {
  auto cell = table->cellForRowAtIndexPath({0, 1});
  // The text starts at 15 and moves 10 points for each indentation level; the data source sets
  // level 2, which gives 35.
  EXPECT_DOUBLE_EQ(cell->textLabel()->frame().x(), 15 + 2 * 10);
  table->setSeparatorInset({0, 16, 0, 16});
  window->layoutIfNeeded();
  // The separator under the row: drawn from x 16 to 304 only.
  auto picture = window->renderImage();
  // The picture has two pixels per point, so this is the last pixel line inside the row. The
  // samples at x 10 and 310 lie outside the 16 point insets and must stay white, while x 100 must
  // be darker.
  int y = int(2 * table->rectForRowAtIndexPath({0, 1}).maxY()) - 1;
  EXPECT_GT(picture->pixelAt(2 * 10, y).red(), 0.99);
  EXPECT_LT(picture->pixelAt(2 * 100, y).red(), 0.9);
  EXPECT_GT(picture->pixelAt(2 * 310, y).red(), 0.99);
}

TEST(TextFieldReturnKeyTest, TheReturnKeyWaitsForTextWhenAskedTo) {
  auto field = std::make_shared<kit::TextField>(kit::Rect{0, 0, 200, 30});
  int returns = 0;
  field->addTarget(
      {}, [&](kit::Control&) { ++returns; }, kit::ControlEventEditingDidEndOnExit);
  field->insertText("\n");
  EXPECT_EQ(returns, 1);
  field->setEnablesReturnKeyAutomatically(true);
  EXPECT_FALSE(field->isReturnKeyEnabled());
  // The field is still empty, so the disabled key swallows the return and the count stays at 1.
  // Before the setting was turned on, the same input in the empty field was counted.
  field->insertText("\n");
  EXPECT_EQ(returns, 1);
  field->insertText("睡眠");
  EXPECT_TRUE(field->isReturnKeyEnabled());
  field->insertText("\n");
  EXPECT_EQ(returns, 2);
}

}  // namespace
