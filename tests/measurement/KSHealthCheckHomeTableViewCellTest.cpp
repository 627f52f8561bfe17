/*
 * Hands the home screen's table cell one row at a time and checks its title, its image and its
 * progress bar. A test sets a row, moves the clock on, then reads both the state of the progress
 * layer and the pixels that the window draws. The bar is moved by a spring, so its final length is
 * compared only once the clock has gone far enough for it to rest.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/views/window.h"
#include "kit_test.h"
#include "measurement/KSHealthCheckHomeTableViewCell.h"

namespace {

using HomeCell = KSHealthCheckHomeTableViewCell;

class HealthCheckHomeCellTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 50));
    cell = std::make_shared<HomeCell>(kit::TableViewCellStyle::Default, "kHealthCheckCellReuseIdentifierKey");
    cell->setFrame({0, 0, 320, 50});
    window->addSubview(cell);
  }
  // Each call makes a new shared object, so two rows with equal contents are still different
  // dictionaries to the cell. A test that needs the same one must keep the pointer.
  static KSHealthCheckRow row(double progress, const char* title = "血压") {
    return std::make_shared<const kit::Value>(kit::Value::object({{kMainCellButtonTitleKey, title},
                                                                  {kMainCellButtonBKImageKey, "home_bloodPressure"},
                                                                  {kMainCellProgressValueKey, progress},
                                                                  {kMainCellCheckItemTypeKey, 0}}));
  }
  // How far the bar is drawn: the rightmost pixel on the bar's line, past
  // its start, that is not the cell's white, in points; 0 when none.
  double drawnBarEnd() {
    auto picture = window->renderImage();
    const int y = static_cast<int>(HomeCell::kBarY * 2);
    double end = 0;
    // The picture has two pixels to the point, hence the doubling here and the halving of x. The
    // scan goes on past white pixels, so the last coloured one wins.
    for (int x = static_cast<int>(HomeCell::kBarStart * 2); x < picture->pixelWidth(); ++x) {
      const kit::Color c = picture->pixelAt(x, y);
      if (c.red() < 0.95 || c.green() < 0.95 || c.blue() < 0.95) end = x / 2.0;
    }
    return end;
  }

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<HomeCell> cell;
};

TEST_F(HealthCheckHomeCellTest, BarColourAndLengthFollowTheLevel) {
  const kit::Color grey = kit::Color::grayColor();
  const kit::Color green = kit::Color::rgba(90 / 255.0, 200 / 255.0, 60 / 255.0);
  const kit::Color brown = kit::Color::brownColor();
  const kit::Color red = kit::Color::redColor();
  // The values sit on both sides of the colour changes: 33 is still green, 33.5 already brown. 101
  // has no colour, so nothing is drawn although its stroke end is clamped to 1; -1 keeps grey, but
  // its stroke end is 0.
  const struct {
    double p;
    std::optional<kit::Color> colour;
    double visibleLength;  // points of line past the start, round caps aside
  } cases[] = {
      {9, grey, 165 * 0.09},   {10, green, 165 * 0.10}, {33, green, 165 * 0.33}, {33.5, brown, 165 * 0.335},
      {65, brown, 165 * 0.65}, {100, red, 165},         {101, std::nullopt, 0},  {-1, grey, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    cell->setCellAttributte(row(c.p));
    EXPECT_EQ(cell->fillColor(), c.colour);
    EXPECT_EQ(cell->progressLayer()->strokeColor(), c.colour);
    EXPECT_NE(cell->progressLayer()->animationForKey(HomeCell::kStrokeAnimationKey), nullptr);
    fastForwardBy(3);
    EXPECT_NEAR(cell->progressLayer()->strokeEnd(), std::clamp(c.p / 100, 0.0, 1.0), 1e-6);
    const double end = drawnBarEnd();
    if (c.visibleLength == 0) {
      EXPECT_EQ(end, 0) << "nothing is drawn";
    } else {
      // The round cap reaches 3 pt past the line's end.
      EXPECT_NEAR(end, HomeCell::kBarStart + c.visibleLength + 3, 1.5);
    }
  }
}

TEST_F(HealthCheckHomeCellTest, ShowsTitleAndImageAndSpringsOutFromNothing) {
  cell->setCellAttributte(row(50, "血糖"));
  EXPECT_EQ(cell->textLabel()->text(), "血糖");
  ASSERT_NE(cell->imageView()->image(), nullptr);
  EXPECT_EQ(cell->imageView()->image()->name(), "home_bloodPressure");
  fastForwardBy(0.05);
  EXPECT_LT(cell->progressLayer()->strokeEnd(), 0.5);
  // It overshoots a little on the way, then rests at the level.
  double highest = 0;
  for (int i = 0; i < 100; ++i) {
    fastForwardBy(0.02);
    // Sampling every 0.02 s for 2 s catches the overshoot, which the resting value alone would not
    // show.
    highest = std::max(highest, cell->progressLayer()->strokeEnd());
  }
  EXPECT_GT(highest, 0.5);
  EXPECT_NEAR(cell->progressLayer()->strokeEnd(), 0.5, 1e-3);
}

TEST_F(HealthCheckHomeCellTest, TheSameDictionaryStartsNoNewAnimationAnEqualCopyDoes) {
  auto first = row(85);
  cell->setCellAttributte(first);
  fastForwardBy(3);
  // Clears the first run's animation, so one found under the key afterwards can come only from a
  // later call.
  cell->progressLayer()->removeAnimationForKey(HomeCell::kStrokeAnimationKey);
  cell->setCellAttributte(first);
  EXPECT_EQ(cell->progressLayer()->animationForKey(HomeCell::kStrokeAnimationKey), nullptr);
  // The copy has equal contents at another address, so the cell has to compare the object and not
  // what it holds.
  cell->setCellAttributte(std::make_shared<const kit::Value>(*first));
  EXPECT_NE(cell->progressLayer()->animationForKey(HomeCell::kStrokeAnimationKey), nullptr);
}

}  // namespace
