/*
 * Draws three rows of glucose bands, one per measuring period, over a common mmol/L axis, with a
 * colour legend below and a marker at the current reading. The transparent board view supplies the
 * frame from which axes, bands and legend are placed, and one linear mapping gives the x of ticks,
 * band edges and marker. Setting a reading only moves the marker; the chart itself does not depend
 * on it.
 */
#include "measurement/BloodGlucoseIndicatorView.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "kit/graphics/path.h"
#include "measurement/KSCheckScreenSupport.h"

namespace {

using KSCheckScreen::rgb;

// Length of the tick marks, also used as the gap between the board and its labels.
constexpr double kTick = 5;

void strokeLine(kit::Canvas& canvas, kit::Point from, kit::Point to) {
  kit::Path line;
  line.moveTo(from);
  line.lineTo(to);
  line.setLineWidth(1);
  canvas.strokePath(line, rgb(164, 164, 164));
}

// The legend under the board: five swatches and their names.
class GlucoseLegendView : public kit::View {
 public:
  using kit::View::View;
  void drawRect(kit::Canvas& canvas, const kit::Rect&) override {
    // Every band of the fasting scale, with the after-meal one between
    // its last two.
    const grades::Band* entries[] = {&grades::kGlucoseFasting[0], &grades::kGlucoseFasting[1],
                                     &grades::kGlucoseFasting[2], &grades::kGlucoseAfterMeal[2],
                                     &grades::kGlucoseFasting[3]};
    for (size_t i = 0; i < 5; ++i) {
      // Swatches sit 60 points apart: the first starts at x 30, the fifth at 270 and ends at 290,
      // whatever the view's width.
      const kit::Rect swatch{30 + 60.0 * i, 3, 20, 20};
      canvas.fillRect(swatch, rgb(entries[i]->colour));
      const kit::Size size = KSCheckScreen::textSize(entries[i]->name, 11);
      // Centres the name on y 38, since the swatch's middle is at 13: a text 14 high starts at 31,
      // clear of the swatch's lower edge at 23.
      KSCheckScreen::drawTextCentredAt(canvas, entries[i]->name, 11, swatch.midX(),
                                       swatch.midY() + 25 - size.height / 2, false);
    }
  }
};

}  // namespace

std::shared_ptr<BloodGlucoseIndicatorView> BloodGlucoseIndicatorView::initWithFrame(const kit::Rect& frame) {
  auto view = std::make_shared<BloodGlucoseIndicatorView>(frame);
  view->addSubview(view->mainBoardView());
  view->addSubview(view->infomationTipsView());
  return view;
}

BloodGlucoseIndicatorView::BloodGlucoseIndicatorView(const kit::Rect& frame) : kit::View(frame) {
  setBackgroundColor(kit::Color::whiteColor());
}

// Built once and shared by all views of this class. The row order matters: the drawing code puts
// row 0 at the bottom and gives row 1 the two-line name.
const std::vector<BloodGlucoseIndicatorView::Row>& BloodGlucoseIndicatorView::dataSoureArray() const {
  static const std::vector<Row> rows = [] {
    std::vector<Row> list;
    const std::pair<std::span<const grades::Band>, const char*> periods[] = {
        {grades::kGlucoseFasting, "空腹"}, {grades::kGlucoseAfterMeal, "餐后两小时"}, {grades::kGlucoseRandom, "随机"}};
    for (const auto& [bands, name] : periods) {
      Row row{{}, {}, name};
      for (size_t i = 0; i < bands.size(); ++i) {
        // The last band is open at the top, so its limit is left out: four fasting bands give four
        // colours and three limits. The drawing relies on there being one more colour than limits.
        if (i + 1 < bands.size()) row.limits.push_back(bands[i].limit);
        row.colors.push_back(rgb(bands[i].colour));
      }
      list.push_back(std::move(row));
    }
    return list;
  }();
  return rows;
}

