/*
 * Loads four table cells from their nibs, feeds each a list of answer records and reads the
 * outcome back from the content view by tag. A record pairs an option code such as "F1_3_2" with a
 * text, and the tests pin down which tag a code selects, which one takes the text and which codes
 * do nothing. A cell is updated several times within a test, so the checks also show that a new
 * list replaces what the last one left behind. The small helpers on top build the records and read
 * the tags.
 */
#include <gtest/gtest.h>

#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/text_view.h"
#include "kit_test.h"
#include "shell/KSLeftUserInfoCells.h"

namespace {

// Leaves optionCode out only when the code is a discarded value; any other code is stored as
// given, so a number reaches the cell as a number.
kit::Value answer(const kit::Value& code, const kit::Value& text) {
  kit::Value a = kit::Value::object();
  if (!code.is_discarded()) a["optionCode"] = code;
  a["answer"] = text;
  return a;
}
kit::Value answers(std::initializer_list<std::pair<const char*, const char*>> list) {
  kit::Value out = kit::Value::array();
  for (auto [code, text] : list) out.push_back(answer(code, text));
  return out;
}

class KSLeftUserInfoCellsTest : public kstest::KitTest {
 protected:
  // A nib that fails to load is reported by name with EXPECT, because gtest's ASSERT macros can't
  // be used in a function that returns a value.
  template <class Cell>
  std::shared_ptr<Cell> load(const std::string& nib) {
    auto cell = loadLeftUserInfoCell<Cell>(nib, nullptr);
    EXPECT_TRUE(cell) << nib;
    return cell;
  }
  // A tag with no control behind it is a failure as well as "not selected", so a mistyped tag
  // can't pass for an unselected option.
  static bool selected(const std::shared_ptr<kit::TableViewCell>& cell, int tag) {
    auto control = std::dynamic_pointer_cast<kit::Control>(cell->contentView()->viewWithTag(tag));
    EXPECT_TRUE(control) << "no option " << tag;
    return control && control->isSelected();
  }
  // Accepts a label or a text view, so a test needn't know which one a tag holds. A tag with
  // neither fails the test and returns a text that no expectation uses.
  static std::string text(const std::shared_ptr<kit::TableViewCell>& cell, int tag) {
    auto view = cell->contentView()->viewWithTag(tag);
    if (auto label = std::dynamic_pointer_cast<kit::Label>(view)) return label->text();
    if (auto textView = std::dynamic_pointer_cast<kit::TextView>(view)) return textView->text();
    ADD_FAILURE() << "no text view " << tag;
    return "<none>";
  }
  // The selected options among the tags.
  static std::vector<int> selectedAmong(const std::shared_ptr<kit::TableViewCell>& cell, std::vector<int> tags) {
    // The result follows the order of the tags passed in, not the order of the answers, so
    // expected lists must be written in tag order.
    std::vector<int> out;
    for (int tag : tags)
      if (selected(cell, tag)) out.push_back(tag);
    return out;
  }
};

TEST_F(KSLeftUserInfoCellsTest, NibsCarryTheReuseIdentifiersOfTheirRows) {
  EXPECT_EQ(load<KSLeftUserBaseInfoCell>("KSLeftUserBaseInfoCell")->reuseIdentifier(), kLeftBaseProfileCellIdentifier);
  EXPECT_EQ(load<KSLeftUserPersonalInfoCell>("KSLeftUserPersonalInfoCell")->reuseIdentifier(),
            kLeftUserPeronalCellIdentifier);
  EXPECT_EQ(load<KSLeftUserFamilyInfoCell>("KSLeftUserFamilyInfoCell")->reuseIdentifier(),
            kLeftUserFamilyCellIdentifier);
  EXPECT_EQ(load<KSLeftUserLivingHabitCell>("KSLeftUserLivingHabitCell")->reuseIdentifier(),
            kLeftUserHabitCellIdentifier);
  auto base = load<KSLeftUserBaseInfoCell>("KSLeftUserBaseInfoCell");
  for (auto label : {base->genderLabel(), base->ageLabel(), base->bloodTypeLabel(), base->statureLabel(),
                     base->eyeSightLeftLabel(), base->eyeSightRightLabel()})
    EXPECT_TRUE(label);
}

TEST_F(KSLeftUserInfoCellsTest, PersonalCellMarksAllergiesExposureOperationsAndChronicDiseases) {
  auto cell = load<KSLeftUserPersonalInfoCell>("KSLeftUserPersonalInfoCell");
  // Option buttons only. The tags 605, 802 and 904 hold text and are read with text() instead,
  // since selected() would fail on a view that is no control.
  const std::vector<int> buttons = {601, 602, 603, 604, 701, 702, 703, 704, 801, 901};

  cell->updateAnswers(answers({{"P8_2", "阑尾切除"}}));
  EXPECT_TRUE(selected(cell, 801));
  EXPECT_EQ(text(cell, 802), "阑尾切除");
  EXPECT_FALSE(cell->contentView()->viewWithTag(802)->isHidden());

  // "P8_1" is the "none" option: it has to undo the mark and hide the text that "P8_2" brought up
  // just before.
  cell->updateAnswers(answers({{"P8_1", "无"}}));
  EXPECT_FALSE(selected(cell, 801));
  EXPECT_TRUE(cell->contentView()->viewWithTag(802)->isHidden());

  cell->updateAnswers(answers({{"P6_5", "花粉"}}));
  EXPECT_EQ(text(cell, 605), "花粉");
  EXPECT_EQ(selectedAmong(cell, buttons), std::vector<int>{});

  // The tag rule differs by question. P6_2 gives 602 and P7_3 gives 703, but P9_4 marks 901 and
  // puts its date into 904.
  cell->updateAnswers(answers({{"P9_4", "2010-05-01"}, {"P6_2", "青霉素"}, {"P7_3", "毒物"}}));
  EXPECT_EQ(selectedAmong(cell, buttons), (std::vector<int>{602, 703, 901}));
  EXPECT_EQ(text(cell, 904), "2010-05-01");
  EXPECT_EQ(text(cell, 605), "");  // cleared by the new answers

  cell->updateAnswers(kit::Value::array());
  EXPECT_EQ(selectedAmong(cell, buttons), std::vector<int>{});
  EXPECT_EQ(text(cell, 904), "");
}

TEST_F(KSLeftUserInfoCellsTest, FamilyCellSelectsDiseaseByRelativeAndShowsTheFreeText) {
  auto cell = load<KSLeftUserFamilyInfoCell>("KSLeftUserFamilyInfoCell");
  std::vector<int> grid;
  // A grid tag is disease * 100 + relative - 1, with both counted from 1. Disease 3 with relative
  // 2 is 301, and disease 10 with relative 4 is 1003.
  for (int d = 1; d <= 10; ++d)
    for (int r = 1; r <= 4; ++r) grid.push_back(d * 100 + r - 1);

  // "F1_11" has no relative part, so it selects nothing in the grid and its text goes to tag 99.
  cell->updateAnswers(answers({{"F1_3_2", "母亲-糖尿病"}, {"F1_11", "痛风 父亲"}, {"F1_10_4", "子女-结核病"}}));
  EXPECT_EQ(selectedAmong(cell, grid), (std::vector<int>{301, 1003}));
  EXPECT_EQ(text(cell, 99), "痛风 父亲");

  // The lower-case "f1_11" must work like "F1_11", and the marks 301 and 1003 from the last list
  // must be gone.
  cell->updateAnswers(answers({{"f1_11", "哮喘"}, {"F1_2_1", "父亲-高血压"}}));
  EXPECT_EQ(selectedAmong(cell, grid), std::vector<int>{200});
  EXPECT_EQ(text(cell, 99), "哮喘");

  cell->updateAnswers(answers({{"F1_1_1", "父亲-无"}}));
  EXPECT_EQ(text(cell, 99), "");

  // A code yields indexes only when both numbers follow "F1". With one of them absent, as in
  // "F1_11" or "F1_3_", both functions give -1, so 11 is never taken for a disease.
  const struct {
    const char* code;
    long disease, relative;
  } codes[] = {{"F1_3_2", 3, 2},  {"F1_10_4", 10, 4}, {"F1_11", -1, -1},
               {"F1_3_", -1, -1}, {"F1", -1, -1},     {"", -1, -1}};
  for (const auto& c : codes) {
    EXPECT_EQ(KSLeftUserFamilyInfoCell::fetchDiseaseIndexWithOptionCode(kit::Value(c.code)), c.disease) << c.code;
    EXPECT_EQ(KSLeftUserFamilyInfoCell::fetchFamilyIndexWithOptionCode(kit::Value(c.code)), c.relative) << c.code;
  }
}

TEST_F(KSLeftUserInfoCellsTest, HabitCellResetsToDashesAndMarksEachQuestionByItsRule) {
  auto cell = load<KSLeftUserLivingHabitCell>("KSLeftUserLivingHabitCell");
  std::vector<int> buttons = {100, 101, 102, 103, 200, 201, 202, 300, 301, 302, 303, 304, 305, 400, 401, 402, 403,
                              404, 500, 501, 601, 602, 603, 604, 700, 701, 702, 703, 800, 801, 802, 900, 901};
  // These texts reset to "-", while the free texts 106 and 704 reset to an empty string.
  const std::vector<int> dashes = {104, 105, 203, 204, 205, 605, 606, 607, 902};

  // Puts something into several places first (901 with 902, 704 and 106), so the empty list that
  // follows has real state to clear.
  cell->updateAnswers(answers({{"L1_2", "偶尔锻炼"}, {"L10_2", "2小时"}, {"L7_5", "烦躁"}, {"L1_7", "跑步"}}));
  cell->updateAnswers(kit::Value::array());
  EXPECT_EQ(selectedAmong(cell, buttons), std::vector<int>{});
  for (int tag : dashes) EXPECT_EQ(text(cell, tag), "-") << tag;
  EXPECT_EQ(text(cell, 704), "");
  EXPECT_EQ(text(cell, 106), "");

  // Most tags are question * 100 + option - 1, so L1_4 is 103. Question 2 runs one lower (L2_4 is
  // 202), question 6 one higher (L6_3 is 603), and question 10 uses the 900 block, where L10_2
  // marks 901 and fills 902. L2_2, L9_1 and the out-of-range L3_9 select nothing.
  const struct {
    const char* code;
    const char* answer;
    std::vector<int> selected;
    int textTag;  // 0: none
  } cases[] = {
      {"L10_1", "否", {900}, 0},      {"L10_2", "2小时", {901}, 902}, {"L2_2", "吸烟", {}, 0},
      {"L6_3", "经常饮酒", {603}, 0}, {"L7_5", "烦躁", {}, 704},      {"L7_2", "紧张", {701}, 0},
      {"L1_4", "每天锻炼", {103}, 0}, {"L1_5", "30分钟", {}, 104},    {"L1_7", "跑步", {}, 106},
      {"L2_4", "吸烟", {202}, 0},     {"L2_6", "45岁", {}, 204},      {"L3_6", "偏油", {305}, 0},
      {"L4_1", "不喝酒", {400}, 0},   {"L5_2", "否", {501}, 0},       {"L8_3", "血糖偏高", {802}, 0},
      {"L6_7", "2", {}, 607},         {"L9_1", "添衣", {}, 0},        {"L3_9", "越界", {}, 0},
  };
  for (const auto& c : cases) {
    // The same cell serves all the cases, so a selection left over from the case before would show
    // up here.
    cell->updateAnswers(answers({{c.code, c.answer}}));
    EXPECT_EQ(selectedAmong(cell, buttons), c.selected) << c.code;
    if (c.textTag) {
      EXPECT_EQ(text(cell, c.textTag), c.answer) << c.code;
    }
  }
  // The question number is read whole: "L10_2" is question 10, not 1. Without an option part the
  // result is -1.
  EXPECT_EQ(KSLeftUserLivingHabitCell::fetchQuestionIndexForOptionCode(kit::Value("L10_2")), 10);
  EXPECT_EQ(KSLeftUserLivingHabitCell::fetchAnswerIndexForOptionCode(kit::Value("L10_2")), 2);
  EXPECT_EQ(KSLeftUserLivingHabitCell::fetchQuestionIndexForOptionCode(kit::Value("L10")), -1);
}

TEST_F(KSLeftUserInfoCellsTest, MalformedOptionCodesAreSkippedAndANullAnswerIsEmpty) {
  kit::Value bad = kit::Value::array();
  // Codes broken off at different points, then an empty value and a number. 605 is also a text tag
  // in the personal cell, so using the number as a tag would put "x" there.
  for (const kit::Value& code : {kit::Value(""), kit::Value("P"), kit::Value("P6"), kit::Value("P6_"), kit::Value(),
                                 kit::Value(605), kit::Value("L"), kit::Value("L_"), kit::Value("F1_")})
    bad.push_back(answer(code, "x"));
  bad.push_back(kit::Value{{"answer", "no code"}});
  bad.push_back(kit::Value("not a record"));
  auto personal = load<KSLeftUserPersonalInfoCell>("KSLeftUserPersonalInfoCell");
  auto family = load<KSLeftUserFamilyInfoCell>("KSLeftUserFamilyInfoCell");
  auto habit = load<KSLeftUserLivingHabitCell>("KSLeftUserLivingHabitCell");
  personal->updateAnswers(bad);
  // Nothing is read back from the family cell; it just has to get through the list without
  // throwing.
  family->updateAnswers(bad);
  habit->updateAnswers(bad);
  EXPECT_EQ(text(personal, 605), "");
  EXPECT_EQ(selectedAmong(personal, {601, 602, 603, 604, 701, 801, 901}), std::vector<int>{});
  EXPECT_EQ(text(habit, 104), "-");

  // A null text still selects the option, and the text field reads as empty.
  kit::Value withNull = kit::Value::array({answer("P8_2", nullptr)});
  personal->updateAnswers(withNull);
  EXPECT_TRUE(selected(personal, 801));
  EXPECT_EQ(text(personal, 802), "");
}

}  // namespace
