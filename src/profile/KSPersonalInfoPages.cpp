/*
 * Runs three survey pages whose controls hold the answers themselves: a selected button, a slider
 * position or a text is the state, and no separate model mirrors it. On appearing, a page asks for
 * the saved answers of its questions, and pasteNetDataOntoViewBoard writes them into the controls.
 * Button actions keep the selections consistent and open or close free-text rows by changing a
 * stored height. answerResultDict reads the controls back into coded records and lists the display
 * numbers of questions left open. Controls are found by row and tag, so layout tags, answer codes
 * and row numbers must change together. The last page submits the survey and then signs the member
 * in again.
 */
#include "profile/KSPersonalInfoPages.h"

#include <cstdio>

#include "core/KSUserModel.h"
#include "kit/foundation/date_formatter.h"
#include "kit/store/keychain.h"
#include "kit/views/text_field.h"
#include "profile/KSQuestionOptionCode.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/base/NSString+Addition.h"

namespace {

using kit::IndexPath;

// The three pages use section 0 alone, so a row number is enough to address a cell.
IndexPath personalRow(long row) { return IndexPath::indexPathForRow(row, 0); }

// "%.0lf" or "%.1lf", as the answers and the labels show slider values.
std::string formatted(double value, int decimals) {
  // Rounds to the nearest shown digit: 170.6 with 0 decimals gives "171", 4.86 otherwise gives
  // "4.9". Any value of decimals except 0 means one decimal, and snprintf cuts an overlong text to
  // the buffer.
  char text[64];
  std::snprintf(text, sizeof text, decimals == 0 ? "%.0lf" : "%.1lf", value);
  return text;
}

}  // namespace

// --- Page 1: name, birthday and body measures -------------------------------------

KSPersonalInfo_1_ViewController::KSPersonalInfo_1_ViewController() {
  // allCells has no binding here because many cells share that one name; setOutlet gathers them
  // instead.
  bindOutlet("statureHeightLabel", statureHeightLabel_);
  bindOutlet("leftEyesightLabel", leftEyesightLabel_);
  bindOutlet("rightEyesightLabel", rightEyesightLabel_);
  bindOutlet("chestCircumferenceLabel", chestCircumferenceLabel_);
  bindOutlet("waistlineLabel", waistlineLabel_);
  bindOutlet("hiplineLabel", hiplineLabel_);
  bindOutlet("nameTextField", nameTextField_);
  bindOutlet("birthdayTextField", birthdayTextField_);
  // Wraps a slider method as a named action. The method pointer is captured by value because the
  // handler runs long after this local is gone, while the captured this requires that the handler
  // not outlive the page. A sender that is not a slider is ignored.
  auto slider = [this](const char* name, void (KSPersonalInfo_1_ViewController::*method)(kit::Slider&)) {
    bindAction(name, [this, method](kit::Object* sender) {
      if (auto s = dynamic_cast<kit::Slider*>(sender)) (this->*method)(*s);
    });
  };
  slider("chestCircumferenceSliderValueChanged",
         &KSPersonalInfo_1_ViewController::chestCircumferenceSliderValueChanged);
  slider("waistlineSliderValueChanged", &KSPersonalInfo_1_ViewController::waistlineSliderValueChanged);
  slider("hiplineSliderValueChanged", &KSPersonalInfo_1_ViewController::hiplineSliderValueChanged);
  slider("statureHeightSliderValueChanged", &KSPersonalInfo_1_ViewController::statureHeightSliderValueChanged);
  slider("leftEyesightSliderValueChanged", &KSPersonalInfo_1_ViewController::leftEyesightSliderValueChanged);
  slider("rightEyesightSliderValueChanged", &KSPersonalInfo_1_ViewController::rightEyesightSliderValueChanged);
  bindButtonAction("genderSelectionButtonAction", &KSPersonalInfo_1_ViewController::genderSelectionButtonAction);
  bindButtonAction("leftEarButtonAction", &KSPersonalInfo_1_ViewController::leftEarButtonAction);
  bindButtonAction("rightEarButtonAction", &KSPersonalInfo_1_ViewController::rightEarButtonAction);
  bindButtonAction("bloodTypeSelectionButtonAction", &KSPersonalInfo_1_ViewController::bloodTypeSelectionButtonAction);
}

