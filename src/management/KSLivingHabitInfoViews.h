#pragma once
// The views of the lifestyle report, all from the nib
// "LivingHabitInfoResources": the score header with its indicator, the
// factor column header with its two switch buttons, the factor row, the
// health-age header and the health-age row.
#include <functional>
#include <memory>
#include <string>

#include "kit/components/rich_text_label.h"
#include "kit/controllers/nib.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"
#include "management/KSLivingHabitInfoModel.h"

class KSLivingHabitTableViewHeaderView : public kit::View, public kit::NibConnectable {
 public:
  // Delay before the indicator moves to the score.
  static constexpr double kIndicatorDelay = 0.03;
  explicit KSLivingHabitTableViewHeaderView(const kit::Rect& frame = {});
  std::shared_ptr<kit::ImageView> bgImageView() const { return bgImageView_.lock(); }
  std::shared_ptr<kit::View> infoView() const { return infoView_.lock(); }
  std::shared_ptr<kit::Label> currentStyleScoreLabel() const { return currentStyleScoreLabel_.lock(); }
  void awakeFromNib() override;
  // Shows the score text and, a moment later, moves the indicator to its band.
  void setScoreText(const std::string& text);

 private:
  std::weak_ptr<kit::ImageView> bgImageView_;
  std::weak_ptr<kit::View> infoView_;
  std::weak_ptr<kit::Label> currentStyleScoreLabel_;
};

class KSLivingHabitSectionOneHeaderView : public kit::View, public kit::NibConnectable {
 public:
  explicit KSLivingHabitSectionOneHeaderView(const kit::Rect& frame = {});
  std::function<void(kit::Button& button)> didScoreShowTypeChangedHandler;
  std::function<void(kit::Button& button)> didImproveValueChangedHandler;
  void scoreButtonDidAction(kit::Button& button);
  void improveButtonAction(kit::Button& button);
  // The nib's two buttons, for the screen and tests.
  std::shared_ptr<kit::Button> scoreButton() const { return scoreButton_.lock(); }
  std::shared_ptr<kit::Button> improveButton() const { return improveButton_.lock(); }
  void awakeFromNib() override;

 private:
  std::weak_ptr<kit::Button> scoreButton_, improveButton_;
};

class KSLivingHabitSectionTwoHeaderView : public kit::View, public kit::NibConnectable {
 public:
  explicit KSLivingHabitSectionTwoHeaderView(const kit::Rect& frame = {});
  std::shared_ptr<kit::Label> physiologyAgeLabel() const { return physiologyAgeLabel_.lock(); }

 private:
  std::weak_ptr<kit::Label> physiologyAgeLabel_;
};

class KSLivingHabitHealthStyleCell : public kit::TableViewCell, public kit::NibConnectable {
 public:
  explicit KSLivingHabitHealthStyleCell(const kit::Rect& frame = {});
  const std::shared_ptr<KSLivingHabitFactorItemModel>& factorModel() const { return factorModel_; }
  void setFactorModel(const std::shared_ptr<KSLivingHabitFactorItemModel>& model);
  std::shared_ptr<kit::Label> factorNameLabel() const { return factorNameLabel_.lock(); }
  std::shared_ptr<kit::Label> currentValueLabel() const { return currentValueLabel_.lock(); }
  std::shared_ptr<kit::Label> referenceValueLabel() const { return referenceValueLabel_.lock(); }
  std::shared_ptr<kit::Label> scoreLabel() const { return scoreLabel_.lock(); }
  std::shared_ptr<kit::Label> changedValueLabel() const { return changedValueLabel_.lock(); }

 private:
  std::shared_ptr<KSLivingHabitFactorItemModel> factorModel_;
  std::weak_ptr<kit::Label> factorNameLabel_, currentValueLabel_, referenceValueLabel_, scoreLabel_, changedValueLabel_;
};

class KSLivingHabitHealthAgeCell : public kit::TableViewCell, public kit::NibConnectable {
 public:
  explicit KSLivingHabitHealthAgeCell(const kit::Rect& frame = {});
  std::shared_ptr<kit::RichTextLabel> mainContentLabel() const { return mainContentLabel_.lock(); }
  std::shared_ptr<kit::Label> backgroundDecoratorView() const { return backgroundDecoratorView_.lock(); }
  void awakeFromNib() override;
  // The framed box and the text fill the row, whatever its height.
  void layoutSubviews() override;

 private:
  std::weak_ptr<kit::RichTextLabel> mainContentLabel_;
  std::weak_ptr<kit::Label> backgroundDecoratorView_;
};
