#pragma once
// The slide-to-unlock track of the lock overlay: a white thumb the member
// drags to the right over a patterned track, under the caption "滑动来解锁",
// which fades as the thumb goes. When the thumb's right edge reaches 240 pt
// the track reports the unlock once; released short of it, the thumb
// springs back to rest.
#include <functional>
#include <memory>

#include "kit/controllers/nib.h"
#include "kit/views/gesture.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/view.h"

class LockLabelView : public kit::View, public kit::NibConnectable {
 public:
  using DidSlideUnlocked = std::function<void()>;

  static constexpr double kThumbWidth = 50;
  static constexpr double kUnlockPoint = 240;
  static constexpr double kFadeStart = 55;
  static constexpr double kFadeLength = 180;
  static constexpr double kReturnSeconds = 0.3;

  // As a nib makes it: the patterned track only; awakeFromNib adds the rest.
  static std::shared_ptr<LockLabelView> initWithCoder();
  // Made in code: the thumb, its drag and the caption at once.
  static std::shared_ptr<LockLabelView> initWithFrame(const kit::Rect& frame);
  explicit LockLabelView(const kit::Rect& frame = {});

  kit::Rect sliderThumbOrignalRect() const { return sliderThumbOrignalRect_; }
  const std::shared_ptr<kit::ImageView>& sliderImageView();
  const std::shared_ptr<kit::Label>& textLabel();
  const DidSlideUnlocked& didSlideUnlocked() const { return didSlideUnlocked_; }
  void setDidSlideUnlocked(DidSlideUnlocked block) { didSlideUnlocked_ = std::move(block); }
  bool didNotifyUnlocked() const { return didNotifyUnlocked_; }

  void awakeFromNib() override;
  // Thumb back at rest, the report re-armed, the caption shown.
  void resetViewData();
  void panGestureDidPan(kit::GestureRecognizer& recognizer);

 private:
  void setUpTrack();

  kit::Rect sliderThumbOrignalRect_;
  std::shared_ptr<kit::ImageView> sliderImageView_;
  std::shared_ptr<kit::Label> textLabel_;
  DidSlideUnlocked didSlideUnlocked_;
  bool didNotifyUnlocked_ = false;
};

// The overlay laid over the window while the display is locked: the first
// object of the nib "LockScreenViewResource".
class KSLockScreenView : public kit::View, public kit::NibConnectable {
 public:
  static constexpr const char* kNibName = "LockScreenViewResource";

  KSLockScreenView();
  // The nib's first object, loaded with `owner`; nullptr when the nib is missing.
  static std::shared_ptr<KSLockScreenView> loadFromNib(const std::shared_ptr<kit::Object>& owner);

  std::shared_ptr<LockLabelView> lockLabel() const { return lockLabel_.lock(); }

 private:
  std::weak_ptr<LockLabelView> lockLabel_;
};