bool KSPersonalInfo_1_ViewController::setOutlet(const std::string& name, const std::shared_ptr<kit::Object>& object) {
  // An outlet collection: every cell of the page, in file order.
  if (name == "allCells") {
    // Called once per cell with the same name, so cells are appended and not replaced. An object
    // of another class is refused with false.
    auto cell = std::dynamic_pointer_cast<KSCompleteProfileReStoreCell>(object);
    if (cell) allCells_.push_back(cell);
    return cell != nullptr;
  }
  return KSCompleteProfileCommonTVC::setOutlet(name, object);
}

// Collects this page's answers and, as a side effect, rebuilds userInfoDict_, so that dictionary
// is only as fresh as the last call. Sliders always have a value and so are never reported as
// unanswered; a slider that cannot be found just yields no record. The unanswered numbers are not
// in ascending order, since name and birthday are checked last.
kit::Value KSPersonalInfo_1_ViewController::answerResultDict() {
  kit::Value records = kit::Value::array();
  kit::Value unanswered = kit::Value::array();
  auto slider = [this](long row, int tag) { return std::dynamic_pointer_cast<kit::Slider>(viewInRow(row, tag)); };
  auto firstOfTwo = [&](long row, const std::string& question, int displayNumber) {
    // Tag 100 is option 1, so subtracting 99 gives the option number: tag 101 in question P1
    // becomes "P1_2". The early return keeps it to one record even if both buttons were selected.
    for (int tag = 100; tag <= 101; ++tag)
      if (auto button = buttonInRow(row, tag); button && button->isSelected()) {
        records.push_back(answerRecord(question + "_" + std::to_string(tag - 99), titleOf(button)));
        return;
      }
    unanswered.push_back(displayNumber);
  };
  // The code and the number shown to the member differ: name and birthday are numbers 1 and 2, so
  // P1 is shown as 3.
  firstOfTwo(2, "P1", 3);
  // Row 3 becomes "P2_1" without decimals; rows 4 and 5 become "P3_1" and "P4_1" with one decimal,
  // matching the labels that the slider actions write.
  for (long row = 3; row <= 5; ++row)
    if (auto s = slider(row, 100))
      records.push_back(answerRecord("P" + std::to_string(row - 1) + "_1", formatted(s->value(), row == 3 ? 0 : 1)));
  firstOfTwo(6, "P10", 7);
  firstOfTwo(7, "P11", 8);
  // Row 8 holds three sliders for one question, so here the tag picks the option: 102 becomes
  // "P12_3".
  for (int tag = 100; tag <= 102; ++tag)
    if (auto s = slider(8, tag))
      records.push_back(answerRecord("P12_" + std::to_string(tag - 99), formatted(s->value(), 0)));
  bool anyBlood = false;
  // Does not stop at the first hit, because the buttons form two groups and one from each may be
  // selected. Tags 101 and 105 together give "P5_2" and "P5_6". One selection from either group is
  // enough to count question 10 as answered.
  for (int tag = 100; tag <= 105; ++tag)
    if (auto button = buttonInRow(9, tag); button && button->isSelected()) {
      anyBlood = true;
      records.push_back(answerRecord("P5_" + std::to_string(tag - 99), titleOf(button)));
    }
  if (!anyBlood) unanswered.push_back(10);

  kit::Value userInfo = kit::Value::object();
  std::string name;
  // nameTextField_ is a wrapper around the real input. If the inner view is missing or not a text
  // field, the name stays empty and question 1 is reported as open.
  if (nameTextField_)
    if (auto field = std::dynamic_pointer_cast<kit::TextField>(nameTextField_->inputEareView())) name = field->text();
  if (!name.empty()) userInfo["username"] = name;
  else unanswered.push_back(1);
  std::string birthday = textOf(birthdayTextField_);
  if (!birthday.empty()) userInfo["birthday"] = birthday;
  else unanswered.push_back(2);
  // Replaces the whole dictionary, so a name or birthday that has been cleared leaves no old key
  // behind.
  userInfoDict_ = std::move(userInfo);
  return answerResult(std::move(records), std::move(unanswered));
}

void KSPersonalInfo_1_ViewController::viewDidLoad() {
  KSCompleteProfileCommonTVC::viewDidLoad();
  for (auto& cell : allCells_) {
    // Layout tags count from 100, so the cell tagged 103 becomes row 3. The index path is set
    // before the cell joins the set, so it is never added without its row.
    cell->setIndexPath(personalRow(cell->tag() - 100));
    addCellToSet(cell);
  }
}

