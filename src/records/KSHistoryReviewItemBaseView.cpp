/*
 * Makes the value boards of the review screens loadable from one nib. The board classes are
 * registered under their names, a loader picks one top-level view out of the nib by position, and
 * each board's constructor ties its weak members to outlet names. Registration has to come before
 * the first load, because the nib refers to the classes by name.
 */
#include "records/KSHistoryReviewItemBaseView.h"

#include <cstdio>
#include <mutex>

#include "records/KSReviewBodyCompositionView.h"

namespace {
constexpr const char* kBoardNibName = "FirstBoardDataDisplayView";
}  // namespace

// The once flag makes repeated calls, also from several threads, register the classes a single
// time. Each string has to match the class name used in the nib.
void KSHistoryReviewItemBaseView::registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = kit::ClassRegistry::shared();
    registry.registerClass<KSHistoryReviewOneItemDataView>("KSHistoryReviewOneItemDataView");
    registry.registerClass<KSHistoryReviewTwoItemDataView>("KSHistoryReviewTwoItemDataView");
    registry.registerClass<KSHistoryReviewThreeItemDataView>("KSHistoryReviewThreeItemDataView");
    // This board does not derive from the item base class, but it sits in the same nib and so
    // needs registering here too.
    registry.registerClass<KSReviewBodyCompositionView>("KSReviewBodyCompositionView");
  });
}

kit::ViewPtr KSHistoryReviewItemBaseView::loadBoardAtPosition(const std::shared_ptr<kit::Object>& owner,
                                                              size_t position) {
  kit::OptError error;
  auto contents = kit::NibLoader::loadNibNamed(kBoardNibName, owner, &error);
  // The null test comes first, so a failed load is never dereferenced. With four top-level
  // objects, position 3 is the last valid one and 4 ends here.
  if (!contents || position >= contents->topLevelObjects.size()) {
    // A bundle without the board is broken; the screen shows no values.
    std::fprintf(stderr, "records: the board %zu of %s is missing%s%s\n", position, kBoardNibName, error ? ": " : "",
                 error ? error->failureReason.c_str() : "");
    return nullptr;
  }
  // A top-level object that is not a view also gives null, without a log line, so callers must
  // check the result.
  return std::dynamic_pointer_cast<kit::View>(contents->topLevelObjects[position]);
}

// The names must equal the nib's outlet names. The members are weak, so a getter returns null
// while its outlet is unconnected and after its view is gone.
KSHistoryReviewOneItemDataView::KSHistoryReviewOneItemDataView() {
  bindOutlet("firstTitleLabel", firstTitleLabel_);
  bindOutlet("firstValueLabel", firstValueLabel_);
  bindOutlet("indicatorButton", indicatorButton_);
  bindOutlet("indicatorImageView", indicatorImageView_);
}

KSHistoryReviewTwoItemDataView::KSHistoryReviewTwoItemDataView() {
  bindOutlet("firstTitleLabel", firstTitleLabel_);
  bindOutlet("secondTitleLabel", secondTitleLabel_);
  bindOutlet("firstValueLabel", firstValueLabel_);
  bindOutlet("secondValueLabel", secondValueLabel_);
  bindOutlet("indicatorButton", indicatorButton_);
  bindOutlet("indicatorImageView", indicatorImageView_);
}

// Unlike the one- and two-item boards, this one has no indicator button or image to bind.
KSHistoryReviewThreeItemDataView::KSHistoryReviewThreeItemDataView() {
  bindOutlet("firstTitleLabel", firstTitleLabel_);
  bindOutlet("secondTitleLabel", secondTitleLabel_);
  bindOutlet("thirdTitleLabel", thirdTitleLabel_);
  bindOutlet("firstValueLabel", firstValueLabel_);
  bindOutlet("secondValueLabel", secondValueLabel_);
  bindOutlet("thirdValueLabel", thirdValueLabel_);
}

KSReviewBodyCompositionView::KSReviewBodyCompositionView() {
  bindOutlet("BMRLabel", BMRLabel_);
  bindOutlet("fatRateLabel", fatRateLabel_);
  bindOutlet("boneWeightLabel", boneWeightLabel_);
  bindOutlet("muscleWeightLabel", muscleWeightLabel_);
  bindOutlet("innerFatLevelLabel", innerFatLevelLabel_);
  bindOutlet("waterRateLabel", waterRateLabel_);
}
