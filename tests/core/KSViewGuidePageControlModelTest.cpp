/*
 * Checks the guide pictures that are laid over the window once per class, and the rows of
 * T_GuidePageShow that remember them. A request goes through the guide model: an unrecorded class
 * with a picture gets an image view on top of the window and a row at once, and its block waits
 * for a tap; a recorded class has its block called straight away. The fixture prepares the
 * database before it fetches the shared guide model. Tests then look at three things: the window's
 * last subview, the stored rows, and the log of block calls.
 */
#include <gtest/gtest.h>

#include "core/KSAPPUpgradeModel.h"
#include "core/KSDBManager.h"
#include "core/KSDataBaseUpGrade.h"
#include "core/KSDataHelper.h"
#include "core/KSViewGuidePageControlModel.h"
#include "core/KSViewGuidePageDataModel.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/window.h"
#include "kit_test.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

class KSViewGuidePageTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
    window = std::make_shared<kit::Window>();
    window->setBackgroundColor(kit::Color::white(231 / 255.0));
    window->makeKeyAndVisible();
    // Gives the window something beneath the picture, and keeps its list of subviews from being
    // empty when overlay() asks for the last one.
    auto title = std::make_shared<kit::Label>(kit::Rect{0, 162, 320, 40});
    title->setText("健康体检");
    title->setTextAlignment(kit::TextAlignment::Center);
    window->addSubview(title);
    ui = std::make_unique<kstest::UIDriver>(window);
    guide = KSDataHelper::sharedInstance()->guideControlModel();
  }
  void TearDown() override {
    ui.reset();
    window.reset();
    KitTest::TearDown();
  }
  // Returns the topmost subview if it is an image view, otherwise null; with the title label on
  // top the cast fails. It looks at the window afresh on each call, so tests keep the result when
  // they need a picture after another covers it or it is removed.
  std::shared_ptr<kit::ImageView> overlay() {
    return std::dynamic_pointer_cast<kit::ImageView>(window->subviews().back());
  }
  std::vector<kit::Value> rows() { return KSDBManager::sharedInstance()->queryTable("T_GuidePageShow"); }
  // Builds a block that logs its name and flag, such as "home YES". The name is copied but the
  // fixture is captured by pointer, so the block must not run after the test has ended.
  KSViewGuidePageControlModel::FinishedBlock record(const std::string& name) {
    return [this, name](bool finished) { calls.push_back(name + (finished ? " YES" : " NO")); };
  }

  kit::WindowPtr window;
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<KSViewGuidePageControlModel> guide;
  // Block calls in the order they happened; an empty list means that no block has run yet.
  std::vector<std::string> calls;
};

TEST_F(KSViewGuidePageTest, TheFirstRequestLaysThePictureOverEverythingAndRecordsItAtOnce) {
  guide->showGuidePageForClass("KSHealthCheckHomeViewController", record("home"));
  auto view = overlay();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), window->bounds());
  EXPECT_TRUE(view->isUserInteractionEnabled());
  // The top 325 and bottom 135 points keep their height, and the band between them takes up the
  // difference in screen height: 108 points on a 568-point screen.
  EXPECT_EQ(view->image()->capInsets(), (kit::EdgeInsets{325, 0, 135, 0}));
  EXPECT_TRUE(calls.empty());
  // Recorded before the member taps.
  std::string key = "ShowGuidePageForClass_KSHealthCheckHomeViewController_" +
                    KSAPPUpgradeModel::sharedInstance()->localShortVersion();
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  // The key joins the class name and the app's version, so the same class under another version
  // has a row of its own.
  EXPECT_EQ(stored[0]["GuidePageShowClassName"], key);
  EXPECT_TRUE(guide->didShownGuidePageForClass("KSHealthCheckHomeViewController"));
  // The point is the middle of the title label, which spans 162 to 202, yet the picture above it
  // is hit.
  EXPECT_EQ(window->hitTest({160, 182}), view);  // the picture takes every touch
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/guide_home.png", {16, 80}));
}

// On the 480-point screen the home's rows reach as low as on the 4-inch one
// (体质, the fifth, ends 418 points down, its word and arrow 401) and the
// tab bar's icons start 441 down: the picture's 我知道了, 36 points high and
// 98 above its foot, at x 190-310 over the 健康资讯 and 设置 tabs, goes down
// between the two, while the frames at its top stay on what they frame.
TEST_F(KSViewGuidePageTest, OnTheShortScreenTheHomeGuidesButtonClearsTheRows) {
  // Puts the tall screen back when the test body ends, even if an ASSERT returns early; otherwise
  // later tests in the process could run on the short one.
  struct Restore {
    ~Restore() { kit::Screen::mainScreen()->setBounds({0, 0, 320, 568}); }
  } restore;
  kit::Screen::mainScreen()->setBounds({0, 0, 320, 480});
  // The window was made in SetUp(), before the screen shrank, so its frame is set separately.
  window->setFrame({0, 0, 320, 480});
  guide->showGuidePageForClass("KSHealthCheckHomeViewController", record("home"));
  auto view = overlay();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame().origin, (kit::Point{0, 0}));
  // Together the two limits allow a button top from 401 to 405, so the picture must end between
  // 499 and 503. That is 19 to 23 points below the foot of the 480-point window, which is why its
  // frame isn't compared with the window's bounds here.
  const double buttonTop = view->frame().maxY() - 98;
  EXPECT_GE(buttonTop, 401);
  EXPECT_LE(buttonTop + 36, 441);
  EXPECT_EQ(window->hitTest({160, 470}), view);  // still every touch
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/core/golden/guide_home_480.png", {16, 80}));
}

