/*
 * Declares the headers and cells that a collection view shows for the health report. Headers carry
 * titles, column names or tabs, and those that can be tapped report it through a std::function
 * member; cells take a model or a text through a setter and keep it beside the views that show it.
 * The classes derived from kit::NibConnectable offer loadFromNib, while the others are built from
 * a frame alone. Some subviews are held weakly and belong to the view tree, so their getters can
 * return null.
 */
#pragma once
// The section headers and item cells of the personal health report list.
// Views from nibs keep their layout there; those built in code lay out
// their columns from their own size.
#include <functional>
#include <memory>
#include <string>

#include "kit/controllers/nib.h"
#include "kit/views/button.h"
#include "kit/views/collection_view.h"
#include "kit/views/label.h"
#include "kit/views/text_view.h"
#include "management/KSPersonalBasicInfoModel.h"

// Own or family disease history: two tabs (tags 100 and 200) and the
// second column's title.
class KSPersonalBasicDiseaseHeaderView : public kit::CollectionReusableView, public kit::NibConnectable {
 public:
  // Listeners of tabButtonDidActionBlock get only this number and compare it with these constants:
  // 100 is the member's own history, 200 the family's.
  static constexpr int kPersonalTag = 100, kFamilyTag = 200;
  explicit KSPersonalBasicDiseaseHeaderView(const kit::Rect& frame = {});
  static std::shared_ptr<KSPersonalBasicDiseaseHeaderView> loadFromNib();

  // Strong references, unlike descriptionLabel_: the buttons last as long as this header even if
  // they leave the view tree.
  std::shared_ptr<kit::Button> personalButton, familyButton;
  std::shared_ptr<kit::Label> descriptionLabel() const { return descriptionLabel_.lock(); }
  // Told the tag of a tab the member chose, before the tabs change.
  std::function<void(long tag)> tabButtonDidActionBlock;

  void awakeFromNib() override;
  void headerButtonDidAction(kit::Button& button);

 private:
  // Weak, so something else, such as the superview, must own the label; once it is gone
  // descriptionLabel() gives null and callers have to test for that.
  std::weak_ptr<kit::Label> descriptionLabel_;
};

// Risk-factor columns: factor, this or the previous value (a button), reference.
class KSPersonalBasicRiskFactorHeaderView : public kit::CollectionReusableView {
 public:
  explicit KSPersonalBasicRiskFactorHeaderView(const kit::Rect& frame = {});
  static std::shared_ptr<KSPersonalBasicRiskFactorHeaderView> initWithFrame(const kit::Rect& frame);

  // A plain field: a new value moves nothing by itself.
  double xOffset = -15;
  // Empty until set, and calling an empty std::function throws, so it needs a test before the
  // call. A listener should hold its screen weakly when that screen owns the header, or the two
  // keep each other alive.
  std::function<void(kit::Button& button)> didPreviousOrCurrentValueChanged;
  // These getters return a reference to the member pointer; copy it where the view must outlive
  // the header.
  const std::shared_ptr<kit::Label>& dangerFactorLabel();
  const std::shared_ptr<kit::Button>& currentResultButton();
  const std::shared_ptr<kit::Label>& referenceValueLabel();
  void previousOrCurrentChanged(kit::Button& button);
  void layoutSubviews() override;

 private:
  std::shared_ptr<kit::Button> currentResultButton_;
  std::shared_ptr<kit::Label> dangerFactorLabel_, referenceValueLabel_;
};

// The food section's header comes from its nib, which carries its titles.
class KSPersonalBasicFoodRiskHeaderView : public kit::CollectionReusableView, public kit::NibConnectable {
 public:
  explicit KSPersonalBasicFoodRiskHeaderView(const kit::Rect& frame = {}) : kit::CollectionReusableView(frame) {}
  static std::shared_ptr<KSPersonalBasicFoodRiskHeaderView> loadFromNib();
};

// A green band with one white title.
class KSPersonalBasicTitleHeaderView : public kit::CollectionReusableView {
 public:
  // The title has no default, so each subclass passes its own and the look of the band stays in
  // one class.
  KSPersonalBasicTitleHeaderView(const kit::Rect& frame, std::string title);
  const std::shared_ptr<kit::Label>& titleLabel();
  void layoutSubviews() override;

 protected:
  // Goes through titleLabel() and not titleLabel_, since that pointer starts out null.
  void addTitle() { addSubview(titleLabel()); }

 private:
  std::string title_;
  std::shared_ptr<kit::Label> titleLabel_;
};

// The title reads "smoking status"; layout and label come from the base class.
class KSPersonalBasicSmokFactorHeaderView : public KSPersonalBasicTitleHeaderView {
 public:
  explicit KSPersonalBasicSmokFactorHeaderView(const kit::Rect& frame = {})
      : KSPersonalBasicTitleHeaderView(frame, "吸烟情况") {}
  static std::shared_ptr<KSPersonalBasicSmokFactorHeaderView> initWithFrame(const kit::Rect& frame);
};

// The title reads "physical activity"; it differs from the smoking header only in that text.
class KSPersonalBasicPhysicalFactorHeaderView : public KSPersonalBasicTitleHeaderView {
 public:
  explicit KSPersonalBasicPhysicalFactorHeaderView(const kit::Rect& frame = {})
      : KSPersonalBasicTitleHeaderView(frame, "体力活动") {}
  static std::shared_ptr<KSPersonalBasicPhysicalFactorHeaderView> initWithFrame(const kit::Rect& frame);
};

