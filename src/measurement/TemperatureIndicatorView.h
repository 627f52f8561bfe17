#pragma once
// The band chart of the temperature screen: a bar of six bands from 34 to
// 43 ℃ named below it, the limits above it, and the marker image under the
// bar at the temperature. It grades nothing.
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/color.h"
#include "kit/views/button.h"
#include "kit/views/view.h"

class TemperatureIndicatorView : public kit::View {
 public:
  struct Band {
    int value;  // the band's lower limit, ℃
    std::string text;
    kit::Color color;
  };

  static std::shared_ptr<TemperatureIndicatorView> initWithFrame(const kit::Rect& frame) {
    return std::make_shared<TemperatureIndicatorView>(frame);
  }
  explicit TemperatureIndicatorView(const kit::Rect& frame);

  // As stored after clamping to 34..42; 0 until set.
  double temperatureValue() const { return temperatureValue_; }
  // Moves the marker; the stored value again does nothing.
  void setTemperatureValue(double value);
  // No marker, as before any value (a new connection measures afresh).
  void clearValue();

  const std::shared_ptr<kit::Button>& indicatorButton();
  const std::vector<Band>& xCoordinateValues() const;
  // The bar: the bounds moved 10 right and 35 down, 20 narrower, 75 lower.
  kit::Rect drawRect() const;
  // The x of a temperature on the scale (not clamped).
  double fetchTrulyXCoordinateValueWithTemperatureValue(double value) const;

  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;
  void drawRectanglesWithContext(kit::Canvas& canvas);
  // Where each band's name is written, in band order.
  std::vector<kit::Rect> bandNameFrames() const;

 private:
  double temperatureValue_ = 0;
  std::shared_ptr<kit::Button> indicatorButton_;
};
