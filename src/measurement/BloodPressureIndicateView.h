#pragma once
// The grade chart of the blood-pressure screen: systolic along the bottom
// (60 to 190 mmHg), diastolic up the side (40 to 120 mmHg), nested coloured
// grade areas from hypotension to grade-3 hypertension and the isolated
// systolic area over them, and a pulsing dot at the reading. It grades
// nothing: the member reads the grade from the area under the dot. Built
// for the frame it is made with.
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/color.h"
#include "kit/views/label.h"
#include "kit/views/layer.h"
#include "kit/views/view.h"

class BloodPressureIndicateView : public kit::View {
 public:
  static constexpr const char* kPulseScaleKey = "PulseScaleKey";
  static constexpr double kSystolicLow = 60, kSystolicHigh = 190;
  static constexpr double kDiastolicLow = 40, kDiastolicHigh = 120;

  static std::shared_ptr<BloodPressureIndicateView> initWithFrame(const kit::Rect& frame);
  // Use initWithFrame: the parts are added once the view is owned.
  explicit BloodPressureIndicateView(const kit::Rect& frame);

  // x systolic, y diastolic, as stored after clamping; (0, 0) until set.
  kit::Point bloodPressureValue() const { return bloodPressureValue_; }
  // Places the dot on the clamped reading and restarts its pulse; the
  // stored reading again does nothing.
  void setBloodPressureValue(kit::Point value);
  void performPulseAnimation();

  const std::shared_ptr<kit::Label>& valueLabel();
  const std::shared_ptr<kit::ShapeLayer>& unitIndicatorLayer();
  const std::shared_ptr<kit::View>& mainBoardView();
  const std::vector<std::string>& levelTexts() const;
  const std::vector<kit::Color>& fillColors() const;
  const std::vector<int>& yDirectionCoordinates() const;
  const std::vector<int>& xDirectionCoordinates() const;
  const std::vector<std::shared_ptr<kit::Label>>& xCoordinatelabels() const { return xCoordinatelabels_; }
  const std::vector<std::shared_ptr<kit::Label>>& yCoordinatelabels() const { return yCoordinatelabels_; }

  // The reading's point in the view (not clamped).
  kit::Point convertToTrulyDrawPointWithBloodValue(kit::Point value);
  static std::shared_ptr<kit::Label> coordinateLabelWithText(const std::string& text);

  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;

 private:
  void setUp();
  void drawYCoordinates();
  void drawXCoordinates();
  static void drawRectangleWithFrame(kit::Canvas& canvas, const kit::Rect& frame, const kit::Color& color);

  kit::Point bloodPressureValue_{0, 0};
  std::shared_ptr<kit::View> mainBoardView_;
  std::vector<std::shared_ptr<kit::Label>> xCoordinatelabels_, yCoordinatelabels_;
  std::shared_ptr<kit::ShapeLayer> unitIndicatorLayer_;
  std::shared_ptr<kit::Label> valueLabel_;
};
