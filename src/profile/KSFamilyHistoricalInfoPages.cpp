/*
 * Collects, restores and submits the two pages of the family history survey. The answers live in
 * the controls themselves: answerResultDict reads selected buttons and the text input into
 * records, and pasteNetDataOntoViewBoard turns saved records back into the same selections. Both
 * directions rely on one link between row, button tag and option code, so a change to one side
 * needs the other changed too. The first page is a grid of diseases and relatives; the second asks
 * a two-way question, opens a text row for one choice and submits the survey.
 */
#include "profile/KSFamilyHistoricalInfoPages.h"

#include "kit/views/label.h"
#include "profile/KSQuestionOptionCode.h"
#include "profile/KSSurveyHomeVC.h"
#include "ui/UIView+ViewDraw.h"

namespace {

using kit::IndexPath;

IndexPath familyRow(long row) { return IndexPath::indexPathForRow(row, 0); }

// The relatives of the grid, numbered 1 to 4 in this order.
const char* const kRelatives[] = {"父亲", "母亲", "兄弟姐妹", "子女"};
constexpr int kDiseaseLabelTag = 99;

}  // namespace

// --- Page 1: the grid (F1) --------------------------------------------------------

KSFamilyHistoricalInfo_1_ViewController::KSFamilyHistoricalInfo_1_ViewController() {
  // Outlets and actions are connected by name, so these strings have to match the names used in
  // the layout.
  bindOutlet("otherDiseaseInputView", otherDiseaseInputView_);
  bindButtonAction("familyDiseaseSelectionButtonAction",
                   &KSFamilyHistoricalInfo_1_ViewController::familyDiseaseSelectionButtonAction);
}

kit::Value KSFamilyHistoricalInfo_1_ViewController::answerResultDict() {
  kit::Value records = kit::Value::array();
  bool answered[4] = {false, false, false, false};
  // Row gives the disease and the tag's hundreds give the relative. For row 5 and relative 3 the
  // button is 305, the code F1_4_3 and the answer "兄弟姐妹-" followed by the row's label text.
  for (long row = 2; row <= 11; ++row) {
    auto label = std::dynamic_pointer_cast<kit::Label>(viewInRow(row, kDiseaseLabelTag));
    std::string disease = label ? label->text() : std::string();
    for (int relative = 1; relative <= 4; ++relative) {
      if (!isSelectedInRow(row, static_cast<int>(100 * relative + row))) continue;
      answered[relative - 1] = true;
      records.push_back(answerRecord("F1_" + std::to_string(row - 1) + "_" + std::to_string(relative),
                                     std::string(kRelatives[relative - 1]) + "-" + disease));
    }
  }
  std::string other = textOf(otherDiseaseInputView_);
  if (!other.empty()) records.push_back(answerRecord("F1_11", other));
  // The question is complete when each of the four relatives has at least one button selected, the
  // "none" row included. The free text is sent but does not count; otherwise question 1 is listed
  // as unanswered.
  bool all = answered[0] && answered[1] && answered[2] && answered[3];
  return answerResult(std::move(records), all ? kit::Value::array() : kit::Value::array({1}));
}

void KSFamilyHistoricalInfo_1_ViewController::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"f1"});
}

void KSFamilyHistoricalInfo_1_ViewController::viewDidAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewDidAppear(animated);
  registerCellsOfRows(2, 4);
}

void KSFamilyHistoricalInfo_1_ViewController::familyDiseaseSelectionButtonAction(kit::Button& sender) {
  const int tag = sender.tag();
  // Only row 2 has tags ending in 2 (102, 202, 302, 402), as the disease rows run from 3 to 11.
  // For tag 202 the loop clears 203 in row 3 up to 211 in row 11. "None" is set rather than
  // flipped, so a second tap keeps it.
  if (tag % 10 == 2) {
    // "None" for this relative clears the relative's diseases.
    for (int k = 1; k <= 9; ++k) setSelectedInRow(2 + k, tag + k, false);
    sender.setSelected(true);
    return;
  }
  // Choosing a disease clears the same relative's "none": tag 307 gives 302. The disease then
  // flips, so taking back the last one leaves the relative without an answer.
  setSelectedInRow(2, 100 * (tag / 100) + 2, false);
  sender.setSelected(!sender.isSelected());
}

