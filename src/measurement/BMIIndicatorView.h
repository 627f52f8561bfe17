#pragma once
// The band chart of the weight screen: a bar of six body-mass-index bands
// with their limits above it and "BMI指数" over its left end, a legend of
// the band colours below, and the marker image under the bar at the BMI.
// It grades nothing. Built for a view about 320 pt wide.
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/color.h"
#include "kit/views/button.h"
#include "kit/views/view.h"

class BMIIndicatorView : public kit::View {
 public:
  struct Band {
    std::string text;
    kit::Color color;
    double value;  // the band's lower limit
  };
  static constexpr double kBarHeight = 65;
  static constexpr double kLastBandEnd = 315;

  static std::shared_ptr<BMIIndicatorView> initWithFrame(const kit::Rect& frame);
  explicit BMIIndicatorView(const kit::Rect& frame);

  // As stored after clamping to 10..43; 0 until set.
  double BMIValue() const { return BMIValue_; }
  // Moves the marker; the stored value again does nothing.
  void setBMIValue(double value);
  // No marker, as before any value (a new connection measures afresh).
  void clearValue();

  const std::shared_ptr<kit::Button>& indicatorButton();
  const std::vector<Band>& xCoordinateValues() const;
  // The bounds inset by 7.5 pt left and right, taken when made.
  const std::shared_ptr<kit::View>& mainBoardView();
  // x(b) = 0.85 × (R − (40 − b) × W / 25) of the board's right edge R and
  // width W (not clamped).
  double fetchTrulyXCoordinateWithBMIValue(double value);
  // The bar's top: a fifth of the board's height down.
  double barTop();

  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;
  void drawRectanglesWithContext(kit::Canvas& canvas);

 private:
  double BMIValue_ = 0;
  std::shared_ptr<kit::View> mainBoardView_;
  std::shared_ptr<kit::Button> indicatorButton_;
};
