/*
 * Turns saved questionnaire answers into the state of tagged views inside the personal centre's
 * cells. An answer's option code is split into a question and an option, or into a disease and a
 * relative, and those numbers are turned into the tag of the view to mark or fill. The answer
 * cells share the helpers of the base class, which look a view up by tag and act on it only if its
 * type fits. The tags are fixed numbers, so the nibs and the arithmetic here have to change
 * together. Class registration has to come before a nib that names these classes is loaded.
 */
#include "shell/KSLeftUserInfoCells.h"

#include <mutex>
#include <set>

#include "kit/views/control.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "profile/KSQuestionOptionCode.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/base/NSString+Addition.h"

namespace {

namespace code = KSQuestionOptionCode;

// Gives a pointer into the answer itself, so it may be used only while that answer lives
// unchanged. Null stands for a non-object, a missing code or a code that is not a string.
const kit::Value* optionCodeOf(const kit::Value& answer) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find("optionCode");
  return it == answer.end() || !it->is_string() ? nullptr : &*it;
}

// The value must already be known to hold a string; callers test that first. The reference points
// into the value passed in.
const std::string& codeText(const kit::Value& code) { return code.get_ref<const std::string&>(); }

// Personal codes hold the question at index 1 and the option from index 3.
struct PersonalReading {
  long question, option;
};
// Both parts must be readable, or the answer counts as unreadable as a whole. "P6_3" gives
// question 6 and option 3.
std::optional<PersonalReading> readPersonal(const kit::Value& answer) {
  const kit::Value* c = optionCodeOf(answer);
  if (!c) return std::nullopt;
  auto question = code::digitAt(*c, 1);
  auto option = code::integerFrom(*c, 3);
  if (!question || !option) return std::nullopt;
  return PersonalReading{*question, *option};
}

bool inRange(long value, long low, long high) { return value >= low && value <= high; }

}  // namespace

// --- Shared ---

void KSLeftUserInfoCell::registerClasses() {
  // The registry is shared by the whole process, so the guard keeps repeated calls from
  // registering twice.
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = kit::ClassRegistry::shared();
    registry.registerClass<KSLeftUserBaseInfoCell>("KSLeftUserBaseInfoCell");
    registry.registerClass<KSLeftUserPersonalInfoCell>("KSLeftUserPersonalInfoCell");
    registry.registerClass<KSLeftUserFamilyInfoCell>("KSLeftUserFamilyInfoCell");
    registry.registerClass<KSLeftUserLivingHabitCell>("KSLeftUserLivingHabitCell");
  });
}

// The cast lets the helpers built on this be const: they change the tagged views, not the cell's
// own members.
kit::ViewPtr KSLeftUserInfoCell::optionView(int tag) const {
  auto content = const_cast<KSLeftUserInfoCell*>(this)->contentView();
  return content ? content->viewWithTag(tag) : nullptr;
}

void KSLeftUserInfoCell::setOptionSelected(int tag, bool selected) const {
  if (auto control = std::dynamic_pointer_cast<kit::Control>(optionView(tag))) control->setSelected(selected);
}

// A button matches none of the three types and keeps its title. The resets rely on this when they
// run both setters over a range that mixes buttons and text views.
void KSLeftUserInfoCell::setOptionText(int tag, const std::string& text) const {
  auto view = optionView(tag);
  if (auto label = std::dynamic_pointer_cast<kit::Label>(view)) label->setText(text);
  else if (auto field = std::dynamic_pointer_cast<kit::TextField>(view)) field->setText(text);
  else if (auto textView = std::dynamic_pointer_cast<kit::TextView>(view)) textView->setText(text);
}

void KSLeftUserInfoCell::drawAnswerBorder(int tag) const {
  if (auto view = optionView(tag)) UIViewViewDraw::drawBorderColor(*view, kit::Color::white(1, 0.5), 1);
}

std::string KSLeftUserInfoCell::answerText(const kit::Value& answer) {
  if (!answer.is_object()) return "";
  auto it = answer.find("answer");
  return it == answer.end() ? std::string() : NSStringAddition::realTextForString(*it);
}

// --- Basic facts ---

KSLeftUserBaseInfoCell::KSLeftUserBaseInfoCell() {
  // The names must match the outlets in the nib. The members are weak, so a label that was never
  // connected reads as null through its getter.
  bindOutlet("genderLabel", genderLabel_);
  bindOutlet("ageLabel", ageLabel_);
  bindOutlet("bloodTypeLabel", bloodTypeLabel_);
  bindOutlet("statureLabel", statureLabel_);
  bindOutlet("eyeSightLeftLabel", eyeSightLeftLabel_);
  bindOutlet("eyeSightRightLabel", eyeSightRightLabel_);
}

// --- Personal history ---

