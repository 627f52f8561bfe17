/*
 * Runs the five pages of the living-habits survey, which cover questions L1 to L8, L10 and L11. On
 * each page a button's tag encodes its option, and three steps must agree on that coding: the
 * button actions, which set the selection and open or close follow-up rows, answerResultDict,
 * which turns selected buttons and texts into coded records, and pasteNetDataOntoViewBoard, which
 * turns saved records back into selections and texts. Follow-up rows are hidden by giving them
 * height 0, so a height member has to change before the table is reloaded. answerResultDict also
 * returns the numbers of the questions still unanswered, and the last page submits the survey.
 */
#include "profile/KSLivingHabitInfoPages.h"

#include "kit/foundation/text.h"
#include "profile/KSQuestionOptionCode.h"
#include "profile/KSSurveyHomeVC.h"
#include "ui/UIView+ViewDraw.h"

namespace {

using kit::IndexPath;

IndexPath rowAt(long row, long section = 0) { return IndexPath::indexPathForRow(row, section); }

// The smoking and drinking pages' follow-up section: rows 0 and 2 are shown
// with the section flag, row 1 too with both flags. When only row 1
// changes, only row 1 is reloaded.
void showFollowUpSection(KSCompleteProfileCommonTVC& page, double& rowHeight, double& secondRowHeight, double shown,
                         bool expandCell, bool expandSection) {
  // The parameters are references to the page's own members, so the old heights are saved before
  // they are overwritten; the choice of rows to reload compares old with new.
  double oldRow = rowHeight, oldSecond = secondRowHeight;
  // The cell flag counts only together with the section flag: (true, false) hides all three rows
  // just as (false, false) does.
  secondRowHeight = expandCell && expandSection ? shown : 0;
  rowHeight = expandSection ? shown : 0;
  // Going from both flags to the section flag alone, with 67 shown, takes row 1 from 67 to 0 while
  // rows 0 and 2 stay at 67, so the else branch reloads row 1. Opening the whole section changes
  // rowHeight as well and reloads all three rows, and so does a call that changes nothing.
  if (secondRowHeight == oldSecond || rowHeight != oldRow) page.reloadRows({rowAt(0, 1), rowAt(1, 1), rowAt(2, 1)});
  else page.reloadRows({rowAt(1, 1)});
}

// The smoking and drinking pages: section 0 the question and its options
// (heights listed), section 1 the follow-up rows.
double optionAndFollowUpHeight(const IndexPath& p, std::initializer_list<double> sectionZero, double rowHeight,
                               double secondRowHeight) {
  // A row beyond the listed heights gets 0 instead of reading past the end of the list.
  if (p.section == 0)
    return p.row >= 0 && p.row < static_cast<long>(sectionZero.size()) ? sectionZero.begin()[p.row] : 0;
  if (p.section != 1) return 0;
  if (p.row == 0 || p.row == 2) return rowHeight;
  return p.row == 1 ? secondRowHeight : 0;
}

// Options 5, 6 and 7 of those pages are the follow-up texts: start, quit, amount.
void fillFollowUp(long option, const kit::Value& record,
                  std::initializer_list<std::shared_ptr<kit::TextField>> fields) {
  // The range check also guards the indexing below: option 5 reads field 0 and option 7 reads
  // field 2, so callers must pass exactly three fields in the order start, quit, amount. Any other
  // option number is ignored.
  if (option < 5 || option > 7) return;
  if (auto field = fields.begin()[option - 5]) field->setText(KSCompleteProfileCommonTVC::answerOf(record));
}

}  // namespace

// --- Page 1: exercise (L1) ---------------------------------------------------------

KSLivingHabitInfo_1_TVC::KSLivingHabitInfo_1_TVC() {
  bindOutlet("sportItemsInputView", sportItemsInputView_);
  bindOutlet("perExerciseTimeTextField", perExerciseTimeTextField_);
  bindOutlet("holdTimeTextField", holdTimeTextField_);
  bindButtonAction("exerciseSelectionButtonAction", &KSLivingHabitInfo_1_TVC::exerciseSelectionButtonAction);
}

