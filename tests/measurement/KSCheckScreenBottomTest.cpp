// What a check screen's content scrolls to ends at the window's bottom edge
// or above it with the connection panel over the content: the last points
// of the chart (the blood-pressure chart's axis title) can always be
// brought into sight.
#include <gtest/gtest.h>

#include "check_screens_test.h"
#include "kit/views/window.h"

namespace {

namespace cls = KSCheckScreenClass;

class KSCheckScreenBottomTest : public kstest::CheckScreensTest {};

TEST_F(KSCheckScreenBottomTest, EveryScreenScrollsItsWholeContentIntoTheWindow) {
  for (const char* name :
       {cls::kBloodPressure, cls::kBloodGlucose, cls::kBloodOxygen, cls::kECG, cls::kTemperature, cls::kWeight}) {
    SCOPED_TRACE(name);
    auto screen = showScreen<KSCheckItemsBaseViewController>(name);
    ASSERT_TRUE(screen);
    ASSERT_FALSE(screen->progressView()->isHidden());
    const auto& content = screen->contentView();
    content->setContentOffset(content->maximumContentOffset());
    ui->window().layoutIfNeeded();
    const kit::Rect shown = content->convertRectToView(content->bounds(), nullptr);
    EXPECT_LE(shown.maxY(), ui->window().bounds().maxY());
    if (auto chart = screen->valueIndicatorView()) {
      const kit::Rect drawn = chart->convertRectToView(chart->bounds(), nullptr);
      EXPECT_LE(drawn.maxY(), shown.maxY());
    }
    kit::setRootViewController(ui->windowPtr(), nullptr);
    settle();
  }
}

}  // namespace