void KSLeftUserPersonalInfoCell::awakeFromNib() {
  for (int tag : {605, 802, 911}) drawAnswerBorder(tag);
}

// The reset runs before the array check, so a value that is not an array leaves the options
// cleared instead of showing earlier answers. Answers are then applied in order, and a later one
// for the same view wins.
void KSLeftUserPersonalInfoCell::updateAnswers(const kit::Value& answers) {
  const std::pair<int, int> ranges[] = {{601, 605}, {701, 704}, {801, 802}, {901, 911}};
  for (auto [low, high] : ranges)
    for (int tag = low; tag <= high; ++tag) {
      setOptionSelected(tag, false);
      setOptionText(tag, "");
    }
  if (!answers.is_array()) return;
  for (const auto& answer : answers) {
    auto reading = readPersonal(answer);
    if (!reading) continue;
    const long o = reading->option;
    const std::string text = answerText(answer);
    switch (reading->question) {
      case 6:
        // Option 5 is the typed answer; options 1 to 4 are buttons, so "P6_3" selects 603.
        if (o == 5) setOptionText(605, text);
        else if (inRange(o, 1, 4)) setOptionSelected(static_cast<int>(600 + o), true);
        break;
      case 7:
        if (inRange(o, 1, 4)) setOptionSelected(static_cast<int>(700 + o), true);
        break;
      case 8:
        // Option 1 is the "no" side: it turns 801 off and hides the text view. Option 2 turns 801
        // on and shows the text in 802.
        if (o == 1) {
          setOptionSelected(801, false);
          if (auto view = optionView(802)) view->setHidden(true);
        } else if (o == 2) {
          setOptionSelected(801, true);
          setOptionText(802, text);
          if (auto view = optionView(802)) view->setHidden(false);
        }
        break;
      case 9:
        if (o == 1) {
          setOptionSelected(901, false);
        } else if (inRange(o, 2, 11)) {
          // Any option from 2 to 11 turns on the shared button 901 and puts its text in its own
          // view: "P9_4" writes to 904.
          setOptionSelected(901, true);
          setOptionText(static_cast<int>(900 + o), text);
        }
        break;
      default: break;
    }
  }
}

// --- Family history ---

void KSLeftUserFamilyInfoCell::awakeFromNib() { drawAnswerBorder(99); }

// For "F1_3_2" the search from index 3 skips the first underscore and finds the one at index 4.
// Cutting there leaves "F1_3", whose number from index 3 is disease 3.
long KSLeftUserFamilyInfoCell::fetchDiseaseIndexWithOptionCode(const kit::Value& optionCode) {
  if (!optionCode.is_string()) return -1;
  const std::string& c = codeText(optionCode);
  if (c.size() <= 3) return -1;
  const size_t underscore = c.find('_', 3);
  if (underscore == std::string::npos || underscore + 1 >= c.size()) return -1;
  return code::integerFrom(kit::Value(c.substr(0, underscore)), 3).value_or(-1);
}

// Reads the single digit after the second underscore: "F1_10_4" gives relative 4.
long KSLeftUserFamilyInfoCell::fetchFamilyIndexWithOptionCode(const kit::Value& optionCode) {
  if (!optionCode.is_string()) return -1;
  const std::string& c = codeText(optionCode);
  if (c.size() <= 3) return -1;
  const size_t underscore = c.find('_', 3);
  if (underscore == std::string::npos || underscore + 1 >= c.size()) return -1;
  return code::digitAt(optionCode, underscore + 1).value_or(-1);
}

// Chosen tags are gathered in a set first, so duplicates and the order of the answers make no
// difference to the grid.
void KSLeftUserFamilyInfoCell::updateAnswers(const kit::Value& answers) {
  std::set<long> chosen;
  std::string freeText;
  if (answers.is_array())
    for (const auto& answer : answers) {
      const kit::Value* c = optionCodeOf(answer);
      if (!c) continue;
      // This code has no second underscore, so both index functions give −1 for it and it never
      // enters the grid.
      if (NSStringAddition::isCaseInsensitiveEqualToString(codeText(*c), "F1_11")) freeText = answerText(answer);
      const long disease = fetchDiseaseIndexWithOptionCode(*c);
      const long relative = fetchFamilyIndexWithOptionCode(*c);
      // "F1_3_2" becomes 3 × 100 + 2 − 1 = 301. A disease above 10 may enter the set, but the loop
      // below never asks for its tag.
      if (disease >= 0 && relative >= 0) chosen.insert(disease * 100 + relative - 1);
    }
  setOptionText(99, freeText);
  for (int disease = 1; disease <= 10; ++disease)
    for (int relative = 1; relative <= 4; ++relative) {
      const int tag = disease * 100 + relative - 1;
      setOptionSelected(tag, false);
      setOptionSelected(tag, chosen.count(tag) > 0);
    }
}

// --- Living habits ---

