/*
 * Declares three table pages that one container holds as children and switches between by index.
 * The next and previous buttons of pages 1 and 2, and the previous button of page 3, just ask for
 * another child index, while page 3's next button has its own out-of-line action. On submission
 * the container calls answerResultDict on the pages in child order and joins the results, then
 * takes userInfoDict from page 1, so name and birthday travel apart from the answer records. Pages
 * 2 and 3 keep the height of their follow-up rows as state, starting at 0.
 */
#pragma once
// The three pages of the personal-situation survey ("个人情况"), children 0
// to 2 of KSPersonalInfoHomeVC: name, birthday and body measures (P1 to P5,
// P10 to P12), allergies, exposures and operations (P6 to P8), and chronic
// diseases (P9). The last submits the survey and signs the member in again.
#include <memory>
#include <vector>

#include "kit/components/placeholder_text_view.h"
#include "kit/views/label.h"
#include "kit/views/slider.h"
#include "profile/KSCompleteProfileCommonTVC.h"
#include "ui/KSDateTimePickTextField.h"
#include "ui/LengthLimitedInputView.h"

// Besides its answers, this page hands over the member's name and birthday. The container finds it
// with a dynamic_cast to this type, so a page put in its place must be this class or derive from
// it, or the profile part of the submission stays empty.
class KSPersonalInfo_1_ViewController : public KSCompleteProfileCommonTVC {
 public:
  KSPersonalInfo_1_ViewController();
  // Also refreshes userInfoDict.
  kit::Value answerResultDict() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void pasteNetDataOntoViewBoard() override;
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void chestCircumferenceSliderValueChanged(kit::Slider& sender);
  void waistlineSliderValueChanged(kit::Slider& sender);
  void hiplineSliderValueChanged(kit::Slider& sender);
  void statureHeightSliderValueChanged(kit::Slider& sender);
  void leftEyesightSliderValueChanged(kit::Slider& sender);
  void rightEyesightSliderValueChanged(kit::Slider& sender);
  void genderSelectionButtonAction(kit::Button& sender);
  void leftEarButtonAction(kit::Button& sender);
  void rightEarButtonAction(kit::Button& sender);
  void bloodTypeSelectionButtonAction(kit::Button& sender);
  // The number is a position among the container's children, not a page number: 1 opens the second
  // page. Reordering the children means changing these indexes on the three pages together.
  void nextPageButtonAction() override { changeChildViewToIndex(1); }
  bool setOutlet(const std::string& name, const std::shared_ptr<kit::Object>& object) override;

  // {"username": name, "birthday": "yyyy-MM-dd"}, each only when not empty.
  const kit::Value& userInfoDict() const { return userInfoDict_; }
  // Replaces the whole object. A submission calls answerResultDict before it reads userInfoDict,
  // so a value set here does not outlast that refresh.
  void setUserInfoDict(kit::Value d) { userInfoDict_ = std::move(d); }

  const std::shared_ptr<kit::Label>& statureHeightLabel() const { return statureHeightLabel_; }
  const std::shared_ptr<kit::Label>& leftEyesightLabel() const { return leftEyesightLabel_; }
  const std::shared_ptr<kit::Label>& rightEyesightLabel() const { return rightEyesightLabel_; }
  const std::shared_ptr<kit::Label>& chestCircumferenceLabel() const { return chestCircumferenceLabel_; }
  const std::shared_ptr<kit::Label>& waistlineLabel() const { return waistlineLabel_; }
  const std::shared_ptr<kit::Label>& hiplineLabel() const { return hiplineLabel_; }
  const std::shared_ptr<LengthLimitedInputView>& nameTextField() const { return nameTextField_; }
  const std::shared_ptr<KSDateTimePickTextField>& birthdayTextField() const { return birthdayTextField_; }
  const std::vector<std::shared_ptr<KSCompleteProfileReStoreCell>>& allCells() const { return allCells_; }

