#pragma once
// The glucose range chart: three rows (random, two hours after a meal,
// fasting, from the top), each a band cut into the reference ranges of its
// period along a 0 to 12 mmol/L axis, a legend of the five range colours,
// and the marker image at the reading in its period's row. It grades
// nothing; the band under the marker is what the member reads.
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/value.h"
#include "kit/graphics/color.h"
#include "kit/views/button.h"
#include "kit/views/view.h"

inline constexpr const char* kGlucoseValueKey = "kGlucoseValueKey";
inline constexpr const char* kMeasureTimeKey = "kMeasureTimeKey";

class BloodGlucoseIndicatorView : public kit::View {
 public:
  struct Row {
    std::vector<double> limits;      // ascending, mmol/L
    std::vector<kit::Color> colors;  // one more than the limits
    std::string text;
  };
  static constexpr double kAxisEnd = 12;
  static constexpr double kMarkerLimit = 12.4;
  static constexpr double kBandHeight = 20;

  static std::shared_ptr<BloodGlucoseIndicatorView> initWithFrame(const kit::Rect& frame);
  explicit BloodGlucoseIndicatorView(const kit::Rect& frame);

  const kit::Value& glucoseValueDict() const { return glucoseValueDict_; }
  // {"kGlucoseValueKey": the value (its text), "kMeasureTimeKey": the period
  // index, 0 random, 1 two hours after a meal, 2 fasting}: moves the marker,
  // unless it is the reading already held.
  void setGlucoseValueDict(kit::Value dict);
  // No marker, as before any reading (a new connection measures afresh).
  void clearValue();

  // Rows from the bottom: fasting, two hours after a meal, random.
  const std::vector<Row>& dataSoureArray() const;
  const std::vector<double>& xCoordinates() const;
  const std::shared_ptr<kit::View>& mainBoardView();
  const std::shared_ptr<kit::View>& infomationTipsView();
  const std::shared_ptr<kit::Button>& indicatorButton();
  double fetchTrulyXCoordinateValueWithGlucoseValue(double value);

  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;

 private:
  void drawXCoordinateWithContext(kit::Canvas& canvas);
  void drawYCoordinateWithContext(kit::Canvas& canvas);
  void drawRectanglesWithContext(kit::Canvas& canvas);

  kit::Value glucoseValueDict_;
  std::shared_ptr<kit::View> mainBoardView_, infomationTipsView_;
  std::shared_ptr<kit::Button> indicatorButton_;
};