namespace {

// Per question: the views a reset clears.
struct HabitRow {
  // Both ends of the tag range are included.
  long question;
  int low, high;
};
// Question 10 uses the 900 block, so a tag's hundreds do not always equal the question number.
constexpr HabitRow kHabitRows[] = {{1, 100, 105}, {2, 200, 205}, {3, 300, 305}, {4, 400, 404}, {5, 500, 501},
                                   {6, 601, 607}, {7, 700, 704}, {8, 800, 802}, {10, 900, 902}};
// Text views that read "-" while empty.
const std::set<int> kDashTags = {104, 105, 203, 204, 205, 605, 606, 607, 902};

}  // namespace

void KSLeftUserLivingHabitCell::awakeFromNib() {
  for (int tag : {106, 704}) drawAnswerBorder(tag);
}

// Without an underscore the code has no option part and counts as unreadable.
long KSLeftUserLivingHabitCell::fetchQuestionIndexForOptionCode(const kit::Value& optionCode) {
  if (!optionCode.is_string() || codeText(optionCode).find('_') == std::string::npos) return -1;
  return code::questionNumber(optionCode).value_or(-1);
}

// An underscore at the very end leaves no option to read, which also gives −1.
long KSLeftUserLivingHabitCell::fetchAnswerIndexForOptionCode(const kit::Value& optionCode) {
  if (!optionCode.is_string()) return -1;
  const std::string& c = codeText(optionCode);
  const size_t underscore = c.find('_');
  if (underscore == std::string::npos || underscore + 1 >= c.size()) return -1;
  return code::optionNumber(optionCode).value_or(-1);
}

// Clears first and then applies the answers in order, so whatever is passed, nothing of the
// previous answers stays in the cleared views.
void KSLeftUserLivingHabitCell::updateAnswers(const kit::Value& answers) {
  for (const HabitRow& row : kHabitRows)
    for (int tag = row.low; tag <= row.high; ++tag) {
      setOptionSelected(tag, false);
      setOptionText(tag, kDashTags.count(tag) ? "-" : "");
    }
  // The exercise items' own words are cleared too: they belong to the member before.
  setOptionText(106, "");
  if (!answers.is_array()) return;
  // The range check keeps an unexpected option from reaching another question's views: option 9 of
  // question 3 would be tag 308 and is dropped.
  auto select = [this](long tag, int low, int high) {
    if (inRange(tag, low, high)) setOptionSelected(static_cast<int>(tag), true);
  };
  for (const auto& answer : answers) {
    const kit::Value* c = optionCodeOf(answer);
    if (!c) continue;
    const long q = fetchQuestionIndexForOptionCode(*c);
    const long o = fetchAnswerIndexForOptionCode(*c);
    if (q < 0 || o < 0) continue;
    const std::string text = answerText(answer);
    switch (q) {
      case 1:
        // Options 1 to 4 are buttons 100 to 103, while 5 and 6 fill texts 104 and 105. Option 7
        // goes to 106, which lies outside the table's range and is therefore cleared on its own
        // above.
        if (inRange(o, 1, 4)) select(99 + o, 100, 103);
        else if (o == 5 || o == 6) setOptionText(static_cast<int>(99 + o), text);
        else if (o == 7) setOptionText(106, text);
        break;
      case 2:
        // Option 2 has no view here, so the tags after it move down by one: option 3 is 201,
        // option 4 is 202, and options 5 to 7 fill 203 to 205.
        if (o == 1) select(200, 200, 200);
        else if (o == 3) select(201, 201, 201);
        else if (o == 4) select(202, 202, 202);
        else if (inRange(o, 5, 7)) setOptionText(static_cast<int>(198 + o), text);
        break;
      case 3: select(300 + o - 1, 300, 305); break;
      case 4: select(400 + o - 1, 400, 404); break;
      case 5: select(500 + o - 1, 500, 501); break;
      case 6:
        // This block starts at 601, not 600, so the option is added without subtracting one:
        // option 5 fills 605.
        if (inRange(o, 1, 4)) select(600 + o, 601, 604);
        else if (inRange(o, 5, 7)) setOptionText(static_cast<int>(600 + o), text);
        break;
      case 7:
        // Option 5 must be tested first, since its tag 704 is a text view and lies outside the
        // button range 700 to 703.
        if (o == 5) setOptionText(704, text);
        else select(699 + o, 700, 703);
        break;
      case 8: select(800 + o - 1, 800, 802); break;
      case 10:
        // Buttons 900 and 901 exclude each other, so both are set every time. Any readable option
        // other than 2 selects 900.
        if (o == 2) {
          setOptionText(902, text);
          setOptionSelected(901, true);
          setOptionSelected(900, false);
        } else {
          setOptionSelected(901, false);
          setOptionSelected(900, true);
        }
        break;
      default: break;
    }
  }
}