// Row r holds the button tagged 100 + r. Option 1 is a full answer by itself; options 2 to 4 count
// only when all three texts are filled in. Otherwise nothing is recorded for them and question 1
// is returned as unanswered.
kit::Value KSLivingHabitInfo_1_TVC::answerResultDict() {
  kit::Value records = kit::Value::array();
  bool complete = false;
  for (long row = 1; row <= 4; ++row) {
    auto button = buttonInRow(row, static_cast<int>(100 + row));
    if (!button || !button->isSelected()) continue;
    if (button->tag() == 101) {
      records.push_back(answerRecord("L1_1", titleOf(button)));
      complete = true;
      continue;
    }
    std::string perTime = textOf(perExerciseTimeTextField_), hold = textOf(holdTimeTextField_),
                items = textOf(sportItemsInputView_);
    // One empty text drops the whole answer, including the chosen option, so a partly filled
    // follow-up is not sent.
    if (perTime.empty() || hold.empty() || items.empty()) continue;
    records.push_back(answerRecord("L1_5", perTime));
    records.push_back(answerRecord("L1_6", hold));
    records.push_back(answerRecord("L1_7", items));
    // The option number is the tag less 100: the button tagged 103 is recorded as L1_3, after the
    // three text records L1_5 to L1_7.
    records.push_back(answerRecord("L1_" + std::to_string(button->tag() - 100), titleOf(button)));
    complete = true;
  }
  return answerResult(std::move(records), complete ? kit::Value::array() : kit::Value::array({1}));
}

void KSLivingHabitInfo_1_TVC::viewDidLoad() {
  KSCompleteProfileCommonTVC::viewDidLoad();
  fifthCellHeight_ = sixthCellHeight_ = 0;
  reloadDataAndShouldExpandCell(false);
}

void KSLivingHabitInfo_1_TVC::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"l1"});
}

// Rows 5 and 6 are the follow-up to options 2 to 4 and have height 0 until
// reloadDataAndShouldExpandCell opens them.
double KSLivingHabitInfo_1_TVC::heightForRowAtIndexPath(kit::TableView&, const IndexPath& p) {
  switch (p.row) {
    case 0: return 30;
    case 1:
    case 2:
    case 3: return 50;
    case 4: return 35;
    case 5: return fifthCellHeight_;
    case 6: return sixthCellHeight_;
    default: return 0;
  }
}

// A single choice that cannot be undone by a second tap: the row whose tag equals the sender's is
// selected and the other rows are cleared. Tags 102 to 104 open the follow-up rows and 101 closes
// them.
void KSLivingHabitInfo_1_TVC::exerciseSelectionButtonAction(kit::Button& sender) {
  for (long row = 1; row <= 4; ++row) setSelectedInRow(row, static_cast<int>(100 + row), 100 + row == sender.tag());
  reloadDataAndShouldExpandCell(sender.tag() >= 102 && sender.tag() <= 104);
  sender.setSelected(true);
}

void KSLivingHabitInfo_1_TVC::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    // In a code such as L1_6 the option number starts at index 3, after the letter, the question
    // digit and the underscore. A record whose number cannot be read is skipped.
    auto n = KSQuestionOptionCode::integerFrom(optionCodeOf(record), 3);
    if (!n) continue;
    if (*n >= 1 && *n <= 4) {
      setSelectedInRow(*n, static_cast<int>(100 + *n), true);
      // Options 2 to 4 have follow-up texts, so their rows are opened along with the selection.
      // The texts arrive as separate records 5 to 7 and are set whether or not the rows are open,
      // so the order of the records does not matter.
      if (*n >= 2) reloadDataAndShouldExpandCell(true);
    } else if (*n == 5) {
      if (perExerciseTimeTextField_) perExerciseTimeTextField_->setText(answerOf(record));
    } else if (*n == 6) {
      if (holdTimeTextField_) holdTimeTextField_->setText(answerOf(record));
    } else if (*n == 7) {
      if (sportItemsInputView_) sportItemsInputView_->setText(answerOf(record));
    }
  }
}

// Opens rows 5 and 6 to 87 and 60, or closes both. It returns early when they already stand as
// asked, so moving between options 2, 3 and 4 causes no reload.
void KSLivingHabitInfo_1_TVC::reloadDataAndShouldExpandCell(bool expand) {
  if (expand) {
    // The height of row 5 stands for the state of both rows, which is why the two members must
    // always be changed together.
    if (fifthCellHeight_ == 87) return;
    fifthCellHeight_ = 87;
    sixthCellHeight_ = 60;
  } else {
    if (fifthCellHeight_ == 0) return;
    fifthCellHeight_ = sixthCellHeight_ = 0;
  }
  reloadRows({rowAt(5), rowAt(6)});
  tableView()->reloadData();
}

