#pragma once
// The glucose review's three-way period switch: "随机" (at any time), "空腹"
// (fasting) and "餐后两小时" (two hours after a meal). A new segment starts on
// "随机"; choosing another period tells the block its period text.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/views/button.h"
#include "kit/views/view.h"

class KSBloodGlucoseReviewSegmentView : public kit::View {
 public:
  using SegmentButtonDidAction = std::function<void(const std::string& type)>;

  // 256 x 27 at the origin, with "随机" selected.
  static std::shared_ptr<KSBloodGlucoseReviewSegmentView> init();
  static std::shared_ptr<KSBloodGlucoseReviewSegmentView> initWithFrame(const kit::Rect& frame);
  explicit KSBloodGlucoseReviewSegmentView(const kit::Rect& frame);

  // "random", "fasting" or "hour2".
  const std::string& type() const { return type_; }
  void setType(std::string type) { type_ = std::move(type); }
  const SegmentButtonDidAction& segmentButtonDidAction() const { return segmentButtonDidAction_; }
  void setSegmentButtonDidAction(SegmentButtonDidAction block) { segmentButtonDidAction_ = std::move(block); }
  const std::vector<kit::ButtonPtr>& buttonArray() const { return buttonArray_; }

  void addSubViews();
  // A button's touch: selects its period unless it is the selected one.
  void segmentButtonDidAction(kit::Control& button);

 private:
  std::string type_;
  SegmentButtonDidAction segmentButtonDidAction_;
  std::vector<kit::ButtonPtr> buttonArray_;
};
