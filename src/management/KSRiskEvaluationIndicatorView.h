#pragma once
// The risk-level gauge of the disease-risk report: level names beside a
// five-step scale from very high to very low risk, a bar for the member's
// current level and a fixed one-step green bar for the ideal level, with
// captions under the three columns.
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/color.h"
#include "kit/views/label.h"
#include "kit/views/view.h"

class KSRiskEvaluationIndicatorView : public kit::View {
 public:
  // One step of the scale, top (very high risk) to bottom (very low).
  struct CoordinateInfo {
    kit::Color kXcoordinateColorValueKey;
    std::string kXcoordinateValueText;
  };

  explicit KSRiskEvaluationIndicatorView(const kit::Rect& frame = {});

  // The level on the gauge's own scale: twice the level given, within [1, 10].
  double currentRiskLevel() const { return currentRiskLevel_; }
  // Places the current bar for a level from 1 (very low) to 5 (very high);
  // the same level as the previous call (0 before the first) changes nothing.
  void setCurrentRiskLevel(double level);

  // The graphic area: the bounds moved 55 right and 3 down, 55 narrower and
  // 30 lower.
  kit::Rect drawGraphicRect();
  const std::vector<CoordinateInfo>& drawCoordinateInfos();
  // The current bar's colour, from the level every time.
  kit::Color currentRiskFillColor();
  void setCurrentRiskFillColor(const kit::Color& color) { currentRiskFillColor_ = color; }
  // The current bar: a label without text, clear until coloured.
  const std::shared_ptr<kit::Label>& riskRectLabel();

  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;
  void drawXcoordinatesWithContext(kit::Canvas& canvas);
  void drawCoordinateLinesWithContext(kit::Canvas& canvas);
  static std::shared_ptr<kit::Label> labelWithText(const std::string& text, double fontSize, bool sizeToFit);

 private:
  double currentRiskLevel_ = 0;
  double lastGivenLevel_ = 0;
  kit::Rect drawGraphicRect_;
  std::vector<CoordinateInfo> drawCoordinateInfos_;
  kit::Color currentRiskFillColor_;
  std::shared_ptr<kit::Label> riskRectLabel_;
};
