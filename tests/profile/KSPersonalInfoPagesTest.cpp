/*
 * Exercises the three pages of the personal survey: basic data with sliders, then allergies,
 * exposures and operations, then chronic diseases with their dates. Besides codes and unanswered
 * numbers, the first page yields a separate dictionary with name and birthday, which is filled
 * when the answers are computed. Tests that restore set the current user or the saved answers
 * before opening a page, and then check that the page shows them and sends them again. Several
 * open the page with a height of 120 and scroll to its end, so that the result must not depend on
 * which rows were in view.
 */
#include <gtest/gtest.h>

#include "kit/views/label.h"
#include "kit/views/text_field.h"
#include "profile/KSPersonalInfoPages.h"
#include "profile_test.h"

namespace {

using Codes = std::vector<std::string>;

// Ties the base fixture's helpers to the storyboard of the personal survey. The page type given to
// openPage must be the one found at that zero-based index.
class KSPersonalInfoPagesTest : public kstest::ProfileTest {
 protected:
  static constexpr const char* kStoryboard = "KSPersonalInfoHomeVC";
  template <class Page>
  std::shared_ptr<Page> openPage(size_t index, double height = 0) {
    return openPageOf<KSPersonalInfoHomeVC, Page>(kStoryboard, index, height);
  }
  // The name view wraps the real text field, so typing and reading go through the inner view. The
  // cast gives null if that view is of another type.
  static std::shared_ptr<kit::TextField> nameField(KSPersonalInfo_1_ViewController& page) {
    return std::dynamic_pointer_cast<kit::TextField>(page.nameTextField()->inputEareView());
  }
};

TEST_F(KSPersonalInfoPagesTest, AnUntouchedFirstPageGivesTheSlidersAndSixUnansweredNumbers) {
  // Both heights must give identical results, including the registration of all ten cells.
  for (double height : {0.0, 120.0}) {
    auto page = openPage<KSPersonalInfo_1_ViewController>(0, height);
    ASSERT_TRUE(page);
    if (height > 0) scrollToEnd(*page);
    // Sliders always have a value, so they are sent without being touched: the eyesight values
    // with one decimal, the others as whole numbers.
    kit::Value expected = kit::Value::array({record("P2_1", "165"), record("P3_1", "1.0"), record("P4_1", "1.0"),
                                             record("P12_1", "90"), record("P12_2", "80"), record("P12_3", "95")});
    EXPECT_EQ(records(*page), expected);
    // The numbers are not sorted: 1 for the name and 2 for the birthday come after those of the
    // choices. The numbers also differ from the codes, as gender is question 3 but is sent under
    // P1.
    EXPECT_EQ(unanswered(*page), kit::Value::array({3, 7, 8, 10, 1, 2}));
    EXPECT_EQ(page->userInfoDict(), kit::Value::object());
    // Every cell is registered under its row.
    ASSERT_EQ(page->allCells().size(), 10u);
    for (long row = 0; row < 10; ++row)
      EXPECT_EQ(page->cellInSetForIndexPath(kit::IndexPath::indexPathForRow(row, 0))->tag(), 100 + row);
    // The rows run from 0 to 9, so row 10 is the first one past the end and finds no cell.
    EXPECT_EQ(page->cellInSetForIndexPath(kit::IndexPath::indexPathForRow(10, 0)), nullptr);
  }
}

TEST_F(KSPersonalInfoPagesTest, ChoicesOfTheFirstPage) {
  using Page = KSPersonalInfo_1_ViewController;
  // Tags start at 100 here, so tag 100 + n gives option n + 1. The blood row holds two independent
  // groups: 101 then 100 leaves just P5_1 of the first group, and 105 adds P5_6 from the second. A
  // second tap clears a blood type but not a gender. In the last case the birthday settles
  // question 2, which leaves 10 for the blood type and 1 for the name.
  runCases<KSPersonalInfoHomeVC, Page>(kStoryboard, 0,
                                       {{"one blood type of each group",
                                         {{9, 101}, {9, 100}, {9, 105}},
                                         {},
                                         {"P2_1", "P3_1", "P4_1", "P12_1", "P12_2", "P12_3", "P5_1", "P5_6"},
                                         {3, 7, 8, 1, 2}},
                                        {"a blood type tapped twice is cleared",
                                         {{9, 101}, {9, 101}},
                                         {},
                                         {"P2_1", "P3_1", "P4_1", "P12_1", "P12_2", "P12_3"},
                                         {3, 7, 8, 10, 1, 2}},
                                        {"gender and ears stay chosen",
                                         {{2, 101}, {2, 100}, {2, 100}, {6, 101}, {7, 100}},
                                         [](Page& p) { p.birthdayTextField()->setText("1985-01-02"); },
                                         {"P1_1", "P2_1", "P3_1", "P4_1", "P10_2", "P11_1", "P12_1", "P12_2", "P12_3"},
                                         {10, 1}}});

  auto page = openPage<Page>(0);
  ASSERT_TRUE(page);
  tapOption(*page, 9, 101);
  tapOption(*page, 9, 105);
  EXPECT_EQ(answerIn(*page, "P5_2"), "B型");
  EXPECT_EQ(answerIn(*page, "P5_6"), "Rh阴性");
  tapOption(*page, 2, 100);
  EXPECT_EQ(answerIn(*page, "P1_1"), "男");
  // Only a birthday: the user information holds only it, and 1 is unanswered.
  page->birthdayTextField()->setText("1990-06-01");
  // This call also fills userInfoDict, so it has to come before the check of that dictionary.
  // Gender, blood type and birthday have settled 3, 10 and 2, which leaves 7, 8 and 1.
  kit::Value result = page->answerResultDict();
  EXPECT_EQ(page->userInfoDict(), (kit::Value{{"birthday", "1990-06-01"}}));
  EXPECT_EQ(result[kErrorQuestionIndexsKey], kit::Value::array({7, 8, 1}));
}

TEST_F(KSPersonalInfoPagesTest, SlidersShowAndSendTheirValues) {
  auto page = openPage<KSPersonalInfo_1_ViewController>(0);
  ASSERT_TRUE(page);
  auto stature = std::dynamic_pointer_cast<kit::Slider>(page->viewInRow(3, 100));
  ASSERT_TRUE(stature);
  EXPECT_EQ(stature->frame().height(), 24) << "sized to its thumb";
  // The thumb's place in the window is measured next, so the layout has to be up to date first.
  ui->window().layoutIfNeeded();
  // A quick drag inside the page's table would wait out the table's content-touch delay.
  for (auto v = stature->superview(); v; v = v->superview())
    if (auto scroll = std::dynamic_pointer_cast<kit::ScrollView>(v)) scroll->setDelaysContentTouches(false);
  // The rectangle is converted because the drag works with window points, while thumbRect is given
  // in the slider's own coordinates.
  kit::Rect thumb = stature->convertRectToView(stature->thumbRect(), nullptr);
  ui->drag(thumb.center(), {thumb.center().x + 60, thumb.center().y}, 6);
  EXPECT_GT(stature->value(), 165);
  // Where the drag ends depends on the width of the track, so the expected text is made from the
  // slider's value. It is rounded to a whole number, as 170.6 would become 171, and label and
  // answer must both agree with it.
  char text[16];
  std::snprintf(text, sizeof text, "%.0lf", stature->value());
  EXPECT_EQ(page->statureHeightLabel()->text(), text);
  EXPECT_EQ(answerIn(*page, "P2_1"), text);

  auto left = std::dynamic_pointer_cast<kit::Slider>(page->viewInRow(4, 100));
  // The value is set from code, so the test sends the change action itself to have the page react.
  // 1.24 is then cut to one decimal, and label and answer both read 1.2.
  left->setValue(1.24);
  left->sendActionsForControlEvents(kit::ControlEventValueChanged);
  EXPECT_EQ(page->leftEyesightLabel()->text(), "1.2");
  EXPECT_EQ(answerIn(*page, "P3_1"), "1.2");
}

TEST_F(KSPersonalInfoPagesTest, TheFirstPageRestoresTheMemberAndTheSavedAnswers) {
  // Name and birthday come from the current user and not from the saved answers, so they must be
  // set before the page opens.
  auto user = KSUserModel::currentUser();
  user->userName = kit::Value("王小明");
  user->birthDate = kit::Value("1985-01-02");
  saveAnswers("p1", kit::Value::array({record("P1_2", "女")}));
  saveAnswers("p3", kit::Value::array({record("P3_1", "1.2")}));
  // P5_ and P5 lack an option number and must be ignored. P5_3 selects tag 102, since the tags of
  // this row start at 100.
  saveAnswers("p5", kit::Value::array({record("P5_3", "AB型"), record("P5_", "?"), record("P5", "?")}));
  saveAnswers("p10", kit::Value::array({record("P10_2", "下降")}));
  // The answer is saved as a number here, not as a text, and the page has to accept both forms.
  saveAnswers("p12", kit::Value::array({kit::Value{{"optionCode", "P12_2"}, {"answer", 80}}}));
  auto page = openPage<KSPersonalInfo_1_ViewController>(0, 120);
  ASSERT_TRUE(page);
  EXPECT_EQ(nameField(*page)->text(), "王小明");
  EXPECT_EQ(page->birthdayTextField()->text(), "1985-01-02");
  EXPECT_TRUE(page->buttonInRow(2, 101)->isSelected());
  EXPECT_FALSE(page->buttonInRow(2, 100)->isSelected());
  EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<kit::Slider>(page->viewInRow(4, 100))->value(), 1.2);
  EXPECT_EQ(page->leftEyesightLabel()->text(), "1.2");
  EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<kit::Slider>(page->viewInRow(8, 101))->value(), 80);
  EXPECT_EQ(page->waistlineLabel()->text(), "80");
  EXPECT_TRUE(page->buttonInRow(9, 102)->isSelected());
  EXPECT_TRUE(page->buttonInRow(6, 101)->isSelected());
  EXPECT_EQ(page->userInfoDict(), kit::Value::object()) << "computed only when asked";
  // Called for its side effect: computing the answers is what fills the user information.
  page->answerResultDict();
  EXPECT_EQ(page->userInfoDict(), (kit::Value{{"username", "王小明"}, {"birthday", "1985-01-02"}}));
}

