/*
 * Checks the strip of section titles at the right edge of a table: a tap on a title scrolls to the
 * section at the same position in the list, and an empty list of titles gives no strip.
 * LetterSections supplies six sections of eight rows, with one letters vector behind both headers
 * and titles so that their order agrees. The tests get their tap positions from the strip itself
 * through titlePoint. A last test checks a button type and its size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/views/button.h"
#include "kit/views/table_view.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using kit::IndexPath;
using kit::TableView;
using kit::TableViewCell;

// Six sections of eight rows, indexed by their letters.
struct LetterSections : kit::TableViewDataSource, kit::TableViewDelegate {
  std::vector<std::string> letters{"#", "A", "C", "L", "W", "Z"};
  // The table does not watch this flag; a test that changes it must call reloadData and lay out
  // the window.
  bool indexed = true;
  long numberOfSectionsInTableView(TableView&) override { return static_cast<long>(letters.size()); }
  long numberOfRowsInSection(TableView&, long) override { return 8; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row", p);
    cell->textLabel()->setText(letters[p.section] + std::to_string(p.row));
    return cell;
  }
  std::optional<std::string> titleForHeaderInSection(TableView&, long s) override { return letters[s]; }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override {
    return indexed ? letters : std::vector<std::string>{};
  }
};

class TableSectionIndexTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    table = std::make_shared<TableView>(kit::Rect{0, 0, 320, 568});
    table->registerClass<TableViewCell>("row");
    table->setDataSource(sections);
    table->setDelegate(sections);
    window->addSubview(table);
    window->layoutIfNeeded();
  }
  void TearDown() override {
    table.reset();
    WindowTest::TearDown();
  }
  // The middle of an index title, in the window.
  kit::Point titlePoint(long index) {
    auto view = table->sectionIndexView();
    // Walks down the strip in steps of one point to the first y that belongs to the title, then
    // goes 4 points further to get off its upper edge. This relies on titles being taller than
    // that.
    for (double y = 0; y < view->bounds().height(); y += 1)
      if (view->indexAtPoint({10, y}) == index) return view->convertPointToView({10, y + 4}, nullptr);
    // A fatal assertion cannot be used in a function that returns a value, so this records the
    // failure and returns the origin.
    ADD_FAILURE() << "no title " << index;
    return {};
  }

  std::shared_ptr<LetterSections> sections = std::make_shared<LetterSections>();
  std::shared_ptr<TableView> table;
};

TEST_F(TableSectionIndexTest, ATapOnATitleScrollsToItsSection) {
  kstest::UIDriver ui(window);
  auto index = table->sectionIndexView();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->titles(), sections->letters);
  EXPECT_EQ(index->frame().maxX(), 320);
  EXPECT_EQ(index->frame().width(), kit::TableSectionIndexView::kWidth);

  ui.tapAt(titlePoint(3));
  window->layoutIfNeeded();
  // The offset equals the section's top, so its header comes to the top of the table.
  EXPECT_EQ(table->contentOffset().y, table->rectForSection(3).y());
  // The index moves with what is seen.
  EXPECT_EQ(table->sectionIndexView()->frame().y(), table->contentOffset().y);
  // The last section can only come as far as the end of the table.
  ui.tapAt(titlePoint(5));
  window->layoutIfNeeded();
  EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
  ui.tapAt(titlePoint(0));
  EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(TableSectionIndexTest, NoTitlesNoIndex) {
  sections->indexed = false;
  table->reloadData();
  window->layoutIfNeeded();
  EXPECT_FALSE(table->sectionIndexView());
}

TEST(ContactAddButtonTest, IsTheSystemsCircledPlusSize) {
  auto button = kit::Button::buttonWithType(kit::ButtonType::ContactAdd);
  EXPECT_EQ(button->buttonType(), kit::ButtonType::ContactAdd);
  // The empty size offers no room at all, yet the button answers with its fixed 22 by 22.
  EXPECT_EQ(button->sizeThatFits({}), (kit::Size{22, 22}));
}

}  // namespace