void KSPersonalInfo_1_ViewController::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  // Only on the first appearance: a later one keeps the birthday shown.
  if (!completeProfileModel()) {
    if (nameTextField_) {
      nameTextField_->setCurrentType(LengthLimitedInputView::InputTypeTextField);
      // The same limit of 10 appears in the message shown by the out-of-limit block in
      // pasteNetDataOntoViewBoard; change both together.
      nameTextField_->setMaxLengthOfInputText(10);
      UIViewViewDraw::drawBorderColor(*nameTextField_, kit::Color::lightGrayColor(), 1.0);
      if (auto field = std::dynamic_pointer_cast<kit::TextField>(nameTextField_->inputEareView())) {
        // An empty label 10 points wide serves as left padding, so the text does not touch the
        // border drawn above. Always keeps it there whether or not the field is being edited.
        field->setLeftView(std::make_shared<kit::Label>(kit::Rect{0, 0, 10, field->bounds().height()}));
        field->setLeftViewMode(kit::TextFieldViewMode::Always);
      }
      nameTextField_->setPlaceholder("请填写姓名");
    }
    if (birthdayTextField_) {
      birthdayTextField_->setFont(kit::Font::systemFontOfSize(17));
      birthdayTextField_->setPickerMode(kit::DatePickerMode::Date);
      // Cleared after the picker is set up, because creating the picker writes today's date. Left
      // in place, that date would make answerResultDict treat the birthday as answered.
      birthdayTextField_->setText("");
    }
  }
  // Comes after the field setup, so the limits and the empty birthday are in place before saved
  // values are pasted. Codes p6 to p9 are missing here because the other two pages ask for them.
  fetchSavedAnswersOnFirstAppearance({"p1", "p2", "p3", "p4", "p5", "p10", "p11", "p12"});
}

// Fills the page from two sources: name and birthday from the current user, the rest from
// savedAnswers. Records of other questions match no branch and are passed over.
void KSPersonalInfo_1_ViewController::pasteNetDataOntoViewBoard() {
  auto user = KSUserModel::currentUser();
  if (nameTextField_)
    if (auto field = std::dynamic_pointer_cast<kit::TextField>(nameTextField_->inputEareView()))
      field->setText(KSUserModel::text(user->userName));
  const std::string birthDate = KSUserModel::text(user->birthDate);
  if (!birthDate.empty() && birthdayTextField_) {
    kit::DateFormatter formatter("yyyy-MM-dd");
    // The picker moves only if the stored text parses, but the text itself is shown either way. It
    // is set after the picker so that the stored spelling is what remains visible.
    if (auto date = formatter.dateFromString(birthDate)) birthdayTextField_->inputPickerView()->setDate(*date);
    birthdayTextField_->setText(birthDate);
  }
  if (nameTextField_) {
    // The page owns the field and the field keeps the block, so a strong pointer would form a
    // cycle and neither would be freed.
    std::weak_ptr<KSPersonalInfo_1_ViewController> weakSelf = sharedAs<KSPersonalInfo_1_ViewController>();
    nameTextField_->setOutOfLimitBlock([weakSelf](const std::shared_ptr<kit::View>&) {
      if (auto self = weakSelf.lock()) self->showTopBarMessageOverHome("姓名长度在10个字符以内");
    });
  }

  // Writes slider and label separately, so the label shows the saved answer as stored and not a
  // reformatted slider value. A record without an answer puts the slider to 0.
  auto setSlider = [this](long row, int tag, const std::shared_ptr<kit::Label>& label, const kit::Value& record) {
    if (auto s = std::dynamic_pointer_cast<kit::Slider>(viewInRow(row, tag))) {
      auto answer = kit::find(record, "answer");
      s->setValue(answer ? kit::doubleValue(*answer) : 0);
    }
    if (label) label->setText(answerOf(record));
  };
  for (const auto& record : savedAnswers()) {
    const kit::Value& code = optionCodeOf(record);
    if (!code.is_string()) continue;
    const std::string& text = code.get_ref<const std::string&>();
    auto endsWith = [&](char c) { return !text.empty() && text.back() == c; };
    // The two-digit codes must be tested before "p1", since "P10_1", "P11_2" and "P12_3" begin
    // with "p1" as well and would otherwise be taken for the gender question.
    if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p10") ||
        NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p11")) {
      long row = NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p10") ? 6 : 7;
      // Only the last character is compared: "P10_1" selects tag 100 in row 6, and any other
      // ending selects tag 101.
      setSelectedInRow(row, endsWith('1') ? 100 : 101, true);
    } else if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p12")) {
      if (endsWith('1')) setSlider(8, 100, chestCircumferenceLabel_, record);
      else if (endsWith('2')) setSlider(8, 101, waistlineLabel_, record);
      else if (endsWith('3')) setSlider(8, 102, hiplineLabel_, record);
    } else if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p1")) {
      // Chosen by the answer text and not by the option digit, so the comparison has to match the
      // title of the button tagged 100, which answerResultDict sends as the answer.
      setSelectedInRow(2, answerOf(record) == "男" ? 100 : 101, true);
    } else if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p2")) {
      setSlider(3, 100, statureHeightLabel_, record);
    } else if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p3")) {
      setSlider(4, 100, leftEyesightLabel_, record);
    } else if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p4")) {
      setSlider(5, 100, rightEyesightLabel_, record);
    } else if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p5")) {
      // The option digit follows the three characters "P5_", hence position 3: "P5_4" gives 4 and
      // so tag 103. A code without a digit there selects nothing.
      if (auto n = KSQuestionOptionCode::digitAt(code, 3)) setSelectedInRow(9, static_cast<int>(*n + 99), true);
    }
  }
}