// One disease: its name and the time or situation the server states.
class KSPersonalBasicInfoDiseaseStatueCell : public kit::CollectionViewCell {
 public:
  explicit KSPersonalBasicInfoDiseaseStatueCell(const kit::Rect& frame = {});
  double xOffset = 18;
  const std::shared_ptr<KSPersonalBasicDiseaseHistoricalModel>& diseaseModel() const { return diseaseModel_; }
  void setDiseaseModel(const std::shared_ptr<KSPersonalBasicDiseaseHistoricalModel>& model);
  const std::shared_ptr<kit::Label>& diseaseNameLabel();
  const std::shared_ptr<kit::Label>& diseaseStateLabel();

 private:
  // Starts out null, so diseaseModel() has to be tested on a cell that was not filled yet.
  std::shared_ptr<KSPersonalBasicDiseaseHistoricalModel> diseaseModel_;
  std::shared_ptr<kit::Label> diseaseNameLabel_, diseaseStateLabel_;
};

// One risk factor with its name, value and reference. KSRegisterReportClasses registers it under
// this exact class name, so renaming the class means changing the registration and the nib
// together.
class KSRiskFactorCollectionViewCell : public kit::CollectionViewCell, public kit::NibConnectable {
 public:
  explicit KSRiskFactorCollectionViewCell(const kit::Rect& frame = {});
  static std::shared_ptr<KSRiskFactorCollectionViewCell> loadFromNib();
  std::shared_ptr<kit::Label> riskNameLabel, riskValueLabel, referenceLabel;
  // A plain field: changing it rewrites no label, so a cell already filled keeps its text until
  // the labels are set again.
  bool isShowPreviousValue = false;
  const std::shared_ptr<KSPersonalBasicRiskFactorModel>& riskModel() const { return riskModel_; }
  void setRiskModel(const std::shared_ptr<KSPersonalBasicRiskFactorModel>& model);

 private:
  std::shared_ptr<KSPersonalBasicRiskFactorModel> riskModel_;
};

// One food with its name, value and reference. It is registered by name like the risk factor cell,
// but has no switch to a previous value.
class KSFoodFactorCollectionViewCell : public kit::CollectionViewCell, public kit::NibConnectable {
 public:
  explicit KSFoodFactorCollectionViewCell(const kit::Rect& frame = {});
  static std::shared_ptr<KSFoodFactorCollectionViewCell> loadFromNib();
  std::shared_ptr<kit::Label> foodNameLabel, foodValueLabel, foodreferenceLabel;
  const std::shared_ptr<KSPersonalBasicFoodReferenceModel>& foodModel() const { return foodModel_; }
  void setFoodModel(const std::shared_ptr<KSPersonalBasicFoodReferenceModel>& model);

 private:
  std::shared_ptr<KSPersonalBasicFoodReferenceModel> foodModel_;
};

// Lines of text in a bordered text view over the whole cell.
class KSPersonalBasicTextCell : public kit::CollectionViewCell {
 public:
  explicit KSPersonalBasicTextCell(const kit::Rect& frame = {});
  const std::shared_ptr<kit::TextView>& mainTextView();

 protected:
  // The setters of the subclasses end here. `held` is the subclass's own field, passed by
  // reference so that this class can work on it without knowing which one it is.
  void showText(const std::string& text, std::optional<std::string>& held);

 private:
  std::shared_ptr<kit::TextView> mainTextView_;
};

class KSSmokeFactorCollectionViewCell : public KSPersonalBasicTextCell {
 public:
  explicit KSSmokeFactorCollectionViewCell(const kit::Rect& frame = {});
  const std::optional<std::string>& smokeStateText() const { return smokeStateText_; }
  void setSmokeStateText(const std::string& text) { showText(text, smokeStateText_); }

 private:
  // Starts as nullopt, which keeps "no text given yet" apart from an empty text.
  std::optional<std::string> smokeStateText_;
};

// Shares the text view and the showText path with the smoking cell; its own field keeps the two
// texts apart.
class KSphysicalExerciseCollectionViewCell : public KSPersonalBasicTextCell {
 public:
  explicit KSphysicalExerciseCollectionViewCell(const kit::Rect& frame = {}) : KSPersonalBasicTextCell(frame) {}
  const std::optional<std::string>& physicalInfoText() const { return physicalInfoText_; }
  void setPhysicalInfoText(const std::string& text) { showText(text, physicalInfoText_); }

 private:
  std::optional<std::string> physicalInfoText_;
};

// The doctor's comment below the nib's own title (the top 34 points).
class KSPersonalInfoDoctorCommentCell : public kit::CollectionViewCell, public kit::NibConnectable {
 public:
  explicit KSPersonalInfoDoctorCommentCell(const kit::Rect& frame = {});
  static std::shared_ptr<KSPersonalInfoDoctorCommentCell> loadFromNib();
  std::shared_ptr<kit::TextView> textView() const { return textView_.lock(); }
  void awakeFromNib() override;
  void layoutSubviews() override;

 private:
  // Not owned here: the view tree keeps the text view alive, and without it textView() gives null.
  std::weak_ptr<kit::TextView> textView_;
};
