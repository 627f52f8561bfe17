#pragma once
// One reminder's row: title, content and category, made from the list
// scene's prototype.
#include <memory>

#include "core/KSSynchronRemindModel.h"
#include "kit/controllers/nib.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"

class KSSynchronRemindListCell : public kit::TableViewCell, public kit::NibConnectable {
 public:
  KSSynchronRemindListCell();

  std::weak_ptr<kit::Label> titleLabel, contentLabel, categoryLabel;

  const std::shared_ptr<KSSynchronRemindModel>& remindModel() const { return remindModel_; }
  // Fills the three labels (an absent text leaves a label empty).
  void setRemindModel(std::shared_ptr<KSSynchronRemindModel> remind);

  // The content takes the row less 60 points, as wide as the window less 32
  // (what the reminder's row height was measured with).
  void layoutSubviews() override;

 private:
  std::shared_ptr<KSSynchronRemindModel> remindModel_;
};
