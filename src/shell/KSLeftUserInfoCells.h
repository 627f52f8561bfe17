#pragma once
// The personal centre's four cells, each the first object of the nib of its
// class name: the basic facts (labels the personal centre fills) and three
// answer cells that mirror the questionnaire pages. An answer cell finds its
// option views by tag: a chosen option's button is selected, a typed answer
// is a view's text. updateAnswers clears every option view, then marks the
// answers given. Answers come from the server: one whose option code cannot
// be read is skipped.
#include <memory>
#include <string>

#include "kit/controllers/nib.h"
#include "kit/foundation/value.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"

inline constexpr const char* kLeftBaseProfileCellIdentifier = "kLeftBaseProfileCellIdentifier";
inline constexpr const char* kLeftUserPeronalCellIdentifier = "kLeftUserPeronalCellIdentifier";
inline constexpr const char* kLeftUserFamilyCellIdentifier = "kLeftUserFamilyCellIdentifier";
inline constexpr const char* kLeftUserHabitCellIdentifier = "kLeftUserHabitCellIdentifier";

// What the four cells share: nib loading, the tagged views, the border.
class KSLeftUserInfoCell : public kit::TableViewCell, public kit::NibConnectable {
 public:
  using kit::TableViewCell::TableViewCell;
  // Registers the four classes for their nibs (once).
  static void registerClasses();

 protected:
  // The view of the content view with the tag, if any.
  kit::ViewPtr optionView(int tag) const;
  // Only what the view supports: controls are (de)selected, labels and text
  // inputs get texts; others and missing tags are left alone.
  void setOptionSelected(int tag, bool selected) const;
  void setOptionText(int tag, const std::string& text) const;
  // The white half-transparent border of the views that show typed answers.
  void drawAnswerBorder(int tag) const;
  // An answer's text: null and missing give "", numbers their text.
  static std::string answerText(const kit::Value& answer);
};

template <class Cell>
std::shared_ptr<Cell> loadLeftUserInfoCell(const std::string& nibName, const std::shared_ptr<kit::Object>& owner) {
  auto contents = kit::NibLoader::loadNibNamed(nibName, owner);
  if (!contents || contents->topLevelObjects.empty()) return nullptr;
  return std::dynamic_pointer_cast<Cell>(contents->topLevelObjects.front());
}

class KSLeftUserBaseInfoCell : public KSLeftUserInfoCell {
 public:
  KSLeftUserBaseInfoCell();
  std::shared_ptr<kit::Label> genderLabel() const { return genderLabel_.lock(); }
  std::shared_ptr<kit::Label> ageLabel() const { return ageLabel_.lock(); }
  std::shared_ptr<kit::Label> bloodTypeLabel() const { return bloodTypeLabel_.lock(); }
  std::shared_ptr<kit::Label> statureLabel() const { return statureLabel_.lock(); }
  std::shared_ptr<kit::Label> eyeSightLeftLabel() const { return eyeSightLeftLabel_.lock(); }
  std::shared_ptr<kit::Label> eyeSightRightLabel() const { return eyeSightRightLabel_.lock(); }

 private:
  std::weak_ptr<kit::Label> genderLabel_, ageLabel_, bloodTypeLabel_, statureLabel_, eyeSightLeftLabel_,
      eyeSightRightLabel_;
};

// Questions P6 to P9: allergies, exposure, operations, chronic diseases.
class KSLeftUserPersonalInfoCell : public KSLeftUserInfoCell {
 public:
  void awakeFromNib() override;
  void updateAnswers(const kit::Value& answers);
};

// Question F1: a grid of diseases (1 to 10) by relatives (1 to 4), tag
// disease × 100 + relative − 1, and the free text of F1_11 in view 99.
class KSLeftUserFamilyInfoCell : public KSLeftUserInfoCell {
 public:
  void awakeFromNib() override;
  void updateAnswers(const kit::Value& answers);
  // −1 when the code has no "_" after its question part.
  static long fetchDiseaseIndexWithOptionCode(const kit::Value& optionCode);
  static long fetchFamilyIndexWithOptionCode(const kit::Value& optionCode);
};

// Questions L1 to L8 and L10 of the living habits.
class KSLeftUserLivingHabitCell : public KSLeftUserInfoCell {
 public:
  void awakeFromNib() override;
  void updateAnswers(const kit::Value& answers);
  // −1 when the code cannot be read.
  static long fetchQuestionIndexForOptionCode(const kit::Value& optionCode);
  static long fetchAnswerIndexForOptionCode(const kit::Value& optionCode);
};
