/*
 * Draws a temperature bar of coloured bands and hangs an indicator below it at the current value.
 * One linear mapping from degrees to x places the bands, their numbers, their names and the
 * indicator, which keeps them aligned. The band list is the grade table plus one closing entry,
 * and the drawing code walks it in neighbouring pairs: an entry's value is its band's left edge,
 * the next entry's value the right edge.
 */
#include "measurement/TemperatureIndicatorView.h"

#include <algorithm>
#include <limits>

#include "measurement/KSCheckScreenSupport.h"

namespace {

// Limits for the indicator, not for the bar: a reading above 42 is held one degree short of the
// bar's right end.
constexpr double kLowestTemperature = 34, kHighestTemperature = 42;
// The two ends of the scale.
constexpr int kLowestOnScale = 34, kHighestOnScale = 43;
constexpr double kNameFontSize = 12;
// The least room between two band names.
constexpr double kNameGap = 6;

using KSCheckScreen::rgb;

}  // namespace

TemperatureIndicatorView::TemperatureIndicatorView(const kit::Rect& frame) : kit::View(frame) {
  setBackgroundColor(kit::Color::whiteColor());
}

const std::vector<TemperatureIndicatorView::Band>& TemperatureIndicatorView::xCoordinateValues() const {
  static const std::vector<Band> bands = [] {
    std::vector<Band> list;
    const std::vector<double> lower = KSCheckScreen::lowerLimits(grades::kTemperature, kLowestOnScale);
    for (size_t i = 0; i < grades::kTemperature.size(); ++i)
      list.push_back({static_cast<int>(lower[i]), grades::kTemperature[i].name, rgb(grades::kTemperature[i].colour)});
    // The right end of the scale; its name and colour are never drawn.
    list.push_back({kHighestOnScale, "超超高热", list.back().color});
    return list;
  }();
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

// In a view 200 wide with its origin at 0, the bar runs from 10 to 190, which is 20 pt a degree
// from 34 to 43, so 37 lands at 70. Nothing is clamped here: a value off the scale gives an x off
// the bar.
double TemperatureIndicatorView::fetchTrulyXCoordinateValueWithTemperatureValue(double value) const {
  const auto& bands = xCoordinateValues();
  const float first = static_cast<float>(bands.front().value), last = static_cast<float>(bands.back().value);
  const kit::Rect bar = drawRect();
  return bar.minX() + (value - first) * bar.width() / (last - first);
}

void TemperatureIndicatorView::drawRect(kit::Canvas& canvas, const kit::Rect&) { drawRectanglesWithContext(canvas); }

std::vector<kit::Rect> TemperatureIndicatorView::bandNameFrames() const {
  const auto& bands = xCoordinateValues();
  std::vector<kit::Rect> frames;
  const kit::Rect bar = drawRect();
  // Centred under its band, except that a name keeps its distance from the
  // one before it, moving right where its band is narrower than it.
  double previousEnd = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i + 1 < bands.size(); ++i) {
    const double x0 = fetchTrulyXCoordinateValueWithTemperatureValue(bands[i].value);
    const double x1 = fetchTrulyXCoordinateValueWithTemperatureValue(bands[i + 1].value);
    const kit::Size size = KSCheckScreen::textSize(bands[i].text, kNameFontSize);
    // With bands at 10 to 30 and 30 to 50 and names 36 wide, the first name spans 2 to 38; the
    // second would centre at left 22 but is pushed to 44.
    const double left = std::max((x0 + x1) / 2 - size.width / 2, previousEnd + kNameGap);
    frames.push_back({left, bar.maxY() + 10, size.width, size.height});
    previousEnd = frames.back().maxX();
  }
  return frames;
}

void TemperatureIndicatorView::drawRectanglesWithContext(kit::Canvas& canvas) {
  const auto& bands = xCoordinateValues();
  if (bands.size() < 2) return;
  const kit::Rect bar = drawRect();
  const std::vector<kit::Rect> names = bandNameFrames();
  for (size_t i = 0; i + 1 < bands.size(); ++i) {
    const double x0 = fetchTrulyXCoordinateValueWithTemperatureValue(bands[i].value);
    const double x1 = fetchTrulyXCoordinateValueWithTemperatureValue(bands[i + 1].value);
    canvas.fillRect({x0, bar.minY(), x1 - x0, bar.height()}, bands[i].color);
    // The lowest value gets no number, nor does the right end, since the loop stops before the
    // closing entry.
    if (i > 0) KSCheckScreen::drawTextCentredAt(canvas, std::to_string(bands[i].value), 13, x0, bar.minY(), true);
    KSCheckScreen::drawTextCentredAt(canvas, bands[i].text, kNameFontSize, names[i].midX(), names[i].minY(), false);
  }
}

void TemperatureIndicatorView::clearValue() {
  // Zero lies below the clamped range, so the next reading differs from it and the setter shows
  // the indicator again, even for the same temperature as before.
  temperatureValue_ = 0;
  indicatorButton()->removeFromSuperview();
}

void TemperatureIndicatorView::setTemperatureValue(double value) {
  // The stored value is the clamped one, so a repeated 45 is compared with 42 and simply places
  // the indicator at the same spot again.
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
