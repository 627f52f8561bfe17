/*
 * Draws a fixed BMI band chart and places a marker image under it. Bar edges, limit numbers and
 * marker all take their x from fetchTrulyXCoordinateWithBMIValue, so they stay aligned. The
 * transparent board view holds no drawing; its frame supplies the geometry.
 */
#include "measurement/BMIIndicatorView.h"

#include <algorithm>

#include "kit/foundation/value.h"
#include "measurement/KSCheckScreenSupport.h"

namespace {

// The marker's range, wider than the 15 to 40 spanned by the bands' lower limits.
constexpr double kLowestBMI = 10, kHighestBMI = 43;
// Where the scale begins: the lower limit of its first band.
constexpr double kBMIScaleStart = 15;
constexpr double kScaleShrink = 0.85;
constexpr double kBoardInset = 7.5;

using KSCheckScreen::rgb;

}  // namespace

// Use this rather than the constructor alone: the board is added once the view is owned by a
// shared pointer.
std::shared_ptr<BMIIndicatorView> BMIIndicatorView::initWithFrame(const kit::Rect& frame) {
  auto view = std::make_shared<BMIIndicatorView>(frame);
  view->addSubview(view->mainBoardView());
  return view;
}

BMIIndicatorView::BMIIndicatorView(const kit::Rect& frame) : kit::View(frame) {
  setBackgroundColor(kit::Color::whiteColor());
}

const std::vector<BMIIndicatorView::Band>& BMIIndicatorView::xCoordinateValues() const {
  static const std::vector<Band> bands = [] {
    std::vector<Band> list;
    const std::vector<double> lower = KSCheckScreen::lowerLimits(grades::kBMI, kBMIScaleStart);
    for (size_t i = 0; i < grades::kBMI.size(); ++i)
      list.push_back({grades::kBMI[i].name, rgb(grades::kBMI[i].colour), lower[i]});
    return list;
  }();
  return bands;
}

const std::shared_ptr<kit::View>& BMIIndicatorView::mainBoardView() {
  if (!mainBoardView_) {
    const kit::Rect b = bounds();
    mainBoardView_ =
        std::make_shared<kit::View>(kit::Rect{b.x() + kBoardInset, b.y(), b.width() - 2 * kBoardInset, b.height()});
    mainBoardView_->setBackgroundColor(kit::Color::clearColor());
  }
  return mainBoardView_;
}

const std::shared_ptr<kit::Button>& BMIIndicatorView::indicatorButton() {
  if (!indicatorButton_) indicatorButton_ = KSCheckScreen::indicatorButton();
  return indicatorButton_;
}

// In a view 320 wide the board runs from 7.5 to 312.5, so 15 maps to 0.85 × 7.5 = 6.375 and 40 to
// 0.85 × 312.5 = 265.625.
double BMIIndicatorView::fetchTrulyXCoordinateWithBMIValue(double value) {
  const auto& bands = xCoordinateValues();
  const float first = static_cast<float>(bands.front().value), last = static_cast<float>(bands.back().value);
  const kit::Rect board = mainBoardView()->frame();
  return kScaleShrink * (board.maxX() - (last - value) * board.width() / (last - first));
}

double BMIIndicatorView::barTop() { return 0.2 * mainBoardView()->frame().height(); }

void BMIIndicatorView::drawRect(kit::Canvas& canvas, const kit::Rect&) { drawRectanglesWithContext(canvas); }

void BMIIndicatorView::drawRectanglesWithContext(kit::Canvas& canvas) {
  const auto& bands = xCoordinateValues();
  if (bands.empty()) return;
  const double top = barTop();
  for (size_t i = 0; i < bands.size(); ++i) {
    const double x0 = fetchTrulyXCoordinateWithBMIValue(bands[i].value);
    // The last band has no upper limit and ends at a fixed x: at width 320 it runs from 265.625 to
    // 315.
    const double x1 = i + 1 < bands.size() ? fetchTrulyXCoordinateWithBMIValue(bands[i + 1].value) : kLastBandEnd;
    canvas.fillRect({x0, top, x1 - x0, kBarHeight}, bands[i].color);
    // The first band's lower limit is not printed; the caption takes its place at the left end.
    if (i > 0) {
      KSCheckScreen::drawTextCentredAt(canvas, kit::numberText(bands[i].value), 13, x0, top, true);
    } else {
      const kit::Size caption = KSCheckScreen::textSize("BMI指数", 12);
      const double left = mainBoardView()->frame().minX();
      KSCheckScreen::drawText(canvas, "BMI指数", 12, {left, top - 2 * caption.height, caption.width, caption.height});
    }
  }
  // The legend: fixed places, whatever the width.
  for (size_t i = 0; i < bands.size(); ++i) {
    const kit::Rect square{25 + 50.0 * i, top + kBarHeight + 20, 20, 20};
    canvas.fillRect(square, bands[i].color);
    KSCheckScreen::drawTextCentredAt(canvas, bands[i].text, 11, square.midX(), square.maxY(), false);
  }
}

// Zero lies outside the clamped range, so it can mark "no value", and any later reading in range
// brings the marker back.
void BMIIndicatorView::clearValue() {
  BMIValue_ = 0;
  indicatorButton()->removeFromSuperview();
}

void BMIIndicatorView::setBMIValue(double value) {
  // The raw argument is compared with the clamped value: 50 is stored as 43, so a second 50 passes
  // and sets the same position again.
  if (value == BMIValue_) return;
  BMIValue_ = std::clamp(value, kLowestBMI, kHighestBMI);
  const double x = fetchTrulyXCoordinateWithBMIValue(BMIValue_);
  const auto& indicator = indicatorButton();
  const kit::Size size = indicator->frame().size;
  indicator->removeFromSuperview();
  // The x works out to x − 0.425 × width + 4. Vertically, the marker's top edge lies half its
  // height below the bar.
  indicator->setCenter({(x / kScaleShrink - size.width / 2) * kScaleShrink + 4, barTop() + kBarHeight + size.height});
  addSubview(indicator);
}