void KSPersonalInfo_1_ViewController::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                            const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  setDirectionButtons(left, right, false);
}

// This and the five actions after it update just the label. The answer is read from the slider
// itself later, through the same rounding helper, so what the member sees is what is recorded.
void KSPersonalInfo_1_ViewController::chestCircumferenceSliderValueChanged(kit::Slider& sender) {
  if (chestCircumferenceLabel_) chestCircumferenceLabel_->setText(formatted(sender.value(), 0));
}
void KSPersonalInfo_1_ViewController::waistlineSliderValueChanged(kit::Slider& sender) {
  if (waistlineLabel_) waistlineLabel_->setText(formatted(sender.value(), 0));
}
void KSPersonalInfo_1_ViewController::hiplineSliderValueChanged(kit::Slider& sender) {
  if (hiplineLabel_) hiplineLabel_->setText(formatted(sender.value(), 0));
}
void KSPersonalInfo_1_ViewController::statureHeightSliderValueChanged(kit::Slider& sender) {
  if (statureHeightLabel_) statureHeightLabel_->setText(formatted(sender.value(), 0));
}
// Eyesight uses one decimal, here and in answerResultDict; the other measures are shown as whole
// numbers.
void KSPersonalInfo_1_ViewController::leftEyesightSliderValueChanged(kit::Slider& sender) {
  if (leftEyesightLabel_) leftEyesightLabel_->setText(formatted(sender.value(), 1));
}
void KSPersonalInfo_1_ViewController::rightEyesightSliderValueChanged(kit::Slider& sender) {
  if (rightEyesightLabel_) rightEyesightLabel_->setText(formatted(sender.value(), 1));
}

// Behaves like a radio pair: a second tap on the selected button leaves it selected, so a question
// once answered cannot become open again. Rows 2, 6 and 7 reuse tags 100 and 101, which is why the
// partner is looked up among the sender's siblings and not across the page.
void KSPersonalInfo_1_ViewController::chooseOneOfTwo(kit::Button& sender) {
  if (sender.tag() == 100 || sender.tag() == 101)
    if (auto other = siblingWithTag(sender, sender.tag() == 100 ? 101 : 100)) other->setSelected(false);
  sender.setSelected(true);
}
void KSPersonalInfo_1_ViewController::genderSelectionButtonAction(kit::Button& sender) { chooseOneOfTwo(sender); }
void KSPersonalInfo_1_ViewController::leftEarButtonAction(kit::Button& sender) { chooseOneOfTwo(sender); }
void KSPersonalInfo_1_ViewController::rightEarButtonAction(kit::Button& sender) { chooseOneOfTwo(sender); }

// Works on two independent groups, tags 100 to 103 and 104 to 105, with at most one choice in
// each. Unlike the radio pairs, a second tap clears the choice. With 101 and 105 selected, tapping
// 103 clears 101 and keeps 105.
void KSPersonalInfo_1_ViewController::bloodTypeSelectionButtonAction(kit::Button& sender) {
  sender.setSelected(!sender.isSelected());
  const int tag = sender.tag();
  // These starting bounds describe an empty range, so a tag outside both groups toggles itself and
  // the loop below clears nothing.
  int first = 0, last = -1;
  if (tag >= 100 && tag <= 103) first = 100, last = 103;
  else if (tag >= 104 && tag <= 105) first = 104, last = 105;
  // A button that was just switched off needs no clearing, as its group is now empty.
  if (!sender.isSelected()) return;
  for (int other = first; other <= last; ++other)
    if (other != tag)
      if (auto b = siblingWithTag(sender, other)) b->setSelected(false);
}

