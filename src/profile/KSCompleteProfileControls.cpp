/*
 * Builds the dashed separators and the survey slider with their images already applied. Each
 * initWithCoder makes the view, sets its look from named images and returns it; the slider is
 * sized last, once its images are in place.
 */
#include "profile/KSCompleteProfileControls.h"

#include "kit/graphics/image.h"

namespace {
// Without the image the colour is clear, so a separator shows nothing.
kit::Color dashPattern(const char* name) {
  auto image = kit::Image::imageNamed(name);
  return image ? kit::Color::pattern(image) : kit::Color::clearColor();
}
}  // namespace

std::shared_ptr<KSCompleteProfileDashLineViewV> KSCompleteProfileDashLineViewV::initWithCoder() {
  auto v = std::make_shared<KSCompleteProfileDashLineViewV>();
  v->setBackgroundColor(dashPattern("dash_line_v"));
  return v;
}

std::shared_ptr<KSCompleteProfileDashLineViewH> KSCompleteProfileDashLineViewH::initWithCoder() {
  auto v = std::make_shared<KSCompleteProfileDashLineViewH>();
  v->setBackgroundColor(dashPattern("dash_line_h"));
  return v;
}

std::shared_ptr<KSProfileSlider> KSProfileSlider::initWithCoder() {
  auto slider = std::make_shared<KSProfileSlider>();
  // The images are swapped on purpose: the filled part reads "maximum_track".
  const kit::EdgeInsets caps{3, 3, 3, 3};
  // The 3-point caps keep the track's ends from being stretched. If an image is missing, that
  // track is left as the slider had it.
  if (auto image = kit::Image::imageNamed("minimum_track"))
    slider->setMaximumTrackImage(image->resizableImageWithCapInsets(caps));
  if (auto image = kit::Image::imageNamed("maximum_track"))
    slider->setMinimumTrackImage(image->resizableImageWithCapInsets(caps));
  slider->setThumbImage(kit::Image::imageNamed("thumb"));
  slider->sizeToFit();
  return slider;
}
