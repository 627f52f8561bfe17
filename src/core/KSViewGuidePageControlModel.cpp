/*
 * Puts a picture over the whole window the first time a screen class asks for one in an
 * application version, and records that through the data model. A request first looks up the
 * class's key: a known key answers the block at once, otherwise the picture goes up and the key is
 * stored. A tap, Escape or Return all end in dismissGuide, which fades the picture and then calls
 * the block. The model has a single slot for that block, so a later request replaces the block of
 * an earlier one.
 */
#include "core/KSViewGuidePageControlModel.h"

#include <algorithm>

#include "core/KSAppDelegateInterface.h"
#include "core/KSViewGuidePageDataModel.h"
#include "kit/foundation/bundle.h"
#include "kit/graphics/image.h"
#include "kit/views/image_view.h"
#include "kit/views/overlay.h"
#include "kit/views/window.h"

namespace {

// The insets top and bottom are the strips of the image that keep their height; the band between
// them stretches when the window is taller than the picture.
struct GuidePicture {
  const char* className;
  const char* image;
  double top, bottom;
  // On a window shorter than the picture, how far its foot may reach below
  // the window: what stands there goes down with it, past the words of the
  // rows the picture's top frames and above the tab bar's icons (a 480-point
  // window has no room between the rows and the tab bar).
  double belowShortWindow;
};

constexpr GuidePicture kPictures[] = {
    {"KSHealthCheckHomeViewController", "home_page_guide", 325, 135, 22},
    {"KSReviewHomeCheckResultVC", "historical_health_data_guide", 250, 260, 0},
    {"KSCheckItemHomeViewController", "health_data_input_guide", 250, 10, 0},
    {"KSLeftSideViewController", "complete_profile_guide", 300, 10, 0},
};

// Matches the whole class name. The result points into the static table, so it stays valid; null
// means that the class has no guide.
const GuidePicture* pictureFor(const std::string& className) {
  for (const GuidePicture& p : kPictures)
    if (className == p.className) return &p;
  return nullptr;
}

}  // namespace

const std::shared_ptr<KSViewGuidePageDataModel>& KSViewGuidePageControlModel::guidePageDataModel() {
  if (!guidePageDataModel_) guidePageDataModel_ = std::make_shared<KSViewGuidePageDataModel>();
  return guidePageDataModel_;
}

// For KSLeftSideViewController in version 2.1 the key is
// ShowGuidePageForClass_KSLeftSideViewController_2.1. A new version makes new keys, so the guides
// appear again; a change to this format would have the same effect.
std::string KSViewGuidePageControlModel::guideKeyForClass(const std::string& className) {
  return "ShowGuidePageForClass_" + className + "_" + kit::Bundle::mainBundle()->shortVersion();
}

void KSViewGuidePageControlModel::showGuidePageForClass(const std::string& className, FinishedBlock block) {
  finishedBlock_ = block;
  std::string key = guideKeyForClass(className);
  if (guidePageDataModel()->queryGuidePageHasShownForKey(key)) {
    if (block) block(true);
    return;
  }
  startShowGuidePageForClass(className, block);
  // Recorded when the picture goes up, not when it is dismissed, so a guide left open when the
  // application ends does not come back.
  guidePageDataModel()->changeValueAs(true, key);
}

bool KSViewGuidePageControlModel::didShownGuidePageForClass(const std::string& className) {
  return guidePageDataModel()->queryGuidePageHasShownForKey(guideKeyForClass(className));
}

bool KSViewGuidePageControlModel::hasEverShownGuidePages() {
  return guidePageDataModel()->queryHaveEverShownGuidePage();
}

bool KSViewGuidePageControlModel::resetAllGuidePages() { return guidePageDataModel()->deleteAllInT_GuidePageShow(); }

void KSViewGuidePageControlModel::startShowGuidePageForClass(const std::string& className, const FinishedBlock&) {
  const GuidePicture* picture = pictureFor(className);
  if (!picture) return;
  std::shared_ptr<kit::Window> window;
  if (auto delegate = KSAppDelegateInterface::sharedDelegate()) window = delegate->window();
  if (!window) window = kit::Window::keyWindow();
  if (!window) return;
  auto image = kit::Image::imageNamed(picture->image);
  if (image) image = image->resizableImageWithCapInsets({picture->top, 0, picture->bottom, 0});
  auto view = std::make_shared<kit::ImageView>(image);
  const double height = window->bounds().height();
  // Without an image the natural height equals the window's, so the clamp below gives 0. With a
  // picture of 568 points on a 480-point window the difference is 88; a limit of 22 makes the view
  // 502 high, a limit of 0 keeps it at 480. On a taller window the difference is negative and is
  // clamped to 0.
  const double natural = image ? image->size().height : height;
  view->setFrame(
      {0, 0, window->bounds().width(), height + std::clamp(natural - height, 0.0, picture->belowShortWindow)});
  view->setUserInteractionEnabled(true);
  std::weak_ptr<KSViewGuidePageControlModel> weak = sharedAs<KSViewGuidePageControlModel>();
  view->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer& g) {
    if (auto self = weak.lock()) self->guideTapGesture(g);
  }));
  // Escape and Return are its 我知道了, as a tap is.
  std::weak_ptr<kit::View> weakView = view;
  // Both captures are weak, so the keys do nothing once the model or the picture is gone.
  auto dismiss = [weak, weakView] {
    auto self = weak.lock();
    if (auto v = weakView.lock(); self && v) self->dismissGuide(v);
  };
  kit::showOverWindow(*window, view, {dismiss, dismiss});
}

void KSViewGuidePageControlModel::guideTapGesture(kit::GestureRecognizer& recognizer) {
  if (recognizer.state() != kit::GestureStateRecognized) return;
  if (auto view = recognizer.view()) dismissGuide(view);
}

void KSViewGuidePageControlModel::dismissGuide(const std::shared_ptr<kit::View>& view) {
  kit::withdrawOverlay(*view);
  std::weak_ptr<KSViewGuidePageControlModel> weak = sharedAs<KSViewGuidePageControlModel>();
  std::weak_ptr<kit::View> weakView = view;
  kit::View::animateWithDuration(
      kFadeDuration, [view] { view->setAlpha(0); },
      [weak, weakView](bool finished) {
        auto self = weak.lock();
        if (self && self->finishedBlock_) {
          // Called through a copy, because the block may ask for another guide, which assigns
          // finishedBlock_ while the old block is still running.
          auto block = self->finishedBlock_;
          block(finished);
        }
        if (auto v = weakView.lock(); v && finished) v->removeFromSuperview();
      });
}
