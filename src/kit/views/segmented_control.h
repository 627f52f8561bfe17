#pragma once
// A row of segments with titles; touching one selects it and sends
// value-changed (a momentary control lets it go again).
#include <string>
#include <vector>

#include "kit/graphics/font.h"
#include "kit/graphics/image.h"
#include "kit/views/control.h"

namespace kit {

class SegmentedControl : public Control {
 public:
  // Backgrounds every segmented control draws its segments on, when set:
  // the selected segment on the selected image, the others on the normal one.
  struct Appearance {
    ImagePtr normalBackgroundImage;
    ImagePtr selectedBackgroundImage;
  };
  static Appearance& appearance();

  static constexpr long kNoSegment = -1;
  explicit SegmentedControl(std::vector<std::string> items = {});
  explicit SegmentedControl(const Rect& frame) : SegmentedControl(std::vector<std::string>{}) { setFrame(frame); }

  size_t numberOfSegments() const { return titles_.size(); }
  void insertSegmentWithTitle(std::string title, size_t index);
  void removeAllSegments();
  void setTitle(std::string title, size_t index);
  std::string titleForSegmentAtIndex(size_t index) const;
  void setEnabled(bool enabled, size_t segment);
  bool isEnabledForSegmentAtIndex(size_t segment) const;
  using Control::setEnabled;
  // kNoSegment when none is selected; out-of-range values are refused.
  long selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(long index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool m) { momentary_ = m; }

  // The segment under a point (bounds coordinates), or kNoSegment.
  long segmentAtPoint(Point p) const;
  Size sizeThatFits(Size) const override;
  void touchesEnded(const Touches& touches) override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  std::vector<std::string> titles_;
  std::vector<bool> enabled_;
  long selected_ = kNoSegment;
  bool momentary_ = false;
  Font font_ = Font::systemFontOfSize(13);
};

}  // namespace kit