// --- Page 2: allergies, exposures, operations -------------------------------------------

KSPersonalInfo_2_ViewController::KSPersonalInfo_2_ViewController() {
  bindOutlet("irritabilityHistoryInputView", irritabilityHistoryInputView_);
  bindOutlet("operationHistoryInputView", operationHistoryInputView_);
  bindButtonAction("irritabilitySelectionButtonAction",
                   &KSPersonalInfo_2_ViewController::irritabilitySelectionButtonAction);
  bindButtonAction("exposureHistorySelectionButtonAction",
                   &KSPersonalInfo_2_ViewController::exposureHistorySelectionButtonAction);
  bindButtonAction("surgeryHistorySelectionButtonAction",
                   &KSPersonalInfo_2_ViewController::surgeryHistorySelectionButtonAction);
}

// Reports display numbers 11 to 13. Allergies and exposures may give several records, the
// operation question at most one.
kit::Value KSPersonalInfo_2_ViewController::answerResultDict() {
  kit::Value records = kit::Value::array();
  kit::Value unanswered = kit::Value::array();

  bool anyAllergy = false, allergyTextMissing = false;
  for (int tag = 100; tag <= 104; ++tag) {
    auto button = buttonInRow(0, tag);
    if (!button || !button->isSelected()) continue;
    anyAllergy = true;
    // Option 5 sends the typed text in place of the button title. If it is selected with no text,
    // it yields no record and question 11 stays open even when others are chosen: tags 101 and 104
    // with an empty text give "P6_2" and also the number 11.
    std::string answer = tag == 104 ? textOf(irritabilityHistoryInputView_) : titleOf(button);
    if (tag == 104 && answer.empty()) {
      allergyTextMissing = true;
      continue;
    }
    records.push_back(answerRecord("P6_" + std::to_string(tag - 99), answer));
  }
  if (!anyAllergy || allergyTextMissing) unanswered.push_back(11);

  bool anyExposure = false;
  for (int tag = 100; tag <= 103; ++tag)
    if (auto button = buttonInRow(2, tag); button && button->isSelected()) {
      anyExposure = true;
      records.push_back(answerRecord("P7_" + std::to_string(tag - 99), titleOf(button)));
    }
  if (!anyExposure) unanswered.push_back(12);

  bool operationDone = false;
  // The else branch makes the two options exclusive in the result as well. Choosing the second
  // without describing the operation leaves question 13 open.
  if (auto none = buttonInRow(3, 100); none && none->isSelected()) {
    records.push_back(answerRecord("P8_1", titleOf(none)));
    operationDone = true;
  } else if (auto some = buttonInRow(3, 101); some && some->isSelected()) {
    std::string text = textOf(operationHistoryInputView_);
    if (!text.empty()) {
      records.push_back(answerRecord("P8_2", text));
      operationDone = true;
    }
  }
  if (!operationDone) unanswered.push_back(13);
  return answerResult(std::move(records), std::move(unanswered));
}

// Rows 1 and 4 hold the free texts and start hidden. For a height that is already 0 the call
// returns at once and reloads nothing.
void KSPersonalInfo_2_ViewController::viewDidLoad() {
  KSCompleteProfileCommonTVC::viewDidLoad();
  reloadDataAndShouldExpand(false, 1);
  reloadDataAndShouldExpand(false, 4);
}

void KSPersonalInfo_2_ViewController::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"p6", "p7", "p8"});
}

// Rows 1 and 4 take their height from members that reloadDataAndShouldExpand changes; the other
// rows are fixed. A height of 0 is how a row is hidden, as the row itself stays in the table.
double KSPersonalInfo_2_ViewController::heightForRowAtIndexPath(kit::TableView&, const IndexPath& p) {
  if (p.section != 0) return 0;
  switch (p.row) {
    case 0: return 118;
    case 1: return secondCellHeight_;
    case 2: return 86;
    case 3: return 83;
    case 4: return fifthCellHeight_;
    default: return 0;
  }
}

// Tag 100 excludes the other options in both directions: choosing another option clears it, and
// tapping it clears tags 101 to 104 and closes the free-text row. It can also be switched off
// again, which leaves the question unanswered.
void KSPersonalInfo_2_ViewController::irritabilitySelectionButtonAction(kit::Button& sender) {
  if (sender.tag() != 100) {
    if (auto none = siblingWithTag(sender, 100)) none->setSelected(false);
  } else {
    for (int tag = 101; tag <= 104; ++tag)
      if (auto b = siblingWithTag(sender, tag)) b->setSelected(false);
    if (secondCellHeight_ == 60) reloadDataAndShouldExpand(false, 1);
  }
  sender.setSelected(!sender.isSelected());
  // Must follow the toggle, because the row opens or closes according to the new state of the
  // button.
  if (sender.tag() == 104) reloadDataAndShouldExpand(sender.isSelected(), 1);
}