TEST_F(KSViewGuidePageTest, ATapFadesThePictureThenCallsTheBlockThenTakesItAway) {
  guide->showGuidePageForClass("KSReviewHomeCheckResultVC", [&](bool finished) {
    calls.push_back(std::string("block ") + (finished ? "YES" : "NO"));
    // Asked from inside the block, to show that the picture is still on the window at that moment.
    calls.push_back(overlay()->superview() ? "still there" : "gone");
  });
  // Keeps the picture alive through this pointer, so its superview can be checked after it has
  // left the window.
  auto view = overlay();
  ui->tapAt({160, 300});
  // Stops partway through the fade: the alpha shown lies strictly between 0 and 1, and the block
  // must not have run yet.
  ui->advance(0.1);
  EXPECT_GT(view->presentationAlpha(), 0);
  EXPECT_LT(view->presentationAlpha(), 1);
  EXPECT_TRUE(calls.empty());
  // Makes 0.25 in all since the tap, by which time the fade, the block and the removal must be
  // over.
  ui->advance(0.15);
  EXPECT_EQ(calls, (std::vector<std::string>{"block YES", "still there"}));
  EXPECT_FALSE(view->superview());
}

TEST_F(KSViewGuidePageTest, AGuideAlreadyShownCallsTheBlockAtOnceWithoutAPicture) {
  guide->showGuidePageForClass("KSCheckItemHomeViewController", record("first"));
  // Taken away by hand rather than by a tap, so the first block never runs and "again YES" stands
  // alone in the log. The stored row, not the tap, is what marks the guide as shown.
  overlay()->removeFromSuperview();
  size_t views = window->subviews().size();
  guide->showGuidePageForClass("KSCheckItemHomeViewController", record("again"));
  EXPECT_EQ(calls, (std::vector<std::string>{"again YES"}));
  EXPECT_EQ(window->subviews().size(), views);
  EXPECT_EQ(rows().size(), 1u);  // one row per key
}

TEST_F(KSViewGuidePageTest, AClassWithoutPictureShowsNothingButIsRecorded) {
  EXPECT_FALSE(guide->hasEverShownGuidePages());
  size_t views = window->subviews().size();
  guide->showGuidePageForClass("KSAboutViewController", record("about"));
  ui->advance(1);
  EXPECT_EQ(window->subviews().size(), views);
  // Unlike a guide already shown, a class with no picture does not get its block called by this
  // first request.
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(guide->hasEverShownGuidePages());
}

TEST_F(KSViewGuidePageTest, TheLatestRequestsBlockAnswersATapOnEitherPicture) {
  guide->showGuidePageForClass("KSLeftSideViewController", record("left"));
  auto first = overlay();
  guide->showGuidePageForClass("KSHealthCheckHomeViewController", record("home"));
  auto second = overlay();
  ASSERT_NE(first, second);
  // Uncovers the earlier picture so that the tap lands on it. The block that runs is still the
  // later one: the second request replaced "left" with "home", and "left" is never called.
  second->removeFromSuperview();  // the first one is tapped
  ui->tapAt({160, 300});
  ui->advance(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"home YES"}));
  EXPECT_FALSE(first->superview());
}

TEST_F(KSViewGuidePageTest, ResetBringsEveryGuideBack) {
  const char* classes[] = {"KSHealthCheckHomeViewController", "KSReviewHomeCheckResultVC",
                           "KSCheckItemHomeViewController", "KSLeftSideViewController"};
  // Passes empty blocks, since nothing is tapped here; the point is the four rows these requests
  // store.
  for (const char* c : classes) guide->showGuidePageForClass(c, {});
  // A row of an older version stays until the reset.
  KSViewGuidePageDataModel().changeValueAs(true, "ShowGuidePageForClass_KSLeftSideViewController_1.0.0");
  // Four rows for the current version plus the 1.0.0 one, which is a different key although the
  // class is the same.
  EXPECT_EQ(rows().size(), 5u);
  EXPECT_TRUE(guide->resetAllGuidePages());
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(guide->hasEverShownGuidePages());
  for (const char* c : classes) EXPECT_FALSE(guide->didShownGuidePageForClass(c)) << c;
  // Counted after the reset, so pictures still on the window from the loop don't affect the
  // comparison; just the new one adds to it.
  size_t views = window->subviews().size();
  guide->showGuidePageForClass("KSHealthCheckHomeViewController", record("home"));
  EXPECT_EQ(window->subviews().size(), views + 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(KSViewGuidePageTest, ARowMayBeTurnedOffAndOnWithoutASecondRow) {
  KSViewGuidePageDataModel data;
  EXPECT_EQ(KSViewGuidePageDataModel::tableName(), "T_GuidePageShow");
  EXPECT_FALSE(data.queryHaveEverShownGuidePage());
  // The key contains a quote and a complete SQL statement. It has to be stored and found as plain
  // text: the table must still answer afterwards, with this one row in it.
  EXPECT_TRUE(data.changeValueAs(false, "k'; DROP TABLE T_GuidePageShow; --"));
  // A row turned off reads as not shown, so the stored value counts and not merely the presence of
  // the row.
  EXPECT_FALSE(data.queryGuidePageHasShownForKey("k'; DROP TABLE T_GuidePageShow; --"));
  EXPECT_TRUE(data.changeValueAs(true, "k'; DROP TABLE T_GuidePageShow; --"));
  EXPECT_TRUE(data.queryGuidePageHasShownForKey("k'; DROP TABLE T_GuidePageShow; --"));
  // The second change updated the row for this key instead of adding another.
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_TRUE(data.queryHaveEverShownGuidePage());
  EXPECT_TRUE(data.deleteAllInT_GuidePageShow());
  EXPECT_FALSE(data.queryHaveEverShownGuidePage());
}

}  // namespace
