/*
 * Drives the profile home and its three surveys against the fake server and checks switching,
 * fetching, cancelling and appearance. Each test calls open(), which presents the home modally and
 * lets the first fetches finish; title() and tapTitle() work the strip at the top, and front()
 * tells which survey lies uppermost. Answers a test wants restored must be saved before open(),
 * because the pages fetch them once, on opening. Animations run on the test's clock, so a switch
 * is finished only after the clock has been moved on.
 */
#include <gtest/gtest.h>

#include "management/KSRiskEvaluationTitleCollectionCell.h"
#include "profile/KSHistoricalInfoCollectionHomeViewController.h"
#include "profile/KSLivingHabitInfoPages.h"
#include "profile_test.h"
#include "shell/KSMainNavigationViewController.h"

namespace {

class KSCompleteProfileHomeTest : public kstest::ProfileTest {
 protected:
  void TearDown() override {
    // Lets go of the controllers while the base fixture is still set up; as plain members they
    // would otherwise last until the fixture's destructor, which runs after TearDown.
    home.reset();
    root.reset();
    ProfileTest::TearDown();
  }
  // Presented modally in a navigation controller, as the side menu does.
  void open() {
    root = std::make_shared<kit::ViewController>();
    kit::setRootViewController(ui->windowPtr(), root);
    home = std::make_shared<KSHistoricalInfoCollectionHomeViewController>();
    // ASSERT_TRUE needs a void function and returns from this helper only, so a test whose open()
    // failed still runs its next line.
    ASSERT_TRUE(root->presentViewController(std::make_shared<KSMainNavigationViewController>(home), true));
    // The clock moves both before and after settle(), so that delayed work started by the replies
    // gets its time as well.
    fastForwardBy(1);
    settle();
    fastForwardBy(1);
  }
  // Lays the window out first, because a collection view has cells only after layout. The result
  // is null when there is no cell at the item or it is of another class.
  std::shared_ptr<KSRiskEvaluationTitleCollectionCell> title(long item) {
    ui->window().layoutIfNeeded();
    return std::dynamic_pointer_cast<KSRiskEvaluationTitleCollectionCell>(
        home->titleCollectionView()->cellForItemAtIndexPath(kit::IndexPath::indexPathForItem(item, 0)));
  }
  // Walks the home's subviews from last to first, since later subviews are drawn on top, and
  // returns the first child controller that owns one. Views that belong to no child are passed
  // over; null means no child's view is in the home.
  kit::ViewControllerPtr front() {
    for (auto it = home->view()->subviews().rbegin(); it != home->view()->subviews().rend(); ++it)
      for (auto& child : home->allChildViewControllers())
        if (child->view() == *it) return child;
    return nullptr;
  }
  void tapTitle(long item) { ASSERT_TRUE(ui->tap(title(item))); }