// Follows the same exclusion rule as the allergy buttons, but without a free-text row to open or
// close.
void KSPersonalInfo_2_ViewController::exposureHistorySelectionButtonAction(kit::Button& sender) {
  if (sender.tag() != 100) {
    if (auto none = siblingWithTag(sender, 100)) none->setSelected(false);
  } else {
    for (int tag = 101; tag <= 103; ++tag)
      if (auto b = siblingWithTag(sender, tag)) b->setSelected(false);
  }
  sender.setSelected(!sender.isSelected());
}

// Selects without toggling, so one of the two stays chosen after the first tap. Going back to tag
// 100 hides the operation text but does not erase it; answerResultDict ignores it while tag 100 is
// selected.
void KSPersonalInfo_2_ViewController::surgeryHistorySelectionButtonAction(kit::Button& sender) {
  if (auto other = siblingWithTag(sender, sender.tag() == 100 ? 101 : 100)) other->setSelected(false);
  sender.setSelected(true);
  if (sender.tag() == 101) reloadDataAndShouldExpand(true, 4);
  else if (sender.tag() == 100) reloadDataAndShouldExpand(false, 4);
}

void KSPersonalInfo_2_ViewController::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    const kit::Value& code = optionCodeOf(record);
    if (!code.is_string()) continue;
    const std::string& text = code.get_ref<const std::string&>();
    // Question numbers here have one digit, so the option is at position 3: "P6_5" gives 5 and tag
    // 104. Records without a digit there are skipped.
    auto n = KSQuestionOptionCode::digitAt(code, 3);
    if (!n) continue;
    const int tag = static_cast<int>(*n + 99);
    if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p6")) {
      setSelectedInRow(0, tag, true);
      if (tag == 104) {
        // Pasting bypasses the button action, so the row has to be opened here; otherwise the
        // saved text would sit in a row of height 0.
        reloadDataAndShouldExpand(true, 1);
        if (irritabilityHistoryInputView_) irritabilityHistoryInputView_->setText(answerOf(record));
      }
    } else if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p7")) {
      setSelectedInRow(2, tag, true);
    } else if (NSStringAddition::hasPrefixCaseInsensitiveToString(text, "p8")) {
      setSelectedInRow(3, tag, true);
      if (tag == 101) {
        reloadDataAndShouldExpand(true, 4);
        if (operationHistoryInputView_) operationHistoryInputView_->setText(answerOf(record));
      }
    }
  }
}

void KSPersonalInfo_2_ViewController::reloadDataAndShouldExpand(bool expand, long cellIndex) {
  // Indexes other than 1 and 4 have no stored height and are ignored.
  double* height = cellIndex == 1 ? &secondCellHeight_ : cellIndex == 4 ? &fifthCellHeight_ : nullptr;
  if (!height) return;
  double wanted = expand ? 60 : 0;
  // Exact comparison of doubles works because the only values assigned here are 60 and 0.
  // Returning early spares the table two reloads when the state is already right.
  if (*height == wanted) return;
  *height = wanted;
  // The new height is stored before this reload, since the table asks heightForRowAtIndexPath for
  // it while reloading.
  reloadRows({personalRow(cellIndex)});
  reloadTableAfterDelay(0.05);
}

void KSPersonalInfo_2_ViewController::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                            const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  setDirectionButtons(left, right, true);
  if (irritabilityHistoryInputView_) irritabilityHistoryInputView_->setPlaceholder("请输入其他过敏项");
  if (operationHistoryInputView_) operationHistoryInputView_->setPlaceholder("请输入手术项目");
  drawGreyBorder(irritabilityHistoryInputView_);
  drawGreyBorder(operationHistoryInputView_);
}

// --- Page 3: chronic diseases ---------------------------------------------------------------

KSPersonalInfo_3_ViewController::KSPersonalInfo_3_ViewController() {
  bindOutlet("chronicDiseaseInputView", chronicDiseaseInputView_);
  bindButtonAction("diseaseItemButtonAction", &KSPersonalInfo_3_ViewController::diseaseItemButtonAction);
}

