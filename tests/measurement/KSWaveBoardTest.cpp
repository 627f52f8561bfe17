/*
 * Checks the two wave boards, oxygen and ECG, as a user meets them: records go in through
 * setDataSource, a delayed set-up selects the last page, and arrows or taps move from there. The
 * pure calculations (series points, grid lines) are tested directly on plain sample lists, while
 * the views are loaded from their nibs into a real window and run on the fixture's clock. Each
 * board reports its selected index through a callback into one shared list, whose order and timing
 * the tests compare. The later tests render a board to an image and compare its pixels, labels and
 * series with one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kit/foundation/bytes.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "measurement/KSBloodOxygenWaveBoardView.h"
#include "measurement/KSECGWaveBoardView.h"
#include "measurement/KSMeasurementClasses.h"
#include "ui/golden.h"

namespace {

// The record models carry their waves as hex text, so the tests write plain byte samples and this
// puts them into the form the boards take as input.
std::string hexOf(std::vector<uint8_t> samples) { return kit::hexText(kit::Bytes(samples.begin(), samples.end())); }

// An empty pulse list is allowed and gives a record with a saturation wave alone, which the
// selection tests use because they look at pages and not at curves.
std::shared_ptr<KSBloodOxygenDataModel> oxygenModel(const std::string& time, std::vector<uint8_t> oxygen,
                                                    std::vector<uint8_t> pulse) {
  auto record = std::make_shared<KSBloodOxygenDataModel>();
  record->measureTime = time;
  record->orignalOxygenValue = hexOf(std::move(oxygen));
  record->orignalPulseValue = hexOf(std::move(pulse));
  return record;
}

// The sample count matters as much as the values: a page is one point wide per sample, so 150
// samples make a page 150 points wide.
std::shared_ptr<KSECGDataModel> ecgModel(const std::string& time, std::vector<uint8_t> samples) {
  auto record = std::make_shared<KSECGDataModel>();
  record->measureTime = time;
  record->ecgWaveValue = hexOf(std::move(samples));
  return record;
}

// Tests drive time by hand with fastForwardBy and runUntilIdle. Between setDataSource and the end
// of the set-up delay a board has no selected page, so a test that needs a current page must first
// let half a second pass.
class WaveBoardTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The oxygen series takes its heights from the main screen's bounds, so each test starts from
    // a known 320 by 568 screen.
    kit::Screen::mainScreen()->setBounds({0, 0, 320, 568});
    window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // The main screen is shared by the whole process and one test shrinks it to 480, so the size
    // is put back here for whatever runs next.
    kit::Screen::mainScreen()->setBounds({0, 0, 320, 568});
    window.reset();
    KitTest::TearDown();
  }
  template <class Board>
  std::shared_ptr<Board> loadBoard(double height) {
    auto board = Board::loadFromNib(nullptr);
    EXPECT_TRUE(board);
    // ASSERT_TRUE needs a void function, so a failed load is recorded with EXPECT_TRUE and the
    // null board is handed back. Callers have to assert on the result before using it.
    if (!board) return board;
    board->setFrame({0, 100, 320, height});
    window->addSubview(board);
    // Layout runs before the data arrives, so the strip already has its final size when pages are
    // measured and scrolled.
    window->layoutIfNeeded();
    board->setDidSelectedCellAtIndex([this](long index) { told.push_back(index); });
    return board;
  }

  std::shared_ptr<kit::Window> window;
  // The indexes reported by the boards, in order of arrival. Two boards loaded in the same test
  // would both append here.
  std::vector<long> told;
};

// The same value lands at a different height on each screen: 98 is drawn at y 82 on the 568-point
// screen and at 52 on the 480-point one. The second argument picks the scale, false for saturation
// and true for pulse. The size is read at call time, so it must be set before the calculation.
TEST_F(WaveBoardTest, OxygenSeriesYByScreenHeight) {
  struct Case {
    double screenHeight;
    double oxygenY, pulseY;
  };
  for (const Case& c : {Case{568, 82, 137.5}, Case{480, 52, 75}}) {
    SCOPED_TRACE(c.screenHeight);
    kit::Screen::mainScreen()->setBounds({0, 0, 320, c.screenHeight});
    EXPECT_EQ(KSBloodOxygenWaveBoardView::calculateOneWaveBoardViewDataWithData({98}, false).pointAt(0),
              (kit::Point{0, c.oxygenY}));
    EXPECT_EQ(KSBloodOxygenWaveBoardView::calculateOneWaveBoardViewDataWithData({75}, true).pointAt(0),
              (kit::Point{0, c.pulseY}));
  }
}

TEST_F(WaveBoardTest, APageIsAsWideAsItsOxygenSeriesAndThePulseStopsThere) {
  auto board = loadBoard<KSBloodOxygenWaveBoardView>(400);
  ASSERT_TRUE(board);
  // The two records bracket the page width of 300: one pulse is 20 samples too short, the other 20
  // too long. With one point per sample starting at x 0, the short one ends at 279 and the long
  // one is cut at 299.
  std::vector<uint8_t> oxygen(300, 97), pulse(280, 70), longPulse(320, 70);
  board->setDataSource(
      {oxygenModel("2015-03-12 08:30:45", oxygen, pulse), oxygenModel("2015-03-13 09:00:00", oxygen, longPulse)});
  ASSERT_EQ(board->itemSizes().size(), 2u);
  EXPECT_EQ(board->itemSizes()[0], (kit::Size{300, board->collectionView()->frame().height()}));
  fastForwardBy(0.5);
  auto strip = board->collectionView();
  // The set-up selects the last record, so page 1 is checked first and the left arrow then brings
  // page 0 into view. The scroll and the layout must finish before the cell is asked for.
  for (long i : {1, 0}) {
    if (i == 0) board->leftMoreButtonAction(nullptr);
    runUntilIdle();
    window->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<KSBloodOxygenWaveDisplayCell>(
        strip->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(i, 0)));
    ASSERT_TRUE(cell) << i;
    EXPECT_EQ(cell->canvasPaintingView()->frame().width(), 300);
    EXPECT_EQ(cell->bloodOxygenWaveLayer()->pointCount(), 300u);
    // The pulse ends at x 279, or with the saturation series when longer.
    EXPECT_EQ(cell->pulseWaveLayer()->pathBetween(0, SIZE_MAX).currentPoint().x, i == 0 ? 279 : 299);
    EXPECT_EQ(cell->bloodOxygenWaveLayer()->name(), KSBloodOxygenWaveDisplayCell::kOxygenLayerName);
    // The pulse lies on top.
    const auto& layers = cell->canvasPaintingView()->layer()->sublayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers.back(), cell->pulseWaveLayer());
  }
}

TEST_F(WaveBoardTest, TimeAndYearLabelsFromTheMeasuringTime) {
  auto board = loadBoard<KSBloodOxygenWaveBoardView>(400);
  ASSERT_TRUE(board);
  board->setDataSource({oxygenModel("2015-03-12 08:30:45", {98}, {75})});
  fastForwardBy(0.5);
  // The label takes month to minute out of "2015-03-12 08:30:45" and drops the seconds; the year
  // goes to its own label.
  EXPECT_EQ(board->currentWaveTimeLabel()->text(), "03-12 08:30");
  EXPECT_EQ(board->loadMoreYearLabel()->text(), "2015");
  // A short time leaves them as they are.
  board->setDataSource({oxygenModel("2015-03-1", {98}, {75})});
  fastForwardBy(0.5);
  EXPECT_EQ(board->currentWaveTimeLabel()->text(), "03-12 08:30");
  // An empty list clears them at once.
  board->setDataSource({});
  EXPECT_EQ(board->currentWaveTimeLabel()->text(), "");
  EXPECT_EQ(board->loadMoreYearLabel()->text(), "");
  // Two entries for three lists: both one-record lists reported index 0, the short time included,
  // and the empty list reported nothing.
  EXPECT_EQ(told, (std::vector<long>{0, 0}));
}

TEST_F(WaveBoardTest, TheSetUpTellsTheLastIndexAndTheArrowsStep) {
  auto board = loadBoard<KSBloodOxygenWaveBoardView>(400);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->currentSelectedRow(), -1);
  KSBloodOxygenWaveBoardView::Records records = {oxygenModel("2015-03-10 08:00:00", std::vector<uint8_t>(100, 96), {}),
                                                 oxygenModel("2015-03-11 08:00:00", std::vector<uint8_t>(100, 97), {}),
                                                 oxygenModel("2015-03-12 08:00:00", std::vector<uint8_t>(100, 98), {})};
  board->setDataSource(records);
  // The two steps, 0.49 and then 0.02 seconds, close in on the half-second delay from both sides:
  // nothing is told at 0.49, and index 2 is told by 0.51.
  fastForwardBy(0.49);
  EXPECT_TRUE(told.empty());
  fastForwardBy(0.02);
  EXPECT_EQ(told, std::vector<long>{2});
  EXPECT_EQ(board->currentSelectedRow(), 2);
  EXPECT_TRUE(board->leftArrowButton()->isEnabled());
  EXPECT_FALSE(board->rightArrowButton()->isEnabled());
  // Centred (as far as the strip scrolls) and marked.
  auto strip = board->collectionView();
  // The last page has nothing to its right, so it cannot reach the middle; the strip stops at its
  // largest offset, content width less visible width.
  EXPECT_DOUBLE_EQ(strip->contentOffset().x, strip->contentSize().width - strip->bounds().width());
  auto last = strip->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(2, 0));
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->isSelected());

  board->leftMoreButtonAction(nullptr);
  // A step is reported once its scroll is over, so each press is run to the end before the next.
  // This gives 2, 1, 0 in the list.
  runUntilIdle();
  board->leftMoreButtonAction(nullptr);
  runUntilIdle();
  EXPECT_EQ(told, (std::vector<long>{2, 1, 0}));
  EXPECT_FALSE(board->leftArrowButton()->isEnabled());
  EXPECT_TRUE(board->rightArrowButton()->isEnabled());
  EXPECT_EQ(board->currentWaveTimeLabel()->text(), "03-10 08:00");
  EXPECT_DOUBLE_EQ(strip->contentOffset().x, 0);
  board->leftMoreButtonAction(nullptr);  // nothing to the left
  EXPECT_EQ(told.size(), 3u);
  // A tap on a page changes nothing on this board.
  EXPECT_FALSE(strip->userSelectItemAtIndexPath(kit::IndexPath::indexPathForItem(2, 0)));
  EXPECT_EQ(board->currentSelectedRow(), 0);

  // The same records again change nothing; a shorter list keeps no index past its end.
  board->setDataSource(records);
  fastForwardBy(1);
  EXPECT_EQ(told.size(), 3u);
  board->setDataSource({records[0]});
  EXPECT_EQ(board->currentSelectedRow(), 0);
  fastForwardBy(0.5);
  EXPECT_EQ(told.back(), 0);
  EXPECT_FALSE(board->leftArrowButton()->isEnabled());
  EXPECT_FALSE(board->rightArrowButton()->isEnabled());
}

TEST_F(WaveBoardTest, ArrowsDoNothingWithoutRecordsAndRightFromNoPageGoesToTheFirst) {
  auto board = loadBoard<KSBloodOxygenWaveBoardView>(400);
  ASSERT_TRUE(board);
  board->rightMoreButtonAction(nullptr);
  board->leftMoreButtonAction(nullptr);
  EXPECT_TRUE(told.empty());
  board->setDataSource({oxygenModel("2015-03-10 08:00:00", {96}, {}), oxygenModel("2015-03-11 08:00:00", {97}, {})});
  // No time passes after setDataSource, so the index is still -1, and stepping right from there
  // gives 0 and not 1. The index is expected straight after the press, with no scroll to wait for.
  board->rightMoreButtonAction(nullptr);  // before the set-up: from -1 to 0
  EXPECT_EQ(told, std::vector<long>{0});
}

// Each sample is moved by 120 less the mean of its record. The first list has mean 120 and stays
// as it is; the second has mean 20, so 100 is added and 10, 20, 30 become 110, 120, 130. An empty
// list has no mean and must give no points.
TEST_F(WaveBoardTest, ECGSeriesAreDrawnWithTheirMeanAt120) {
  auto same = KSECGWaveBoardView::calculateOneECGWaveBoardViewDataWithData({100, 110, 120, 130, 140});
  auto shifted = KSECGWaveBoardView::calculateOneECGWaveBoardViewDataWithData({10, 20, 30});
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(same.pointAt(i), (kit::Point{double(i), 100.0 + 10 * i}));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(shifted.pointAt(i), (kit::Point{double(i), 110.0 + 10 * i}));
  EXPECT_EQ(KSECGWaveBoardView::calculateOneECGWaveBoardViewDataWithData({}).count(), 0u);
}

TEST_F(WaveBoardTest, ECGGridOfA320By200Board) {
  auto board = loadBoard<KSECGWaveBoardView>(200);
  ASSERT_TRUE(board);
  std::vector<double> xs, ys, thick;
  // A line with equal x at both ends is vertical. Vertical lines start at x 50, which leaves the
  // left margin to the scale labels, and horizontal ones run from there to the right edge.
  for (const auto& line : board->gridLines({320, 200})) {
    if (line.from.x == line.to.x) {
      xs.push_back(line.from.x);
      EXPECT_EQ(line.from.y, 1);
      EXPECT_EQ(line.to.y, 200);
      if (line.width == 0.3) thick.push_back(line.from.x);
    } else {
      ys.push_back(line.from.y);
      EXPECT_EQ(line.from.x, 50);
      EXPECT_EQ(line.to.x, 320);
    }
  }
  // Steps of 10.8 from x 50 put the 25th line exactly on the right edge at 320; it is left out, so
  // 24 remain. Every fifth is thick: 50 + 5 × 10.8 = 104, then 158, 212 and 266.
  ASSERT_EQ(xs.size(), 24u);
  EXPECT_DOUBLE_EQ(xs[0], 60.8);
  EXPECT_DOUBLE_EQ(xs[1], 71.6);
  EXPECT_LT(xs.back(), 320);
  ASSERT_EQ(thick.size(), 4u);
  EXPECT_DOUBLE_EQ(thick[0], 104);
  // Horizontal lines stand 6 points apart from y 1, so the last is 1 + 33 × 6 = 199, which makes
  // 34 lines.
  ASSERT_EQ(ys.size(), 34u);
  EXPECT_EQ(ys.front(), 1);
  EXPECT_EQ(ys[1], 7);
  EXPECT_EQ(ys.back(), 199);
  // No vertical lines on a board no wider than 50, no lines on one under 1 high.
  EXPECT_TRUE(board->gridLines({0.5, 0.5}).empty());
  for (const auto& line : board->gridLines({50, 100})) EXPECT_EQ(line.from.y, line.to.y);
}

// Labels and arrows follow the tap at once, but the index is reported when the scroll ends. Code
// listening to the callback therefore hears of the new page later than the user sees it.
TEST_F(WaveBoardTest, ATappedECGPageBecomesCurrentAfterItsScroll) {
  auto board = loadBoard<KSECGWaveBoardView>(290);
  ASSERT_TRUE(board);
  board->setDataSource({ecgModel("2015-03-10 08:00:00", std::vector<uint8_t>(150, 120)),
                        ecgModel("2015-03-11 09:15:00", std::vector<uint8_t>(150, 120))});
  fastForwardBy(0.5);
  ASSERT_EQ(told, std::vector<long>{1});
  auto strip = board->collectionView();
  // The first page shows at the strip's left: a tap there.
  kit::Point p = strip->convertPointToWindow({strip->bounds().x() + 10, strip->bounds().height() / 2});
  window->tapAt(p);
  EXPECT_EQ(board->currentECGTimeLabel()->text(), "03-10 08:00");
  EXPECT_FALSE(board->leftArrowButton()->isEnabled());
  EXPECT_TRUE(board->rightArrowButton()->isEnabled());
  EXPECT_EQ(told, std::vector<long>{1});  // told after the scroll
  runUntilIdle();
  EXPECT_EQ(told, (std::vector<long>{1, 0}));
  EXPECT_EQ(board->currentSelectedRow(), 0);
}

TEST_F(WaveBoardTest, ALongRecordKeepsItsSamplesAndDrawsOnlyWhatShows) {
  auto board = loadBoard<KSECGWaveBoardView>(290);
  ASSERT_TRUE(board);
  std::vector<uint8_t> samples(150000);
  // A square wave: 25 samples of 100, then 25 of 140, so there are edges to draw in any visible
  // stretch.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(100 + 40 * ((i / 25) % 2));
  board->setDataSource({ecgModel("2015-03-10 08:00:00", samples)});
  fastForwardBy(0.5);
  ASSERT_EQ(board->itemSizes()[0].width, 150000);
  ASSERT_EQ(board->ecgWavePoints()[0]->samples.size(), 150000u);
  auto image = kit::snapshotView(*board, 2);
  // Green along the visible part.
  int green = 0;
  // At scale 2 pixel column 100 is point 50, the left edge of the grid, and 640 by 580 pixels is
  // the whole 320 by 290 board.
  for (int x = 100; x < 640; ++x)
    for (int y = 0; y < 580; ++y) {
      auto c = image->pixelAt(x, y);
      if (c.green() > 0.7 && c.red() < 0.3) ++green;
    }
  EXPECT_GT(green, 500);
}

// Both boards label their scale with five texts, and the oxygen board's
// current page shows its band 30 pt clear of the page's top and bottom.
TEST_F(WaveBoardTest, ScaleLabelsShowAndTheOxygenBandLeavesThirtyPointsFree) {
  auto oxygen = loadBoard<KSBloodOxygenWaveBoardView>(400);
  auto ecg = loadBoard<KSECGWaveBoardView>(290);
  ASSERT_TRUE(oxygen && ecg);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FALSE(oxygen->scaleLabel(i)->text().empty()) << i;
    EXPECT_FALSE(ecg->scaleLabel(i)->text().empty()) << i;
  }
  oxygen->setDataSource(
      {oxygenModel("2015-03-12 08:00:00", std::vector<uint8_t>(300, 96), std::vector<uint8_t>(300, 70))});
  fastForwardBy(1);
  window->layoutIfNeeded();
  auto cell = oxygen->collectionView()->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(0, 0));
  ASSERT_TRUE(cell && cell->isSelected());
  const kit::Rect page = cell->bounds();
  ASSERT_FALSE(cell->selectedBackgroundView()->subviews().empty());
  const auto band = cell->selectedBackgroundView()->subviews().front();
  // The band's rectangle is converted to the cell's coordinates, so the test holds however the
  // band is nested in the background view.
  EXPECT_EQ(band->convertRectToView(band->bounds(), cell.get()), kit::Rect(0, 30, page.width(), page.height() - 60));
  oxygen->removeFromSuperview();
  EXPECT_TRUE(kstest::matchesGolden(*kit::snapshotView(*oxygen, 2), "tests/measurement/golden/oxygen_board_scale.png"));
  // The ECG board was given no records, so its picture shows the empty board with its scale, while
  // the oxygen picture also holds curves and the selected page's band.
  EXPECT_TRUE(kstest::matchesGolden(*kit::snapshotView(*ecg, 2), "tests/measurement/golden/ecg_board_scale.png"));
}

// The ECG board's labels mark the grid's five inner major lines, the top
// one whole: no ink of it in the board's first pixel rows.
TEST_F(WaveBoardTest, ECGScaleLabelsStandOnTheMajorGridLines) {
  auto board = loadBoard<KSECGWaveBoardView>(290);
  ASSERT_TRUE(board);
  std::vector<double> majors;
  for (const auto& line : board->gridLines(board->bounds().size))
    if (line.from.y == line.to.y && line.width > 0.2) majors.push_back(line.from.y);
  // Major lines are every eighth horizontal one: 8 × 6 = 48 points apart, from 1 to 289 on a board
  // 290 high. The outermost two carry no label, so label i belongs to entry i + 1.
  ASSERT_EQ(majors, (std::vector<double>{1, 49, 97, 145, 193, 241, 289}));
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(board->scaleLabel(i)->frame().midY(), majors[i + 1], 0.5) << i;
  auto image = kit::snapshotView(*board, 2);
  // Four pixel rows are two points and 100 columns are the 50-point margin left of the grid, so
  // the major line at y 1 stays out of the sample. Three channels summing above 2.9 means nearly
  // pure white.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 100; ++x) {
      auto c = image->pixelAt(x, y);
      ASSERT_GT(c.red() + c.green() + c.blue(), 2.9) << x << "," << y;
    }
}

// The oxygen board's labels stand at the height its oxygen series draws
// their values, and the current page's band ends at the "0".
TEST_F(WaveBoardTest, OxygenScaleLabelsStandAtTheirValuesAndTheBandEndsAtZero) {
  auto board = loadBoard<KSBloodOxygenWaveBoardView>(400);
  ASSERT_TRUE(board);
  // The series calculation gives heights inside a page, so the strip's top is added to compare
  // them with label frames on the board.
  const double stripTop = board->collectionView()->frame().minY();
  for (size_t i = 0; i < 5; ++i) {
    const auto label = board->scaleLabel(i);
    const int value = std::stoi(label->text());
    const double y = stripTop + KSBloodOxygenWaveBoardView::calculateOneWaveBoardViewDataWithData(
                                    {static_cast<uint8_t>(value)}, false)
                                    .pointAt(0)
                                    .y;
    EXPECT_NEAR(label->frame().midY(), y, 1) << label->text();
  }
  board->setDataSource(
      {oxygenModel("2015-03-12 08:00:00", std::vector<uint8_t>(300, 96), std::vector<uint8_t>(300, 70))});
  fastForwardBy(1);
  window->layoutIfNeeded();
  auto cell = board->collectionView()->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(0, 0));
  ASSERT_TRUE(cell && cell->isSelected());
  const auto band = cell->selectedBackgroundView()->subviews().front();
  EXPECT_NEAR(band->convertRectToView(band->bounds(), board.get()).maxY(), board->scaleLabel(4)->frame().midY(), 1);
}

// Each curve reads true against the scale in its colour, in the picture: a
// pulse of 67 to 85 lies at 67 to 85 of the pulse's labels, a saturation of
// 96 to 98 at 96 to 98 of the saturation's.
TEST_F(WaveBoardTest, EachCurveReadsItsValuesOffTheLabelsInItsColour) {
  auto board = loadBoard<KSBloodOxygenWaveBoardView>(400);
  ASSERT_TRUE(board);
  std::vector<uint8_t> oxygen(300), pulse(300);
  for (size_t i = 0; i < 300; ++i) {
    oxygen[i] = static_cast<uint8_t>(96 + i % 3);
    // A triangle wave: i % 36 of 0 gives 67 + 18 = 85 and i % 36 of 18 gives 67, so the curve
    // touches both ends of its range several times.
    pulse[i] = static_cast<uint8_t>(67 + std::abs(static_cast<int>(i % 36) - 18));
  }
  board->setDataSource({oxygenModel("2015-03-12 08:00:00", oxygen, pulse)});
  fastForwardBy(1);
  window->layoutIfNeeded();
  const auto picture = kit::snapshotView(*board, 2);
  const double scale = picture->scale();

  std::vector<std::shared_ptr<kit::Label>> oxygenLabels;
  for (size_t i = 0; i < 5; ++i) oxygenLabels.push_back(board->scaleLabel(i));
  struct Case {
    const char* curve;
    kit::Color ink;
    std::vector<std::shared_ptr<kit::Label>> labels;
    double low, high;
  };
  const Case cases[] = {
      {"pulse", kit::Color::rgba(20 / 255.0, 100 / 255.0, 38 / 255.0), board->pulseScaleLabels(), 67, 85},
      {"saturation", kit::Color::rgba(31 / 255.0, 117 / 255.0, 180 / 255.0), oxygenLabels, 96, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curve);
    // The value a height stands for, on the straight line through the
    // labels' middles (the labels shown, in the board's points).
    std::vector<std::pair<double, double>> marks;
    for (const auto& label : c.labels)
      if (label && !label->isHidden()) marks.push_back({label->frame().midY(), std::stod(label->text())});
    // Two marks are the least that define a line; with fewer, valueAt would have no slope to work
    // with.
    ASSERT_GE(marks.size(), 2u);
    const std::pair<double, double> first = marks.front(), last = marks.back();
    const auto valueAt = [&](double y) {
      return first.second + (y - first.first) * (last.second - first.second) / (last.first - first.first);
    };
    // The rows the curve's ink covers, right of the labels.
    int top = picture->pixelHeight(), bottom = -1;
    // The search starts right of the labels because they share the curve's colour and would be
    // counted as its ink. If no pixel matches, bottom stays at -1 and the assertion below stops
    // the test before the heights are used.
    for (int y = 0; y < picture->pixelHeight(); ++y)
      for (int x = static_cast<int>(KSWaveBoardView::kGridLeft * scale); x < picture->pixelWidth(); ++x) {
        const kit::Color p = picture->pixelAt(x, y);
        if (std::abs(p.red() - c.ink.red()) < 0.1 && std::abs(p.green() - c.ink.green()) < 0.1 &&
            std::abs(p.blue() - c.ink.blue()) < 0.1) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    ASSERT_GE(bottom, top) << "no ink of the curve";
    // Higher values lie higher up, so the topmost inked row is read as the maximum. Half a pixel
    // is added to take the row's middle, and dividing by the scale turns pixels into points: row
    // 100 at scale 2 is 50.25.
    EXPECT_NEAR(valueAt((top + 0.5) / scale), c.high, 2);
    EXPECT_NEAR(valueAt((bottom + 0.5) / scale), c.low, 2);
  }
}

}  // namespace