  std::shared_ptr<kit::ViewController> root;
  std::shared_ptr<KSHistoricalInfoCollectionHomeViewController> home;
};

TEST_F(KSCompleteProfileHomeTest, OpensOnThePersonalSituationAndSwitchesByTitle) {
  open();
  EXPECT_EQ(home->title(), "完善资料");
  ASSERT_EQ(home->allChildViewControllers().size(), 3u);
  EXPECT_EQ(home->allChildViewControllers()[0], home->personalVC());
  EXPECT_EQ(home->allChildViewControllers()[2], home->livingHabitVC());
  EXPECT_EQ(front(), home->personalVC());
  EXPECT_EQ(home->titleCollectionView()->frame(), (kit::Rect{0, 0, 320, 40}));
  for (long item = 0; item < 3; ++item) {
    ASSERT_TRUE(title(item));
    // Three titles share the 320 points of the strip, about 106.67 each, compared as exact
    // doubles.
    EXPECT_EQ(title(item)->frame().width(), 320.0 / 3);
    EXPECT_EQ(title(item)->isSelected(), item == 0);
  }
  EXPECT_EQ(title(1)->titleButton()->currentTitle(), "家族史");
  // The surveys fill what the strip leaves of the screen below the bars.
  EXPECT_EQ(home->livingHabitVC()->view()->frame(), (kit::Rect{0, 40, 320, 464}));

  tapTitle(1);
  EXPECT_EQ(front(), home->familyHistoricalVC());
  // The "Change" animation is the trace a switch leaves. It has to be looked for before the clock
  // moves, as 0.3 seconds later it is gone.
  EXPECT_TRUE(home->view()->layer()->animationForKey("Change"));
  EXPECT_TRUE(title(1)->isSelected());
  EXPECT_FALSE(title(0)->isSelected());
  fastForwardBy(0.3);
  EXPECT_FALSE(home->view()->layer()->animationForKey("Change"));

  // The title in front ignores taps.
  tapTitle(1);
  EXPECT_EQ(front(), home->familyHistoricalVC());
  // front() would give the same survey even if the tap had switched again; only the missing
  // animation shows that the tap was ignored.
  EXPECT_FALSE(home->view()->layer()->animationForKey("Change"));
  EXPECT_TRUE(title(1)->isSelected());
  tapTitle(2);
  EXPECT_EQ(front(), home->livingHabitVC());
  EXPECT_EQ(home->currentSeletedItemIndex(), 2);
}

TEST_F(KSCompleteProfileHomeTest, EachPageFetchesOnceAndKeepsEditsAcrossTabs) {
  open();
  // Every page of the three surveys appeared with the home and fetched once.
  EXPECT_EQ(server->requestsTo(pathOf(Api::QuestionnaireAnswers)).size(), 8u + 3 + 1 + 1 + 1 + 1 + 1 + 3 + 1 + 5);
  tapTitle(2);
  fastForwardBy(0.3);
  // The page object is held across the switches, so the selection read at the end is that of the
  // very page that was tapped.
  auto exercise = pageOf<KSLivingHabitInfo_1_TVC>(home->livingHabitVC(), 0);
  tapOption(*exercise, 2, 102);
  tapTitle(0);
  fastForwardBy(0.3);
  tapTitle(2);
  fastForwardBy(0.3);
  // Gives a fetch started by the switches the chance to reach the server before the requests are
  // counted.
  settle();
  EXPECT_TRUE(exercise->buttonInRow(2, 102)->isSelected());
  // The sum after opening, 8 + 3 + 1 + 1 + 1 + 1 + 1 + 3 + 1 + 5, is also 25, so going to another
  // title and back fetched nothing.
  EXPECT_EQ(server->requestsTo(pathOf(Api::QuestionnaireAnswers)).size(), 25u);
}

TEST_F(KSCompleteProfileHomeTest, CancelClosesWithoutSending) {
  open();
  // Taken after open(), so the pages' own fetches are not held against the cancel.
  size_t before = server->requestCount();
  ASSERT_TRUE(ui->tapText("取消"));
  fastForwardBy(1);
  EXPECT_FALSE(root->presentedViewController());
  // An upload sent while closing would arrive here, before the count is compared.
  settle();
  EXPECT_EQ(server->requestCount(), before);
  EXPECT_TRUE(server->requestsTo(pathOf(Api::UploadQuestionnaireAnswers)).empty());
}

// Every screen of the questionnaires with the member's saved answers.
TEST_F(KSCompleteProfileHomeTest, GoldenPicturesWithRestoredAnswers) {
  auto user = KSUserModel::currentUser();
  user->userName = kit::Value("王小明");
  user->birthDate = kit::Value("1985-01-02");
  // Builds the array of answer records that saveAnswers takes from pairs of option code and answer
  // text.
  auto a = [](std::initializer_list<std::pair<const char*, const char*>> list) {
    kit::Value out = kit::Value::array();
    for (auto& [code, answer] : list) out.push_back(record(code, answer));
    return out;
  };
  // The lower-case code names the question and the records inside carry its options: "p5" holds
  // P5_1 and P5_5. All of it has to be saved before open() below.
  saveAnswers("p1", a({{"P1_1", "男"}}));
  saveAnswers("p2", a({{"P2_1", "172"}}));
  saveAnswers("p3", a({{"P3_1", "1.2"}}));
  saveAnswers("p4", a({{"P4_1", "0.8"}}));
  saveAnswers("p5", a({{"P5_1", "A型"}, {"P5_5", "Rh阳性"}}));
  saveAnswers("p10", a({{"P10_1", "正常"}}));
  saveAnswers("p11", a({{"P11_2", "下降"}}));
  saveAnswers("p12", a({{"P12_1", "92"}, {"P12_2", "78"}, {"P12_3", "96"}}));
  saveAnswers("p6", a({{"P6_2", "青霉素"}, {"P6_5", "花粉"}}));
  saveAnswers("p7", a({{"P7_1", "无"}}));
  saveAnswers("p8", a({{"P8_2", "阑尾切除"}}));
  saveAnswers("p9", a({{"P9_2", "2010-05-01"}, {"P9_3", "2012-03-15"}, {"P9_11", "痛风"}}));
  saveAnswers("f1", a({{"F1_2_1", "父亲-高血压"},
                       {"F1_1_2", "母亲-无"},
                       {"F1_3_3", "兄弟姐妹-糖尿病"},
                       {"F1_1_4", "子女-无"},
                       {"F1_11", "外祖父患青光眼"}}));
  saveAnswers("f2", a({{"F2_2", "色盲"}}));
  saveAnswers("l1", a({{"L1_3", "经常锻炼"}, {"L1_5", "40分钟"}, {"L1_6", "3年"}, {"L1_7", "跑步、羽毛球"}}));
  saveAnswers("l2", a({{"L2_3", "已戒烟"}, {"L2_5", "20岁"}, {"L2_6", "45岁"}, {"L2_7", "10"}}));
  saveAnswers("l3", a({{"L3_2", "适中"}, {"L3_5", "偏辣"}}));
  saveAnswers("l4", a({{"L4_3", "啤酒"}}));
  saveAnswers("l5", a({{"L5_1", "是"}}));
  saveAnswers("l6", a({{"L6_4", "已戒酒"}, {"L6_5", "25岁"}, {"L6_6", "50岁"}, {"L6_7", "2"}}));
  saveAnswers("l7", a({{"L7_2", "紧张"}, {"L7_5", "容易疲劳"}}));
  saveAnswers("l8", a({{"L8_2", "血压偏高"}}));
  saveAnswers("l10", a({{"L10_2", "每天1小时"}}));
  saveAnswers("l11", a({{"L11_1", "规律"}}));
  open();
  // The bright background never shows behind the surveys.
  home->view()->setBackgroundColor(kit::Color::redColor());
  // Half a second outlasts the 0.3 seconds of a title switch, so no picture catches one halfway.
  auto shoot = [&](const std::string& name) {
    fastForwardBy(0.5);
    EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/profile/golden/" + name + ".png")) << name;
  };
  shoot("complete_profile_home");
  // Shoots the pages of one survey in turn. Tab 0 is not tapped, because it is in front from the
  // start and a tap on the front title does nothing.
  auto pages = [&](const std::shared_ptr<KSSurveyHomeVC>& survey, long tab, const std::string& prefix) {
    if (tab != 0) tapTitle(tab);
    for (size_t i = 0; i < survey->childViewControllers().size(); ++i) {
      // The first personal page is already pictured as complete_profile_home.
      if (tab == 0 && i == 0) continue;
      // Indexes count from 0 and picture names from 1, so index 1 of the personal survey is
      // compared with personal_2.
      survey->bringChildViewControllerToFrontForIndex(static_cast<long>(i));
      shoot(prefix + "_" + std::to_string(i + 1));
    }
  };
  pages(home->personalVC(), 0, "personal");
  pages(home->familyHistoricalVC(), 1, "family");
  pages(home->livingHabitVC(), 2, "living_habit");
}

}  // namespace