void KSLivingHabitInfo_1_TVC::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                    const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  // This page passes false for the last flag, where the other four pass true.
  setDirectionButtons(left, right, false);
  if (sportItemsInputView_) sportItemsInputView_->setPlaceholder("请填写平时体育锻炼项目");
  drawGreyBorder(sportItemsInputView_);
}

// --- Page 2: smoking (L2) ------------------------------------------------------------

KSLivingHabitInfo_2_TVC::KSLivingHabitInfo_2_TVC() {
  bindOutlet("startSmokeTextField", startSmokeTextField_);
  bindOutlet("quitSmokeTextField", quitSmokeTextField_);
  bindOutlet("perDaySmokeTextField", perDaySmokeTextField_);
  bindButtonAction("smokSelectionButtonAction", &KSLivingHabitInfo_2_TVC::smokSelectionButtonAction);
}

// Tags and option codes do not run in step on this page: 101 is L2_1, 102 is L2_3 and 103 is L2_4.
// pasteNetDataOntoViewBoard holds the reverse mapping, so a change to one needs the same change in
// the other.
kit::Value KSLivingHabitInfo_2_TVC::answerResultDict() {
  kit::Value records = kit::Value::array();
  bool complete = false;
  std::string start = textOf(startSmokeTextField_), quit = textOf(quitSmokeTextField_),
              perDay = textOf(perDaySmokeTextField_);
  for (long row = 1; row <= 3; ++row) {
    auto button = buttonInRow(row, static_cast<int>(100 + row));
    if (!button || !button->isSelected()) continue;
    switch (button->tag()) {
      case 101:
        records.push_back(answerRecord("L2_1", titleOf(button)));
        complete = true;
        break;
      case 103:
        // This break leaves the switch before anything is recorded, so complete stays false and
        // question 2 is returned as unanswered.
        if (start.empty() || perDay.empty()) break;
        records.push_back(answerRecord("L2_5", start));
        records.push_back(answerRecord("L2_7", perDay));
        records.push_back(answerRecord("L2_4", titleOf(button)));
        complete = true;
        break;
      case 102:
        // Option 102 also requires the quit text, and it is the one option for which
        // smokSelectionButtonAction opens the middle follow-up row.
        if (start.empty() || perDay.empty() || quit.empty()) break;
        records.push_back(answerRecord("L2_5", start));
        records.push_back(answerRecord("L2_6", quit));
        records.push_back(answerRecord("L2_7", perDay));
        records.push_back(answerRecord("L2_3", titleOf(button)));
        complete = true;
        break;
      default: break;
    }
  }
  return answerResult(std::move(records), complete ? kit::Value::array() : kit::Value::array({2}));
}

void KSLivingHabitInfo_2_TVC::viewDidLoad() {
  KSCompleteProfileCommonTVC::viewDidLoad();
  secondSectionRowHeight_ = secondSectionSecondRowHeight_ = 0;
  reloadDataAndShouldExpandCell(false, false);
}

void KSLivingHabitInfo_2_TVC::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"l2"});
}

double KSLivingHabitInfo_2_TVC::heightForRowAtIndexPath(kit::TableView&, const IndexPath& p) {
  // Section 0 has five fixed rows; the follow-up rows of section 1 take their heights from the two
  // members, 67 when shown and 0 when hidden.
  return optionAndFollowUpHeight(p, {25, 50, 50, 50, 35}, secondSectionRowHeight_, secondSectionSecondRowHeight_);
}

void KSLivingHabitInfo_2_TVC::smokSelectionButtonAction(kit::Button& sender) {
  toggleOnlyInRows(sender, 1, 3);
  // The toggle can leave the sender unselected. No option then calls for follow-up texts, so
  // section 1 is closed.
  if (!sender.isSelected()) return reloadDataAndShouldExpandCell(true, false);
  switch (sender.tag()) {
    // The first flag matters only when the second is true: 103 shows follow-up rows 0 and 2, 102
    // shows all three, and 101 shows none.
    case 103: return reloadDataAndShouldExpandCell(false, true);
    case 101: return reloadDataAndShouldExpandCell(true, false);
    case 102: return reloadDataAndShouldExpandCell(true, true);
    default: return;
  }
}

