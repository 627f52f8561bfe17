#pragma once
// The two pages of the family-history survey ("家族史"), children 0 and 1 of
// KSFamilyHistoricalInfoHomeVC: a grid of ten diseases by four relatives
// with a text for other diseases (F1), and whether the family has other
// hereditary diseases (F2). The second submits the survey.
#include <memory>

#include "kit/components/placeholder_text_view.h"
#include "profile/KSCompleteProfileCommonTVC.h"

class KSFamilyHistoricalInfo_1_ViewController : public KSCompleteProfileCommonTVC {
 public:
  KSFamilyHistoricalInfo_1_ViewController();
  kit::Value answerResultDict() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void familyDiseaseSelectionButtonAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  // The other-disease text of a record "F1_11".
  void handlerForEleventhAnswerDict(const kit::Value& answerDict);
  // Relative and disease numbers of a code F1_d_i; -1 without them.
  long fetchFamilyIndexWithOptionCode(const kit::Value& optionCode) const;
  long fetchDiseaseIndexWithOptionCode(const kit::Value& optionCode) const;
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void nextPageButtonAction() override { changeChildViewToIndex(1); }

  const std::shared_ptr<kit::PlaceholderTextView>& otherDiseaseInputView() const { return otherDiseaseInputView_; }

 private:
  std::shared_ptr<kit::PlaceholderTextView> otherDiseaseInputView_;
};

class KSFamilyHistoricalInfo_2_ViewController : public KSCompleteProfileCommonTVC {
 public:
  KSFamilyHistoricalInfo_2_ViewController();
  kit::Value answerResultDict() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  void diseaseOrNotButtonSelectionAction(kit::Button& sender);
  void pasteNetDataOntoViewBoard() override;
  // Shows (60 points) or hides row 3, reloading the table at once.
  void reloadDataAndShouldExpandCell(bool expand);
  void configureDirectionButtonForLeftButton(const kit::ButtonPtr& left, const kit::ButtonPtr& right) override;
  void previousPageButtonAction() override { changeChildViewToIndex(0); }
  void nextPageButtonAction() override;

  double fourthCellHeight() const { return fourthCellHeight_; }
  const std::shared_ptr<kit::PlaceholderTextView>& otherDiseaseInputView() const { return otherDiseaseInputView_; }

 private:
  double fourthCellHeight_ = 0;
  std::shared_ptr<kit::PlaceholderTextView> otherDiseaseInputView_;
};