TEST_F(KSPersonalInfoPagesTest, TheNameIsCutAtTenCharactersWithAMessageAndTheBirthdayStays) {
  KSUserModel::currentUser()->birthDate = kit::Value("1985-01-02");
  auto page = openPage<KSPersonalInfo_1_ViewController>(0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->nameTextField()->placeholder(), "请填写姓名");
  // Eleven characters are typed and the last one is dropped. The limit counts characters and not
  // bytes: the ten that remain take 30 bytes in UTF-8.
  ASSERT_TRUE(ui->typeText(nameField(*page), "欧阳一二三四五六七八九"));
  EXPECT_EQ(nameField(*page)->text(), "欧阳一二三四五六七八");
  auto message = kit::TopBarMessage::currentMessageInView(stage->view());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title(), "姓名长度在10个字符以内");

  // Away and back: nothing is fetched again and the birthday stays.
  size_t fetches = server->requestsTo(pathOf(Api::QuestionnaireAnswers)).size();
  // Pushing another controller and popping it makes the page appear a second time. Each step is
  // given time to finish before the requests are counted again, and the count must equal the one
  // taken beforehand.
  nav->pushViewController(std::make_shared<kit::ViewController>(), false);
  fastForwardBy(0.5);
  nav->popViewControllerAnimated(false);
  fastForwardBy(0.5);
  settle();
  EXPECT_EQ(server->requestsTo(pathOf(Api::QuestionnaireAnswers)).size(), fetches);
  EXPECT_EQ(page->birthdayTextField()->text(), "1985-01-02");
  EXPECT_EQ(nameField(*page)->text(), "欧阳一二三四五六七八");
}

