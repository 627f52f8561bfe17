/*
 * Builds the slide track and turns pan events into thumb movement, a fading caption and an unlock
 * report. The lazily made thumb and caption both take their geometry from the rest rectangle, so
 * setUpTrack has to run before either is first asked for. One flag, shared by the drag and the
 * release, decides whether the thumb springs back or stays where it was let go until
 * resetViewData.
 */
#include "measurement/LockLabelView.h"

#include "kit/graphics/image.h"

std::shared_ptr<LockLabelView> LockLabelView::initWithCoder() {
  auto track = std::make_shared<LockLabelView>();
  if (auto image = kit::Image::imageNamed("doctor_filter_bk")) track->setBackgroundColor(kit::Color::pattern(image));
  return track;
}

std::shared_ptr<LockLabelView> LockLabelView::initWithFrame(const kit::Rect& frame) {
  auto track = std::make_shared<LockLabelView>(frame);
  if (auto image = kit::Image::imageNamed("doctor_filter_bk")) track->setBackgroundColor(kit::Color::pattern(image));
  track->setUpTrack();
  return track;
}

LockLabelView::LockLabelView(const kit::Rect& frame) : View(frame) {}

const std::shared_ptr<kit::ImageView>& LockLabelView::sliderImageView() {
  if (!sliderImageView_) {
    auto thumb = std::make_shared<kit::ImageView>(sliderThumbOrignalRect_);
    thumb->setBackgroundColor(kit::Color::whiteColor());
    thumb->layer()->setCornerRadius(4);
    thumb->setUserInteractionEnabled(true);
    sliderImageView_ = thumb;
  }
  return sliderImageView_;
}

const std::shared_ptr<kit::Label>& LockLabelView::textLabel() {
  if (!textLabel_) {
    const double left = sliderThumbOrignalRect_.maxX();
    auto caption = std::make_shared<kit::Label>(kit::Rect(left, 0, bounds().width() - left, bounds().height()));
    caption->setText("滑动来解锁");
    caption->setFont(kit::Font::boldSystemFontOfSize(20));
    caption->setTextColor(kit::Color::whiteColor());
    caption->setBackgroundColor(kit::Color::clearColor());
    caption->setTextAlignment(kit::TextAlignment::Center);
    textLabel_ = caption;
  }
  return textLabel_;
}

void LockLabelView::awakeFromNib() { setUpTrack(); }

void LockLabelView::setUpTrack() {
  setUserInteractionEnabled(true);
  didNotifyUnlocked_ = false;
  // Set before the two accessors below are called: each builds its view once from this rectangle
  // and would otherwise keep a zero-sized one.
  sliderThumbOrignalRect_ = {0, 0, kThumbWidth, bounds().height()};
  addSubview(textLabel());
  addSubview(sliderImageView());
  // Weak, because the view holds the thumb, the thumb its recognizer and the recognizer this
  // closure; a strong pointer would close that cycle.
  std::weak_ptr<LockLabelView> weak = sharedAs<LockLabelView>();
  auto pan = std::make_shared<kit::PanGestureRecognizer>([weak](kit::GestureRecognizer& recognizer) {
    if (auto self = weak.lock()) self->panGestureDidPan(recognizer);
  });
  sliderImageView()->addGestureRecognizer(pan);
}

void LockLabelView::resetViewData() {
  sliderImageView()->setFrame(sliderThumbOrignalRect_);
  didNotifyUnlocked_ = false;
  textLabel()->setAlpha(1);
}

void LockLabelView::panGestureDidPan(kit::GestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<kit::PanGestureRecognizer*>(&recognizer);
  const auto& thumb = sliderImageView();
  switch (recognizer.state()) {
    case kit::GestureState::Changed: {
      kit::Rect f = thumb->frame();
      // Past an edge the thumb stays put for the rest of the drag.
      if (f.minX() < 0 || f.maxX() > bounds().width() || !pan) return;
      const kit::Point moved = pan->translationInView(thumb.get());
      thumb->setFrame({f.x() + moved.x, f.y(), f.width(), f.height()});
      // Zeroed after each step so the next event brings only the new movement; otherwise the whole
      // drag so far would be added again.
      pan->setTranslation({0, 0}, thumb.get());
      const double right = thumb->frame().maxX();
      // Without a block the flag stays false, so even a thumb released past 240 springs back.
      if (right >= kUnlockPoint && didSlideUnlocked_ && !didNotifyUnlocked_) {
        // The local copy keeps the running block alive if it replaces didSlideUnlocked_.
        auto block = didSlideUnlocked_;
        block();
        didNotifyUnlocked_ = true;
      }
      // The caption is opaque with the thumb's right edge at 55, half faded at 145 and gone at
      // 235, just before the unlock point.
      textLabel()->setAlpha(1 - (right - kFadeStart) / kFadeLength);
      break;
    }
    case kit::GestureState::Ended: {
      if (didNotifyUnlocked_) return;
      std::weak_ptr<LockLabelView> weak = sharedAs<LockLabelView>();
      const kit::Rect rest = sliderThumbOrignalRect_;
      kit::View::animateWithDuration(
          kReturnSeconds, 0, kit::AnimationOptions{},
          [weak, rest] {
            if (auto self = weak.lock()) self->sliderImageView()->setFrame(rest);
          },
          [weak](bool) {
            // The caption returns only once the thumb's animation has finished, not while it
            // travels.
            if (auto self = weak.lock()) self->textLabel()->setAlpha(1);
          });
      break;
    }
    default: break;
  }
}

KSLockScreenView::KSLockScreenView() { bindOutlet("lockLabel", lockLabel_); }

std::shared_ptr<KSLockScreenView> KSLockScreenView::loadFromNib(const std::shared_ptr<kit::Object>& owner) {
  auto contents = kit::NibLoader::loadNibNamed(kNibName, owner);
  if (!contents || contents->topLevelObjects.empty()) return nullptr;
  // A first object of another class also gives nullptr.
  return std::dynamic_pointer_cast<KSLockScreenView>(contents->topLevelObjects.front());
}
