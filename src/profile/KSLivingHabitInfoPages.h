/*
 * Declares five survey pages built on the same overrides of KSCompleteProfileCommonTVC:
 * pasteNetDataOntoViewBoard for bringing saved answers into the controls, answerResultDict for
 * handing the current ones back, and button actions for changes in between. Pages move by passing
 * a zero-based child index to changeChildViewToIndex, so the numbers written here depend on the
 * order in which the container holds its children. Four of the pages override the row height and
 * keep heights as members, which their reloadDataAndShouldExpandCell changes to show or hide rows;
 * the third page has neither. Inputs are held by shared pointers that start out null.
 */
#pragma once
// The five pages of the living-habit survey ("生活习惯"), children 0 to 4 of
// KSLivingHabitInfoHomeVC: exercise (L1), smoking (L2), flavour and drinks
// (L3 to L5), drinking (L6), and mental state, diagnoses, smoking history
// and normal living (L7, L8, L10, L11). The last submits the survey.
#include <memory>

#include "kit/components/placeholder_text_view.h"
#include "kit/views/text_field.h"
#include "profile/KSCompleteProfileCommonTVC.h"

// As the first child this page overrides nextPageButtonAction but not previousPageButtonAction,
// because no page comes before it.
class KSLivingHabitInfo_1_TVC : public KSCompleteProfileCommonTVC {
 public:
  KSLivingHabitInfo_1_TVC();
  kit::Value answerResultDict() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  void exerciseSelectionButtonAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  // Shows (87 and 60 points) or hides rows 5 and 6; a second show does nothing.
  void reloadDataAndShouldExpandCell(bool expand);
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  // Class numbers run one ahead of child indexes: page 1 is child 0, so index 1 opens
  // KSLivingHabitInfo_2_TVC. Reordering the children means changing these numbers in the
  // neighbouring pages too.
  void nextPageButtonAction() override { changeChildViewToIndex(1); }

  double fifthCellHeight() const { return fifthCellHeight_; }
  double sixthCellHeight() const { return sixthCellHeight_; }
  // The accessors return a reference to the page's own pointer, which is null before the input is
  // connected. Copy the pointer if it has to outlive the page.
  const std::shared_ptr<kit::PlaceholderTextView>& sportItemsInputView() const { return sportItemsInputView_; }
  const std::shared_ptr<kit::TextField>& perExerciseTimeTextField() const { return perExerciseTimeTextField_; }
  const std::shared_ptr<kit::TextField>& holdTimeTextField() const { return holdTimeTextField_; }

 private:
  // Both heights start at 0, the hidden state, so rows 5 and 6 take no space until the page is
  // told to expand.
  double fifthCellHeight_ = 0, sixthCellHeight_ = 0;
  std::shared_ptr<kit::PlaceholderTextView> sportItemsInputView_;
  std::shared_ptr<kit::TextField> perExerciseTimeTextField_, holdTimeTextField_;
};

// A middle page, child 1: it goes back to index 0 and on to index 2.
class KSLivingHabitInfo_2_TVC : public KSCompleteProfileCommonTVC {
 public:
  KSLivingHabitInfo_2_TVC();
  kit::Value answerResultDict() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  void smokSelectionButtonAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  // Section 1: rows 0 and 2 at 67 points with `expandSection`, row 1 too
  // with both flags.
  void reloadDataAndShouldExpandCell(bool expandCell, bool expandSection);
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void previousPageButtonAction() override { changeChildViewToIndex(0); }
  void nextPageButtonAction() override { changeChildViewToIndex(2); }

  double secondSectionRowHeight() const { return secondSectionRowHeight_; }
  double secondSectionSecondRowHeight() const { return secondSectionSecondRowHeight_; }
  const std::shared_ptr<kit::TextField>& startSmokeTextField() const { return startSmokeTextField_; }
  const std::shared_ptr<kit::TextField>& quitSmokeTextField() const { return quitSmokeTextField_; }
  const std::shared_ptr<kit::TextField>& perDaySmokeTextField() const { return perDaySmokeTextField_; }

 private:
  // Two heights serve three rows of section 1, because rows 0 and 2 depend on one flag and row 1
  // on both. With the section open and the cell closed, the rows measure 67, 0 and 67 points.
  double secondSectionRowHeight_ = 0, secondSectionSecondRowHeight_ = 0;
  std::shared_ptr<kit::TextField> startSmokeTextField_, quitSmokeTextField_, perDaySmokeTextField_;
};