 private:
  void chooseOneOfTwo(kit::Button& sender);
  // These pointers start out null, and the getters above return references to them, so code that
  // runs before the outlets are connected must check for null.
  std::shared_ptr<kit::Label> statureHeightLabel_, leftEyesightLabel_, rightEyesightLabel_, chestCircumferenceLabel_,
      waistlineLabel_, hiplineLabel_;
  std::shared_ptr<LengthLimitedInputView> nameTextField_;
  std::shared_ptr<KSDateTimePickTextField> birthdayTextField_;
  std::vector<std::shared_ptr<KSCompleteProfileReStoreCell>> allCells_;
  // Starts as an empty object, not as null. The container treats an empty object as "no profile
  // change" and then sends the answers alone.
  kit::Value userInfoDict_ = kit::Value::object();
};

// Holds two follow-up rows that open and close independently, each with its own height field.
class KSPersonalInfo_2_ViewController : public KSCompleteProfileCommonTVC {
 public:
  KSPersonalInfo_2_ViewController();
  // The container reads two arrays from the result: the answer records and the numbers of
  // unanswered questions. An array that is missing counts as empty, so a question left out of both
  // is submitted without any prompt.
  kit::Value answerResultDict() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  void irritabilitySelectionButtonAction(kit::Button& sender);
  void exposureHistorySelectionButtonAction(kit::Button& sender);
  void surgeryHistorySelectionButtonAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  // Shows (60 points) or hides follow-up row 1 or 4; nothing when it
  // already is so.
  void reloadDataAndShouldExpand(bool expand, long cellIndex);
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void previousPageButtonAction() override { changeChildViewToIndex(0); }
  void nextPageButtonAction() override { changeChildViewToIndex(2); }

  // Rows count from 0, so the second cell is row 1 and the fifth is row 4. A height of 0 means
  // that the row is hidden.
  double secondCellHeight() const { return secondCellHeight_; }
  double fifthCellHeight() const { return fifthCellHeight_; }
  const std::shared_ptr<kit::PlaceholderTextView>& irritabilityHistoryInputView() const {
    return irritabilityHistoryInputView_;
  }
  const std::shared_ptr<kit::PlaceholderTextView>& operationHistoryInputView() const {
    return operationHistoryInputView_;
  }

 private:
  double secondCellHeight_ = 0, fifthCellHeight_ = 0;
  std::shared_ptr<kit::PlaceholderTextView> irritabilityHistoryInputView_, operationHistoryInputView_;
};

// The last page has a single follow-up row, and its next button ends the survey where the other
// pages move on to a sibling.
class KSPersonalInfo_3_ViewController : public KSCompleteProfileCommonTVC {
 public:
  KSPersonalInfo_3_ViewController();
  kit::Value answerResultDict() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  void diseaseItemButtonAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  // Shows (60 points) or hides row 12, the other disease's text.
  void reloadDataAndShouldExpandCell(bool expand);
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void previousPageButtonAction() override { changeChildViewToIndex(1); }
  void nextPageButtonAction() override;

  double thirteenthCellHeight() const { return thirteenthCellHeight_; }
  const std::shared_ptr<kit::PlaceholderTextView>& chronicDiseaseInputView() const { return chronicDiseaseInputView_; }
  const std::vector<kit::ButtonPtr>& diseaseItemButtons() const { return diseaseItemButtons_; }
  void setDiseaseItemButtons(std::vector<kit::ButtonPtr> b) { diseaseItemButtons_ = std::move(b); }
  const std::vector<std::shared_ptr<KSDateTimePickTextField>>& dateInputViews() const { return dateInputViews_; }
  void setDateInputViews(std::vector<std::shared_ptr<KSDateTimePickTextField>> v) { dateInputViews_ = std::move(v); }

 private:
  // Signs the member in again with the password kept for the login name.
  static void loginAgainWithRememberedPassword();
  double thirteenthCellHeight_ = 0;
  std::shared_ptr<kit::PlaceholderTextView> chronicDiseaseInputView_;
  // The setter swaps the complete list. A reference taken earlier from the getter then shows the
  // new list, but iterators into the old one are no longer valid.
  std::vector<kit::ButtonPtr> diseaseItemButtons_;
  std::vector<std::shared_ptr<KSDateTimePickTextField>> dateInputViews_;
};