TEST_F(KSPersonalInfoPagesTest, AllergiesExposuresAndOperations) {
  using Page = KSPersonalInfo_2_ViewController;
  // Rows 0, 2 and 3 carry questions 11, 12 and 13, sent under P6, P7 and P8. Allergy 5 needs its
  // text: without it P6_2 still goes out, but question 11 remains open. In the exposure case 100
  // clears 101 and 103, then 102 clears 100 in turn, which leaves P7_3. An operation without a
  // name sends nothing.
  runCases<KSPersonalInfoHomeVC, Page>(
      kStoryboard, 1,
      {{"nothing chosen", {}, {}, {}, {11, 12, 13}},
       {"allergies 2 and 3", {{0, 101}, {0, 102}}, {}, {"P6_2", "P6_3"}, {12, 13}},
       {"allergy 1 after 2 and 3", {{0, 101}, {0, 102}, {0, 100}}, {}, {"P6_1"}, {12, 13}},
       {"allergy 5 without text and 2", {{0, 104}, {0, 101}}, {}, {"P6_2"}, {11, 12, 13}},
       {"allergy 5 with text",
        {{0, 104}, {0, 101}},
        [](Page& p) { p.irritabilityHistoryInputView()->setText("花粉"); },
        {"P6_2", "P6_5"},
        {12, 13}},
       {"exposures, 1 excludes the rest", {{2, 101}, {2, 103}, {2, 100}, {2, 102}}, {}, {"P7_3"}, {11, 13}},
       {"an operation with its name",
        {{3, 101}},
        [](Page& p) { p.operationHistoryInputView()->setText("阑尾切除"); },
        {"P8_2"},
        {11, 12}},
       {"an operation without its name", {{3, 101}}, {}, {}, {11, 12, 13}}});

  auto page = openPage<Page>(1);
  ASSERT_TRUE(page);
  tapOption(*page, 0, 104);
  EXPECT_EQ(rowHeight(*page, 1), 60);
  page->irritabilityHistoryInputView()->setText("花粉");
  // The second tap closes the text row and withholds the answer, yet the text itself is kept.
  // Choosing the option once more therefore sends the same words without typing them again.
  tapOption(*page, 0, 104);
  EXPECT_EQ(rowHeight(*page, 1), 0);
  EXPECT_EQ(page->irritabilityHistoryInputView()->text(), "花粉");
  EXPECT_EQ(codes(*page), Codes{});
  tapOption(*page, 0, 104);
  EXPECT_EQ(answerIn(*page, "P6_5"), "花粉");

  tapOption(*page, 3, 101);
  page->operationHistoryInputView()->setText("阑尾切除");
  EXPECT_EQ(answerIn(*page, "P8_2"), "阑尾切除");
  // The two operation options exclude each other. Option 1 closes the name row and answers with
  // its own title, although the name is still in the field.
  tapOption(*page, 3, 100);
  EXPECT_EQ(rowHeight(*page, 4), 0);
  EXPECT_EQ(answerIn(*page, "P8_1"), "无");
  EXPECT_EQ(page->irritabilityHistoryInputView()->placeholder(), "请输入其他过敏项");
  EXPECT_EQ(page->operationHistoryInputView()->placeholder(), "请输入手术项目");
}

