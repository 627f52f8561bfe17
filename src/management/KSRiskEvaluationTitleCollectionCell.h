#pragma once
// A title of the report menus (and of the complete-profile home's strip):
// a button filling the cell that shows the title, white, and green and bold
// while the cell is selected. Taps go to the cell.
#include <memory>

#include "kit/views/button.h"
#include "kit/views/collection_view.h"

class KSRiskEvaluationTitleCollectionCell : public kit::CollectionViewCell {
 public:
  explicit KSRiskEvaluationTitleCollectionCell(const kit::Rect& frame = {});
  // Made on first use.
  const kit::ButtonPtr& titleButton();
  void setTitleButton(kit::ButtonPtr button) { titleButton_ = std::move(button); }
  void setSelected(bool selected) override;

 private:
  kit::ButtonPtr titleButton_;
};
