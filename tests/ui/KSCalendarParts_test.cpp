/*
 * Checks the parts a calendar is put together from: the polygon used as an arrow, the day cell and
 * the header with its title, arrows and column names. Cells and polygons are mostly built alone,
 * given a state or a shape, and read back, with a parent view or window added where layout,
 * drawing or touches are needed. The header gets its content from a Source object that plays both
 * data source and delegate, so a test changes a field, lays the header out again and looks at the
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/KSCalendarCell.h"
#include "ui/KSCalendarHeaderView.h"
#include "ui/KSPolygonView.h"

namespace {

using kit::Color;
using kit::Point;
using kit::Rect;

class CalendarPartsTest : public kstest::KitTest {};

// Channels are given as 0 to 255 and scaled to 0 to 1, so that expected colours can be written as
// byte values.
Color hex(int r, int g, int b) { return Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

// Same colour whatever the model it is given in.
::testing::AssertionResult same(const Color& a, const Color& b) {
  // The channels are compared with a tiny tolerance because they come from divisions by 255 and
  // may have been converted between colour models, where exact equality could fail.
  bool ok = std::abs(a.red() - b.red()) < 1e-9 && std::abs(a.green() - b.green()) < 1e-9 &&
            std::abs(a.blue() - b.blue()) < 1e-9 && std::abs(a.alpha() - b.alpha()) < 1e-9;
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " is not " << b;
}

// The tolerance of 0.01 matches the expected corners, which are written to two decimals. Both
// whole points are printed on failure, since one coordinate alone says little.
void expectNear(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 0.01) << a << " vs " << b;
  EXPECT_NEAR(a.y, b.y, 0.01) << a << " vs " << b;
}

TEST_F(CalendarPartsTest, PolygonCornersFollowRotationAndScale) {
  // Corner k lies at 13.5 + 10 * sin(rotation + 120k) across and 13.5 + 10 * cos(rotation + 120k)
  // down. For 90 degrees the first is (23.5, 13.5), and the second, at 210 degrees, is (13.5 - 5,
  // 13.5 - 8.66) = (8.5, 4.84).
  struct Case {
    double rotation;
    Point corners[3];
  } cases[] = {
      {90, {{23.5, 13.5}, {8.5, 4.84}, {8.5, 22.16}}},   // points right
      {30, {{18.5, 22.16}, {18.5, 4.84}, {3.5, 13.5}}},  // points left
  };
  for (const auto& c : cases) {
    KSPolygonView view({0, 0, 27, 27}, 3, c.rotation, 10);
    auto points = view.polygonPoints();
    // Three corners give four points, because the first is repeated at the end to close the
    // outline.
    ASSERT_EQ(points.size(), 4u);
    for (int i = 0; i < 3; ++i) expectNear(points[i], c.corners[i]);
    expectNear(points[3], points[0]);
  }
}

TEST_F(CalendarPartsTest, PolygonImageIsFilledWhiteAndFewerThanThreeSidesDrawNothing) {
  auto arrow = std::make_shared<KSPolygonView>(Rect(0, 0, 27, 27), 3, 90, 10);
  auto image = arrow->polyImage();
  EXPECT_EQ(image->size(), (kit::Size{27, 27}));
  // The image is 27 points wide but is read in pixels at two per point, hence the doubled
  // coordinates. The triangle starts at x = 8.5, so (14, 13) is inside it and (3, 3) is not.
  EXPECT_TRUE(same(image->pixelAt(2 * 14, 2 * 13), Color::whiteColor()));  // inside
  EXPECT_EQ(image->pixelAt(2 * 3, 2 * 3).alpha(), 0);                      // outside

  // Zero and negative counts are included because the count is a signed number. They must give an
  // empty outline and a clear image, not an error.
  for (long sides : {-1L, 0L, 1L, 2L}) {
    KSPolygonView flat({0, 0, 27, 27}, sides, 90, 10);
    EXPECT_TRUE(flat.polygonPoints().empty());
    auto empty = flat.polyImage();
    // The 54 by 54 pixels are sampled at every ninth one in both directions, 36 in all.
    for (int y = 0; y < 54; y += 9)
      for (int x = 0; x < 54; x += 9) EXPECT_EQ(empty->pixelAt(x, y).alpha(), 0);
  }

  // Drawing shows the image once, with a long press that marks it deleted.
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  window->addSubview(arrow);
  window->renderImage();
  // The second render must reuse the image view that the first one added, so the subview count
  // stays at 1.
  window->renderImage();
  EXPECT_EQ(arrow->subviews().size(), 1u);
  window->touchDown({13, 13});
  // The touch is held for 1.1 seconds before release, long enough for the press to count as a long
  // one.
  fastForwardBy(1.1);
  window->touchUp({13, 13});
  EXPECT_TRUE(arrow->isDeleted());
}

TEST_F(CalendarPartsTest, CellStatesMoveOnlyAlongTheirTable) {
  // States 0 to 5 form three pairs, (0, 1), (2, 3) and (4, 5). Selecting gives one member of the
  // pair and deselecting the other, so a cell never crosses into another pair. Note that 0 is the
  // selected one in the first pair, while 3 and 5 are in the others. State 6 ignores both calls.
  struct Case {
    long from;
    long selected, deselected;
  } cases[] = {
      {0, 0, 1}, {1, 0, 1}, {2, 3, 2}, {3, 3, 2}, {4, 5, 4}, {5, 5, 4}, {6, 6, 6},
  };
  for (const auto& c : cases) {
    KSCalendarCell cell({40, 40});
    cell.setState(c.from);
    cell.setSelected();
    EXPECT_EQ(cell.state(), c.selected) << "select from " << c.from;
    // The starting state is set again because the select call above may have moved the cell.
    cell.setState(c.from);
    cell.setDeselected();
    EXPECT_EQ(cell.state(), c.deselected) << "deselect from " << c.from;
  }
  KSCalendarCell cell;
  EXPECT_EQ(cell.state(), 2);
  // Values just outside 0 to 6 are ignored, and the cell keeps the state 2 it was made with.
  cell.setState(7);
  cell.setState(-1);
  EXPECT_EQ(cell.state(), 2);
}

TEST_F(CalendarPartsTest, CellColoursPerState) {
  Color green = hex(125, 195, 115), text = hex(0x2b, 0x35, 0x40);
  struct Case {
    long state;
    Color background, textColor;
    double alpha;
  } cases[] = {
      {0, green, Color::whiteColor(), 1},     {1, hex(0x73, 0x89, 0xa5), Color::whiteColor(), 1},
      {2, hex(0xe2, 0xe2, 0xe4), text, 1},    {3, green, Color::whiteColor(), 1},
      {4, hex(0xe2, 0xe2, 0xe4), text, 0.5},  {5, hex(0xcc, 0xcb, 0xd0), text, 0.5},
      {6, hex(0xe2, 0xe2, 0xe4), text, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // The cell is held by a shared pointer because it is added to a parent; the cells further down
    // that are never added can live on the stack.
    auto cell = std::make_shared<KSCalendarCell>(kit::Size{40, 40});
    cell->setState(c.state);
    auto parent = std::make_shared<kit::View>(Rect(0, 0, 100, 100));
    parent->addSubview(cell);  // lays out and applies the colours with the border
    EXPECT_TRUE(same(cell->backgroundColor(), c.background));
    EXPECT_TRUE(same(cell->label()->textColor(), c.textColor));
    EXPECT_EQ(cell->label()->alpha(), c.alpha);
    // The dot follows the number's colour and alpha until the next layout.
    EXPECT_EQ(cell->dot()->alpha(), c.alpha);
  }
  KSCalendarCell today({40, 40});
  // No parent and no layout here: the shadow and the kept border colour must be right as soon as
  // the state is set.
  today.setState(0);
  EXPECT_TRUE(same(*today.label()->shadowColor(), hex(0x39, 0x44, 0x52)));
  KSCalendarCell selected({40, 40});
  selected.setState(3);
  EXPECT_EQ(selected.label()->shadowOffset(), (kit::Size{0, -0.5}));
  EXPECT_TRUE(same(*selected.keptBorderColor(), Color::greenColor().withAlphaComponent(0.5)));
}

TEST_F(CalendarPartsTest, CellLaysOutLabelAndDotInItsSize) {
  auto cell = std::make_shared<KSCalendarCell>(kit::Size{40, 40});
  // The frame gives only the position. Layout keeps the origin and takes the width and height from
  // the size passed to the constructor, so the zero size becomes 40 by 40.
  cell->setFrame({80, 100, 0, 0});
  cell->setNumber(17);
  cell->setShowDot(true, Color::redColor());
  auto parent = std::make_shared<kit::View>(Rect(0, 0, 300, 300));
  parent->addSubview(cell);
  EXPECT_EQ(cell->frame(), Rect(80, 100, 40, 40));
  EXPECT_EQ(cell->label()->frame(), Rect(0, 0, 40, 40));
  EXPECT_EQ(cell->label()->text(), "17");
  // The dot is centred across the cell, (40 - 10) / 2 = 15, and ends 3 points above the bottom
  // edge. A radius of 5 on a side of 10 makes it a circle.
  EXPECT_EQ(cell->dot()->frame(), Rect(15, 27, 10, 10));
  EXPECT_EQ(cell->dot()->layer()->cornerRadius(), 5);
  EXPECT_FALSE(cell->dot()->isHidden());
  // The dot can carry the number's colour until a further layout, so its own red is read only
  // after this pass.
  parent->layoutIfNeeded();
  EXPECT_TRUE(same(cell->dot()->backgroundColor(), Color::redColor()));
  cell->prepareForReuse();
  EXPECT_EQ(cell->state(), 2);
  EXPECT_EQ(cell->label()->alpha(), 1);
}

// A data source whose answers the tests set.
struct Source : KSCalendarHeaderViewDataSource, KSCalendarHeaderViewDelegate {
  // The defaults describe an ordinary month with seven columns and both arrows enabled. Changed
  // answers show only after the header is laid out again.
  std::string title = "2015 March";
  unsigned long columns = 7;
  bool highlight = false, disableForward = false, disableBackward = false;
  // These count the taps that get through to the delegate.
  int forwards = 0, backwards = 0;
  std::string titleForHeader(KSCalendarHeaderView&) override { return title; }
  unsigned long numberOfColumnsForHeader(KSCalendarHeaderView&) override { return columns; }
  std::string header(KSCalendarHeaderView&, long i) override { return "C" + std::to_string(i); }
  bool headerShouldHighlightTitle(KSCalendarHeaderView&) override { return highlight; }
  bool headerShouldDisableForwardButton(KSCalendarHeaderView&) override { return disableForward; }
  bool headerShouldDisableBackwardButton(KSCalendarHeaderView&) override { return disableBackward; }
  void forwardTapped() override { ++forwards; }
  void backwardTapped() override { ++backwards; }
};

TEST_F(CalendarPartsTest, HeaderLaysOutTitleArrowsAndColumns) {
  auto source = std::make_shared<Source>();
  auto header = KSCalendarHeaderView::initWithSwitchButtonXOffset(0);
  header->setFrame({0, 0, 280, 60});
  header->setDataSource(source);
  header->setDelegate(source);
  header->layoutSubviews();

  // With columns, the bottom 20 of the 60 points are the column strip and the title row has 40.
  // The title takes the middle half of the width, and its 27 points of height are centred by (40 -
  // 27) / 2 = 6.5.
  EXPECT_EQ(header->monthTitle()->frame(), Rect(70, 6.5, 140, 27));
  EXPECT_EQ(header->monthTitle()->text(), "2015 March");
  EXPECT_TRUE(same(header->monthTitle()->textColor(), Color::whiteColor()));
  EXPECT_EQ(header->backwardButton()->frame(), Rect(6.5, 6.5, 27, 27));
  // The right arrow mirrors the left one: 280 - 27 - 6.5 = 246.5.
  EXPECT_EQ(header->forwardButton()->frame(), Rect(246.5, 6.5, 27, 27));
  EXPECT_EQ(header->forwardButton()->rotation(), 90);
  EXPECT_EQ(header->backwardButton()->rotation(), 30);
  ASSERT_EQ(header->columnLabels().size(), 7u);
  // Seven columns over 280 are 40 wide, so the label at index 2 starts at 80.
  EXPECT_EQ(header->columnLabels()[2]->frame(), Rect(80, 40, 40, 20));
  EXPECT_EQ(header->columnLabels()[2]->text(), "C2");
  EXPECT_EQ(header->bgView()->frame(), Rect(0, 40, 280, 20));
  EXPECT_TRUE(same(header->bgView()->backgroundColor(), hex(0x83, 0xC4, 0x72)));

  source->highlight = true;
  source->disableForward = true;
  header->layoutSubviews();
  EXPECT_TRUE(same(header->monthTitle()->textColor(), hex(0x19, 0x80, 0xe5)));
  EXPECT_EQ(header->forwardButton()->alpha(), 0.5);
  EXPECT_EQ(header->backwardButton()->alpha(), 1);

  // Zero columns: the title fills the header; the strip stays, no labels.
  source->columns = 0;
  header->layoutSubviews();
  // Without columns the title row grows from 40 to the whole height of 60.
  EXPECT_EQ(header->monthTitle()->frame(), Rect(70, 0, 140, 60));
  EXPECT_TRUE(header->columnLabels().empty());
}

TEST_F(CalendarPartsTest, HeaderTapsReachOnlyEnabledArrows) {
  auto source = std::make_shared<Source>();
  auto window = std::make_shared<kit::Window>();
  window->makeKeyAndVisible();
  auto header = KSCalendarHeaderView::initWithSwitchButtonXOffset(0);
  header->setFrame({0, 0, 280, 60});
  header->setDataSource(source);
  header->setDelegate(source);
  window->addSubview(header);
  EXPECT_TRUE(same(header->backgroundColor(), hex(0x52, 0x5F, 0x6F)));

  // The arrows cover x from 246.5 to 273.5 and from 6.5 to 33.5, so these taps land inside them
  // and the one at 140 falls on the title.
  window->tapAt({260, 20});
  window->tapAt({20, 20});
  window->tapAt({140, 20});  // the title: nothing
  EXPECT_EQ(source->forwards, 1);
  EXPECT_EQ(source->backwards, 1);

  source->disableForward = true;
  // The flag is asked for during layout, so this call is needed before the disabled arrow can be
  // tested.
  header->layoutSubviews();
  fastForwardBy(1);
  window->tapAt({260, 20});
  EXPECT_EQ(source->forwards, 1);
  EXPECT_EQ(source->backwards, 1);

  // Without a data source: empty title, arrows enabled, no column strip.
  auto bare = KSCalendarHeaderView::initWithSwitchButtonXOffset(0);
  bare->setFrame({0, 0, 280, 60});
  bare->layoutSubviews();
  EXPECT_EQ(bare->monthTitle()->text(), "");
  // The three are the title and the two arrows.
  EXPECT_EQ(bare->subviews().size(), 3u);
  EXPECT_EQ(bare->forwardButton()->alpha(), 1);
}

TEST_F(CalendarPartsTest, ClassNamesAreThoseTheReviewScreensCompare) {
  // The strings are pinned exactly, so renaming a class without keeping its reported name fails
  // here.
  EXPECT_EQ(KSPolygonView({}, 3, 0, 1).className(), "KSPolygonView");
  EXPECT_EQ(KSCalendarCell().className(), "KSCalendarCell");
  EXPECT_EQ(KSCalendarHeaderView::initWithFrame({})->className(), "KSCalendarHeaderView");
}

}  // namespace
