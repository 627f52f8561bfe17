// The home's guide on the first run of a version, as start-up brings it with
// the real home: once the starter pages are closed, and at the next start
// when the first run ended on the pages (they are not shown again).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/KSProgram.h"
#include "core/KSDataBaseUpGrade.h"
#include "core/KSDataHelper.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"
#include "kit/foundation/user_defaults.h"
#include "kit/views/image_view.h"
#include "kit/views/overlay.h"
#include "kit/views/window.h"
#include "shell/KSStarterPagesViewController.h"
#include "shell/launch_test.h"
#include "ui/desktop_keys.h"

namespace {

constexpr const char* kHome = "KSHealthCheckHomeViewController";

class KSFirstRunGuideTest : public kstest::LaunchTest {
 protected:
  void SetUp() override {
    kstest::LaunchTest::SetUp();
    KSRegisterApplicationClasses();
  }
  std::shared_ptr<KSStarterPagesViewController> starterPages() {
    return std::dynamic_pointer_cast<KSStarterPagesViewController>(
        delegate->drawerController()->presentedViewController());
  }
  // The home's guide picture in front of everything the window shows.
  bool homeGuideInFront() {
    auto front = std::dynamic_pointer_cast<kit::ImageView>(kit::frontOverlay(*delegate->window()));
    return front && front->image() && front->image()->capInsets() == kit::EdgeInsets{325, 0, 135, 0};
  }
  static bool homeGuideRecorded() {
    return KSDataHelper::sharedInstance()->guideControlModel()->didShownGuidePageForClass(kHome);
  }
  // What a first run that ended on the starter pages leaves behind.
  static void markStarterPagesShown() {
    kit::UserDefaults::standardUserDefaults()->setBool(true, "PresentStarterPagesForVersion1.2.0");
  }
  // Start-up to its end: the version check answered and the launch image gone.
  void startUp() {
    answerVersion("1.2.0");
    launch();
    settle();
    fastForwardBy(1.0);
    runUntilIdle();
  }
};

class KSFirstRunGuideClosingTest : public KSFirstRunGuideTest, public testing::WithParamInterface<bool> {};

// The guide waits under nothing: not shown (nor recorded) behind the pages,
// shown over the home once they close, by 立即体验 or by Escape alike.
TEST_P(KSFirstRunGuideClosingTest, ThePagesClosedShowTheHomesGuide) {
  const bool byEscape = GetParam();
  startUp();
  auto pages = starterPages();
  ASSERT_TRUE(pages);
  EXPECT_FALSE(homeGuideRecorded());
  if (byEscape) {
    kstest::DesktopKeys keys;
    keys.key(SDLK_ESCAPE);
  } else {
    pages->mainScrollView()->setContentOffset({4 * 320, 0});
    runUntilIdle();
    ASSERT_TRUE(ui->tapText("立即体验"));
  }
  runUntilIdle();
  EXPECT_FALSE(starterPages());
  EXPECT_TRUE(homeGuideInFront());
  EXPECT_TRUE(homeGuideRecorded());
}

INSTANTIATE_TEST_SUITE_P(ByStartButtonOrEscape, KSFirstRunGuideClosingTest, testing::Bool());

TEST_F(KSFirstRunGuideTest, TheNextStartAfterARunClosedOnThePagesShowsTheHomesGuide) {
  markStarterPagesShown();
  startUp();
  EXPECT_FALSE(starterPages());
  EXPECT_TRUE(homeGuideInFront());
  EXPECT_TRUE(homeGuideRecorded());
}

TEST_F(KSFirstRunGuideTest, AStoreBuildsNextStartShowsTheHomesGuideToo) {
  markStarterPagesShown();
  useStoreBuild();
  launch();
  runUntilIdle();
  EXPECT_TRUE(homeGuideInFront());
}

TEST_F(KSFirstRunGuideTest, AStartAfterTheGuideWasShownShowsNoGuide) {
  markStarterPagesShown();
  std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
  KSDataHelper::sharedInstance()->guideControlModel()->guidePageDataModel()->changeValueAs(
      true, KSViewGuidePageControlModel::guideKeyForClass(kHome));
  startUp();
  EXPECT_FALSE(kit::frontOverlay(*delegate->window()));
}

}  // namespace
