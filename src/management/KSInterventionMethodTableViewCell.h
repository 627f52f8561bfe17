#pragma once
// One method row (from the nib of the same name): the group's name, the
// method's picture, title and plain summary, and the done mark, whose
// highlighted image shows a method done.
#include <memory>

#include "kit/controllers/nib.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"
#include "management/KSInterventionMethodDetailModel.h"

class KSInterventionMethodTableViewCell : public kit::TableViewCell, public kit::NibConnectable {
 public:
  explicit KSInterventionMethodTableViewCell(kit::TableViewCellStyle style = kit::TableViewCellStyle::Default,
                                             std::string reuseIdentifier = "");
  static void registerClass();
  // The nib's first object; nothing when the nib cannot be read.
  static std::shared_ptr<KSInterventionMethodTableViewCell> loadFromNib();

  const KSInterventionMethodDetailModelPtr& detailModel() const { return detailModel_; }
  // Fills the row when the method is another; the done mark follows isDone every time.
  void setDetailModel(const KSInterventionMethodDetailModelPtr& model);

  std::shared_ptr<kit::Label> typeLabel() const { return typeLabel_.lock(); }
  std::shared_ptr<kit::ImageView> titleImageView() const { return titleImageView_.lock(); }
  std::shared_ptr<kit::Label> mainTitleLabel() const { return mainTitleLabel_.lock(); }
  std::shared_ptr<kit::Label> subTitleLabel() const { return subTitleLabel_.lock(); }
  std::shared_ptr<kit::ImageView> stateImageView() const { return stateImageView_.lock(); }

 private:
  KSInterventionMethodDetailModelPtr detailModel_;
  std::weak_ptr<kit::Label> typeLabel_, mainTitleLabel_, subTitleLabel_;
  std::weak_ptr<kit::ImageView> titleImageView_, stateImageView_;
};
