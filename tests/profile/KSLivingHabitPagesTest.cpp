/*
 * Drives the five pages of the living-habit survey with taps, typed texts and saved answers, and
 * checks the codes a page would send and the question numbers it reports as unanswered. The page
 * tests first run a table of short cases, then keep one live page to follow row heights, selected
 * buttons and answer texts from tap to tap. The restore tests save answers before opening the
 * page, because a page fetches them on its first appearance. The closing test walks through the
 * whole survey with its footer buttons and counts those fetches.
 */
#include <gtest/gtest.h>

#include "profile/KSLivingHabitInfoPages.h"
#include "profile_test.h"

namespace {

using Codes = std::vector<std::string>;

// Binds the base fixture's helpers to one storyboard, so a test names just a page type and its
// index. The index counts from zero and must agree with the type: 0 goes with
// KSLivingHabitInfo_1_TVC, 4 with KSLivingHabitInfo_5_TVC.
class KSLivingHabitPagesTest : public kstest::ProfileTest {
 protected:
  static constexpr const char* kStoryboard = "KSLivingHabitInfoHomeVC";
  template <class Page>
  std::shared_ptr<Page> openPage(size_t index, double height = 0) {
    return openPageOf<KSLivingHabitInfoHomeVC, Page>(kStoryboard, index, height);
  }
};

TEST_F(KSLivingHabitPagesTest, ExercisePageRecordsAndFollowUpRows) {
  using Page = KSLivingHabitInfo_1_TVC;
  auto fillAll = [](Page& p) {
    p.perExerciseTimeTextField()->setText("40分钟");
    p.holdTimeTextField()->setText("3年");
    p.sportItemsInputView()->setText("跑步、游泳");
  };
  // A case holds a name, the taps as row and tag, a step that fills in texts, the expected codes
  // and the question numbers expected as unanswered. Option 1 needs no follow-up, so the texts
  // from fillAll are left out after it. Option 2 without the duration sends no code at all and
  // leaves question 1 open. With option 4 the follow-up codes L1_5 to L1_7 come before the code of
  // the choice itself.
  runCases<KSLivingHabitInfoHomeVC, Page>(
      kStoryboard, 0,
      {{"nothing chosen", {}, {}, {}, {1}},
       {"option 3 then option 1", {{3, 103}, {1, 101}}, fillAll, {"L1_1"}, {}},
       {"option 2 without the duration",
        {{2, 102}},
        [](Page& p) {
          p.holdTimeTextField()->setText("3年");
          p.sportItemsInputView()->setText("跑步");
        },
        {},
        {1}},
       {"option 4 complete", {{4, 104}}, fillAll, {"L1_5", "L1_6", "L1_7", "L1_4"}, {}}});

  auto page = openPage<Page>(0);
  ASSERT_TRUE(page);
  // The follow-up rows 5 and 6 stay in the table and are hidden by a height of 0. Option 3 opens
  // them to 87 and 60, and option 1 closes them again.
  EXPECT_EQ(rowHeight(*page, 5), 0);
  tapOption(*page, 3, 103);
  EXPECT_EQ(rowHeight(*page, 5), 87);
  EXPECT_EQ(rowHeight(*page, 6), 60);
  EXPECT_TRUE(page->buttonInRow(3, 103)->isSelected());
  tapOption(*page, 3, 103);
  EXPECT_TRUE(page->buttonInRow(3, 103)->isSelected()) << "a second tap keeps the choice";
  tapOption(*page, 1, 101);
  EXPECT_EQ(rowHeight(*page, 5), 0);
  EXPECT_EQ(rowHeight(*page, 6), 0);
  EXPECT_FALSE(page->buttonInRow(3, 103)->isSelected());
  EXPECT_EQ(answerIn(*page, "L1_1"), "从不锻炼");
  EXPECT_EQ(page->sportItemsInputView()->placeholder(), "请填写平时体育锻炼项目");
  // This page registers no cells: the set is empty and finds nothing.
  EXPECT_TRUE(page->allCellSet().empty());
  EXPECT_EQ(page->cellInSetForIndexPath(kit::IndexPath::indexPathForRow(1, 0)), nullptr);
}

TEST_F(KSLivingHabitPagesTest, ExercisePageRestoresOptionFourAndItsTexts) {
  // L1_9 and the bare L1 match no option or text of the page. They must be passed over without
  // disturbing the four usable records beside them.
  saveAnswers("l1", kit::Value::array({record("L1_4", "每天锻炼"), record("L1_5", "1小时"), record("L1_6", "5年"),
                                       record("L1_7", "太极拳"), record("L1_9", "x"), record("L1", "y")}));
  auto page = openPage<KSLivingHabitInfo_1_TVC>(0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->buttonInRow(4, 104)->isSelected());
  EXPECT_EQ(rowHeight(*page, 5), 87);
  EXPECT_EQ(page->perExerciseTimeTextField()->text(), "1小时");
  EXPECT_EQ(page->holdTimeTextField()->text(), "5年");
  EXPECT_EQ(page->sportItemsInputView()->text(), "太极拳");
  // Restored answers are sent again in the page's own order, with the choice last, although they
  // were saved with L1_4 first.
  EXPECT_EQ(codes(*page), (Codes{"L1_5", "L1_6", "L1_7", "L1_4"}));
}

TEST_F(KSLivingHabitPagesTest, SmokingPageRecordsAndItsFollowUpSection) {
  using Page = KSLivingHabitInfo_2_TVC;
  auto fill = [](Page& p) {
    p.startSmokeTextField()->setText("18岁");
    p.perDaySmokeTextField()->setText("10");
  };
  // Button numbers and codes part after the first option: 101 gives L2_1, 102 gives L2_3 and 103
  // gives L2_4. Someone who has quit must also give the quitting age L2_6; without it even the two
  // filled texts are held back and question 2 stays unanswered. A second tap clears a choice here,
  // unlike on the exercise page.
  runCases<KSLivingHabitInfoHomeVC, Page>(
      kStoryboard, 1,
      {{"smoker with start and amount", {{3, 103}}, fill, {"L2_5", "L2_7", "L2_4"}, {}},
       {"quit without the quitting age", {{2, 102}}, fill, {}, {2}},
       {"quit complete",
        {{2, 102}},
        [&](Page& p) {
          fill(p);
          p.quitSmokeTextField()->setText("40岁");
        },
        {"L2_5", "L2_6", "L2_7", "L2_3"},
        {}},
       {"chosen twice is cleared", {{1, 101}, {1, 101}}, {}, {}, {2}},
       {"never smoked", {{1, 101}}, fill, {"L2_1"}, {}}});

  auto page = openPage<Page>(1);
  ASSERT_TRUE(page);
  // The follow-up rows form section 1. Option 2 opens three rows of 67, option 3 closes the middle
  // one, and clearing the choice closes them all.
  tapOption(*page, 2, 102);
  for (long row : {0, 1, 2}) EXPECT_EQ(rowHeight(*page, row, 1), 67) << row;
  tapOption(*page, 3, 103);
  EXPECT_EQ(rowHeight(*page, 0, 1), 67);
  EXPECT_EQ(rowHeight(*page, 1, 1), 0) << "only the quitting row goes";
  EXPECT_EQ(rowHeight(*page, 2, 1), 67);
  tapOption(*page, 3, 103);
  EXPECT_FALSE(page->buttonInRow(3, 103)->isSelected());
  for (long row : {0, 1, 2}) EXPECT_EQ(rowHeight(*page, row, 1), 0) << row;
}

TEST_F(KSLivingHabitPagesTest, SmokingPageRestoresByOptionNumberAndSkipsTwo) {
  // L2_2 belongs to no button, so nothing gets selected. L2_6 still fills its text field, but the
  // follow-up section stays closed because it depends on a selected option and not on the texts.
  saveAnswers("l2", kit::Value::array({record("L2_2", "?"), record("L2_6", "45岁")}));
  auto page = openPage<KSLivingHabitInfo_2_TVC>(1);
  ASSERT_TRUE(page);
  // On this page button 100 + n sits in row n, so tag 101 is looked up in row 1.
  for (int tag : {101, 102, 103}) EXPECT_FALSE(page->buttonInRow(tag - 100, tag)->isSelected()) << tag;
  EXPECT_EQ(page->quitSmokeTextField()->text(), "45岁");
  EXPECT_EQ(rowHeight(*page, 0, 1), 0);

  saveAnswers("l2", kit::Value::array({record("L2_3", "已戒烟")}));
  // The page has to be opened afresh, since one that has already appeared does not fetch its
  // answers again.
  page = openPage<KSLivingHabitInfo_2_TVC>(1);
  EXPECT_TRUE(page->buttonInRow(2, 102)->isSelected());
  EXPECT_EQ(rowHeight(*page, 1, 1), 67);
}

TEST_F(KSLivingHabitPagesTest, FlavourAndDrinksPage) {
  using Page = KSLivingHabitInfo_3_TVC;
  // Rows 0, 1 and 2 carry questions 3, 4 and 5, with tags from 101, 201 and 301. Flavours 2, 5 and
  // 1 give L3_1 and L3_5: option 1 drops 2 but leaves 5, and the codes follow the option number,
  // not the order of taps. Among the drinks, option 1 and the others exclude each other, whichever
  // comes first. The water question holds one choice, so 302 then 301 leaves L5_1.
  runCases<KSLivingHabitInfoHomeVC, Page>(
      kStoryboard, 2,
      {{"nothing chosen", {}, {}, {}, {3, 4, 5}},
       {"flavour 2, 5, 1", {{0, 102}, {0, 105}, {0, 101}}, {}, {"L3_1", "L3_5"}, {4, 5}},
       {"drinks 1 then 3", {{1, 201}, {1, 203}}, {}, {"L4_3"}, {3, 5}},
       {"drinks 3, 4 then 1, and water", {{1, 203}, {1, 204}, {1, 201}, {2, 302}, {2, 301}}, {}, {"L4_1", "L5_1"}, {3}},
       {"a drink tapped twice is cleared", {{1, 203}, {1, 203}}, {}, {}, {3, 4, 5}}});

  saveAnswers("l3", kit::Value::array({record("L3_2", "适中"), record("L3_4", "偏甜")}));
  // L10_1 belongs to a question of another page and must not turn up among this page's codes.
  saveAnswers("l5", kit::Value::array({record("L5_2", "否"), record("L10_1", "x")}));
  auto page = openPage<Page>(2);
  ASSERT_TRUE(page);
  EXPECT_EQ(codes(*page), (Codes{"L3_2", "L3_4", "L5_2"}));
  EXPECT_EQ(answerIn(*page, "L3_4"), "偏甜");
}

TEST_F(KSLivingHabitPagesTest, DrinkingPageSendsFixedTexts) {
  using Page = KSLivingHabitInfo_4_TVC;
  auto fill = [](Page& p) {
    p.startDrinkTextField()->setText("25岁");
    p.perDrinkTextField()->setText("2");
  };
  // The texts for start and amount go out as L6_5 and L6_7 ahead of the choice. Option 4 also
  // requires the quitting age, sent as L6_6 between them; without it nothing is sent and question
  // 6 stays unanswered.
  runCases<KSLivingHabitInfoHomeVC, Page>(kStoryboard, 3,
                                          {{"often", {{3, 103}}, fill, {"L6_5", "L6_7", "L6_3"}, {}},
                                           {"quit without the quitting age", {{4, 104}}, fill, {}, {6}},
                                           {"quit complete",
                                            {{4, 104}},
                                            [&](Page& p) {
                                              fill(p);
                                              p.quitDrinkTextField()->setText("50岁");
                                            },
                                            {"L6_5", "L6_6", "L6_7", "L6_4"},
                                            {}},
                                           {"never", {{1, 101}}, {}, {"L6_1"}, {}}});

  auto page = openPage<Page>(3);
  ASSERT_TRUE(page);
  // The server reads the fixed text whatever the button shows.
  page->buttonInRow(3, 103)->setTitle("常喝");
  tapOption(*page, 3, 103);
  fill(*page);
  EXPECT_EQ(answerIn(*page, "L6_3"), "经常饮酒");

  // Option 4 opens the quitting row, which is row 1 of section 1. Option 2 closes that row but
  // keeps row 0 open, and the texts filled in earlier still complete the answer L6_2. Tapping
  // option 2 again clears it and closes row 0 as well.
  tapOption(*page, 4, 104);
  EXPECT_EQ(rowHeight(*page, 1, 1), 70);
  tapOption(*page, 2, 102);
  EXPECT_EQ(rowHeight(*page, 0, 1), 70);
  EXPECT_EQ(rowHeight(*page, 1, 1), 0);
  EXPECT_EQ(answerIn(*page, "L6_2"), "偶尔饮酒");
  tapOption(*page, 2, 102);
  EXPECT_FALSE(page->buttonInRow(2, 102)->isSelected());
  EXPECT_EQ(rowHeight(*page, 0, 1), 0);
  EXPECT_EQ(unanswered(*page), kit::Value::array({6}));
}

TEST_F(KSLivingHabitPagesTest, LastPageMentalStateSmokingHistoryAndNormalLiving) {
  using Page = KSLivingHabitInfo_5_TVC;
  // The reported numbers do not follow the codes throughout: an answer under L10 settles number 9,
  // and L11 has no number, so leaving it out is not reported. Mental option 5 without words is
  // sent as L7_5 while question 7 still counts as unanswered. Option 302 is stricter: without its
  // text no code is sent.
  runCases<KSLivingHabitInfoHomeVC, Page>(
      kStoryboard, 4,
      {{"nothing chosen", {}, {}, {}, {7, 8, 9}},
       {"mental 2 and 5 without words", {{0, 102}, {0, 105}}, {}, {"L7_2", "L7_5"}, {7, 8, 9}},
       {"mental 2 and 5, then 1", {{0, 102}, {0, 105}, {0, 101}}, {}, {"L7_1"}, {8, 9}},
       {"smoking history with text",
        {{1, 202}, {2, 302}},
        [](Page& p) { p.smokeTextField()->setText("每天2小时"); },
        {"L8_2", "L10_2"},
        {7}},
       {"smoking history without text", {{2, 302}}, {}, {}, {7, 8, 9}},
       {"normal living is sent without a number", {{2, 301}, {4, 502}}, {}, {"L10_1", "L11_2"}, {7, 8}}});

  auto page = openPage<Page>(4);
  ASSERT_TRUE(page);
  tapOption(*page, 0, 102);
  tapOption(*page, 0, 105);
  // Option 5 makes room for its text inside the first row, which grows from 100 to 157. Option 1
  // clears options 2 and 5 and shrinks the row back.
  EXPECT_EQ(page->firstCellHeight(), 157);
  EXPECT_EQ(rowHeight(*page, 0), 157);
  EXPECT_EQ(answerIn(*page, "L7_5"), "");
  tapOption(*page, 0, 101);
  EXPECT_FALSE(page->buttonInRow(0, 102)->isSelected());
  EXPECT_FALSE(page->buttonInRow(0, 105)->isSelected());
  EXPECT_EQ(rowHeight(*page, 0), 100);
  // The first two rows are registered once the page has appeared.
  EXPECT_TRUE(page->cellInSetForIndexPath(kit::IndexPath::indexPathForRow(1, 0)));
  EXPECT_FALSE(page->cellInSetForIndexPath(kit::IndexPath::indexPathForRow(4, 0)));
}

TEST_F(KSLivingHabitPagesTest, LastPageRestoresByQuestionAndOptionNumber) {
  saveAnswers("l7", kit::Value::array({record("L7_3", "焦虑"), record("L7_5", "易怒")}));
  saveAnswers("l10", kit::Value::array({record("L10_2", "每天1小时")}));
  saveAnswers("l11", kit::Value::array({record("L11_2", "不规律")}));
  // The list mixes an option number without a button, a code that is a number and an element that
  // is not an object. The page must step over them and still restore the other questions.
  saveAnswers("l9", kit::Value::array({record("L9_1", "?"), kit::Value{{"optionCode", 7}}, kit::Value("bad")}));
  auto survey = openSurvey<KSLivingHabitInfoHomeVC>(kStoryboard);
  auto page = pageOf<KSLivingHabitInfo_5_TVC>(survey, 4);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->buttonInRow(0, 103)->isSelected());
  EXPECT_TRUE(page->buttonInRow(0, 105)->isSelected());
  EXPECT_EQ(page->otherMentalInputView()->text(), "易怒");
  EXPECT_EQ(page->firstCellHeight(), 157);
  EXPECT_TRUE(page->buttonInRow(2, 302)->isSelected());
  EXPECT_EQ(page->smokeTextField()->text(), "每天1小时");
  EXPECT_TRUE(page->buttonInRow(4, 502)->isSelected());
  EXPECT_EQ(codes(*page), (Codes{"L7_3", "L7_5", "L10_2", "L11_2"}));
  // The question number may have two digits: L10_1 splits into 10 and 1, so the part up to the
  // underscore has to be read as a whole.
  EXPECT_EQ(page->fetchQuestionIndexForOptionCode("L10_1"), 10);
  EXPECT_EQ(page->fetchAnswerIndexForOptionCode("L10_1"), 1);
}