void KSLivingHabitInfo_2_TVC::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    auto n = KSQuestionOptionCode::integerFrom(optionCodeOf(record), 3);
    if (!n) continue;
    switch (*n) {
      case 1: setSelectedInRow(1, 101, true); break;
      // Code 3 belongs to row 2 and code 4 to row 3, the reverse of the mapping in
      // answerResultDict. Each opens the same follow-up rows as a tap on its button would.
      case 3:
        setSelectedInRow(2, 102, true);
        reloadDataAndShouldExpandCell(true, true);
        break;
      case 4:
        setSelectedInRow(3, 103, true);
        reloadDataAndShouldExpandCell(false, true);
        break;
      // Codes 5 to 7 fill the text fields; fillFollowUp ignores the remaining numbers, among them
      // 2, which has no button here.
      default: fillFollowUp(*n, record, {startSmokeTextField_, quitSmokeTextField_, perDaySmokeTextField_}); break;
    }
  }
}

void KSLivingHabitInfo_2_TVC::reloadDataAndShouldExpandCell(bool expandCell, bool expandSection) {
  // Both height members are updated through references before any reload, so
  // heightForRowAtIndexPath already answers with the new values.
  showFollowUpSection(*this, secondSectionRowHeight_, secondSectionSecondRowHeight_, 67, expandCell, expandSection);
  tableView()->reloadData();
}

void KSLivingHabitInfo_2_TVC::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                    const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  setDirectionButtons(left, right, true);
}

// --- Page 3: flavour and drinks (L3, L4, L5) ----------------------------------------

KSLivingHabitInfo_3_TVC::KSLivingHabitInfo_3_TVC() {
  bindButtonAction("flavourSelectionButtonAction", &KSLivingHabitInfo_3_TVC::flavourSelectionButtonAction);
  bindButtonAction("alcoholicDrinkSelectionButtonAction",
                   &KSLivingHabitInfo_3_TVC::alcoholicDrinkSelectionButtonAction);
  bindButtonAction("drunkSelectionButtonAction", &KSLivingHabitInfo_3_TVC::drunkSelectionButtonAction);
}

namespace {
// Options per row of the third page: L3 has six, L4 five, L5 two.
constexpr int kThirdPageOptions[3] = {6, 5, 2};
}  // namespace

// Each of the three rows is one question, and its tags start at 100 times the row number plus one.
// For row 1 the base is 200 and the question is 4, so the button tagged 204 is recorded as L4_4.
// Several options of a row may be sent together, and a row without a selected button adds its
// question number to the unanswered list.
kit::Value KSLivingHabitInfo_3_TVC::answerResultDict() {
  kit::Value records = kit::Value::array();
  kit::Value unanswered = kit::Value::array();
  for (long row = 0; row < 3; ++row) {
    const int base = static_cast<int>(100 * (row + 1));
    const long question = row + 3;
    bool any = false;
    for (int option = 1; option <= kThirdPageOptions[row]; ++option) {
      auto button = buttonInRow(row, base + option);
      if (!button || !button->isSelected()) continue;
      any = true;
      records.push_back(answerRecord("L" + std::to_string(question) + "_" + std::to_string(option), titleOf(button)));
    }
    if (!any) unanswered.push_back(question);
  }
  return answerResult(std::move(records), std::move(unanswered));
}

void KSLivingHabitInfo_3_TVC::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"l3", "l4", "l5"});
}

// Options 101 to 103 exclude one another, while the remaining flavours switch on and off
// independently. With 101 and 105 selected, a tap on 103 clears 101, leaves 105 and selects 103. A
// tap on a selected button just clears it.
void KSLivingHabitInfo_3_TVC::flavourSelectionButtonAction(kit::Button& sender) {
  const int tag = sender.tag();
  if (!sender.isSelected() && tag >= 101 && tag <= 103)
    for (int other = 101; other <= 103; ++other)
      if (other != tag)
        if (auto b = siblingWithTag(sender, other)) b->setSelected(false);
  sender.setSelected(!sender.isSelected());
}