// Reverses answerResultDict: F1_4_3 gives disease 4 and relative 3, hence row 5 and tag 305. The
// free-text code F1_11 has no second underscore, so both lookups give -1 and the handler below
// takes it. Selections are only switched on here, none is cleared.
void KSFamilyHistoricalInfo_1_ViewController::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    long disease = fetchDiseaseIndexWithOptionCode(optionCodeOf(record));
    long relative = fetchFamilyIndexWithOptionCode(optionCodeOf(record));
    if (disease != -1 && relative != -1)
      setSelectedInRow(disease + 1, static_cast<int>(disease + 1 + 100 * relative), true);
    handlerForEleventhAnswerDict(record);
  }
}

void KSFamilyHistoricalInfo_1_ViewController::handlerForEleventhAnswerDict(const kit::Value& answerDict) {
  const kit::Value& code = optionCodeOf(answerDict);
  // The type is tested first because get_ref throws on a value that is not a string; a record
  // without a code arrives here as null.
  if (code.is_string() && code.get_ref<const std::string&>() == "F1_11" && otherDiseaseInputView_)
    otherDiseaseInputView_->setText(answerOf(answerDict));
}

namespace {
// Where the second "_" of a code F1_d_i stands (searched from position 3),
// or nothing.
std::optional<size_t> secondUnderscore(const kit::Value& code) {
  if (!code.is_string()) return std::nullopt;
  const std::string& text = code.get_ref<const std::string&>();
  if (text.size() < 3) return std::nullopt;
  // Starting at 3 passes over the underscore of "F1_" at position 2. For F1_10_2 the result is 5.
  size_t at = text.find('_', 3);
  if (at == std::string::npos) return std::nullopt;
  return at;
}
}  // namespace

long KSFamilyHistoricalInfo_1_ViewController::fetchDiseaseIndexWithOptionCode(const kit::Value& optionCode) const {
  auto at = secondUnderscore(optionCode);
  if (!at) return -1;
  const std::string& text = optionCode.get_ref<const std::string&>();
  // The position found is at least 3, so the length cannot wrap below zero. In F1_10_2 it is 5 - 3
  // = 2, which reads "10" and so allows two-digit diseases.
  return static_cast<long>(kit::integerOfText(std::string_view(text).substr(3, *at - 3)));
}

long KSFamilyHistoricalInfo_1_ViewController::fetchFamilyIndexWithOptionCode(const kit::Value& optionCode) const {
  auto at = secondUnderscore(optionCode);
  if (!at) return -1;
  // One digit is enough, as relatives run from 1 to 4; in F1_10_2 it stands at position 6.
  auto digit = KSQuestionOptionCode::digitAt(optionCode, *at + 1);
  return digit ? *digit : -1;
}

void KSFamilyHistoricalInfo_1_ViewController::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                                    const kit::ButtonPtr& right) {
  // The base adds the tap targets, so it has to be called here. The previous button stays
  // disabled, as this is the survey's first page.
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  setDirectionButtons(left, right, false);
  drawGreyBorder(otherDiseaseInputView_);
}

// --- Page 2: other hereditary diseases (F2) -------------------------------------------

KSFamilyHistoricalInfo_2_ViewController::KSFamilyHistoricalInfo_2_ViewController() {
  bindOutlet("otherDiseaseInputView", otherDiseaseInputView_);
  bindButtonAction("diseaseOrNotButtonSelectionAction",
                   &KSFamilyHistoricalInfo_2_ViewController::diseaseOrNotButtonSelectionAction);
}