const std::vector<double>& BloodGlucoseIndicatorView::xCoordinates() const {
  static const std::vector<double> values = {0, 2, 4, 6, 8, 10, 12};
  return values;
}

const std::shared_ptr<kit::View>& BloodGlucoseIndicatorView::mainBoardView() {
  if (!mainBoardView_) {
    // For a view of 320 by 200 this gives x 37.8, y 8, width 250 and height 120, leaving room for
    // row names on the left and the legend below. The frame is taken once and does not follow
    // later resizing.
    const kit::Rect board = bounds().insetBy(35, 40).offsetBy(2.8, -32);
    mainBoardView_ = std::make_shared<kit::View>(board);
    mainBoardView_->setBackgroundColor(kit::Color::clearColor());
  }
  return mainBoardView_;
}

const std::shared_ptr<kit::View>& BloodGlucoseIndicatorView::infomationTipsView() {
  if (!infomationTipsView_) {
    // With the board ending at y 128 in that example, the legend starts at 148 and is 52 high. In
    // a view too short for it the height becomes zero instead of negative.
    const double top = mainBoardView()->frame().maxY() + 20;
    infomationTipsView_ = std::make_shared<GlucoseLegendView>(
        kit::Rect{0, top, bounds().width(), std::max(0.0, bounds().height() - top)});
    infomationTipsView_->setBackgroundColor(kit::Color::clearColor());
  }
  return infomationTipsView_;
}

const std::shared_ptr<kit::Button>& BloodGlucoseIndicatorView::indicatorButton() {
  if (!indicatorButton_) indicatorButton_ = KSCheckScreen::indicatorButton();
  return indicatorButton_;
}

// Maps 0 to the board's left edge and kAxisEnd to its right edge. Nothing is clamped, so larger
// values fall outside the board.
double BloodGlucoseIndicatorView::fetchTrulyXCoordinateValueWithGlucoseValue(double value) {
  const kit::Rect board = mainBoardView()->frame();
  return board.minX() + board.width() * value / kAxisEnd;
}

// The bands come last so that they cover the grid lines crossing them.
void BloodGlucoseIndicatorView::drawRect(kit::Canvas& canvas, const kit::Rect&) {
  drawXCoordinateWithContext(canvas);
  drawYCoordinateWithContext(canvas);
  drawRectanglesWithContext(canvas);
}

void BloodGlucoseIndicatorView::drawXCoordinateWithContext(kit::Canvas& canvas) {
  const kit::Rect board = mainBoardView()->frame();
  strokeLine(canvas, {board.minX(), board.maxY()}, {board.maxX(), board.maxY()});
  const auto& labelled = xCoordinates();
  // The value is computed afresh from a whole step number, so rounding errors do not add up. Step
  // 30 gives 12, the last mark; step 31 gives 12.4 and ends the loop.
  for (int step = 0;; ++step) {
    const double v = step * 0.4;
    if (v > 12.1) break;
    const double x = fetchTrulyXCoordinateValueWithGlucoseValue(v);
    // Products of 0.4 need not be exact, hence the tolerance. Every fifth step, 0, 2, 4 and so on,
    // finds a label.
    auto mark = std::find_if(labelled.begin(), labelled.end(), [v](double l) { return std::fabs(l - v) < 0.0001; });
    if (mark != labelled.end()) {
      // A labelled value gets a line over the full board height; the one at 0 doubles as the
      // vertical axis. The other steps get a short tick upwards.
      strokeLine(canvas, {x, board.maxY() + kTick}, {x, board.minY()});
      KSCheckScreen::drawTextCentredAt(canvas, kit::numberText(*mark), 13, x, board.maxY() + kTick, false);
    } else {
      strokeLine(canvas, {x, board.maxY()}, {x, board.maxY() - kTick});
    }
  }
  const double end = fetchTrulyXCoordinateValueWithGlucoseValue(labelled.back());
  const kit::Size unit = KSCheckScreen::textSize("mmol/L", 8);
  KSCheckScreen::drawText(canvas, "mmol/L", 8, {end + 3, board.maxY() - unit.height / 2, unit.width, unit.height});
}

