#pragma once
// The small controls of the questionnaire storyboards: the restorable cell
// that remembers its row, the option button (its selected state is the
// member's choice), the dashed separator lines and the survey's slider.
#include <memory>

#include "kit/controllers/nib.h"
#include "kit/views/button.h"
#include "kit/views/index_path.h"
#include "kit/views/slider.h"
#include "kit/views/table_view_cell.h"

// A static questionnaire cell that remembers where it stands, so a page can
// still find it by row when the table does not show it.
class KSCompleteProfileReStoreCell : public kit::TableViewCell {
 public:
  using kit::TableViewCell::TableViewCell;
  void awakeFromNib() {}
  const kit::IndexPath& indexPath() const { return indexPath_; }
  void setIndexPath(const kit::IndexPath& p) { indexPath_ = p; }

 private:
  kit::IndexPath indexPath_;
};

// Pages set and read the selected state themselves, each deciding single or
// multiple choice.
class KSCompleteProfileSelectionButton : public kit::Button {
 public:
  using kit::Button::Button;
  void reverseButtonSelection() {}
};

// Separators filled with a dashed-line pattern when made from a layout file.
class KSCompleteProfileDashLineViewV : public kit::View {
 public:
  using kit::View::View;
  static std::shared_ptr<KSCompleteProfileDashLineViewV> initWithCoder();
};

class KSCompleteProfileDashLineViewH : public kit::View {
 public:
  using kit::View::View;
  static std::shared_ptr<KSCompleteProfileDashLineViewH> initWithCoder();
};

// The personal survey's slider: the survey's track and thumb images, sized
// to fit once the layout file has given its frame.
class KSProfileSlider : public kit::Slider, public kit::NibConnectable {
 public:
  static std::shared_ptr<KSProfileSlider> initWithCoder();
  void awakeFromNib() override { sizeToFit(); }
};