// Option 201 excludes 202 to 205, which can be combined with each other. With 202 and 204
// selected, a tap on 201 clears both; a later tap on 203 clears 201 again.
void KSLivingHabitInfo_3_TVC::alcoholicDrinkSelectionButtonAction(kit::Button& sender) {
  const int tag = sender.tag();
  // Only 202 to 205 can be switched off by a second tap; 201 stays until another option replaces
  // it. Switching off the last selected option leaves the row empty, which answerResultDict
  // returns as question 4 unanswered.
  if (sender.isSelected() && tag != 201) {
    sender.setSelected(false);
    return;
  }
  if (tag != 201) {
    if (auto b = siblingWithTag(sender, 201)) b->setSelected(false);
  } else {
    for (int other = 202; other <= 205; ++other)
      if (auto b = siblingWithTag(sender, other)) b->setSelected(false);
  }
  sender.setSelected(true);
}

void KSLivingHabitInfo_3_TVC::drunkSelectionButtonAction(kit::Button& sender) {
  // The two options replace each other, and a repeated tap keeps the choice, so once answered the
  // question stays answered.
  if (auto other = siblingWithTag(sender, sender.tag() == 301 ? 302 : 301)) other->setSelected(false);
  sender.setSelected(true);
}

void KSLivingHabitInfo_3_TVC::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    // The question digit is at index 1 and the option starts at index 3, which holds because L3 to
    // L5 have one-digit question numbers.
    auto question = KSQuestionOptionCode::digitAt(optionCodeOf(record), 1);
    auto n = KSQuestionOptionCode::integerFrom(optionCodeOf(record), 3);
    if (!question || !n || *question < 3 || *question > 5) continue;
    long row = *question - 3;
    // L4_2 gives row 1 and tag 2 + 100 * 2 = 202, the inverse of the coding in answerResultDict.
    setSelectedInRow(row, static_cast<int>(*n + 100 * (row + 1)), true);
  }
}

void KSLivingHabitInfo_3_TVC::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                    const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  setDirectionButtons(left, right, true);
}

// --- Page 4: drinking (L6) -----------------------------------------------------------

KSLivingHabitInfo_4_TVC::KSLivingHabitInfo_4_TVC() {
  bindOutlet("startDrinkTextField", startDrinkTextField_);
  bindOutlet("quitDrinkTextField", quitDrinkTextField_);
  bindOutlet("perDrinkTextField", perDrinkTextField_);
  bindButtonAction("drunkSelectionButtonAction", &KSLivingHabitInfo_4_TVC::drunkSelectionButtonAction);
}

// Here tags and codes do run in step: 101 to 104 are L6_1 to L6_4. Option 1 stands alone, 2 and 3
// need the start and amount texts, and 4 needs the quit text as well. If a required text is empty,
// nothing is recorded and question 6 is returned as unanswered.
kit::Value KSLivingHabitInfo_4_TVC::answerResultDict() {
  kit::Value records = kit::Value::array();
  bool complete = false;
  std::string start = textOf(startDrinkTextField_), quit = textOf(quitDrinkTextField_),
              amount = textOf(perDrinkTextField_);
  for (long row = 1; row <= 4; ++row) {
    auto button = buttonInRow(row, static_cast<int>(100 + row));
    if (!button || !button->isSelected()) continue;
    switch (button->tag()) {
      case 102:
      case 103:
        if (start.empty() || amount.empty()) break;
        records.push_back(answerRecord("L6_5", start));
        records.push_back(answerRecord("L6_7", amount));
        // The server reads these texts, whatever the buttons show.
        records.push_back(button->tag() == 102 ? answerRecord("L6_2", "偶尔饮酒") : answerRecord("L6_3", "经常饮酒"));
        complete = true;
        break;
      case 104:
        // The check comes before the first push_back, so an incomplete answer leaves no stray text
        // records behind.
        if (start.empty() || amount.empty() || quit.empty()) break;
        records.push_back(answerRecord("L6_5", start));
        records.push_back(answerRecord("L6_6", quit));
        records.push_back(answerRecord("L6_7", amount));
        records.push_back(answerRecord("L6_4", "已戒酒"));
        complete = true;
        break;
      case 101:
        records.push_back(answerRecord("L6_1", titleOf(button)));
        complete = true;
        break;
      default: break;
    }
  }
  return answerResult(std::move(records), complete ? kit::Value::array() : kit::Value::array({6}));
}