TEST_F(KSPersonalInfoPagesTest, TheSecondPageRestoresTheTextAnswers) {
  // Each of these two text answers has to select its option, open the row below it to 60 and fill
  // the text there.
  saveAnswers("p6", kit::Value::array({record("P6_5", "海鲜")}));
  saveAnswers("p7", kit::Value::array({record("P7_2", "化学品")}));
  saveAnswers("p8", kit::Value::array({record("P8_2", "胆囊切除")}));
  auto page = openPage<KSPersonalInfo_2_ViewController>(1, 120);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->buttonInRow(0, 104)->isSelected());
  EXPECT_EQ(page->irritabilityHistoryInputView()->text(), "海鲜");
  EXPECT_EQ(page->secondCellHeight(), 60);
  EXPECT_TRUE(page->buttonInRow(2, 101)->isSelected());
  EXPECT_EQ(page->fifthCellHeight(), 60);
  EXPECT_EQ(page->operationHistoryInputView()->text(), "胆囊切除");
  scrollToEnd(*page);
  EXPECT_EQ(codes(*page), (Codes{"P6_5", "P7_2", "P8_2"}));
}

TEST_F(KSPersonalInfoPagesTest, ChronicDiseasesWithTheirDates) {
  using Page = KSPersonalInfo_3_ViewController;
  // The date field of disease n lies in row n under tag 200 + n, next to the button with tag 100 +
  // n. For disease 3 these are 203 and 103.
  auto date = [](Page& p, long n, const std::string& text) {
    std::dynamic_pointer_cast<kit::TextField>(p.viewInRow(n, static_cast<int>(200 + n)))->setText(text);
  };
  // One complete disease is enough to settle question 14: with option 3 dated and option 5
  // undated, P9_3 is sent and 5 is silently left out. An undated disease alone leaves the question
  // open. Option 1 overrides the others, so the date and the name filled in for them are not sent.
  runCases<KSPersonalInfoHomeVC, Page>(
      kStoryboard, 2,
      {{"nothing chosen", {}, {}, {}, {14}},
       {"option 3 dated, option 5 not", {{3, 103}, {5, 105}}, [&](Page& p) { date(p, 3, "2010-05-01"); }, {"P9_3"}, {}},
       {"option 5 alone without a date", {{5, 105}}, {}, {}, {14}},
       {"another disease named",
        {{11, 111}},
        [](Page& p) { p.chronicDiseaseInputView()->setText("痛风"); },
        {"P9_11"},
        {}},
       {"option 1 after diseases",
        {{3, 103}, {11, 111}, {1, 101}},
        [&](Page& p) {
          date(p, 3, "2010-05-01");
          p.chronicDiseaseInputView()->setText("痛风");
        },
        {"P9_1"},
        {}}});

  auto page = openPage<Page>(2);
  ASSERT_TRUE(page);
  // There are eleven options but nine date inputs: option 1 is sent with its fixed answer, and
  // option 11 with the typed name of the disease.
  ASSERT_EQ(page->diseaseItemButtons().size(), 11u);
  ASSERT_EQ(page->dateInputViews().size(), 9u);
  EXPECT_EQ(page->dateInputViews()[0]->placeholder(), "请输入确诊时间");
  auto dateField = [&](long n) { return page->viewInRow(n, static_cast<int>(200 + n)); };
  EXPECT_TRUE(dateField(3)->isHidden());
  tapOption(*page, 3, 103);
  EXPECT_FALSE(dateField(3)->isHidden());
  date(*page, 3, "2010-05-01");
  // For a dated disease the date itself is the answer text, not the name of the disease.
  EXPECT_EQ(records(*page), kit::Value::array({record("P9_3", "2010-05-01")}));
  tapOption(*page, 11, 111);
  EXPECT_EQ(rowHeight(*page, 12), 60);
  page->chronicDiseaseInputView()->setText("痛风");
  tapOption(*page, 11, 111);
  // Row 12 holds the name of the other disease. It closes with its option, and the typed name then
  // stays out of the answers.
  EXPECT_EQ(rowHeight(*page, 12), 0);
  EXPECT_EQ(codes(*page), Codes{"P9_3"}) << "the other disease is no longer sent";
  // Option 1 deselects the diseases and hides their date fields. It cannot be cleared by a second
  // tap, but choosing a disease removes it.
  tapOption(*page, 1, 101);
  EXPECT_TRUE(dateField(3)->isHidden());
  EXPECT_FALSE(page->buttonInRow(3, 103)->isSelected());
  EXPECT_EQ(records(*page), kit::Value::array({record("P9_1", "无")}));
  tapOption(*page, 1, 101);
  EXPECT_TRUE(page->buttonInRow(1, 101)->isSelected()) << "stays chosen";
  tapOption(*page, 4, 104);
  EXPECT_FALSE(page->buttonInRow(1, 101)->isSelected());
}

TEST_F(KSPersonalInfoPagesTest, TheThirdPageRestoresDatesAndTheOtherDisease) {
  // P9_30 lies beyond the eleven options and must be dropped, so it is missing from the records
  // checked at the end.
  saveAnswers("p9", kit::Value::array({record("P9_4", "2012-03-15"), record("P9_11", "痛风"), record("P9_30", "?")}));
  auto page = openPage<KSPersonalInfo_3_ViewController>(2, 120);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->buttonInRow(4, 104)->isSelected());
  auto field = std::dynamic_pointer_cast<kit::TextField>(page->viewInRow(4, 204));
  EXPECT_FALSE(field->isHidden());
  EXPECT_EQ(field->text(), "2012-03-15");
  EXPECT_TRUE(page->buttonInRow(11, 111)->isSelected());
  EXPECT_EQ(page->thirteenthCellHeight(), 60);
  EXPECT_EQ(page->chronicDiseaseInputView()->text(), "痛风");
  scrollToEnd(*page);
  EXPECT_EQ(records(*page), kit::Value::array({record("P9_4", "2012-03-15"), record("P9_11", "痛风")}));
}

}  // namespace