TEST_F(KSLivingHabitPagesTest, FooterButtonsMoveThroughThePagesAndTheLastSubmits) {
  auto survey = openSurvey<KSLivingHabitInfoHomeVC>(kStoryboard);
  ASSERT_TRUE(survey);
  auto containers = survey->containerViews();
  ASSERT_EQ(containers.size(), 5u);
  // Gives the index of the one visible container, -1 when none is visible and -2 when several are,
  // so an overlap of two pages cannot pass for a valid index.
  auto shown = [&] {
    long index = -1;
    for (size_t i = 0; i < containers.size(); ++i)
      if (!containers[i]->isHidden()) index = index == -1 ? static_cast<long>(i) : -2;
    return index;
  };
  EXPECT_EQ(shown(), 0);
  // Tag 1111 is the button that goes back and 2222 the one that goes on, or submits on the last
  // page.
  auto footerButton = [&](size_t page, int tag) {
    auto p = pageOf<KSCompleteProfileCommonTVC>(survey, page);
    return std::dynamic_pointer_cast<kit::Button>(p->sectionFooterView()->viewWithTag(tag));
  };
  EXPECT_FALSE(footerButton(0, 1111)->isEnabled());
  for (size_t page = 1; page < 5; ++page) EXPECT_TRUE(footerButton(page, 1111)->isEnabled()) << page;
  EXPECT_EQ(footerButton(4, 2222)->currentTitle(), "提交");
  EXPECT_EQ(footerButton(3, 2222)->currentTitle(), "下一页");
  // Stops before the last page, whose 2222 button would submit. The clock moves on by 0.3 seconds
  // after each tap so that the fade is over before the containers are checked.
  for (size_t page = 0; page < 4; ++page) {
    ASSERT_TRUE(ui->tap(footerButton(page, 2222)));
    EXPECT_TRUE(survey->view()->layer()->animationForKey("Change")) << "a fade";
    fastForwardBy(0.3);
    EXPECT_EQ(shown(), static_cast<long>(page + 1));
  }
  ASSERT_TRUE(ui->tap(footerButton(4, 1111)));
  fastForwardBy(0.3);
  EXPECT_EQ(shown(), 3);
  // Each page fetched its answers once, on its first appearance.
  EXPECT_EQ(server->requestsTo(pathOf(Api::QuestionnaireAnswers)).size(), 1u + 1 + 3 + 1 + 5);
}

}  // namespace