void KSLivingHabitInfo_4_TVC::viewDidLoad() {
  KSCompleteProfileCommonTVC::viewDidLoad();
  secondSectionRowHeight_ = secondSectionSecondRowHeight_ = 0;
  // With the section flag false both heights come out as 0, so the page starts with its follow-up
  // rows closed.
  reloadDataAndShouldExpandCell(true, false);
}

void KSLivingHabitInfo_4_TVC::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"l6"});
}

double KSLivingHabitInfo_4_TVC::heightForRowAtIndexPath(kit::TableView&, const IndexPath& p) {
  return optionAndFollowUpHeight(p, {30, 50, 50, 50, 31}, secondSectionRowHeight_, secondSectionSecondRowHeight_);
}

void KSLivingHabitInfo_4_TVC::drunkSelectionButtonAction(kit::Button& sender) {
  // The toggle runs first because the code below depends on the state it leaves: an unselected
  // sender closes the follow-up section whatever its tag.
  toggleOnlyInRows(sender, 1, 4);
  if (!sender.isSelected()) return reloadDataAndShouldExpandCell(true, false);
  switch (sender.tag()) {
    // Option 104 shows all three follow-up rows, 102 and 103 leave out the middle one, and 101
    // shows none, in line with the texts answerResultDict requires for each.
    case 104: return reloadDataAndShouldExpandCell(true, true);
    case 102:
    case 103: return reloadDataAndShouldExpandCell(false, true);
    case 101: return reloadDataAndShouldExpandCell(true, false);
    default: return;
  }
}

void KSLivingHabitInfo_4_TVC::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    auto n = KSQuestionOptionCode::integerFrom(optionCodeOf(record), 3);
    if (!n) continue;
    switch (*n) {
      case 1:
      case 2:
      case 3:
      case 4:
        setSelectedInRow(*n, static_cast<int>(100 + *n), true);
        // Gives the same flags as the button action: option 1 yields (true, false) and hides the
        // section, 2 and 3 yield (false, true), and 4 yields (true, true).
        reloadDataAndShouldExpandCell(*n == 1 || *n == 4, *n != 1);
        break;
      default: fillFollowUp(*n, record, {startDrinkTextField_, quitDrinkTextField_, perDrinkTextField_}); break;
    }
  }
}

void KSLivingHabitInfo_4_TVC::reloadDataAndShouldExpandCell(bool expandCell, bool expandSectionOne) {
  showFollowUpSection(*this, secondSectionRowHeight_, secondSectionSecondRowHeight_, 70, expandCell, expandSectionOne);
  // The affected rows are reloaded at once and the whole table after a delay of 0.05, whereas the
  // smoking page reloads its table immediately.
  reloadTableAfterDelay(0.05);
}

void KSLivingHabitInfo_4_TVC::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                    const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  setDirectionButtons(left, right, true);
}

// --- Page 5: mental state, diagnoses, smoking history, normal living ----------------

KSLivingHabitInfo_5_TVC::KSLivingHabitInfo_5_TVC() {
  bindOutlet("otherMentalInputView", otherMentalInputView_);
  bindOutlet("warmselfTextField", warmselfTextField_);
  bindOutlet("smokeTextField", smokeTextField_);
  bindButtonAction("mentalSelectionButtonAction", &KSLivingHabitInfo_5_TVC::mentalSelectionButtonAction);
  bindButtonAction("doctorToldSelectionButtonAction", &KSLivingHabitInfo_5_TVC::doctorToldSelectionButtonAction);
  bindButtonAction("smokingHistorySelectionButtonAction",
                   &KSLivingHabitInfo_5_TVC::smokingHistorySelectionButtonAction);
  bindButtonAction("normalLivingSelectionButtonAction", &KSLivingHabitInfo_5_TVC::normalLivingSelectionButtonAction);
}

