/*
 * Checks the risk gauge: the names on its scale, the colour and height of the bar for a given
 * level, and the finished look against a stored picture. Setting a level places the bar, and the
 * checks read it back through riskRectLabel. A view remembers its level and ignores the same one
 * given again, so the table test makes a new view for each row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/views/window.h"
#include "kit_test.h"
#include "management/KSRiskEvaluationIndicatorView.h"
#include "ui/golden.h"

namespace {

// Dividing by 255.0 keeps the fraction; with a whole-number 255, a channel of 61 would become 0.
kit::Color rgb(int r, int g, int b) { return kit::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

const kit::Color kGreen = rgb(61, 221, 0), kBlue = rgb(137, 198, 252), kYellow = rgb(254, 222, 51),
                 kOrange = rgb(249, 146, 43), kRed = rgb(247, 46, 54);

class KSRiskEvaluationIndicatorViewTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    gauge = std::make_shared<KSRiskEvaluationIndicatorView>(kit::Rect{0, 0, 320, 150});
  }
  std::shared_ptr<KSRiskEvaluationIndicatorView> gauge;
};

TEST_F(KSRiskEvaluationIndicatorViewTest, TheScaleRunsFromVeryHighToVeryLowRiskInTheGraphicArea) {
  EXPECT_EQ(gauge->drawGraphicRect(), kit::Rect(55, 3, 265, 120));
  std::vector<std::string> names;
  for (const auto& step : gauge->drawCoordinateInfos()) names.push_back(step.kXcoordinateValueText);
  EXPECT_EQ(names, (std::vector<std::string>{"极高风险", "高风险", "中等风险", "低风险", "极低风险"}));
  EXPECT_EQ(gauge->backgroundColor(), kit::Color::whiteColor());
  // No bar until a level is given; a first level of 0 is no change.
  EXPECT_EQ(gauge->riskRectLabel()->superview(), nullptr);
  gauge->setCurrentRiskLevel(0);
  EXPECT_EQ(gauge->riskRectLabel()->superview(), nullptr);
}

struct LevelCase {
  const char* name;
  std::vector<double> levels;  // given in turn
  kit::Color colour;
  double height;  // of the bar, in the 120-point graphic area
};

TEST_F(KSRiskEvaluationIndicatorViewTest, TheBarTakesTheColourAndHeightOfTheLastLevel) {
  // The bar gains 24 points a level, so 2.5 gives 60, but its colour is that of the next whole
  // level. Above 5 both stay at the level 5 values. A 0 that follows another level still leaves a
  // 12-point green bar.
  const std::vector<LevelCase> cases = {
      {"level 1", {1}, kGreen, 24},
      {"level 2", {2}, kBlue, 48},
      {"level 3", {3}, kYellow, 72},
      {"level 4", {4}, kOrange, 96},
      {"level 5", {5}, kRed, 120},
      {"level 2.5", {2.5}, kYellow, 60},
      {"level 0 after 3", {3, 0}, kGreen, 12},
      {"level 7", {7}, kRed, 120},
      {"level 1 then 2", {1, 2}, kBlue, 48},
      {"level 6", {6}, kRed, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = std::make_shared<KSRiskEvaluationIndicatorView>(kit::Rect{0, 0, 320, 150});
    for (double level : c.levels) view->setCurrentRiskLevel(level);
    auto bar = view->riskRectLabel();
    ASSERT_EQ(bar->superview().get(), view.get());
    EXPECT_EQ(bar->backgroundColor(), c.colour);
    // The bottom edge stays at 123, where the graphic area ends (3 + 120): level 2 is 48 high and
    // starts at 75.
    EXPECT_EQ(bar->frame(), kit::Rect(155, 123 - c.height, 60, c.height));
    EXPECT_EQ(view->subviews().back(), bar);
  }
}

TEST_F(KSRiskEvaluationIndicatorViewTest, TheSameLevelTwiceChangesNothing) {
  gauge->setCurrentRiskLevel(3);
  // A colour set from outside stays until a new level is placed.
  gauge->riskRectLabel()->setBackgroundColor(kit::Color::blackColor());
  // Placing level 3 again would turn the bar yellow, so black shows that the call was ignored.
  gauge->setCurrentRiskLevel(3);
  EXPECT_EQ(gauge->riskRectLabel()->backgroundColor(), kit::Color::blackColor());
  gauge->setCurrentRiskLevel(4);
  EXPECT_EQ(gauge->riskRectLabel()->backgroundColor(), kOrange);
}

TEST_F(KSRiskEvaluationIndicatorViewTest, LooksLikeTheReportsGauge) {
  gauge->setCurrentRiskLevel(4);
  EXPECT_TRUE(kstest::matchesGolden(*kit::snapshotView(*gauge), "tests/management/golden/risk_gauge_level4.png"));
}

}  // namespace
