#include <gtest/gtest.h>

#include <map>
#include <string>

#include "home_test.h"
#include "kit/controllers/nib.h"
#include "kit/views/animation.h"
#include "management/KSLivingHabitInfoViewController.h"
#include "management/KSPersonalBasicInfoViewController.h"
#include "management/KSRiskEvaluationIndicatorView.h"
#include "management/KSRiskEvaluationMenuViewController.h"
#include "management/KSRiskEvaluationTitleCollectionCell.h"

namespace {

// Report screens counting the calls that make them the current one.
std::map<std::string, int>& moves() {
  static std::map<std::string, int> counts;
  return counts;
}

class CountingReport : public kit::ViewController {
 public:
  explicit CountingReport(std::string name) : name_(std::move(name)) {}
  std::string className() const override { return name_; }
  void didMoveToParentViewController(kit::ViewController* parent) override {
    if (parent) ++moves()[name_];
  }

 private:
  std::string name_;
};

class KSRiskEvaluationMenuViewControllerTest : public kstest::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    moves().clear();
    for (const char* name : {"KSPersonalBasicInfoViewController", "KSLivingHabitInfoViewController"})
      kit::ClassRegistry::shared().registerClass(
          name, [name] { return std::static_pointer_cast<kit::Object>(std::make_shared<CountingReport>(name)); });
  }
  void TearDown() override {
    HomeTest::TearDown();
    // The real screens again, as the application registers them once per
    // process: a later test (in any order) makes them by name.
    auto& registry = kit::ClassRegistry::shared();
    registry.registerClass<KSPersonalBasicInfoViewController>("KSPersonalBasicInfoViewController");
    registry.registerClass<KSLivingHabitInfoViewController>("KSLivingHabitInfoViewController");
  }
};

TEST_F(KSRiskEvaluationMenuViewControllerTest, TitlesAreMeasuredAt17PointsAndAChoiceFadesItsReportToTheFront) {
  openHome();
  auto risk = home->riskEvaluationVC();
  auto menu = risk->titleCollectionView();
  kit::Label probe;
  probe.setFont(kit::Font::systemFontOfSize(17));
  probe.setText("个人健康信息");
  probe.sizeToFit();
  auto third = menu->layoutAttributesForItemAtIndexPath(kit::IndexPath::indexPathForItem(2, 0));
  ASSERT_TRUE(third);
  EXPECT_DOUBLE_EQ(third->frame.width(), probe.bounds().width());
  EXPECT_DOUBLE_EQ(third->frame.height(), KSRiskEvaluationMenuViewController::kMenuHeight);
  // The first title stands off the strip's left end by the gap between titles.
  auto first = menu->layoutAttributesForItemAtIndexPath(kit::IndexPath::indexPathForItem(0, 0));
  auto second = menu->layoutAttributesForItemAtIndexPath(kit::IndexPath::indexPathForItem(1, 0));
  EXPECT_DOUBLE_EQ(first->frame.x(), second->frame.x() - first->frame.maxX());
  EXPECT_GT(first->frame.x(), 0);

  const int before = moves()["KSPersonalBasicInfoViewController"];
  // The title button leaves taps to its cell.
  ASSERT_TRUE(ui->tap(menu->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(2, 0))));
  auto change = std::dynamic_pointer_cast<kit::Transition>(risk->view()->layer()->animationForKey("Change"));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->type(), "fade");
  EXPECT_DOUBLE_EQ(change->duration(), 0.15);
  settle();
  fastForwardBy(1);
  EXPECT_EQ(risk->currentSelectedItemIndex(), 2);
  EXPECT_EQ(moves()["KSPersonalBasicInfoViewController"], before + 1);
  EXPECT_EQ(risk->view()->subviews().back(), risk->personalBasicVC()->view());
  auto cell = std::dynamic_pointer_cast<KSRiskEvaluationTitleCollectionCell>(
      menu->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(2, 0)));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->isSelected());

  // Every appearance of the home tells the front report again.
  auto pushed = std::make_shared<kit::ViewController>();
  nav->pushViewController(pushed, false);
  settle();
  nav->popViewControllerAnimated(false);
  settle();
  fastForwardBy(1);
  EXPECT_EQ(risk->currentSelectedItemIndex(), 2);
  EXPECT_EQ(moves()["KSPersonalBasicInfoViewController"], before + 2);
}

// The title in front, tapped again, tells its report again (a report that
// failed to load loads again then) and keeps it in front without a fade.
TEST_F(KSRiskEvaluationMenuViewControllerTest, TheFrontTitleTappedAgainTellsItsReportAgain) {
  openHome();
  auto risk = home->riskEvaluationVC();
  auto menu = risk->titleCollectionView();
  ASSERT_TRUE(ui->tap(menu->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(2, 0))));
  settle();
  fastForwardBy(1);
  const int before = moves()["KSPersonalBasicInfoViewController"];
  ASSERT_TRUE(ui->tap(menu->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(2, 0))));
  EXPECT_FALSE(risk->view()->layer()->animationForKey("Change"));
  settle();
  fastForwardBy(1);
  EXPECT_EQ(moves()["KSPersonalBasicInfoViewController"], before + 1);
  EXPECT_EQ(risk->currentSelectedItemIndex(), 2);
  EXPECT_EQ(risk->view()->subviews().back(), risk->personalBasicVC()->view());
  EXPECT_TRUE(menu->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(2, 0))->isSelected());
}

TEST_F(KSRiskEvaluationMenuViewControllerTest, TheEffectTabHoldsFourListsInItsOrder) {
  openHome();
  auto effect = home->effectEvaluationVC();
  const auto& entries = effect->childViewControllersDataSource();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kChildViewControllerNameKey, "糖尿病评估");
  EXPECT_EQ(entries[1].kChildViewControllerNameKey, "高血压评估");
  EXPECT_EQ(entries[2].kChildViewControllerNameKey, "个人健康信息评估");
  EXPECT_EQ(entries[3].kChildViewControllerNameKey, "生活方式评估");
  EXPECT_EQ(entries[0].kChildViewControllerInstanceKey->className(), "KSEffectEvaluationListVC");
  // The indicator at the right end never takes a tap.
  EXPECT_FALSE(effect->loadMoreTitleButton()->isUserInteractionEnabled());
}

// The gauge of the disease-risk report at the three levels the report shows most.
TEST(KSRiskGaugePictureTest, LevelsOneThreeAndFive) {
  for (int level : {1, 3, 5}) {
    auto gauge = std::make_shared<KSRiskEvaluationIndicatorView>(kit::Rect{0, 0, 320, 150});
    gauge->setCurrentRiskLevel(level);
    EXPECT_TRUE(kstest::matchesGolden(*kit::snapshotView(*gauge),
                                      "tests/management/golden/risk_gauge_level" + std::to_string(level) + ".png"));
  }
}

}  // namespace