void BloodGlucoseIndicatorView::drawYCoordinateWithContext(kit::Canvas& canvas) {
  const kit::Rect board = mainBoardView()->frame();
  const double rowH = board.height() / 3;
  // Four ticks, pointing left, mark the edges of the three rows.
  for (int k = 0; k <= 3; ++k)
    strokeLine(canvas, {board.minX(), board.maxY() - k * rowH}, {board.minX() - kTick, board.maxY() - k * rowH});
  const auto& rows = dataSoureArray();
  for (size_t r = 0; r < rows.size(); ++r) {
    // Rows count upwards from the bottom: on a board 120 high starting at y 8, row 0 is centred at
    // 108 and row 2 at 28.
    const double centre = board.minY() + board.height() - (r + 0.5) * rowH;
    // The middle row's name takes two lines, centred in a 25 pt box.
    const std::string name = r == 1 ? "餐后\n两小时" : rows[r].text;
    const kit::Size size = KSCheckScreen::textSize(name, 11);
    const double width = r == 1 ? 25 : size.width;
    // Shifting by half the width makes each name end at the outer tip of the ticks, however long
    // it is.
    KSCheckScreen::drawTextCentredAt(canvas, name, 11, board.minX() - kTick - width / 2, centre - size.height / 2,
                                     false);
  }
}

void BloodGlucoseIndicatorView::drawRectanglesWithContext(kit::Canvas& canvas) {
  const kit::Rect board = mainBoardView()->frame();
  const double rowH = board.height() / 3;
  const auto& rows = dataSoureArray();
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // Uses the same row centre as the names, less half the band height, so the two must be changed
    // together.
    const double top = board.minY() + board.height() - (r + 0.5) * rowH - kBandHeight / 2;
    for (size_t k = 0; k < row.colors.size(); ++k) {
      // Each band starts where the one before it ended. The first starts at the board's edge and
      // the last runs 10 points past the right edge, to show that it is open.
      const double x0 = k == 0 ? board.minX() : fetchTrulyXCoordinateValueWithGlucoseValue(row.limits[k - 1]);
      const double x1 =
          k < row.limits.size() ? fetchTrulyXCoordinateValueWithGlucoseValue(row.limits[k]) : board.maxX() + 10;
      canvas.fillRect({x0, top, x1 - x0, kBandHeight}, row.colors[k]);
    }
    for (double limit : row.limits)
      KSCheckScreen::drawTextCentredAt(canvas, kit::numberText(limit), 12,
                                       fetchTrulyXCoordinateValueWithGlucoseValue(limit), top, true);
  }
}

void BloodGlucoseIndicatorView::clearValue() {
  // Forgetting the reading matters as much as removing the marker: otherwise the same reading, set
  // again, would be taken as unchanged and show nothing.
  glucoseValueDict_ = kit::Value();
  indicatorButton()->removeFromSuperview();
}

void BloodGlucoseIndicatorView::setGlucoseValueDict(kit::Value dict) {
  // The reading already held leaves the marker where it is.
  if (dict == glucoseValueDict_) return;
  glucoseValueDict_ = std::move(dict);
  const auto& marker = indicatorButton();
  marker->removeFromSuperview();
  double value = static_cast<float>(kit::doubleValue(kit::objectForKey(glucoseValueDict_, kGlucoseValueKey)));
  // Only the marker is held back at kMarkerLimit; the stored dictionary keeps the full reading.
  value = std::min(value, kMarkerLimit);
  const double index = static_cast<double>(kit::integerValue(kit::objectForKey(glucoseValueDict_, kMeasureTimeKey)));
  const double rowH = mainBoardView()->frame().height() / 3;
  // With rows 40 high, measure time 0 gives y 40 and 2 gives y 120, so a higher number sits lower.
  marker->setCenter({fetchTrulyXCoordinateValueWithGlucoseValue(value), 20 + rowH * (index + 0.5)});
  addSubview(marker);
}