// Row n holds the button tagged 100 + n and, for a disease, the date tagged 200 + n: row 4 has 104
// and 204 and gives "P9_4". The record carries the title for option 1, the date for options 2 to
// 10 and the typed text for option 11.
kit::Value KSPersonalInfo_3_ViewController::answerResultDict() {
  kit::Value records = kit::Value::array();
  for (long n = 1; n <= 11; ++n) {
    auto button = buttonInRow(n, static_cast<int>(100 + n));
    if (!button || !button->isSelected()) continue;
    if (n == 1) {
      records.push_back(answerRecord("P9_1", titleOf(button)));
    } else if (n <= 10) {
      // A disease without its date is not sent.
      auto date = std::dynamic_pointer_cast<kit::TextField>(viewInRow(n, static_cast<int>(200 + n)));
      if (date && !date->text().empty()) records.push_back(answerRecord("P9_" + std::to_string(n), date->text()));
    } else {
      std::string text = textOf(chronicDiseaseInputView_);
      if (!text.empty()) records.push_back(answerRecord("P9_11", text));
    }
  }
  // The page counts as open only when no record at all came out. A single disease ticked without
  // its date therefore reports question 14, but beside another complete record it does not.
  kit::Value unanswered = records.empty() ? kit::Value::array({14}) : kit::Value::array();
  return answerResult(std::move(records), std::move(unanswered));
}

// Sets up the date fields and caches them with the buttons. Rows that lack either control are
// passed over, so the loop can run over the whole table without knowing the layout.
void KSPersonalInfo_3_ViewController::viewDidLoad() {
  KSCompleteProfileCommonTVC::viewDidLoad();
  auto table = tableView();
  for (long row = 0; row < table->numberOfRowsInSection(0); ++row) {
    if (auto date = std::dynamic_pointer_cast<KSDateTimePickTextField>(viewInRow(row, static_cast<int>(200 + row)))) {
      date->setPickerMode(kit::DatePickerMode::Date);
      // The date text is sent as the answer just as it stands, so this format also decides the
      // form of the submitted date.
      date->setTimeFormatterBlock([](kit::DateFormatter& formatter) { formatter.setDateFormat("yyyy-MM-dd"); });
      date->setPlaceholder("请输入确诊时间");
      // Making the picker writes today's date; a date is the member's to pick.
      date->setText("");
      dateInputViews_.push_back(date);
    }
    // The buttons sit in different rows, so the action cannot reach them as siblings of the
    // sender; it walks this list instead.
    if (auto button = buttonInRow(row, static_cast<int>(100 + row))) diseaseItemButtons_.push_back(button);
  }
}

void KSPersonalInfo_3_ViewController::viewWillAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewWillAppear(animated);
  fetchSavedAnswersOnFirstAppearance({"p9"});
}

void KSPersonalInfo_3_ViewController::viewDidAppear(bool animated) {
  KSCompleteProfileCommonTVC::viewDidAppear(animated);
  registerCellsOfRows(1, 3);
}

// Option 11 is split over two rows: its button is in row 11, its free text in row 12, whose height
// is 0 while hidden.
double KSPersonalInfo_3_ViewController::heightForRowAtIndexPath(kit::TableView&, const IndexPath& p) {
  if (p.section != 0) return 0;
  if (p.row >= 0 && p.row <= 10) return 30;
  if (p.row == 11) return 35;
  if (p.row == 12) return thirteenthCellHeight_;
  return 0;
}

// Splits the tags in three: 102 to 110 are diseases with a date, 101 excludes the others, and 111
// opens the free text. Choosing a disease or 111 clears 101.
void KSPersonalInfo_3_ViewController::diseaseItemButtonAction(kit::Button& sender) {
  const int tag = sender.tag();
  if (tag >= 102 && tag <= 110) {
    for (auto& b : diseaseItemButtons_)
      if (b->tag() == 101) b->setSelected(false);
    sender.setSelected(!sender.isSelected());
    if (auto holder = sender.superview())
      if (auto date = holder->viewWithTag(tag + 100)) date->setHidden(!sender.isSelected());
  } else if (tag == 101) {
    // Selects 101 and clears the rest in one pass. Because it assigns and does not toggle, a
    // second tap leaves 101 selected.
    for (auto& b : diseaseItemButtons_) b->setSelected(b->tag() == 101);
    for (auto& date : dateInputViews_) date->setHidden(true);
    reloadDataAndShouldExpandCell(false);
  } else if (tag == 111) {
    // The row follows the button in both directions, and closing it leaves the typed text in the
    // input for a later tap.
    if (sender.isSelected()) {
      sender.setSelected(false);
      reloadDataAndShouldExpandCell(false);
    } else {
      sender.setSelected(true);
      for (auto& b : diseaseItemButtons_)
        if (b->tag() == 101) b->setSelected(false);
      reloadDataAndShouldExpandCell(true);
    }
  }
}