kit::Value KSFamilyHistoricalInfo_2_ViewController::answerResultDict() {
  kit::Value records = kit::Value::array();
  bool answered = false;
  // "None" is looked at first, so at most one record is sent even if both buttons were selected.
  if (auto none = buttonInRow(1, 101); none && none->isSelected()) {
    records.push_back(answerRecord("F2_1", titleOf(none)));
    answered = true;
  } else if (auto some = buttonInRow(2, 102); some && some->isSelected()) {
    // Sent even without a text: the server has always received it so.
    std::string text = textOf(otherDiseaseInputView_);
    records.push_back(answerRecord("F2_2", text));
    // Choosing the second option without a text sends its record and still lists question 2 as
    // unanswered.
    answered = !text.empty();
  }
  return answerResult(std::move(records), answered ? kit::Value::array() : kit::Value::array({2}));
}

void KSFamilyHistoricalInfo_2_ViewController::viewDidLoad() {
  KSCompleteProfileCommonTVC::viewDidLoad();
  fourthCellHeight_ = 0;
  reloadDataAndShouldExpandCell(false);
}

void KSFamilyHistoricalInfo_2_ViewController::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"f2"});
}

// Row 3 holds no fixed height: 0 folds it away and 60 opens it, as set by
// reloadDataAndShouldExpandCell.
double KSFamilyHistoricalInfo_2_ViewController::heightForRowAtIndexPath(kit::TableView&, const IndexPath& p) {
  if (p.section != 0) return 0;
  switch (p.row) {
    case 0: return 30;
    case 1:
    case 2: return 50;
    case 3: return fourthCellHeight_;
    default: return 0;
  }
}

// The two options exclude each other, and the tapped one is set rather than flipped, so a second
// tap does not take the answer back. Option 102 opens the text row and 101 closes it; the text
// itself is not erased.
void KSFamilyHistoricalInfo_2_ViewController::diseaseOrNotButtonSelectionAction(kit::Button& sender) {
  if (sender.tag() == 101) setSelectedInRow(2, 102, false);
  else setSelectedInRow(1, 101, false);
  sender.setSelected(true);
  reloadDataAndShouldExpandCell(sender.tag() == 102);
}

void KSFamilyHistoricalInfo_2_ViewController::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    // The number after "F2_" is both the row and the tag's last digit: F2_2 selects button 102 in
    // row 2, restores the text and opens row 3. Other numbers are skipped, since no option belongs
    // to them.
    auto n = KSQuestionOptionCode::integerFrom(optionCodeOf(record), 3);
    if (!n || (*n != 1 && *n != 2)) continue;
    setSelectedInRow(*n, static_cast<int>(*n + 100), true);
    if (*n == 2) {
      if (otherDiseaseInputView_) otherDiseaseInputView_->setText(answerOf(record));
      reloadDataAndShouldExpandCell(true);
    }
  }
}

void KSFamilyHistoricalInfo_2_ViewController::reloadDataAndShouldExpandCell(bool expand) {
  double wanted = expand ? 60 : 0;
  // Exact comparison works because the height is only ever given 0 or 60 here. It saves a reload
  // when the row already stands as wanted.
  if (fourthCellHeight_ == wanted) return;
  // Stored before the reloads, because heightForRowAtIndexPath reads it when the table lays out
  // again.
  fourthCellHeight_ = wanted;
  reloadRows({familyRow(3)});
  tableView()->reloadData();
}

void KSFamilyHistoricalInfo_2_ViewController::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                                    const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  // Has to follow the base call, which disables the previous button; here the member can go back.
  // The right button is titled "提交" because it submits the survey instead of turning a page.
  setDirectionButtons(left, right, true, "提交");
  drawGreyBorder(otherDiseaseInputView_);
}

void KSFamilyHistoricalInfo_2_ViewController::nextPageButtonAction() {
  // With any other parent the cast gives null and submitSurvey returns at once. No afterSuccess is
  // passed, so the alert and the notification end a successful submission.
  submitSurvey(std::dynamic_pointer_cast<KSFamilyHistoricalInfoHomeVC>(parentViewController()),
               "您已成功完成“家族史”的健康调查！", "family");
}