// Collects four questions, each with its own row and tag range: L7 in row 0 from 101, L8 in row 1
// from 201, L10 in row 2 from 301 and L11 in row 4 from 501. Only the first three can appear in
// the unanswered list; a missing L11 does not hold up the page.
kit::Value KSLivingHabitInfo_5_TVC::answerResultDict() {
  kit::Value records = kit::Value::array();
  kit::Value unanswered = kit::Value::array();

  // L7: option 5 is answered in the member's own words, sent even when empty.
  bool anyMental = false, otherWithoutText = false;
  for (int tag = 101; tag <= 105; ++tag) {
    auto button = buttonInRow(0, tag);
    if (!button || !button->isSelected()) continue;
    anyMental = true;
    std::string answer = tag == 105 ? textOf(otherMentalInputView_) : titleOf(button);
    // An empty text for option 5 still produces its record, but question 7 is also returned as
    // unanswered, even if other options are selected.
    if (tag == 105 && answer.empty()) otherWithoutText = true;
    records.push_back(answerRecord("L7_" + std::to_string(tag - 100), answer));
  }
  if (!anyMental || otherWithoutText) unanswered.push_back(7);

  bool anyTold = false;
  for (int tag = 201; tag <= 203; ++tag) {
    auto button = buttonInRow(1, tag);
    if (!button || !button->isSelected()) continue;
    anyTold = true;
    records.push_back(answerRecord("L8_" + std::to_string(tag - 200), titleOf(button)));
  }
  if (!anyTold) unanswered.push_back(8);

  bool smokingDone = false;
  // The two options are read as alternatives, the first taking precedence. Option 302 sends the
  // text from the field in place of the button's title, and with an empty field it counts as
  // unanswered.
  if (auto never = buttonInRow(2, 301); never && never->isSelected()) {
    records.push_back(answerRecord("L10_1", titleOf(never)));
    smokingDone = true;
  } else if (auto smoked = buttonInRow(2, 302); smoked && smoked->isSelected()) {
    std::string text = textOf(smokeTextField_);
    if (!text.empty()) {
      records.push_back(answerRecord("L10_2", text));
      smokingDone = true;
    }
  }
  // The unanswered list carries 9 here although the records are coded L10, so this number must not
  // be derived from the code.
  if (!smokingDone) unanswered.push_back(9);

  // L11 is listed in every upload, so a chosen option is sent (it has no
  // display number of its own).
  for (int tag = 501; tag <= 502; ++tag)
    if (auto button = buttonInRow(4, tag); button && button->isSelected())
      records.push_back(answerRecord("L11_" + std::to_string(tag - 500), titleOf(button)));

  return answerResult(std::move(records), std::move(unanswered));
}

void KSLivingHabitInfo_5_TVC::viewDidLoad() {
  KSCompleteProfileCommonTVC::viewDidLoad();
  // The closed height is set first because reloadDataAndShouldExpandCell compares against it.
  firstCellHeight_ = 100;
  reloadDataAndShouldExpandCell(false);
}

void KSLivingHabitInfo_5_TVC::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"l7", "l8", "l9", "l10", "l11"});
}

void KSLivingHabitInfo_5_TVC::viewDidAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewDidAppear(animated);
  registerCellsOfRows(0, 1);
}

double KSLivingHabitInfo_5_TVC::heightForRowAtIndexPath(kit::TableView&, const IndexPath& p) {
  if (p.section != 0) return 0;
  switch (p.row) {
    // Row 0 is the one row of variable height: 100 normally and 157 while the text for option 5 is
    // open.
    case 0: return firstCellHeight_;
    case 1: return 73;
    case 2:
    case 3: return 100;
    case 4: return 71;
    default: return 0;
  }
}

// The sender is toggled first and the rest follows from its new state. Option 101 excludes 102 to
// 105, which can be combined with each other. With 102 and 105 selected, a tap on 101 clears both
// and brings row 0 back from 157 to 100.
void KSLivingHabitInfo_5_TVC::mentalSelectionButtonAction(kit::Button& sender) {
  sender.setSelected(!sender.isSelected());
  const int tag = sender.tag();
  if (tag == 101 && sender.isSelected()) {
    for (int other = 102; other <= 105; ++other)
      if (auto b = siblingWithTag(sender, other)) b->setSelected(false);
    // Clearing 105 from here does not run its own action, so its text area has to be closed
    // explicitly. The text stays in the view, but answerResultDict reads it only while 105 is
    // selected.
    reloadDataAndShouldExpandCell(false);
  }
  if (tag >= 102 && tag <= 105 && sender.isSelected())
    if (auto b = siblingWithTag(sender, 101)) b->setSelected(false);
  // For option 5 the row height follows the button in both directions, open when selected and
  // closed when cleared.
  if (tag == 105) reloadDataAndShouldExpandCell(sender.isSelected());
}