void KSPersonalInfo_3_ViewController::pasteNetDataOntoViewBoard() {
  for (const auto& record : savedAnswers()) {
    // Options reach 11, so the whole number after "P9_" is read and not a single digit: "P9_11"
    // gives 11. The range check below matters because the number is used both as a row and as part
    // of a tag.
    auto n = KSQuestionOptionCode::integerFrom(optionCodeOf(record), 3);
    if (!n || *n < 1 || *n > 11) continue;
    if (auto date = std::dynamic_pointer_cast<kit::TextField>(viewInRow(*n, static_cast<int>(200 + *n)))) {
      date->setText(answerOf(record));
      // Dates are shown only for chosen diseases, so a pasted one has to be revealed here, as the
      // button action does not run.
      date->setHidden(false);
    }
    setSelectedInRow(*n, static_cast<int>(100 + *n), true);
    if (*n == 11) {
      reloadDataAndShouldExpandCell(true);
      if (chronicDiseaseInputView_) chronicDiseaseInputView_->setText(answerOf(record));
    }
  }
}

// The name counts from one: the thirteenth cell is row 12. As on the second page, an unchanged
// height causes no reload.
void KSPersonalInfo_3_ViewController::reloadDataAndShouldExpandCell(bool expand) {
  double wanted = expand ? 60 : 0;
  if (thirteenthCellHeight_ == wanted) return;
  thirteenthCellHeight_ = wanted;
  reloadRows({personalRow(12)});
  reloadTableAfterDelay(0.05);
}

void KSPersonalInfo_3_ViewController::configureDirectionButtonForLeftButton(const kit::ButtonPtr& left,
                                                                            const kit::ButtonPtr& right) {
  KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(left, right);
  // The right button gets the caption for submitting, since nextPageButtonAction on this page
  // sends the survey and does not turn a page.
  setDirectionButtons(left, right, true, "提交");
  if (chronicDiseaseInputView_) chronicDiseaseInputView_->setPlaceholder("请输入其他慢性病名称和确诊时间");
  drawGreyBorder(chronicDiseaseInputView_);
}

// Hands the container to submitSurvey with a success message and a callback. The container is null
// if the parent does not implement KSSurveyPageSwitching.
void KSPersonalInfo_3_ViewController::nextPageButtonAction() {
  auto container = std::dynamic_pointer_cast<KSSurveyPageSwitching>(parentViewController());
  // The callback runs later, when page or container may be gone. Weak pointers avoid keeping them
  // alive, and both are checked before the message is shown.
  std::weak_ptr<KSPersonalInfo_3_ViewController> weakSelf = sharedAs<KSPersonalInfo_3_ViewController>();
  std::weak_ptr<KSSurveyPageSwitching> weakContainer = container;
  submitSurvey(container, "您已成功完成“个人情况”的健康调查！", "personal", [weakSelf, weakContainer] {
    // A failed profile update is told, though the answers went through.
    auto self = weakSelf.lock();
    auto home = weakContainer.lock();
    if (self && home && home->lastProfileUpdateError())
      self->showTopBarMessageOverHome(home->lastProfileUpdateError()->localizedDescription);
    // Stands outside the check above, so the sign-in is attempted even if the page has closed by
    // then. That works because the function touches no member of the page.
    loginAgainWithRememberedPassword();
  });
}

// Reads the password for the current login name and signs in with it. An empty name ends it before
// the keychain is asked, and a missing or empty password ends it without a message.
void KSPersonalInfo_3_ViewController::loginAgainWithRememberedPassword() {
  auto user = KSUserModel::currentUser();
  const std::string loginName = KSUserModel::text(user->loginName);
  if (loginName.empty()) return;
  // The name is captured as a copy, so the callback can compare it with the user's name at that
  // later moment; the captured user pointer keeps the model alive until then.
  kit::Keychain::shared()->readPassword(
      KSUserModel::kKeychainServiceName, loginName, [user, loginName](const std::optional<std::string>& password) {
        // Signed out or another member meanwhile: nobody to sign in again.
        if (!password || password->empty() || KSUserModel::text(user->loginName) != loginName) return;
        user->loginWithUserName(loginName, *password, true, [](const kit::OptError&) {});
      });
}