// Child 2 declares no members of its own and no height override, so it has no expanding rows to
// keep in step with its answers. What it adds is three separate button actions, one for each group
// of choices.
class KSLivingHabitInfo_3_TVC : public KSCompleteProfileCommonTVC {
 public:
  KSLivingHabitInfo_3_TVC();
  kit::Value answerResultDict() override;
  void viewWillAppear(bool animated) override;
  void flavourSelectionButtonAction(kit::Button& sender);
  void alcoholicDrinkSelectionButtonAction(kit::Button& sender);
  void drunkSelectionButtonAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void previousPageButtonAction() override { changeChildViewToIndex(1); }
  void nextPageButtonAction() override { changeChildViewToIndex(3); }
};

// Child 3 follows the same pattern as the smoking page, with two flags deciding which rows of the
// second section are open.
class KSLivingHabitInfo_4_TVC : public KSCompleteProfileCommonTVC {
 public:
  KSLivingHabitInfo_4_TVC();
  kit::Value answerResultDict() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  void drunkSelectionButtonAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  // As on the smoking page, with 70-point rows and the whole table
  // reloaded 0.05 s later.
  void reloadDataAndShouldExpandCell(bool expandCell, bool expandSectionOne);
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void previousPageButtonAction() override { changeChildViewToIndex(2); }
  void nextPageButtonAction() override { changeChildViewToIndex(4); }

  double secondSectionRowHeight() const { return secondSectionRowHeight_; }
  double secondSectionSecondRowHeight() const { return secondSectionSecondRowHeight_; }
  const std::shared_ptr<kit::TextField>& startDrinkTextField() const { return startDrinkTextField_; }
  const std::shared_ptr<kit::TextField>& quitDrinkTextField() const { return quitDrinkTextField_; }
  const std::shared_ptr<kit::TextField>& perDrinkTextField() const { return perDrinkTextField_; }

 private:
  // Kept apart for the same reason as on the smoking page: an open section with a closed cell
  // gives rows of 70, 0 and 70 points. At 0 the whole section starts collapsed.
  double secondSectionRowHeight_ = 0, secondSectionSecondRowHeight_ = 0;
  std::shared_ptr<kit::TextField> startDrinkTextField_, quitDrinkTextField_, perDrinkTextField_;
};

// The only page of the five that overrides viewDidAppear, and the only one whose
// nextPageButtonAction is not a plain change of index, since there is no child 5 to go to.
class KSLivingHabitInfo_5_TVC : public KSCompleteProfileCommonTVC {
 public:
  KSLivingHabitInfo_5_TVC();
  kit::Value answerResultDict() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  void mentalSelectionButtonAction(kit::Button& sender);
  void doctorToldSelectionButtonAction(kit::Button& sender);
  void smokingHistorySelectionButtonAction(kit::Button& sender);
  void normalLivingSelectionButtonAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  // The option and question numbers of a code; -1 for one that is not text.
  long fetchAnswerIndexForOptionCode(const kit::Value& optionCode) const;
  // Both lookups mark failure with -1, so test for it before deriving a tag or row: added to a
  // base of 99 it would give 98, which still looks like a usable number.
  long fetchQuestionIndexForOptionCode(const kit::Value& optionCode) const;
  // Row 0 at 157 points with the free text of option 5, else 100.
  void reloadDataAndShouldExpandCell(bool expand);
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void previousPageButtonAction() override { changeChildViewToIndex(3); }
  void nextPageButtonAction() override;

  double firstCellHeight() const { return firstCellHeight_; }
  const std::shared_ptr<kit::PlaceholderTextView>& otherMentalInputView() const { return otherMentalInputView_; }
  const std::shared_ptr<kit::TextField>& warmselfTextField() const { return warmselfTextField_; }
  const std::shared_ptr<kit::TextField>& smokeTextField() const { return smokeTextField_; }

 private:
  // Starts at 100 and not 0, because row 0 stays visible in both states; the free text adds 57
  // points to it.
  double firstCellHeight_ = 100;
  std::shared_ptr<kit::PlaceholderTextView> otherMentalInputView_;
  std::shared_ptr<kit::TextField> warmselfTextField_, smokeTextField_;
};