namespace {
// A single choice among the tags that stays chosen.
void chooseOnly(kit::Button& sender, int first, int last) {
  for (int tag = first; tag <= last; ++tag)
    if (tag != sender.tag())
      if (auto b = KSCompleteProfileCommonTVC::siblingWithTag(sender, tag)) b->setSelected(false);
  sender.setSelected(true);
}
}  // namespace

// The tag ranges of these three actions must match those answerResultDict scans for L8, L10 and
// L11.
void KSLivingHabitInfo_5_TVC::doctorToldSelectionButtonAction(kit::Button& sender) { chooseOnly(sender, 201, 203); }
void KSLivingHabitInfo_5_TVC::smokingHistorySelectionButtonAction(kit::Button& sender) { chooseOnly(sender, 301, 302); }
void KSLivingHabitInfo_5_TVC::normalLivingSelectionButtonAction(kit::Button& sender) { chooseOnly(sender, 501, 502); }

// Returns -1 when the code has no readable option number. This page cannot use the fixed index 3
// of the other pages: in L10_2 that position holds the underscore, since the question number has
// two digits.
long KSLivingHabitInfo_5_TVC::fetchAnswerIndexForOptionCode(const kit::Value& optionCode) const {
  return KSQuestionOptionCode::optionNumber(optionCode).value_or(-1);
}

// Returns -1 for an unreadable code, which falls to the default case in pasteNetDataOntoViewBoard,
// so such a record is ignored.
long KSLivingHabitInfo_5_TVC::fetchQuestionIndexForOptionCode(const kit::Value& optionCode) const {
  return KSQuestionOptionCode::questionNumber(optionCode).value_or(-1);
}

// Reverses the coding of answerResultDict: the question picks the row and the tag base, and the
// option is added to the base. L10_2 becomes row 2 and tag 302, and its answer goes into the
// smoking text field, because that option is saved as text.
void KSLivingHabitInfo_5_TVC::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    long question = fetchQuestionIndexForOptionCode(optionCodeOf(record));
    long n = fetchAnswerIndexForOptionCode(optionCodeOf(record));
    switch (question) {
      case 7:
        setSelectedInRow(0, static_cast<int>(n + 100), true);
        // The answer of option 5 is the member's own text, so the row is opened and the text
        // restored along with the selection.
        if (n + 100 == 105) {
          reloadDataAndShouldExpandCell(true);
          if (otherMentalInputView_) otherMentalInputView_->setText(answerOf(record));
        }
        break;
      case 8: setSelectedInRow(1, static_cast<int>(n + 200), true); break;
      case 10:
        setSelectedInRow(2, static_cast<int>(n + 300), true);
        if (n + 300 == 302 && smokeTextField_) smokeTextField_->setText(answerOf(record));
        break;
      case 11: setSelectedInRow(4, static_cast<int>(n + 500), true); break;
      default: break;
    }
  }
}

void KSLivingHabitInfo_5_TVC::reloadDataAndShouldExpandCell(bool expand) {
  double wanted = expand ? 157 : 100;
  // Without a change of height there is no reload, so selecting further options while the text
  // area is already in the wanted state does not redraw the table.
  if (firstCellHeight_ == wanted) return;
  firstCellHeight_ = wanted;
  reloadRows({rowAt(0)});
  reloadTableAfterDelay(0.05);
}

void KSLivingHabitInfo_5_TVC::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                    const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  // The right button is labelled for submitting, since nextPageButtonAction on this last page
  // sends the survey and does not turn to another page.
  setDirectionButtons(left, right, true, "提交");
  drawGreyBorder(otherMentalInputView_);
}

void KSLivingHabitInfo_5_TVC::nextPageButtonAction() {
  // The cast gives null when the parent is not the living-habits container, so this page is meant
  // to run as a child of KSLivingHabitInfoHomeVC.
  submitSurvey(std::dynamic_pointer_cast<KSLivingHabitInfoHomeVC>(parentViewController()),
               "您已成功完成“生活习惯”的健康调查！", "habit");
}
