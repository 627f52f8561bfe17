#include "measurement/TemperatureIndicatorView.h"

#include <algorithm>

#include "measurement/KSCheckScreenSupport.h"

namespace {

constexpr double kLowestTemperature = 34, kHighestTemperature = 42;

using KSCheckScreen::rgb;

}  // namespace

TemperatureIndicatorView::TemperatureIndicatorView(const kit::Rect& frame) : kit::View(frame) {
  setBackgroundColor(kit::Color::whiteColor());
}

const std::vector<TemperatureIndicatorView::Band>& TemperatureIndicatorView::xCoordinateValues() const {
  static const std::vector<Band> bands = {
      {34, "低温", KSCheckScreen::lowestBandColor()},
      {36, "正常", KSCheckScreen::normalBandColor()},
      {37, "低热", KSCheckScreen::raisedBandColor()},
      {38, "中高度\n低热", KSCheckScreen::higherBandColor()},
      {39, "高热", KSCheckScreen::highBandColor()},
      {41, "超高热", rgb(255, 0, 0)},
      {43, "超超高热", rgb(255, 0, 0)},
  };
  return bands;
}

const std::shared_ptr<kit::Button>& TemperatureIndicatorView::indicatorButton() {
  if (!indicatorButton_) indicatorButton_ = KSCheckScreen::indicatorButton();
  return indicatorButton_;
}

kit::Rect TemperatureIndicatorView::drawRect() const {
  const kit::Rect b = bounds();
  return {b.x() + 10, b.y() + 35, b.width() - 20, b.height() - 75};
}

double TemperatureIndicatorView::fetchTrulyXCoordinateValueWithTemperatureValue(double value) const {
  const auto& bands = xCoordinateValues();
  const float first = static_cast<float>(bands.front().value), last = static_cast<float>(bands.back().value);
  const kit::Rect bar = drawRect();
  return bar.minX() + (value - first) * bar.width() / (last - first);
}

void TemperatureIndicatorView::drawRect(kit::Canvas& canvas, const kit::Rect&) { drawRectanglesWithContext(canvas); }

void TemperatureIndicatorView::drawRectanglesWithContext(kit::Canvas& canvas) {
  const auto& bands = xCoordinateValues();
  if (bands.size() < 2) return;
  const kit::Rect bar = drawRect();
  for (size_t i = 0; i + 1 < bands.size(); ++i) {
    const double x0 = fetchTrulyXCoordinateValueWithTemperatureValue(bands[i].value);
    const double x1 = fetchTrulyXCoordinateValueWithTemperatureValue(bands[i + 1].value);
    canvas.fillRect({x0, bar.minY(), x1 - x0, bar.height()}, bands[i].color);
    if (i > 0) KSCheckScreen::drawTextCentredAt(canvas, std::to_string(bands[i].value), 13, x0, bar.minY(), true);
    KSCheckScreen::drawTextCentredAt(canvas, bands[i].text, 12, (x0 + x1) / 2, bar.maxY() + 10, false);
  }
}

void TemperatureIndicatorView::setTemperatureValue(double value) {
  if (value == temperatureValue_) return;
  temperatureValue_ = std::clamp(value, kLowestTemperature, kHighestTemperature);
  const double x = fetchTrulyXCoordinateValueWithTemperatureValue(temperatureValue_);
  const auto& indicator = indicatorButton();
  indicator->removeFromSuperview();
  const kit::Size size = indicator->frame().size;
  // Its top on the bar's bottom, its right edge 5 pt right of x.
  indicator->setCenter({x - size.width / 2 + 5, drawRect().maxY() + size.height / 2});
  addSubview(indicator);
}
