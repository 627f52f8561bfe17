#pragma once
// The body-composition board of the body-composition review: six values of
// the shown record under the weight and BMI board. Made only from the nib
// "FirstBoardDataDisplayView"; the screen writes the labels' texts.
#include <memory>

#include "kit/controllers/nib.h"
#include "kit/views/label.h"
#include "kit/views/view.h"

class KSReviewBodyCompositionView : public kit::View, public kit::NibConnectable {
 public:
  KSReviewBodyCompositionView();
  std::shared_ptr<kit::Label> BMRLabel() const { return BMRLabel_.lock(); }
  std::shared_ptr<kit::Label> fatRateLabel() const { return fatRateLabel_.lock(); }
  std::shared_ptr<kit::Label> boneWeightLabel() const { return boneWeightLabel_.lock(); }
  std::shared_ptr<kit::Label> muscleWeightLabel() const { return muscleWeightLabel_.lock(); }
  std::shared_ptr<kit::Label> innerFatLevelLabel() const { return innerFatLevelLabel_.lock(); }
  std::shared_ptr<kit::Label> waterRateLabel() const { return waterRateLabel_.lock(); }

 private:
  std::weak_ptr<kit::Label> BMRLabel_, fatRateLabel_, boneWeightLabel_, muscleWeightLabel_, innerFatLevelLabel_,
      waterRateLabel_;
};
